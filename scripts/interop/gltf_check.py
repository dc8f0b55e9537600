"""Opens an FBX file the converter made of a glTF asset with one open reader
and compares what the reader built with the asset itself, as
gltf_expect.py evaluates it from the glTF file (never with the converter's
own rules, nor with a recorded output).

    python3 gltf_check.py [--modules DIR] READER ASSET.gltf|.glb FILE.fbx [GODOT...]

READER: blender (gltf_blender_view.py, run by Blender), assimp (its command
line's JSON export, unprocessed), three (gltf_three_view.mjs under Node;
--modules names the folder three is installed in), godot3.2 or godot3.6
(godot_check.py's project and runs; GODOT... is the command that runs that
Godot, as for godot_check.py). Each reader's part turns what it built into
one "view": its meshes' triangles with world-space corners (positions in
metres, Y up, normals, UV sets, colours) and each triangle's material, the
materials' colour and map images, and the names of its nodes and meshes.
The comparison then takes every reader alike, apart from what a reader is
known to do with an FBX file (Profile: UVs with v up, names cleaned, Godot's
two UV sets; Godot's clockwise front faces are turned back in its view),
which the lines name.

The checks, one "interop| ok ..." or "interop| FAIL ..." line each, then
"interop| done"; exit 1 when any failed:
- triangles: as many as the asset draws;
- positions: every triangle matched to one of the asset's by its world
  positions, winding kept (order-free: matched by their centroids, within a
  tolerance relative to the model's size), none left over on either side;
- normals, where the asset gives them; UV sets (their count per mesh) and
  every corner's UVs; colours present exactly where the asset has COLOR_0,
  and their values;
- each triangle's material name, the materials' names, and per material
  the image of its base colour, normal and emissive maps (the file's name,
  and its bytes against the asset's image), and the base colour of those
  without a base colour map;
- node and mesh names, exactly (UTF-8), nothing missing, and no node the
  asset does not have beyond those the reader makes itself.
"""

import base64
import collections
import hashlib
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gltf_expect  # noqa: E402

# Positions: this part of the model's size (the diagonal of its bounds).
POSITION_TOLERANCE = 1e-4
# Seconds a reader may take for one file (Godot's imports of these assets
# take 2 to 8 s).
TIME_LIMIT = 60


class Report:
    def __init__(self, reader, label):
        self.reader = reader
        self.label = label
        self.failures = 0

    def check(self, what, good, detail):
        if not good:
            self.failures += 1
        print("interop| %s %s %s: %s: %s" % ("ok  " if good else "FAIL", self.reader, self.label, what, detail),
              flush=True)

    def known(self, what, detail):
        print("interop| ok   %s %s: %s: KNOWN DEVIATION (the reader's fault): %s" % (
            self.reader, self.label, what, detail), flush=True)


def first_differences(pairs, limit=3):
    """pairs: (what, what the reader has, what the asset says) of the mismatches."""
    shown = "; ".join("%s: got %s, expected %s" % p for p in pairs[:limit])
    return shown + ("; ... (%d in all)" % len(pairs) if len(pairs) > limit else "")


def rounded(values, digits=5):
    return None if values is None else [round(v, digits) for v in values]


# ---- What each reader does with an FBX file.

def three_name(name):
    """three.js's PropertyBinding.sanitizeNodeName: spaces become
    underscores, and the characters of its track paths ([ ] . : /) go."""
    return re.sub(r"[\[\]\.:\/]", "", re.sub(r"\s", "_", name))


def ascii_only(name):
    return "".join(c for c in name if ord(c) < 128)


class Profile:
    def __init__(self, reader, v_up=True, max_uv_sets=None, name=None, node_name=None,
                 name_note=None, unnamed="^$", known_name_fault=False, normal_degrees=0.05, uv_tolerance=1e-5,
                 color_tolerance=1e-5, base_color=True, mesh_names=True, own_nodes=(), mesh_node_suffix=None,
                 one_color=False, repeat_suffix=None):
        self.reader = reader
        # UVs as FBX stores them, v up (v = 1 - the asset's v); Godot turns
        # them back to v down, as glTF has them.
        self.v_up = v_up
        self.max_uv_sets = max_uv_sets
        # Names as the reader keeps them: every name, and those of nodes.
        self.name = name or (lambda n: n)
        self.node_name = node_name or self.name
        self.name_note = name_note
        # The names the reader gives nodes the file leaves unnamed (a
        # regular expression).
        self.unnamed = re.compile(unnamed)
        # A change of names that is the reader's fault (reported as a known
        # deviation), not a rule of the reader.
        self.known_name_fault = known_name_fault
        self.normal_degrees = normal_degrees
        self.uv_tolerance = uv_tolerance
        self.color_tolerance = color_tolerance
        self.base_color = base_color
        self.mesh_names = mesh_names
        # Names of nodes the reader makes itself.
        self.own_nodes = set(own_nodes)
        # Faults of the reader's own (known deviations, measured): a text
        # it appends to the names of static mesh nodes; one colour for
        # every vertex of a mesh.
        self.mesh_node_suffix = mesh_node_suffix
        self.one_color = one_color
        # What the reader appends to a name that an earlier node has (a
        # regular expression), where names must be unique to it.
        self.repeat_suffix = re.compile(repeat_suffix) if repeat_suffix else None


GODOT_UNNAMED = r"^((Spatial|MeshInstance|Skeleton|Camera|BoneAttachment)\d*)?$"

PROFILES = {
    # Blender keeps names of at most 63 bytes and calls an unnamed object
    # "Object" (".001", ... for the next ones); custom normals are stored in
    # a packed form of its own (measured: within 0.42 degrees on Suzanne);
    # colours as 8-bit sRGB.
    "blender": Profile("blender", name=lambda n: n.encode("utf-8")[:63].decode("utf-8", "ignore"),
                       unnamed=r"^Object(\.\d{3})?$", repeat_suffix=r"\.\d{3}$", normal_degrees=0.5,
                       color_tolerance=0.6 / 255),
    "assimp": Profile("assimp", own_nodes=("RootNode",)),
    "three": Profile("three", node_name=three_name, name_note="as three.js's sanitizeNodeName makes them",
                     color_tolerance=1e-4),
    # Godot compresses normals (3.2: 8 bits a component, 3.6: octahedral;
    # measured within 1.67 degrees on Suzanne), UVs to half floats and
    # colours to 8 bits (its default mesh compression); a mesh holds two UV
    # sets. No base colour check: its SpatialMaterial does not keep an FBX
    # colour as the file has it. It names an unnamed node after its class,
    # and keeps no mesh names.
    "godot3.2": Profile("godot3.2", v_up=False, max_uv_sets=2, normal_degrees=2.0,
                        uv_tolerance=2e-3, color_tolerance=1.0 / 255, base_color=False, unnamed=GODOT_UNNAMED,
                        mesh_names=False, own_nodes=("AnimationPlayer",), mesh_node_suffix="2", one_color=True),
    "godot3.6": Profile("godot3.6", v_up=False, max_uv_sets=2, name=ascii_only,
                        known_name_fault=True, normal_degrees=2.0, uv_tolerance=2e-3, color_tolerance=1.0 / 255,
                        base_color=False, unnamed=GODOT_UNNAMED, mesh_names=False,
                        own_nodes=("RootNode", "Skeleton", "AnimationPlayer")),
}


# ---- The readers' views.

def run(command, log_path, cwd=None, env=None):
    """Runs a reader under the time limit; returns (status, log text)."""
    with open(log_path, "wb") as log:
        status = subprocess.call(["timeout", "-k", "10", str(TIME_LIMIT)] + command, stdout=log,
                                 stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, cwd=cwd, env=env)
    with open(log_path, "rb") as log:
        return status, log.read().decode("utf-8", "replace")


def tail(text, lines=3):
    kept = [line.strip() for line in text.splitlines() if line.strip()]
    return " | ".join(kept[-lines:])


def load_view(path, status, text, what):
    if not os.path.exists(path):
        return {"error": "%s wrote no view (exit %d): %s" % (what, status, tail(text))}
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def view_blender(fbx_path, work, _args):
    out = os.path.join(work, "view.json")
    status, text = run(["blender", "-b", "--factory-startup", "--python", os.path.join(HERE, "gltf_blender_view.py"),
                        "--", fbx_path, out], os.path.join(work, "blender.log"))
    return load_view(out, status, text, "Blender")


def view_three(fbx_path, work, args):
    out = os.path.join(work, "view.json")
    status, text = run(["node", os.path.join(HERE, "gltf_three_view.mjs"), args.modules, fbx_path, out],
                       os.path.join(work, "three.log"))
    return load_view(out, status, text, "three.js")


def row_major_point(m, p):
    return [m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3] for r in range(3)]


CONVERTER_NAME = re.compile(r"node\d+(_\d+)*$")


def row_major_mul(a, b):
    return [sum(a[r * 4 + k] * b[k * 4 + c] for k in range(4)) for r in range(4) for c in range(4)]


def normal_rows(m):
    """The inverse transpose of a row-major matrix's linear part, as rows."""
    return gltf_expect.normal_matrix([m[r * 4 + c] for c in range(4) for r in range(4)])


def view_assimp(fbx_path, work, _args):
    """assimp's scene as its command line exports it to JSON (assjson),
    without post-processing: meshes split by material, each corner a vertex
    of its own, node matrices row-major, bones with their offset matrices
    (a skinned vertex is at the sum of its weights x bone world x offset)."""
    out = os.path.join(work, "scene.assjson")
    status, text = run(["assimp", "export", fbx_path, out, "-fassjson"], os.path.join(work, "assimp.log"))
    errors = [line for line in text.splitlines() if "ERROR" in line or "Unable to load" in line]
    if status != 0 or errors or not os.path.exists(out):
        return {"error": "refused (exit %d): %s" % (status, " | ".join(errors) or tail(text))}
    with open(out, encoding="utf-8") as f:
        scene = json.load(f)
    worlds, owners, nodes = {}, {}, []

    def walk(node, parent):
        world = row_major_mul(parent, node.get("transformation", gltf_expect.IDENTITY))
        worlds.setdefault(node["name"], world)
        nodes.append(node["name"])
        for m in node.get("meshes", []):
            owners.setdefault(m, []).append((node["name"], world))  # a mesh two nodes show is drawn twice
        for child in node.get("children", []):
            walk(child, world)
    walk(scene["rootnode"], gltf_expect.IDENTITY)
    materials = []
    for m in scene.get("materials", []):
        props = {(p["key"], p.get("semantic", 0)): p["value"] for p in m["properties"]}
        maps = {}
        # aiTextureType: 1 diffuse, 4 emissive, 6 normals.
        for slot, semantic in (("base_color", 1), ("emissive", 4), ("normal", 6)):
            file = props.get(("$tex.file", semantic))
            maps[slot] = None if file is None else file_entry(file, os.path.dirname(fbx_path), scene)
        materials.append({"name": props.get(("?mat.name", 0), ""), "base_color": props.get(("$clr.diffuse", 0)),
                          "maps": maps})
    objects = []
    for index, mesh in enumerate(scene.get("meshes", [])):
        for owner, world in owners.get(index, [("", gltf_expect.IDENTITY)]):
            vertices = [mesh["vertices"][i:i + 3] for i in range(0, len(mesh["vertices"]), 3)]
            matrices = [world] * len(vertices)
            if mesh.get("bones"):
                matrices = [[0.0] * 16 for _ in vertices]
                for bone in mesh["bones"]:
                    m = row_major_mul(worlds.get(bone["name"], gltf_expect.IDENTITY), bone["offsetmatrix"])
                    for v, w in bone["weights"]:
                        for k in range(16):
                            matrices[v][k] += w * m[k]
            normals = mesh.get("normals")
            uvs = mesh.get("texturecoords", [])
            sizes = mesh.get("numuvcomponents", [2] * len(uvs))
            colors = mesh.get("colors", [])
            material = materials[mesh["materialindex"]]["name"] if mesh["materialindex"] < len(materials) else None
            entry = {"name": owner, "mesh": mesh.get("name", ""), "uv_sets": [str(k) for k in range(len(uvs))],
                     "colors": bool(colors), "normals": bool(normals), "positions": [], "normal_data": [],
                     "uvs": [[] for _ in uvs], "color_data": [], "materials": []}
            for face in mesh.get("faces", []):
                if len(face) != 3:
                    continue  # points and lines: not drawn as area
                for v in face:
                    m = matrices[v]
                    entry["positions"].append(row_major_point(m, vertices[v]))
                    if normals:
                        n = gltf_expect.apply3(normal_rows(m), normals[v * 3:v * 3 + 3])
                        entry["normal_data"].append(gltf_expect.normalized(n))
                    for k, (set_values, size) in enumerate(zip(uvs, sizes)):
                        entry["uvs"][k].append(set_values[v * size:v * size + 2])
                    if colors:
                        entry["color_data"].append(colors[0][v * 4:v * 4 + 4])
                entry["materials"].append(material)
            objects.append(entry)
    return {"reader": "assimp", "objects": objects, "materials": {m["name"]: m for m in materials},
            "nodes": nodes, "reader_nodes": [n for n in nodes if "$AssimpFbx$" in n],
            "meshes": [m.get("name", "") for m in scene.get("meshes", [])]}


def file_entry(file, folder, scene):
    """A texture file a reader names: its path against the FBX's folder, or
    assimp's "*N" for the N-th embedded texture."""
    data = None
    if file.startswith("*"):
        textures = scene.get("textures", []) if scene else []
        k = int(file[1:]) if file[1:].isdigit() else -1
        if 0 <= k < len(textures) and isinstance(textures[k].get("data"), str):
            data = base64.b64decode(textures[k]["data"])
        return {"path": None, "name": file, "sha256": hashlib.sha256(data).hexdigest() if data else None,
                "packed": True}
    path = os.path.normpath(os.path.join(folder, file.replace("\\", "/")))
    if os.path.isfile(path):
        with open(path, "rb") as f:
            data = f.read()
    return {"path": path, "name": os.path.basename(path), "sha256": hashlib.sha256(data).hexdigest() if data else None,
            "packed": False}


def godot_matrix(m):
    """Godot's 12 numbers (basis columns, origin) as a 4x4 row-major matrix."""
    return [m[0], m[3], m[6], m[9], m[1], m[4], m[7], m[10], m[2], m[5], m[8], m[11], 0.0, 0.0, 0.0, 1.0]


def view_godot(fbx_path, work, args):
    """Godot's import, run again once when Godot crashed or ran out of time
    (both happen now and then on a busy machine, with the same file
    importing the next time); the import line then says so."""
    view = godot_import(fbx_path, os.path.join(work, "first"), args)
    if "error" in view and ("crashed" in view["error"] or "timed out" in view["error"]):
        first = view["error"]
        view = godot_import(fbx_path, os.path.join(work, "again"), args)
        view["reader"] = "%s, imported again after: %s" % (view.get("reader", "Godot"), first)
        if "error" in view:
            view["error"] += " (and before that: %s)" % first
    return view


def godot_import(fbx_path, work, args):
    import godot_check
    version = args.reader[len("godot"):]
    os.makedirs(work)
    project = os.path.join(work, "project")
    godot_check.make_project(project, fbx_path, False)
    # The images written beside the file, so that Godot finds them. The
    # editor imports them first, in a run without the FBX file: it imports
    # a scene before the images its materials name, and then finds none.
    folder = os.path.dirname(fbx_path)
    images = [n for n in os.listdir(folder)
              if os.path.splitext(n)[1].lower() in (".png", ".jpg", ".jpeg", ".bmp", ".tga", ".webp")]
    seconds = 0.0
    if images:
        name = os.path.basename(fbx_path)
        aside = os.path.join(work, "aside")
        os.makedirs(aside)
        for f in (name, name + ".import"):
            shutil.move(os.path.join(project, f), aside)
        for image in images:
            shutil.copy(os.path.join(folder, image), project)
        status, seconds, text = godot_check.run_godot(args.godot + ["--path", project, "--editor"], TIME_LIMIT,
                                                      project + ".images.log", project + ".home")
        failure = godot_check.failure_of(status, text, TIME_LIMIT)
        if failure:
            return {"error": "Godot %s %s in the editor's import of the images: %s" % (
                version, failure, godot_check.log_tail(text))}
        for f in (name, name + ".import"):
            shutil.move(os.path.join(aside, f), project)
    status, more, text = godot_check.run_godot(args.godot + ["--path", project, "--editor"], TIME_LIMIT,
                                               project + ".import.log", project + ".home")
    seconds += more
    failure = godot_check.failure_of(status, text, TIME_LIMIT)
    if failure is None and "rigloft-import| scanned" not in text:
        failure = "the editor ended without its import scan"
    if failure:
        return {"error": "Godot %s %s in the editor's import: %s" % (version, failure, godot_check.log_tail(text))}
    status, _, text = godot_check.run_godot(args.godot + ["--path", project, "-s", "res://godot_check.gd"],
                                            TIME_LIMIT, project + ".dump.log", project + ".home")
    failure = godot_check.failure_of(status, text, TIME_LIMIT)
    dump_path = os.path.join(project, "dump.json")
    if failure or not os.path.exists(dump_path):
        return {"error": "Godot %s %s loading the imported scene: %s" % (
            version, failure or "wrote no dump", godot_check.log_tail(text))}
    with open(dump_path, encoding="utf-8") as f:
        dump = json.load(f)
    engine = dump.get("engine", "")
    if "error" in dump or not (engine + "-").startswith((version + "-", version + ".")) or len(dump["nodes"]) <= 1:
        errors = godot_check.import_errors(open(project + ".import.log", encoding="utf-8", errors="replace").read())
        return {"error": "Godot %s refused it: %s (import log: %s)" % (
            engine, dump.get("error", "an empty scene or another version"), " | ".join(errors))}
    return godot_view(dump, project, seconds)


def godot_view(dump, project, import_seconds):
    nodes = dump["nodes"]
    worlds = []
    for node in nodes:
        local = godot_matrix(node["local"]) if "local" in node else gltf_expect.IDENTITY
        parent = node["parent"]
        worlds.append(row_major_mul(worlds[parent], local) if parent is not None else local)
    objects = []
    materials = {}
    for i, node in enumerate(nodes):
        if "mesh" not in node:
            continue
        mesh = node["mesh"]
        skeleton = godot_skeleton(nodes, i, mesh, worlds)
        entry = {"name": node["name"], "mesh": mesh.get("name") or "", "uv_sets": [], "colors": False,
                 "normals": False, "positions": [], "normal_data": [], "uvs": [], "color_data": [], "materials": []}
        surfaces = mesh["surfaces"]
        sets = max((1 if s["uvs"] else 0) + (1 if s["uv2s"] else 0) for s in surfaces) if surfaces else 0
        entry["uv_sets"] = ["UV", "UV2"][:sets]
        entry["uvs"] = [[] for _ in range(sets)]
        entry["colors"] = any(s["colors"] for s in surfaces)
        entry["normals"] = any(s["normals"] for s in surfaces)
        for s in surfaces:
            if s["material_dump"] is not None and (s["material"] or "") not in materials:
                materials[s["material"] or ""] = godot_material(s["material_dump"], project)
            indices = s["indices"] or list(range(len(s["vertices"])))
            for t in range(0, len(indices) - len(indices) % 3, 3):
                # Godot's front faces wind clockwise: the triangle turned back.
                for v in (indices[t], indices[t + 2], indices[t + 1]):
                    m = skeleton(s, v) if skeleton else worlds[i]
                    entry["positions"].append(row_major_point(m, s["vertices"][v]))
                    if s["normals"]:
                        n = gltf_expect.apply3(normal_rows(m), s["normals"][v])
                        entry["normal_data"].append(gltf_expect.normalized(n))
                    for k, key in enumerate(("uvs", "uv2s")[:sets]):
                        entry["uvs"][k].append(s[key][v] if s[key] else [0.0, 0.0])
                    if s["colors"]:
                        entry["color_data"].append(s["colors"][v])
                entry["materials"].append(s["material"])
        objects.append(entry)
    bones = [b["name"] for n in nodes for b in n.get("bones", [])]
    return {"reader": "Godot %s" % dump.get("engine"), "objects": objects, "materials": materials,
            "nodes": [n["name"] for n in nodes[1:]] + bones, "reader_nodes": [],
            "meshes": [n["mesh"].get("name") or "" for n in nodes if "mesh" in n],
            "import_seconds": import_seconds}


def godot_skeleton(nodes, index, mesh, worlds):
    """For a skinned MeshInstance, a function giving each vertex's matrix:
    the instance's world x the weighted bones' global pose x bind pose."""
    binds = mesh.get("skin")
    path = mesh.get("skeleton") or ""
    if not binds or not path:
        return None
    # The skeleton NodePath is relative to the instance.
    target = index
    for part in [p for p in path.split("/") if p not in ("", ".")]:
        if part == "..":
            target = nodes[target]["parent"]
        else:
            target = next((c for c, n in enumerate(nodes) if n["parent"] == target and n["name"] == part), None)
        if target is None:
            return None
    bones = nodes[target].get("bones")
    if bones is None:
        return None
    globals_ = []
    for b in bones:
        local = row_major_mul(godot_matrix(b["rest_matrix"]), godot_matrix(b["pose_matrix"]))
        globals_.append(row_major_mul(globals_[b["parent"]], local) if b["parent"] >= 0 else local)
    names = {b["name"]: k for k, b in enumerate(bones)}
    bind_matrices = []
    for bind in binds:
        bone = bind["bone"] if bind["bone"] >= 0 else names.get(bind["name"], -1)
        pose = godot_matrix(bind["pose_matrix"])
        bind_matrices.append(row_major_mul(globals_[bone], pose) if 0 <= bone < len(globals_) else pose)
    instance = worlds[index]

    def matrix(surface, v):
        m = [0.0] * 16
        for k in range(4):
            w = surface["weights"][v * 4 + k] if surface["weights"] else 0.0
            if w:
                b = bind_matrices[int(surface["bones"][v * 4 + k])]
                for j in range(16):
                    m[j] += w * b[j]
        return row_major_mul(instance, m)
    return matrix


def godot_material(m, project):
    def image(texture):
        if not texture:
            return None
        path = texture["path"]
        if path.startswith("res://") and "::" not in path:
            entry = file_entry(path[len("res://"):], project, None)
        else:
            # Decoded by the importer into a texture of its own: only its
            # size tells which image it is.
            entry = {"path": None, "name": texture["name"] or path, "sha256": None, "packed": True}
        entry["size"] = texture["size"]
        return entry
    return {"base_color": m["albedo_color"][:3] if m.get("albedo_color") else None,
            "maps": {"base_color": image(m.get("albedo_texture")), "normal": image(m.get("normal_texture")),
                     "emissive": image(m.get("emission_texture"))}}


VIEWS = {"blender": view_blender, "assimp": view_assimp, "three": view_three, "godot3.2": view_godot,
         "godot3.6": view_godot}


# ---- Matching the reader's triangles with the asset's.

def distance(a, b):
    return math.sqrt(sum((x - y) ** 2 for x, y in zip(a, b)))


def centroid(points):
    return [sum(p[k] for p in points) / 3.0 for k in range(3)]


class Grid:
    """The asset's triangles by their centroids, in cells of the tolerance's
    size, so that a match looks at a few neighbours only."""

    def __init__(self, cell):
        self.cell = cell
        self.cells = {}

    def key(self, p):
        return tuple(int(math.floor(c / self.cell)) for c in p)

    def add(self, p, item):
        self.cells.setdefault(self.key(p), []).append(item)

    def near(self, p):
        x, y, z = self.key(p)
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    for item in self.cells.get((x + dx, y + dy, z + dz), ()):
                        yield item


def expected_triangles(e):
    out = []
    for i, instance in enumerate(e["instances"]):
        for t, triangle in enumerate(instance["triangles"]):
            out.append((i, t, [c["p"] for c in triangle["corners"]]))
    return out


def reader_triangles(view):
    out = []
    for o, obj in enumerate(view["objects"]):
        p = obj["positions"]
        for t in range(len(p) // 3):
            out.append((o, t, p[t * 3:t * 3 + 3]))
    return out


def match_triangles(expected, got, tolerance):
    """Pairs (reader triangle, asset triangle, rotation): the reader's
    corner k is the asset's corner (k + rotation) % 3. Returns the pairs,
    the reader's unmatched triangles (those that match with the other
    winding apart) and the asset's unmatched ones."""
    grid = Grid(max(tolerance, 1e-9) * 4)
    for k, (_, _, points) in enumerate(expected):
        grid.add(centroid(points), k)
    used = [False] * len(expected)
    pairs, unmatched, reversed_ = [], [], []
    for g, (_, _, points) in enumerate(got):
        best = None
        flipped = False
        for k in grid.near(centroid(points)):
            if used[k]:
                continue
            want = expected[k][2]
            for r in range(3):
                error = max(distance(points[c], want[(c + r) % 3]) for c in range(3))
                if error <= tolerance and (best is None or error < best[0]):
                    best = (error, k, r)
                mirrored = max(distance(points[c], want[(r - c) % 3]) for c in range(3))
                flipped = flipped or mirrored <= tolerance
        if best is None:
            (reversed_ if flipped else unmatched).append(g)
            continue
        used[best[1]] = True
        pairs.append((g, best[1], best[2]))
    missing = [k for k in range(len(expected)) if not used[k]]
    return pairs, unmatched, reversed_, missing


def degenerate(points, tolerance):
    return any(distance(points[a], points[b]) <= tolerance for a, b in ((0, 1), (1, 2), (2, 0)))


def bounds_size(points):
    if not points:
        return 0.0
    low = [min(p[k] for p in points) for k in range(3)]
    high = [max(p[k] for p in points) for k in range(3)]
    return distance(low, high)


# ---- The checks.

class Comparison:
    def __init__(self, report, profile, e, view, folder=""):
        self.report = report
        # The FBX file's folder, where the images it names are expected.
        self.folder = folder
        self.profile = profile
        self.e = e
        self.view = view
        self.tolerance = POSITION_TOLERANCE * max(e["size"], 1e-3)
        self.expected = expected_triangles(e)
        self.got = reader_triangles(view)
        self.pairs = []

    def check_triangles(self):
        e, got = self.e, self.got
        dropped = [g for g, (_, _, p) in enumerate(got) if degenerate(p, 0.0)]
        drawn = len(got) - len(dropped)
        self.report.check("triangles", drawn == e["triangle_count"], "%d%s (the asset draws %d%s)" % (
            drawn, "; %d more of no area, not counted" % len(dropped) if dropped else "", e["triangle_count"],
            "; " + "; ".join(e["notes"]) if e["notes"] else ""))
        index_of = sorted(set(range(len(got))) - set(dropped))
        got_kept = [got[g] for g in index_of]
        pairs, unmatched, reversed_, missing = match_triangles(self.expected, got_kept, self.tolerance)
        size = bounds_size([p for _, _, ps in got_kept for p in ps])
        scale = size / e["size"] if e["size"] and size else 1.0
        rescaled = None
        if len(pairs) < len(got_kept) / 2 and abs(math.log(scale)) > 0.01:
            # All of another size: matched once scaled back, so that the
            # checks of their corners still tell something.
            scaled = [(o, t, [[c / scale for c in p] for p in ps]) for o, t, ps in got_kept]
            again = match_triangles(self.expected, scaled, self.tolerance)
            if len(again[0]) > len(pairs):
                rescaled = again
        self.pairs = [(index_of[g], k, r) for g, k, r in (rescaled or (pairs,))[0]]
        good = not unmatched and not reversed_ and not missing
        if good:
            detail = "%d triangles at the asset's world positions in metres, Y up, winding kept (within %.3g m)" % (
                len(pairs), self.tolerance)
        else:
            parts = []
            if reversed_:
                parts.append("%d wound the other way" % len(reversed_))
            if unmatched:
                g = index_of[unmatched[0]]
                parts.append("%d match none of the asset's (first: %s of %r at %s)" % (
                    len(unmatched), "triangle %d" % got[g][1], self.view["objects"][got[g][0]]["name"],
                    [rounded(p, 4) for p in got[g][2]]))
            if missing:
                k = missing[0]
                parts.append("%d of the asset's have no match (first: %s at %s)" % (
                    len(missing), "nodes[%d] triangle %d" % (e["instances"][self.expected[k][0]]["node"],
                                                             self.expected[k][1]),
                    [rounded(p, 4) for p in self.expected[k][2]]))
            parts.append("the reader's model is %.4g m across, the asset's %.4g m (x %.4g)" % (size, e["size"], scale))
            if rescaled:
                parts.append("scaled by 1 / %.4g, %d of %d match (the checks below compare those)" % (
                    scale, len(rescaled[0]), len(got_kept)))
            detail = "; ".join(parts)
        self.report.check("positions", good, detail)

    def corners(self):
        """Each matched corner: (reader object, its corner index, asset
        instance, asset triangle, asset corner)."""
        for g, k, r in self.pairs:
            o, t, _ = self.got[g]
            i, at, _ = self.expected[k]
            for c in range(3):
                yield o, t * 3 + c, i, at, (c + r) % 3

    def holders(self):
        """Per asset instance, the reader objects that hold its triangles."""
        out = {}
        for g, k, _ in self.pairs:
            out.setdefault(self.expected[k][0], set()).add(self.got[g][0])
        return out

    def check_normals(self):
        if not any(i["normals"] for i in self.e["instances"]):
            return
        worst, bad, count, lacking = 0.0, [], 0, set()
        for o, c, i, t, ec in self.corners():
            want = self.e["instances"][i]["triangles"][t]["corners"][ec].get("n")
            if want is None:
                continue
            obj = self.view["objects"][o]
            if not obj["normals"]:
                lacking.add(obj["name"])
                continue
            got = obj["normal_data"][c]
            dot = max(-1.0, min(1.0, sum(a * b for a, b in zip(got, want))))
            angle = math.degrees(math.acos(dot))
            worst = max(worst, angle)
            count += 1
            if angle > self.profile.normal_degrees:
                bad.append(("corner %d of %r" % (c, obj["name"]), rounded(got, 4), rounded(want, 4)))
        good = not bad and not lacking
        self.report.check("normals", good, "%s%s%d corners%s, largest difference %.3g degrees (tolerance %g)" % (
            "no normals in %s; " % sorted(lacking) if lacking else "", first_differences(bad) + "; " if bad else "",
            count, " as the asset's, in world space" if not bad else "", worst, self.profile.normal_degrees))

    def check_uvs(self):
        instances = self.e["instances"]
        if not any(i["uv_sets"] for i in instances) and not any(o["uv_sets"] for o in self.view["objects"]):
            return
        holders = self.holders()
        bad = []
        limited = False
        for i, objects in sorted(holders.items()):
            want = len(instances[i]["uv_sets"])
            if self.profile.max_uv_sets is not None and want > self.profile.max_uv_sets:
                want, limited = self.profile.max_uv_sets, True
            for o in sorted(objects):
                obj = self.view["objects"][o]
                if len(obj["uv_sets"]) != want:
                    bad.append((repr(obj["name"]), "%d sets %s" % (len(obj["uv_sets"]), obj["uv_sets"]),
                                "%d (TEXCOORD %s)" % (want, instances[i]["uv_sets"])))
        self.report.check("UV sets", not bad, first_differences(bad) if bad else
                          "each mesh holds its asset mesh's sets: %s%s" % (
                              sorted({tuple(instances[i]["uv_sets"]) for i in holders}),
                              " (at most %d in this reader)" % self.profile.max_uv_sets if limited else ""))
        if bad:
            return
        worst, wrong, count = 0.0, [], 0
        for o, c, i, t, ec in self.corners():
            obj = self.view["objects"][o]
            corner = instances[i]["triangles"][t]["corners"][ec]
            for k, s in enumerate(instances[i]["uv_sets"][:len(obj["uvs"])]):
                want = corner["uv"].get(str(s))
                if want is None:
                    continue  # this primitive has no such set
                want = [want[0], 1.0 - want[1]] if self.profile.v_up else want
                got = obj["uvs"][k][c]
                error = max(abs(a - b) for a, b in zip(got, want))
                worst = max(worst, error)
                count += 1
                if error > self.profile.uv_tolerance:
                    wrong.append(("set %d corner %d of %r" % (s, c, obj["name"]), rounded(got), rounded(want)))
        self.report.check("UVs", not wrong, "%s%d corner UVs, largest difference %.3g (tolerance %g); %s" % (
            first_differences(wrong) + "; " if wrong else "", count, worst, self.profile.uv_tolerance,
            "v up, as 1 - the asset's v" if self.profile.v_up else "v down, as the asset's"))

    def check_colors(self):
        instances = self.e["instances"]
        holders = self.holders()
        bad = []
        for i, objects in sorted(holders.items()):
            for o in sorted(objects):
                obj = self.view["objects"][o]
                if obj["colors"] != instances[i]["colors"]:
                    bad.append((repr(obj["name"]), "colours" if obj["colors"] else "none",
                                "COLOR_0" if instances[i]["colors"] else "none (the asset has no COLOR_0)"))
        if not bad and not any(instances[i]["colors"] for i in holders):
            self.report.check("colours", True, "none, as the asset has no COLOR_0")
            return
        self.report.check("colours", not bad, first_differences(bad) if bad else "present where the asset has COLOR_0")
        if bad:
            return
        if self.profile.one_color and self.one_color_fault(holders):
            return
        worst, wrong, count = 0.0, [], 0
        for o, c, i, t, ec in self.corners():
            want = instances[i]["triangles"][t]["corners"][ec].get("c")
            obj = self.view["objects"][o]
            if want is None or not obj["colors"]:
                continue
            got = obj["color_data"][c]
            n = min(len(got), 4)
            error = max(abs(a - b) for a, b in zip(got[:n], want[:n]))
            worst = max(worst, error)
            count += 1
            if error > self.profile.color_tolerance:
                wrong.append(("corner %d of %r" % (c, obj["name"]), rounded(got, 4), rounded(want, 4)))
        self.report.check("colour values", not wrong, "%s%d corners, largest difference %.3g (tolerance %.3g): the "
                          "file's numbers as the asset's linear COLOR_0" % (
                              first_differences(wrong) + "; " if wrong else "", count, worst,
                              self.profile.color_tolerance))

    def one_color_fault(self, holders):
        """Whether the reader gave every vertex of each mesh one colour of
        the asset's (Godot 3.2, measured: the first corner's), where the
        asset's mesh has several: reported as a known deviation."""
        faulty = []
        for i, objects in sorted(holders.items()):
            want = {tuple(c["c"]) for t in self.e["instances"][i]["triangles"] for c in t["corners"] if "c" in c}
            for o in objects:
                got = {tuple(round(x, 3) for x in c) for c in self.view["objects"][o]["color_data"]}
                if len(want) > 1 and len(got) == 1 and any(
                        max(abs(a - b) for a, b in zip(next(iter(got)), w)) <= self.profile.color_tolerance
                        for w in want):
                    faulty.append((self.view["objects"][o]["name"], next(iter(got)), len(want)))
        if not faulty:
            return False
        self.report.known("colour values", "it gives every vertex of a mesh one colour, one of the mesh's (measured: "
                          "its first corner's): %s" % "; ".join("%r all %s, the asset has %d colours" % f
                                                                for f in faulty))
        return True

    def check_materials(self):
        e, n = self.e, self.profile.name
        if not e["materials"]:
            return
        by_index = {m["index"]: m for m in e["materials"]}
        # Per asset material, the reader's materials of its triangles.
        held = collections.defaultdict(collections.Counter)
        bad = []
        for g, k, _ in self.pairs:
            i, t, _ = self.expected[k]
            material = by_index.get(e["instances"][i]["triangles"][t]["material"])
            o, rt, _ = self.got[g]
            got = self.view["objects"][o]["materials"][rt]
            if material is None:
                continue
            held[material["index"]][str(got)] += 1
            if material["name"] and got != n(material["name"]):
                bad.append(("triangle %d of %r" % (rt, self.view["objects"][o]["name"]), got, n(material["name"])))
        names = sorted(n(m["name"]) for m in e["materials"] if m["name"])
        missing = sorted(set(names) - set(self.view["materials"]))
        self.report.check("materials", not bad and not missing, "%s%s%d named materials %s, on %d matched triangles" % (
            "missing %s; " % missing if missing else "", first_differences(bad) + "; " if bad else "", len(names),
            names, len(self.pairs)))
        for material in e["materials"]:
            label = "material %r" % n(material["name"]) if material["name"] else "materials[%d]" % material["index"]
            # By its name, or for an unnamed one the reader's material most of
            # its triangles have.
            counts = held[material["index"]]
            name = n(material["name"]) if n(material["name"]) in self.view["materials"] else \
                max(counts, key=lambda x: (counts[x], x)) if counts else None
            got = self.view["materials"].get(name)
            if got is None:
                continue  # reported above
            for slot, title in (("base_color", "base colour map"), ("normal", "normal map"),
                                ("emissive", "emissive map")):
                self.check_map(label, title, material["slots"].get(slot), got["maps"].get(slot))
            if self.profile.base_color and "base_color" not in material["slots"] and got.get("base_color"):
                want = material["base_color"][:3]
                error = max(abs(a - b) for a, b in zip(got["base_color"], want))
                self.report.check(label + " base colour", error <= 1e-4, "%s (asset: %s, linear)" % (
                    rounded(got["base_color"], 4), rounded(want, 4)))

    def check_map(self, label, title, slot, got):
        image = slot["image"] if slot else None
        if image is None and got is None:
            return
        if image is None:
            self.report.check("%s %s" % (label, title), False, "%s, the asset's material has none" % got["name"])
            return
        want = image["file"] or "(embedded in the asset%s)" % (", named %r" % image["name"] if image["name"] else "")
        if got is None:
            self.report.check("%s %s" % (label, title), False, "none, the asset's is images[%d] %s" % (
                image["index"], want))
            return
        if got["sha256"] is None and got.get("size"):
            # A reader that decodes the image into a texture of its own keeps
            # no file to compare: its size is all that tells.
            same = got["size"] == image["size"]
            self.report.check("%s %s" % (label, title), same, "%s, an image of %s (the asset's images[%d] %s, %s)" % (
                got["name"], "x".join(map(str, got["size"])), image["index"], want,
                "x".join(map(str, image["size"] or ["?"]))))
            return
        same_bytes = got["sha256"] == image["sha256"]
        # An external image keeps its file name; an embedded one has none in
        # the asset, and only its bytes are held to it.
        same_name = image["file"] is None or got["name"] == image["file"] or got.get("packed")
        where = "packed" if got.get("packed") else got.get("path")
        if where and os.path.dirname(where) == self.folder:
            where = "beside the file"
        self.report.check("%s %s" % (label, title), same_bytes and same_name, "%s (%s), %s (the asset's images[%d] %s)"
                          % (got["name"], where,
                             "the image's bytes" if same_bytes else "other bytes" if got["sha256"] else
                             "no file there", image["index"], want))

    def check_names(self):
        e, n, node = self.e, self.profile.name, self.profile.node_name
        node_names = [nd["name"] for nd in e["nodes"] if nd["name"]]
        mesh_names = [i["mesh_name"] for i in e["instances"] if i["mesh_name"]]
        changed = sorted({(x, n(x)) for x in mesh_names + [m["name"] for m in e["materials"]] if n(x) != x} |
                         {(x, node(x)) for x in node_names if node(x) != x})
        if changed and self.profile.known_name_fault:
            self.report.known("names", "it drops the characters outside ASCII from names: %s; compared as it keeps "
                              "them" % ", ".join("%r -> %r" % c for c in changed))
        shown = self.view["nodes"]
        want = {node(x) for x in node_names}
        missing = sorted(want - set(shown))
        # Beside the asset's names: a node of a mesh named after it (a mesh
        # under a joint), those the reader makes, and as many of the
        # reader's names for unnamed nodes as the asset has unnamed nodes.
        repeated = {node(x) for x, n in collections.Counter(node_names).items() if n > 1}
        repeat = self.profile.repeat_suffix
        allowed = want | {node(m) for m in mesh_names} | set(self.view.get("reader_nodes", [])) | \
            self.profile.own_nodes
        others = [x for x in shown if x not in allowed and not (repeat and repeat.sub("", x) in repeated)]
        suffix = self.profile.mesh_node_suffix
        lacking = set(missing)
        renamed = sorted(x for x in others if suffix and x.endswith(suffix) and x[:-len(suffix)] in lacking)
        if renamed:
            missing = sorted(set(missing) - {x[:-len(suffix)] for x in renamed})
            others = [x for x in others if x not in renamed]
            self.report.known("mesh node names", "it appends %r to the names of the nodes of static meshes: %s" % (
                suffix, ", ".join(renamed)))
        unnamed = len(e["nodes"]) - len(node_names)
        # The converter names an unnamed joint "node<N>" (readers tie bones
        # by name): one of the asset's unnamed nodes, however often a reader
        # shows it (Godot 3.6: as a node and as a bone).
        ours = sorted({x for x in others if CONVERTER_NAME.match(x)})
        others = [x for x in others if not CONVERTER_NAME.match(x)]
        made_up = ours + [x for x in others if self.profile.unnamed.match(x)]
        extra = sorted(x for x in others if not self.profile.unnamed.match(x)) + \
            (sorted(made_up)[unnamed:] if len(made_up) > unnamed else [])
        # Unnamed nodes are counted: each shows under a name the reader makes.
        unshown = max(0, unnamed - len(made_up))
        self.report.check("node names", not missing and not extra and not unshown, "%s%s%s%d named nodes%s%s" % (
            "missing %s; " % missing if missing else "", "not in the asset %s; " % extra if extra else "",
            "%d of the unnamed ones not shown; " % unshown if unshown else "", len(want),
            " and %d unnamed (shown as %s)" % (unnamed, sorted(set(made_up))) if unnamed else "",
            ", " + self.profile.name_note if self.profile.name_note and changed else ""))
        if mesh_names and self.profile.mesh_names:
            missing = sorted({n(x) for x in mesh_names} - set(self.view["meshes"]))
            self.report.check("mesh names", not missing, "%s%s (the reader's meshes: %s)" % (
                "missing %s; " % missing if missing else "", sorted({n(x) for x in mesh_names}),
                sorted(set(self.view["meshes"]))))


def compare(report, profile, e, view, folder=""):
    c = Comparison(report, profile, e, view, folder)
    c.check_triangles()
    # The corners' checks compare matched triangles: with none, the
    # positions' line has said why.
    if c.pairs:
        c.check_normals()
        c.check_uvs()
        c.check_colors()
    c.check_materials()
    c.check_names()


class Arguments:
    def __init__(self, argv):
        self.modules = None
        while argv and argv[0].startswith("--"):
            flag = argv.pop(0)
            if flag == "--modules" and argv:
                self.modules = argv.pop(0)
            else:
                argv = []
        if len(argv) < 3 or argv[0] not in VIEWS or (argv[0].startswith("godot") and len(argv) < 4) or \
                (argv[0] == "three" and not self.modules):
            sys.exit("usage: gltf_check.py [--modules DIR] READER ASSET.gltf|.glb FILE.fbx [GODOT...]\n"
                     "READER: %s (three needs --modules, Godot its command)" % ", ".join(sorted(VIEWS)))
        self.reader, self.asset, self.fbx = argv[0], argv[1], os.path.abspath(argv[2])
        self.godot = argv[3:]


def main(argv):
    args = Arguments(list(argv))
    profile = PROFILES[args.reader]
    report = Report(args.reader, "%s %s" % (os.path.basename(args.asset), os.path.basename(args.fbx)))
    try:
        e = gltf_expect.evaluate(args.asset)
    except Exception as error:  # any asset this evaluation cannot read
        report.check("asset", False, "%s cannot be evaluated: %s" % (args.asset, error))
        print("interop| done")
        return 1
    work = tempfile.mkdtemp(prefix="gltf-%s-" % args.reader, dir=os.path.dirname(args.fbx))
    try:
        view = VIEWS[args.reader](args.fbx, work, args)
    finally:
        if os.environ.get("GLTF_CHECK_KEEP"):
            print("kept %s" % work, file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if "error" in view:
        report.check("import", False, "%s: %s" % (args.fbx, view["error"]))
        print("interop| done")
        return 1
    report.check("import", True, "%s: %s, %d meshes, %d materials%s" % (
        os.path.basename(args.fbx), view.get("reader", args.reader), len(view["objects"]), len(view["materials"]),
        "; warnings: " + " | ".join(view["warnings"]) if view.get("warnings") else ""))
    compare(report, profile, e, view, os.path.dirname(args.fbx))
    print("interop| done")
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
