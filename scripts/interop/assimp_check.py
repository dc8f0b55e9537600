"""Opens a Rigloft FBX file (binary or ASCII) with assimp's importer and
compares the scene it built with the scene file the FBX was exported from.

    python3 assimp_check.py SCENE.json FILE.fbx

assimp's command line writes the imported scene unprocessed ("assimp dump",
its XML form); this reads that. The FBX must have been exported with its own
folder as the current directory. Prints one "interop| ok ..." or
"interop| FAIL ..." line per check; exits 1 when any failed.

How assimp builds its scene from an FBX mesh: one mesh per material the
polygons use (in first-use order), each polygon's corners copied into
vertices of their own in corner order; a bone per cluster with a weight on
that mesh's vertices; one animation per take that has keys, its duration the
take's span in ticks of the file's frame rate. (Read in assimp's FBX
importer, code/AssetLib/FBX/FBXConverter.cpp of assimp 5.2.5.)
"""

import math
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expect  # noqa: E402

TOLERANCE = 1e-4
FLOAT_EPSILON = 1.1920929e-07
# assimp names the extra nodes it makes for a model's pivots after the model.
HELPER_MARK = "_$AssimpFbx$_"


class Report:
    def __init__(self, label):
        self.label = label
        self.failures = 0

    def check(self, what, good, detail):
        if not good:
            self.failures += 1
        print("interop| %s assimp %s: %s: %s" % ("ok  " if good else "FAIL", self.label, what, detail), flush=True)


def close(a, b):
    return abs(a - b) <= TOLERANCE * max(1.0, abs(a), abs(b))


def first_differences(pairs, limit=3):
    shown = "; ".join("%s: got %s, expected %s" % p for p in pairs[:limit])
    return shown + ("; ... (%d in all)" % len(pairs) if len(pairs) > limit else "")


def numbers(element):
    return [float(x) for x in (element.text or "").split()] if element is not None else []


def text_value(prop):
    """A string material property as the dump writes it: in double quotes."""
    t = (prop.text or "").strip()
    return t[1:-1] if len(t) >= 2 and t[0] == '"' and t[-1] == '"' else t


def read_dump(path):
    scene = ET.parse(path).getroot().find("Scene")
    materials = []
    for m in scene.find("MaterialList") or []:
        props = m.find("MatPropertyList") or []
        name = next((text_value(p) for p in props if p.get("key") == "?mat.name"), None)
        diffuse = [text_value(p) for p in props if p.get("key") == "$tex.file" and p.get("tex_usage") == "Diffuse"]
        materials.append({"name": name, "diffuse": diffuse})
    meshes = []
    for m in scene.find("MeshList") or []:
        faces = [[int(i) for i in (f.text or "").split()] for f in (m.find("FaceList") or [])]
        positions = numbers(m.find("Positions"))
        uv_element = m.find("TextureCoords")
        uv_size = int(uv_element.get("num_components", "2")) if uv_element is not None else 2
        uvs = numbers(uv_element)
        bones = {}
        for b in m.find("BoneList") or []:
            # Two weights of one bone on one vertex add up when assimp's users skin.
            weights = bones[b.get("name")] = {}
            for w in b.find("WeightList") or []:
                weights[int(w.get("index"))] = weights.get(int(w.get("index")), 0.0) + float(w.text)
        meshes.append({
            "material": int(m.get("material_index", "-1")),
            "faces": faces,
            "positions": [positions[i:i + 3] for i in range(0, len(positions), 3)],
            "uvs": [uvs[i:i + 2] for i in range(0, len(uvs), uv_size)],
            "bones": bones,
        })
    animations = []
    for a in scene.find("AnimationList") or []:
        channels = {}
        for n in a.find("NodeAnimList") or []:
            keys = {}
            for kind in ("Position", "Rotation"):
                keys[kind] = [(float(k.get("time")), numbers(k)) for k in (n.find(kind + "KeyList") or [])]
            channels[n.get("node")] = keys
        animations.append({"name": a.get("name"), "duration": float(a.get("duration")),
                           "tps": float(a.get("tick_cnt")), "channels": channels})
    nodes = {}
    transforms = {}

    def walk(node, parent):
        refs = node.find("MeshRefs")
        nodes.setdefault(node.get("name"), []).extend(int(i) for i in (refs.text.split() if refs is not None else []))
        m = numbers(node.find("Matrix4"))
        transforms.setdefault(node.get("name"), (parent, [m[i:i + 4] for i in range(0, 16, 4)]))
        for child in node.find("NodeList") or []:
            walk(child, node.get("name"))
    walk(scene.find("Node"), None)
    return {"materials": materials, "meshes": meshes, "animations": animations, "nodes": nodes,
            "transforms": transforms}


def check_mesh(report, mesh, dump, fbx_dir):
    # The node of the model (or of one of its pivot helpers) holds its meshes.
    refs = [r for name, rs in dump["nodes"].items() if name == mesh["name"] or name.startswith(mesh["name"] + HELPER_MARK)
            for r in rs]
    got = [dump["meshes"][r] for r in refs if r < len(dump["meshes"])]
    names = [dump["materials"][g["material"]]["name"] if 0 <= g["material"] < len(dump["materials"]) else None
             for g in got]
    report.check("mesh %s parts" % mesh["name"], names == mesh["materials"],
                 "%d meshes with materials %s (scene: one per material used, %s)" % (len(got), names, mesh["materials"]))
    if names != mesh["materials"]:
        return
    for part, material in zip(got, names):
        label = "mesh %s/%s" % (mesh["name"], material)
        # The corners assimp copied, in order: the corners of this material's polygons.
        corners, corner_uvs, polygons = [], [], []
        for polygon, uvs, m in zip(mesh["polygons"], mesh["uvs"], mesh["face_materials"]):
            if m == material:
                polygons.append(list(range(len(corners), len(corners) + len(polygon))))
                corners += polygon
                corner_uvs += uvs
        good = part["faces"] == polygons and len(part["positions"]) == len(corners)
        report.check(label + " counts", good, "%d faces, %d vertices (scene: %d polygons, %d corners)" % (
            len(part["faces"]), len(part["positions"]), len(polygons), len(corners)))
        if not good:
            continue
        bad = [(i, p, mesh["positions"][v]) for i, (p, v) in enumerate(zip(part["positions"], corners))
               if not all(close(a, b) for a, b in zip(p, mesh["positions"][v]))]
        report.check(label + " positions", not bad, first_differences(bad) if bad else
                     "every corner at its vertex's position, in the exported corner order")
        bad = [(i, u, w) for i, (u, w) in enumerate(zip(part["uvs"], corner_uvs))
               if not all(close(a, b) for a, b in zip(u, w))]
        report.check(label + " UVs", len(part["uvs"]) == len(corners) and not bad,
                     first_differences(bad) if bad else "%d corners' (u, 1 - v)" % len(part["uvs"]))
        want = {}
        for i, v in enumerate(corners):
            for bone, w in mesh["weights"][v].items():
                if abs(w) > 1e-7:
                    want.setdefault(bone, {})[i] = w
        got_bones = {b: {i: w for i, w in ws.items() if abs(w) > 1e-7} for b, ws in part["bones"].items()}
        got_bones = {b: ws for b, ws in got_bones.items() if ws}
        bad = []
        for bone in sorted(set(want) | set(got_bones)):
            g, w = got_bones.get(bone, {}), want.get(bone, {})
            wrong = [i for i in set(g) | set(w) if i not in g or i not in w or not close(g[i], w[i])]
            if wrong:
                i = min(wrong)
                bad.append(("%s vertex %d" % (bone, i), g.get(i), w.get(i)))
        report.check(label + " bones", not bad, first_differences(bad) if bad else
                     "%d bones, their weights the scene's on every vertex" % len(part["bones"]))
    for material, path in mesh["textures"].items():
        m = next((m for m in dump["materials"] if m["name"] == material), None)
        got = [os.path.normpath(os.path.join(fbx_dir, p.replace("\\", "/"))) for p in m["diffuse"]] if m else []
        report.check("material %s texture" % material, got == ([path] if path else []),
                     "%s (scene: %s)" % (m["diffuse"] if m else "no material", path))


def redundant(keys, rotation):
    """assimp drops a bone's translation or rotation curves when they hold a
    single key equal to the bone's rest value (its squared distance below
    float epsilon, rotations in degrees): rest rotations are zero here, and
    translation keys are offsets from the rest translation."""
    if len(keys) != 1:
        return False
    if rotation:
        x, y, z, w = keys[0][1:5]
        norm = math.sqrt(x * x + y * y + z * z + w * w) or 1.0
        degrees = math.degrees(2.0 * math.acos(min(1.0, abs(w) / norm)))
        return degrees * degrees < FLOAT_EPSILON
    return sum(c * c for c in keys[0][1:4]) < FLOAT_EPSILON


def animated_bones(take):
    return sorted(b for b, t in take["tracks"].items()
                  if any(t[kind] and not redundant(t[kind], kind == "rotation") for kind in ("position", "rotation")))


def check_animations(report, expected, dump):
    keyed = [t for t in expected["takes"] if animated_bones(t)]
    names = [a["name"] for a in dump["animations"]]
    # Takes without keys, or whose keys all repeat the rest pose once, are dropped.
    report.check("animations", sorted(names) == sorted(t["name"] for t in keyed),
                 "%s (takes with keys: %s)" % (names, [t["name"] for t in keyed]))
    for take in keyed:
        a = next((a for a in dump["animations"] if a["name"] == take["name"]), None)
        if a is None:
            continue
        seconds = a["duration"] / a["tps"] if a["tps"] > 0 else None
        want = (take["last"] - take["first"]) / expected["fps"]
        report.check("animation %s duration" % a["name"], seconds is not None and abs(seconds - want) < 1e-3,
                     "%g ticks at %g per second (scene: %g s, frames %d to %d)" % (
                         a["duration"], a["tps"], want, take["first"], take["last"]))
        channels = sorted({c.split(HELPER_MARK)[0] for c in a["channels"]})
        good = channels == animated_bones(take)
        report.check("animation %s channels" % a["name"], good,
                     "%s (scene keys %s)" % (channels, animated_bones(take)))
        if good:
            check_keys(report, a, take, expected)


def check_keys(report, animation, take, expected):
    """The keys at the scene's key times (assimp counts ticks from the take's
    start): rotations as quaternions (x, y, z, w), translations from the
    parent."""
    start = take["first"] / expected["fps"]
    bad = []
    count = 0
    for bone in animated_bones(take):
        keys = animation["channels"].get(bone, {})
        track = take["tracks"][bone]
        for kind, raw, want_keys, size in (("Rotation", track["rotation"], track["rotation_keys"], 4),
                                           ("Position", track["position"], track["translation_keys"], 3)):
            if redundant(raw, kind == "Rotation"):
                continue  # dropped: the channel holds the rest value wherever it has keys
            for seconds, want in want_keys:
                count += 1
                at = [v for t, v in keys.get(kind, []) if abs(t / animation["tps"] + start - seconds) < 1e-4]
                got = at[0] if at else None
                if kind == "Rotation" and got:
                    # q and -q are one rotation.
                    sign = -1.0 if sum(g * w for g, w in zip(got, want)) < 0 else 1.0
                    got = [sign * g for g in got]
                if got is None or len(got) != size or not all(close(g, w) for g, w in zip(got, want)):
                    bad.append(("%s %s at %gs" % (bone, kind.lower(), seconds), got, [round(w, 6) for w in want]))
    report.check("animation %s keys" % animation["name"], not bad, first_differences(bad) if bad else
                 "%d keys: rotations and translations as the scene's, at its key times" % count)


def check_rest(report, expected, dump):
    bad = []
    for bone in expected["bones"]:
        parent, m = dump["transforms"].get(bone["name"], (None, None))
        if m is None:
            bad.append((bone["name"], "no node", bone["rest"]))
            continue
        identity = all(close(m[i][j], 1.0 if i == j else 0.0) for i in range(3) for j in range(3))
        translation = [m[0][3], m[1][3], m[2][3]]
        want_parent = bone["parent"] if bone["parent"] is not None else "RootNode"
        if not identity or not all(close(a, b) for a, b in zip(translation, bone["rest"])) or parent != want_parent:
            bad.append((bone["name"], "under %s, %s" % (parent, m), "under %s, translated by %s" % (want_parent, bone["rest"])))
    report.check("bone nodes", not bad, first_differences(bad) if bad else
                 "%d bones under their parents, at rest translated from them and not rotated" % len(expected["bones"]))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: assimp_check.py SCENE.json FILE.fbx")
    scene_path, fbx_path = sys.argv[1], os.path.abspath(sys.argv[2])
    report = Report("%s %s" % (os.path.basename(scene_path), os.path.basename(fbx_path)))
    expected = expect.expectations(scene_path, os.path.dirname(fbx_path))
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "dump.xml")
        run = subprocess.run(["assimp", "dump", fbx_path, out], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        log = run.stdout.decode("utf-8", "replace").splitlines()
        errors = [l for l in log if "ERROR" in l or "Unable to load" in l]
        if run.returncode != 0 or errors or not os.path.exists(out):
            report.check("import", False, "%s refused (exit %d): %s" % (fbx_path, run.returncode,
                                                                        " | ".join(errors or log[-3:])))
            return 1
        dump = read_dump(out)
    warnings = [l for l in log if l.lower().startswith("warn")]
    report.check("import", True, "%s: %d meshes, %d materials, %d animations, %d bones%s" % (
        fbx_path, len(dump["meshes"]), len(dump["materials"]), len(dump["animations"]),
        sum(len(m["bones"]) for m in dump["meshes"]), "; " + " | ".join(warnings) if warnings else ""))
    check_rest(report, expected, dump)
    for mesh in expected["meshes"]:
        check_mesh(report, mesh, dump, os.path.dirname(fbx_path))
    check_animations(report, expected, dump)
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main())
