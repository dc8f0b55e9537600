"""What a glTF 2.0 asset shows, worked out from the asset alone, for the
interop check of the converter's FBX files.

This is an evaluation of its own, written from the glTF 2.0 format's own definition
(and the KHR_texture_transform, KHR_mesh_quantization and
KHR_draco_mesh_compression extensions): it shares nothing with the
converter's reader, so that the readers' checks compare an FBX file with the
asset itself and not with the converter's own rules. Standard library only
(json, struct, base64): it runs under the system's Python and Blender's.

For the asset's default scene ("scene", else scenes[0], else every node
without a parent):
- every node: name, parent, world matrix (its matrix, or T x R x S, times its
  parent's), and whether it is a joint of a skin;
- every mesh primitive a node draws that covers an area (triangles, strips,
  fans; points and lines are listed as skipped, Draco-compressed primitives
  without an uncompressed fallback too), as triangles whose corners hold:
  the world position in metres (a skinned mesh at the scene pose: each
  vertex moved by its joints' world matrix x inverse bind matrix, weighted;
  the skinned node's own transform plays no part), the world normal, every
  TEXCOORD_n (with the KHR_texture_transform of the material's texture
  references that read that set applied, when they agree), and COLOR_0 as
  RGBA. Morph targets are applied with the node's (else the mesh's) default
  weights. A triangle that repeats a vertex covers nothing and is counted,
  not listed;
- the materials the drawn primitives use: name, base colour factor,
  emissive factor, alpha mode, double-sidedness, and per texture slot the
  texture, its image (name, URI, MIME type, SHA-256 of its bytes) and UV set;
- the names of nodes, meshes and materials.

    python3 gltf_expect.py ASSET.gltf|ASSET.glb             the evaluation, as JSON
    python3 gltf_expect.py --summary ASSET.gltf|ASSET.glb   one line naming what it holds
"""

import base64
import hashlib
import json
import math
import os
import struct
import sys
import urllib.parse

# componentType: struct format, size in bytes, and the divisor of its
# normalized form (signed forms clamp at -1).
COMPONENTS = {
    5120: ("b", 1, 127.0),
    5121: ("B", 1, 255.0),
    5122: ("h", 2, 32767.0),
    5123: ("H", 2, 65535.0),
    5125: ("I", 4, None),
    5126: ("f", 4, None),
}
ELEMENTS = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT2": 4, "MAT3": 9, "MAT4": 16}
# Matrix columns of 1- and 2-byte components start on 4-byte boundaries.
MATRIX_COLUMNS = {"MAT2": 2, "MAT3": 3, "MAT4": 4}

MODES_WITH_AREA = {4: "triangles", 5: "triangle strip", 6: "triangle fan"}
MODE_NAMES = {0: "points", 1: "lines", 2: "line loop", 3: "line strip", 4: "triangles", 5: "triangle strip",
              6: "triangle fan"}

# The texture slots of a metallic-roughness material, as (name, where in the
# material's JSON).
SLOTS = (
    ("base_color", ("pbrMetallicRoughness", "baseColorTexture")),
    ("metallic_roughness", ("pbrMetallicRoughness", "metallicRoughnessTexture")),
    ("normal", ("normalTexture",)),
    ("occlusion", ("occlusionTexture",)),
    ("emissive", ("emissiveTexture",)),
)

IDENTITY = [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]


class AssetError(Exception):
    """An asset this evaluation cannot read (it names the glTF object)."""


# ---- Matrices: 4x4, column-major (m[col * 4 + row]), column vectors, as glTF.

def mat_mul(a, b):
    return [sum(a[k * 4 + r] * b[c * 4 + k] for k in range(4)) for c in range(4) for r in range(4)]


def mat_trs(t, q, s):
    x, y, z, w = q
    # The rotation matrix of a unit quaternion.
    r = [1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w),
         2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
         2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)]
    m = [0.0] * 16
    for c in range(3):
        for row in range(3):
            m[c * 4 + row] = r[c * 3 + row] * s[c]
    m[12], m[13], m[14], m[15] = t[0], t[1], t[2], 1.0
    return m


def mat_point(m, p):
    return [m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] for r in range(3)]


def mat3_of(m):
    """The linear part, as rows."""
    return [[m[c * 4 + r] for c in range(3)] for r in range(3)]


def normal_matrix(m):
    """The inverse transpose of the linear part (rows), which carries normals;
    its scale does not matter (normals are normalized after)."""
    a = mat3_of(m)
    # Cofactors: the inverse transpose times the determinant.
    cof = [[a[(r + 1) % 3][(c + 1) % 3] * a[(r + 2) % 3][(c + 2) % 3] -
            a[(r + 1) % 3][(c + 2) % 3] * a[(r + 2) % 3][(c + 1) % 3] for c in range(3)] for r in range(3)]
    det = sum(a[0][c] * cof[0][c] for c in range(3))
    if det < 0:  # a mirror: the cofactors point the other way
        cof = [[-v for v in row] for row in cof]
    return cof


def apply3(rows, v):
    return [rows[r][0] * v[0] + rows[r][1] * v[1] + rows[r][2] * v[2] for r in range(3)]


def normalized(v):
    n = math.sqrt(sum(c * c for c in v))
    return [c / n for c in v] if n > 0 else [0.0, 0.0, 0.0]


# ---- The file: JSON and buffers.

class Asset:
    def __init__(self, path):
        self.path = path
        self.folder = os.path.dirname(os.path.abspath(path))
        with open(path, "rb") as f:
            data = f.read()
        self.binary_chunk = None
        if data[:4] == b"glTF":
            self.gltf = self._read_glb(data)
        else:
            try:
                self.gltf = json.loads(data.decode("utf-8"))
            except ValueError as e:
                raise AssetError("%s: not glTF JSON: %s" % (path, e))
        version = str(self.gltf.get("asset", {}).get("version", ""))
        if not version.startswith("2."):
            raise AssetError("%s: asset.version %r is not 2.x" % (path, version))
        self._buffers = {}

    def _read_glb(self, data):
        if len(data) < 12:
            raise AssetError("%s: GLB header cut short" % self.path)
        _, version, length = struct.unpack_from("<4sII", data, 0)
        if version != 2:
            raise AssetError("%s: GLB version %d" % (self.path, version))
        offset, document = 12, None
        while offset + 8 <= min(length, len(data)):
            size, kind = struct.unpack_from("<II", data, offset)
            chunk = data[offset + 8:offset + 8 + size]
            if kind == 0x4E4F534A and document is None:  # "JSON"
                document = json.loads(chunk.decode("utf-8"))
            elif kind == 0x004E4942 and self.binary_chunk is None:  # "BIN\0"
                self.binary_chunk = chunk
            offset += 8 + size
        if document is None:
            raise AssetError("%s: GLB without a JSON chunk" % self.path)
        return document

    def list(self, key):
        return self.gltf.get(key, [])

    def uri_bytes(self, uri, what):
        if uri.startswith("data:"):
            header, _, payload = uri.partition(",")
            if not header.endswith(";base64"):
                return urllib.parse.unquote_to_bytes(payload)
            return base64.b64decode(payload)
        path = os.path.join(self.folder, urllib.parse.unquote(uri))
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError as e:
            raise AssetError("%s: %s: cannot read %s: %s" % (self.path, what, uri, e.strerror))

    def buffer(self, index):
        if index not in self._buffers:
            buffer = self.list("buffers")[index]
            if "uri" in buffer:
                self._buffers[index] = self.uri_bytes(buffer["uri"], "buffers[%d]" % index)
            elif index == 0 and self.binary_chunk is not None:
                self._buffers[index] = self.binary_chunk
            else:
                raise AssetError("%s: buffers[%d] has no data" % (self.path, index))
        return self._buffers[index]

    def view_bytes(self, index):
        view = self.list("bufferViews")[index]
        data = self.buffer(view["buffer"])
        start = view.get("byteOffset", 0)
        return data, start, view.get("byteLength", 0), view.get("byteStride")

    def accessor(self, index):
        """The accessor's elements as tuples of numbers (normalized integer
        forms as floats), its sparse values in place."""
        a = self.list("accessors")[index]
        fmt, size, divisor = COMPONENTS[a["componentType"]]
        width = ELEMENTS[a["type"]]
        count = a["count"]
        normalize = a.get("normalized", False) and divisor is not None

        def convert(values):
            if normalize:
                return tuple(max(v / divisor, -1.0) for v in values)
            return tuple(values)

        columns = MATRIX_COLUMNS.get(a["type"])
        rows = width // columns if columns else width
        column_bytes = rows * size
        if columns and column_bytes % 4:
            column_bytes += 4 - column_bytes % 4
        element_bytes = column_bytes * columns if columns else width * size

        def read(data, offset):
            if not columns:
                return struct.unpack_from("<%d%s" % (width, fmt), data, offset)
            values = []
            for c in range(columns):
                values += struct.unpack_from("<%d%s" % (rows, fmt), data, offset + c * column_bytes)
            return values

        if "bufferView" in a:
            data, start, _, stride = self.view_bytes(a["bufferView"])
            start += a.get("byteOffset", 0)
            stride = stride or element_bytes
            out = [convert(read(data, start + i * stride)) for i in range(count)]
        else:
            out = [convert([0] * width) for _ in range(count)]
        sparse = a.get("sparse")
        if sparse:
            ifmt, isize, _ = COMPONENTS[sparse["indices"]["componentType"]]
            idata, istart, _, _ = self.view_bytes(sparse["indices"]["bufferView"])
            istart += sparse["indices"].get("byteOffset", 0)
            vdata, vstart, _, _ = self.view_bytes(sparse["values"]["bufferView"])
            vstart += sparse["values"].get("byteOffset", 0)
            for k in range(sparse["count"]):
                i = struct.unpack_from("<" + ifmt, idata, istart + k * isize)[0]
                out[i] = convert(read(vdata, vstart + k * element_bytes))
        return out

    def has_data(self, index):
        a = self.list("accessors")[index]
        return "bufferView" in a or "sparse" in a


# ---- The scene.

def scene_roots(asset):
    scenes = asset.list("scenes")
    chosen = asset.gltf.get("scene", 0 if scenes else None)
    if chosen is not None:
        return chosen, list(scenes[chosen].get("nodes", []))
    children = {c for n in asset.list("nodes") for c in n.get("children", [])}
    return None, [i for i in range(len(asset.list("nodes"))) if i not in children]


def local_matrix(node):
    if "matrix" in node:
        return [float(v) for v in node["matrix"]]
    return mat_trs(node.get("translation", [0.0, 0.0, 0.0]), node.get("rotation", [0.0, 0.0, 0.0, 1.0]),
                   node.get("scale", [1.0, 1.0, 1.0]))


def walk_nodes(asset, roots):
    """The scene's nodes, parents before children: (index, parent, world)."""
    nodes = asset.list("nodes")
    out, seen = [], set()
    stack = [(r, None, IDENTITY) for r in reversed(roots)]
    while stack:
        index, parent, parent_world = stack.pop()
        if index in seen:
            raise AssetError("%s: nodes[%d] appears twice in the scene's tree" % (asset.path, index))
        seen.add(index)
        world = mat_mul(parent_world, local_matrix(nodes[index]))
        out.append((index, parent, world))
        for child in reversed(nodes[index].get("children", [])):
            stack.append((child, index, world))
    return out


# ---- Texture references and their transforms.

def texture_transform(ref):
    """The KHR_texture_transform of a texture reference, as (set, matrix
    rows of 2x3 or None)."""
    ext = ref.get("extensions", {}).get("KHR_texture_transform")
    uv_set = ref.get("texCoord", 0)
    if ext is None:
        return uv_set, None
    uv_set = ext.get("texCoord", uv_set)
    ox, oy = ext.get("offset", [0.0, 0.0])
    r = ext.get("rotation", 0.0)
    sx, sy = ext.get("scale", [1.0, 1.0])
    c, s = math.cos(r), math.sin(r)
    # translation x rotation x scale, as the extension defines them.
    return uv_set, [[c * sx, s * sy, ox], [-s * sx, c * sy, oy]]


def apply_transform(m, uv):
    return [m[0][0] * uv[0] + m[0][1] * uv[1] + m[0][2], m[1][0] * uv[0] + m[1][1] * uv[1] + m[1][2]]


def material_refs(asset, material_index):
    """The material's texture references: {slot: ref JSON}."""
    if material_index is None:
        return {}
    material = asset.list("materials")[material_index]
    refs = {}
    for slot, where in SLOTS:
        ref = material
        for key in where:
            ref = ref.get(key, {}) if isinstance(ref, dict) else {}
        if isinstance(ref, dict) and "index" in ref:
            refs[slot] = ref
    return refs


def set_transforms(asset, material_index):
    """Per UV set the material's texture references read: the one transform
    they apply (None for none), or "differ" when they disagree."""
    per_set = {}
    for ref in material_refs(asset, material_index).values():
        uv_set, m = texture_transform(ref)
        if uv_set in per_set and per_set[uv_set] != m:
            per_set[uv_set] = "differ"
        else:
            per_set.setdefault(uv_set, m)
    return per_set


# ---- Primitives.

def primitive_triangles(mode, indices):
    """Index triples of a primitive with an area, winding as glTF defines."""
    n = len(indices)
    if mode == 4:
        return [(indices[i], indices[i + 1], indices[i + 2]) for i in range(0, n - n % 3, 3)]
    if mode == 5:
        return [(indices[i], indices[i + 1 + i % 2], indices[i + 2 - i % 2]) for i in range(n - 2)]
    if mode == 6:
        return [(indices[i + 1], indices[i + 2], indices[0]) for i in range(n - 2)]
    return []


def draco_without_fallback(asset, primitive):
    if "KHR_draco_mesh_compression" not in primitive.get("extensions", {}):
        return False
    if "KHR_draco_mesh_compression" in asset.gltf.get("extensionsRequired", []):
        return True
    used = list(primitive["attributes"].values()) + ([primitive["indices"]] if "indices" in primitive else [])
    return not all(asset.has_data(a) for a in used)


def attribute(asset, primitive, name):
    index = primitive["attributes"].get(name)
    return asset.accessor(index) if index is not None else None


def morphed(asset, primitive, name, base, weights):
    if base is None or not weights:
        return base
    out = [list(v) for v in base]
    for target, w in zip(primitive.get("targets", []), weights):
        if w == 0 or name not in target:
            continue
        delta = asset.accessor(target[name])
        for v, d in zip(out, delta):
            for k in range(3):
                v[k] += w * d[k]
    return out


def skin_matrices(asset, node, worlds):
    """Per joint of the node's skin: joint world x inverse bind."""
    skin = asset.list("skins")[node["skin"]]
    inverse = asset.accessor(skin["inverseBindMatrices"]) if "inverseBindMatrices" in skin else None
    return [mat_mul(worlds[j], list(inverse[k]) if inverse else IDENTITY) for k, j in enumerate(skin["joints"])]


def vertex_matrices(asset, primitive, joints):
    """Per vertex: the weighted sum of its joints' matrices."""
    sets = []
    n = 0
    while "JOINTS_%d" % n in primitive["attributes"] and "WEIGHTS_%d" % n in primitive["attributes"]:
        sets.append((attribute(asset, primitive, "JOINTS_%d" % n), attribute(asset, primitive, "WEIGHTS_%d" % n)))
        n += 1
    if not sets:
        return None
    out = []
    for v in range(len(sets[0][0])):
        m = [0.0] * 16
        for js, ws in sets:
            for j, w in zip(js[v], ws[v]):
                if w:
                    jm = joints[int(j)]
                    for k in range(16):
                        m[k] += w * jm[k]
        out.append(m)
    return out


def rgba(color):
    return [color[0], color[1], color[2], color[3] if len(color) > 3 else 1.0]


def evaluate_primitive(asset, node, world, joints, mesh, p, notes, where):
    """The primitive's triangles (list of corner dicts) or None when skipped."""
    primitive = mesh["primitives"][p]
    mode = primitive.get("mode", 4)
    if mode not in MODES_WITH_AREA:
        notes.append("%s: %s, which cover no area, skipped" % (where, MODE_NAMES.get(mode, "mode %d" % mode)))
        return None
    if draco_without_fallback(asset, primitive):
        notes.append("%s: Draco-compressed without an uncompressed fallback, skipped (this evaluation does not "
                     "decode Draco)" % where)
        return None
    weights = node.get("weights", mesh.get("weights"))
    positions = morphed(asset, primitive, "POSITION", attribute(asset, primitive, "POSITION"), weights)
    normals = morphed(asset, primitive, "NORMAL", attribute(asset, primitive, "NORMAL"), weights)
    uv_sets = {}
    n = 0
    while "TEXCOORD_%d" % n in primitive["attributes"]:
        uv_sets[n] = attribute(asset, primitive, "TEXCOORD_%d" % n)
        n += 1
    colors = attribute(asset, primitive, "COLOR_0")
    if "indices" in primitive:
        indices = [int(i[0]) for i in asset.accessor(primitive["indices"])]
    else:
        indices = list(range(len(positions)))

    per_vertex = vertex_matrices(asset, primitive, joints) if joints is not None else None
    transforms = set_transforms(asset, primitive.get("material"))
    differ = sorted(s for s, m in transforms.items() if m == "differ" and s in uv_sets)
    if differ:
        notes.append("%s: the material's textures read UV set %s with different transforms: the set is "
                     "expected as stored" % (where, ", ".join(map(str, differ))))

    world_normals = normal_matrix(world)
    triangles, degenerate = [], 0
    for tri in primitive_triangles(mode, indices):
        if len(set(tri)) < 3:
            degenerate += 1
            continue
        corners = []
        for v in tri:
            m = per_vertex[v] if per_vertex is not None else world
            corner = {"p": mat_point(m, positions[v])}
            if normals is not None:
                nm = normal_matrix(m) if per_vertex is not None else world_normals
                corner["n"] = normalized(apply3(nm, normals[v]))
            corner["uv"] = {}
            for s, values in uv_sets.items():
                uv = list(values[v])
                t = transforms.get(s)
                corner["uv"][str(s)] = apply_transform(t, uv) if t not in (None, "differ") else uv
            if colors is not None:
                corner["c"] = rgba(colors[v])
            corners.append(corner)
        triangles.append(corners)
    if degenerate:
        notes.append("%s: %d triangles repeat a vertex and cover nothing: not counted" % (where, degenerate))
    return triangles


# ---- Materials and images.

def image_size(data):
    """(width, height) of a PNG or JPEG file's bytes, None for other kinds."""
    if data[:8] == b"\x89PNG\r\n\x1a\n" and len(data) >= 24:
        return list(struct.unpack(">II", data[16:24]))
    if data[:2] == b"\xff\xd8":
        i = 2
        while i + 9 < len(data):
            if data[i] != 0xFF:
                return None
            marker = data[i + 1]
            length = struct.unpack(">H", data[i + 2:i + 4])[0]
            # Start of frame (baseline, progressive, ...): height then width.
            if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
                height, width = struct.unpack(">HH", data[i + 5:i + 9])
                return [width, height]
            i += 2 + length
    return None


def image_data(asset, image_index):
    """The bytes of an image's file, wherever the asset keeps them."""
    image = asset.list("images")[image_index]
    if "uri" in image:
        return asset.uri_bytes(image["uri"], "images[%d]" % image_index)
    data, start, length, _ = asset.view_bytes(image["bufferView"])
    return data[start:start + length]


def image_of(asset, image_index):
    image = asset.list("images")[image_index]
    data = image_data(asset, image_index)
    uri = image["uri"] if "uri" in image and not image["uri"].startswith("data:") else None
    return {
        "index": image_index,
        "name": image.get("name", ""),
        "uri": uri,
        # The file name an external image has, as the asset names it.
        "file": os.path.basename(urllib.parse.unquote(uri)) if uri else None,
        "mime": image.get("mimeType"),
        "sha256": hashlib.sha256(data).hexdigest(),
        "bytes": len(data),
        "size": image_size(data),
    }


def material_of(asset, index):
    m = asset.list("materials")[index]
    pbr = m.get("pbrMetallicRoughness", {})
    slots = {}
    for slot, ref in material_refs(asset, index).items():
        texture = asset.list("textures")[ref["index"]]
        uv_set, transform = texture_transform(ref)
        source = texture.get("source")
        slots[slot] = {
            "texture": ref["index"],
            "texture_name": texture.get("name", ""),
            "image": image_of(asset, source) if source is not None else None,
            "set": uv_set,
            "transform": transform,
        }
    return {
        "index": index,
        "name": m.get("name", ""),
        "base_color": list(pbr.get("baseColorFactor", [1.0, 1.0, 1.0, 1.0])),
        "emissive": list(m.get("emissiveFactor", [0.0, 0.0, 0.0])),
        "alpha_mode": m.get("alphaMode", "OPAQUE"),
        "double_sided": bool(m.get("doubleSided", False)),
        "slots": slots,
    }


# ---- The whole evaluation.

def evaluate(path):
    asset = Asset(path)
    scene, roots = scene_roots(asset)
    walked = walk_nodes(asset, roots)
    worlds = {i: w for i, _, w in walked}
    gltf_nodes = asset.list("nodes")
    joints = {j for s in asset.list("skins") for j in s.get("joints", [])}
    notes = []
    nodes, instances, used_materials = [], [], []
    for index, parent, world in walked:
        node = gltf_nodes[index]
        nodes.append({"index": index, "name": node.get("name", ""), "parent": parent, "world": world,
                      "joint": index in joints, "mesh": node.get("mesh"), "skin": node.get("skin"),
                      "camera": node.get("camera")})
        if "mesh" not in node:
            continue
        mesh = asset.list("meshes")[node["mesh"]]
        skinned = "skin" in node and any("JOINTS_0" in p["attributes"] for p in mesh["primitives"])
        skin_joints = skin_matrices(asset, node, worlds) if skinned else None
        triangles, uv_sets, colors, has_normals, materials = [], set(), False, False, []
        for p in range(len(mesh["primitives"])):
            where = "nodes[%d] meshes[%d].primitives[%d]" % (index, node["mesh"], p)
            tris = evaluate_primitive(asset, node, world, skin_joints, mesh, p, notes, where)
            if tris is None:
                continue
            material = mesh["primitives"][p].get("material")
            if material is not None and material not in used_materials:
                used_materials.append(material)
            for t in tris:
                triangles.append({"corners": t, "material": material, "primitive": p})
            attrs = mesh["primitives"][p]["attributes"]
            uv_sets |= {int(k[len("TEXCOORD_"):]) for k in attrs if k.startswith("TEXCOORD_")}
            colors = colors or "COLOR_0" in attrs
            has_normals = has_normals or "NORMAL" in attrs
        if not triangles:
            continue
        instances.append({"node": index, "node_name": node.get("name", ""), "mesh": node["mesh"],
                          "mesh_name": mesh.get("name", ""), "skinned": skinned, "uv_sets": sorted(uv_sets),
                          "colors": colors, "normals": has_normals,
                          "morph_targets": any("targets" in p for p in mesh["primitives"]), "triangles": triangles})
    materials = [material_of(asset, i) for i in used_materials]
    points = [c["p"] for inst in instances for t in inst["triangles"] for c in t["corners"]]
    if points:
        low = [min(p[k] for p in points) for k in range(3)]
        high = [max(p[k] for p in points) for k in range(3)]
        size = math.sqrt(sum((h - l) ** 2 for h, l in zip(high, low)))
    else:
        low = high = None
        size = 0.0
    return {
        "asset": os.path.abspath(path),
        "scene": scene,
        "nodes": nodes,
        "instances": instances,
        "materials": materials,
        "bounds": [low, high],
        "size": size,
        "triangle_count": sum(len(i["triangles"]) for i in instances),
        "notes": notes,
    }


def summary(e):
    named = [n["name"] for n in e["nodes"] if n["name"]]
    parts = ["%d nodes (%d named)" % (len(e["nodes"]), len(named)),
             "%d drawn meshes, %d triangles" % (len(e["instances"]), e["triangle_count"]),
             "%d materials" % len(e["materials"]),
             "size %.4g m" % e["size"]]
    skinned = sum(1 for i in e["instances"] if i["skinned"])
    if skinned:
        parts.append("%d skinned" % skinned)
    sets = sorted({s for i in e["instances"] for s in i["uv_sets"]})
    if sets:
        parts.append("UV sets %s" % sets)
    if any(i["colors"] for i in e["instances"]):
        parts.append("COLOR_0")
    if any(i["morph_targets"] for i in e["instances"]):
        parts.append("morph targets")
    if e["notes"]:
        parts.append("%d notes" % len(e["notes"]))
    return ", ".join(parts)


def main(argv):
    args = [a for a in argv if a != "--summary"]
    if len(args) != 1:
        sys.exit("usage: gltf_expect.py [--summary] ASSET.gltf|ASSET.glb")
    try:
        e = evaluate(args[0])
    except (AssetError, KeyError, IndexError, ValueError, struct.error) as error:
        sys.exit("gltf_expect.py: %s: %s" % (args[0], error))
    if "--summary" in argv:
        print(summary(e))
    else:
        json.dump(e, sys.stdout)
        print()


if __name__ == "__main__":
    main(sys.argv[1:])
