"""Writes an FBX 7.4 file (binary or ASCII) straight from gltf_expect.py's
evaluation of a glTF asset: the check's own reference, so that the readers'
checks (gltf_check.py) can be shown to pass on a file that holds exactly what
the asset shows, whatever the converter does.

    python3 gltf_reference_fbx.py [--ascii] ASSET.gltf|.glb OUT.fbx

What it holds: every node of the asset's scene as a model at the top, named
as in the asset with an identity transform: a mesh model for a node that
draws a mesh, a null model for the others; a mesh holds its triangles in world
space (metres: UnitScaleFactor 100; Y up), normals, UV sets and colours by
polygon corner (UVs with v up, as FBX keeps them), one material per asset
material it uses, and the base colour, normal and emissive maps' images
written beside the file. No skins, no animation: the asset at its scene pose.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gltf_expect  # noqa: E402

SIGNATURE = bytes.fromhex("f85a8c6adef5d97eece90ce3758f290b")
MIME_EXTENSIONS = {"image/png": ".png", "image/jpeg": ".jpg", "image/webp": ".webp"}


class Array:
    def __init__(self, kind, values):
        self.kind = kind  # "d" or "i"
        self.values = values


class Long(int):
    """An int64 value: object ids."""


class Node:
    def __init__(self, name, *props, children=None):
        self.name = name
        self.props = list(props)
        self.children = children or []


def p70(*rows):
    return Node("Properties70", children=[Node("P", *row) for row in rows])


# ---- Writing.

def binary_prop(v):
    if isinstance(v, Array):
        fmt = {"d": "d", "i": "i"}[v.kind]
        data = struct.pack("<%d%s" % (len(v.values), fmt), *v.values)
        return v.kind.encode() + struct.pack("<III", len(v.values), 0, len(data)) + data
    if isinstance(v, bool):
        return b"C" + struct.pack("<?", v)
    if isinstance(v, Long):
        return b"L" + struct.pack("<q", v)
    if isinstance(v, int):
        return (b"I" + struct.pack("<i", v)) if -2 ** 31 <= v < 2 ** 31 else (b"L" + struct.pack("<q", v))
    if isinstance(v, float):
        return b"D" + struct.pack("<d", v)
    if isinstance(v, bytes):
        return b"R" + struct.pack("<I", len(v)) + v
    data = v.encode("utf-8")
    return b"S" + struct.pack("<I", len(data)) + data


def binary_node(node, offset):
    props = b"".join(binary_prop(p) for p in node.props)
    name = node.name.encode()
    head = 4 + 4 + 4 + 1 + len(name)
    body = b""
    position = offset + head + len(props)
    for child in node.children:
        data = binary_node(child, position)
        body += data
        position += len(data)
    if node.children:
        body += b"\0" * 13
    end = offset + head + len(props) + len(body)
    return struct.pack("<IIIB", end, len(node.props), len(props), len(name)) + name + props + body


def write_binary(nodes, path):
    out = b"Kaydara FBX Binary  \x00\x1a\x00" + struct.pack("<I", 7400)
    for node in nodes:
        out += binary_node(node, len(out))
    out += b"\0" * 13
    out += b"\xfa\xbc\xab\x09\xd0\xc8\xd4\x66\xb1\x76\xfb\x83\x1c\xf7\x26\x7e"
    out += b"\0" * ((16 - len(out) % 16) % 16)
    out += b"\0" * 4 + struct.pack("<I", 7400) + b"\0" * 120 + SIGNATURE
    with open(path, "wb") as f:
        f.write(out)


def ascii_value(v):
    if isinstance(v, bool):
        return "Y" if v else "N"
    if isinstance(v, (int, float)):
        return repr(v)
    if isinstance(v, bytes):
        import base64
        return '"%s"' % base64.b64encode(v).decode()
    text = v
    if "\x00\x01" in text:  # binary "Name\0\1Class" is "Class::Name" in text
        name, _, cls = text.partition("\x00\x01")
        text = "%s::%s" % (cls, name)
    return '"%s"' % text.replace('"', "&quot;")


def ascii_node(node, depth, lines):
    pad = "\t" * depth
    arrays = [p for p in node.props if isinstance(p, Array)]
    if arrays:
        a = arrays[0]
        lines.append("%s%s: *%d {" % (pad, node.name, len(a.values)))
        lines.append("%s\ta: %s" % (pad, ",".join(repr(x) for x in a.values)))
        lines.append("%s}" % pad)
        return
    # Numbers follow without a space, as three.js's text parser wants them.
    values = "".join(("" if i == 0 else ", " if isinstance(p, str) else ",") + ascii_value(p)
                     for i, p in enumerate(node.props))
    head = "%s%s: %s" % (pad, node.name, values)
    if node.children or not node.props:
        lines.append(head + " {")
        for child in node.children:
            ascii_node(child, depth + 1, lines)
        lines.append("%s}" % pad)
    else:
        lines.append(head)


def write_ascii(nodes, path):
    lines = ["; FBX 7.4.0 project file", ""]
    for node in nodes:
        if node.children or not node.props:  # text files hold no top-level values (FileId, ...)
            ascii_node(node, 0, lines)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


# ---- The document.

class Ids:
    def __init__(self):
        self.next = 1000

    def __call__(self):
        self.next += 1
        return Long(self.next)


def image_file(asset, image, folder, taken):
    """The image written beside the file: an external image keeps its file
    name; an embedded one takes its name (or imageN)."""
    if image["file"]:
        name = image["file"]
    else:
        name = (image["name"] or "image%d" % image["index"]) + MIME_EXTENSIONS.get(image["mime"], ".png")
    if name not in taken:
        taken.add(name)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(gltf_expect.image_data(asset, image["index"]))
    return name


def geometry_node(gid, instance):
    positions, corners, normals, colors = [], [], [], []
    sets = instance["uv_sets"]
    uvs = {s: [] for s in sets}
    materials = []
    for t, triangle in enumerate(instance["triangles"]):
        for k, c in enumerate(triangle["corners"]):
            positions += c["p"]
            index = t * 3 + k
            corners.append(index if k < 2 else -index - 1)
            normals += c.get("n", [0.0, 0.0, 0.0])
            for s in sets:
                u, v = c["uv"].get(str(s), [0.0, 0.0])
                uvs[s] += [u, 1.0 - v]
            colors += c.get("c", [1.0, 1.0, 1.0, 1.0])
        materials.append(triangle["material"])
    slots = []
    for m in materials:
        if m not in slots:
            slots.append(m)
    children = [Node("GeometryVersion", 124), Node("Vertices", Array("d", positions)),
                Node("PolygonVertexIndex", Array("i", corners))]
    layer0 = []
    if instance["normals"]:
        children.append(Node("LayerElementNormal", 0, children=[
            Node("Version", 101), Node("Name", ""), Node("MappingInformationType", "ByPolygonVertex"),
            Node("ReferenceInformationType", "Direct"), Node("Normals", Array("d", normals))]))
        layer0.append(("LayerElementNormal", 0))
    for k, s in enumerate(sets):
        children.append(Node("LayerElementUV", k, children=[
            Node("Version", 101), Node("Name", "UVMap" if s == 0 else "UVMap%d" % s),
            Node("MappingInformationType", "ByPolygonVertex"), Node("ReferenceInformationType", "IndexToDirect"),
            Node("UV", Array("d", uvs[s])), Node("UVIndex", Array("i", list(range(len(uvs[s]) // 2))))]))
    if instance["colors"]:
        children.append(Node("LayerElementColor", 0, children=[
            Node("Version", 101), Node("Name", ""), Node("MappingInformationType", "ByPolygonVertex"),
            Node("ReferenceInformationType", "IndexToDirect"), Node("Colors", Array("d", colors)),
            Node("ColorIndex", Array("i", list(range(len(colors) // 4))))]))
        layer0.append(("LayerElementColor", 0))
    children.append(Node("LayerElementMaterial", 0, children=[
        Node("Version", 101), Node("Name", ""), Node("MappingInformationType", "ByPolygon"),
        Node("ReferenceInformationType", "IndexToDirect"),
        Node("Materials", Array("i", [slots.index(m) for m in materials]))]))
    layer0.append(("LayerElementMaterial", 0))
    layers = []
    for k in range(max(1, len(sets))):
        elements = (layer0 if k == 0 else []) + ([("LayerElementUV", k)] if k < len(sets) else [])
        layers.append(Node("Layer", k, children=[Node("Version", 100)] + [
            Node("LayerElement", children=[Node("Type", t), Node("TypedIndex", i)]) for t, i in elements]))
    name = instance["mesh_name"]
    return Node("Geometry", gid, name + "\x00\x01Geometry", "Mesh", children=children + layers), slots


def model_node(mid, name, kind):
    # The transform written out: no template in Definitions gives it.
    transform = p70(("Lcl Translation", "Lcl Translation", "", "A", 0.0, 0.0, 0.0),
                    ("Lcl Rotation", "Lcl Rotation", "", "A", 0.0, 0.0, 0.0),
                    ("Lcl Scaling", "Lcl Scaling", "", "A", 1.0, 1.0, 1.0),
                    *((p, "Vector3D", "Vector", "", 0.0, 0.0, 0.0) for p in (
                        "RotationOffset", "RotationPivot", "ScalingOffset", "ScalingPivot", "PreRotation",
                        "PostRotation", "GeometricTranslation", "GeometricRotation")),
                    ("GeometricScaling", "Vector3D", "Vector", "", 1.0, 1.0, 1.0))
    return Node("Model", mid, name + "\x00\x01Model", kind, children=[
        Node("Version", 232), transform, Node("Shading", True), Node("Culling", "CullingOff")])


def document(asset, e, folder):
    ids = Ids()
    objects, connections = [], []
    counts = {}

    def add(node, kind):
        objects.append(node)
        counts[kind] = counts.get(kind, 0) + 1

    drawn = {i["node"] for i in e["instances"]}
    for n in e["nodes"]:
        if n["index"] in drawn:
            continue  # its mesh model below takes its name
        mid = ids()
        add(model_node(mid, n["name"], "Null"), "Model")
        aid = ids()
        add(Node("NodeAttribute", aid, "\x00\x01NodeAttribute", "Null", children=[Node("TypeFlags", "Null")]),
            "NodeAttribute")
        connections += [("OO", aid, mid), ("OO", mid, Long(0))]
    materials = {m["index"]: m for m in e["materials"]}
    material_ids, texture_ids = {}, {}
    taken = set()
    for instance in e["instances"]:
        mid, gid = ids(), ids()
        add(model_node(mid, instance["node_name"], "Mesh"), "Model")
        geometry, slots = geometry_node(gid, instance)
        add(geometry, "Geometry")
        connections += [("OO", gid, mid), ("OO", mid, Long(0))]
        for m in slots:
            if m not in material_ids:
                material_ids[m] = ids()
                mat = materials.get(m, {"name": "Default", "base_color": [0.8, 0.8, 0.8, 1.0], "slots": {},
                                        "emissive": [0.0, 0.0, 0.0]})
                add(Node("Material", material_ids[m], mat["name"] + "\x00\x01Material", "", children=[
                    Node("Version", 102), Node("ShadingModel", "phong"), Node("MultiLayer", 0),
                    p70(("DiffuseColor", "Color", "", "A") + tuple(float(c) for c in mat["base_color"][:3]),
                        ("EmissiveColor", "Color", "", "A") + tuple(float(c) for c in mat["emissive"]))]),
                    "Material")
                for slot, prop in (("base_color", "DiffuseColor"), ("normal", "NormalMap"),
                                   ("emissive", "EmissiveColor")):
                    ref = mat["slots"].get(slot)
                    if not ref or not ref["image"]:
                        continue
                    file = image_file(asset, ref["image"], folder, taken)
                    tid, vid = ids(), ids()
                    tname = ref["texture_name"] or "Texture%d" % ref["texture"]
                    add(Node("Texture", tid, tname + "\x00\x01Texture", "", children=[
                        Node("Type", "TextureVideoClip"), Node("Version", 202),
                        Node("TextureName", tname + "\x00\x01Texture"), Node("Media", file + "\x00\x01Video"),
                        Node("FileName", os.path.join(folder, file)), Node("RelativeFilename", file)]), "Texture")
                    add(Node("Video", vid, file + "\x00\x01Video", "Clip", children=[
                        Node("Type", "Clip"), p70(("Path", "KString", "XRefUrl", "", os.path.join(folder, file))),
                        Node("Filename", os.path.join(folder, file)), Node("RelativeFilename", file)]), "Video")
                    connections += [("OO", vid, tid), ("OP", tid, material_ids[m], prop)]
            connections.append(("OO", material_ids[m], mid))
    header = Node("FBXHeaderExtension", children=[
        Node("FBXHeaderVersion", 1003), Node("FBXVersion", 7400),
        Node("Creator", "rigloft interop reference"),
        Node("SceneInfo", "GlobalInfo\x00\x01SceneInfo", "UserData", children=[
            Node("Type", "UserData"), Node("Version", 100)])])
    settings = Node("GlobalSettings", children=[Node("Version", 1000), p70(
        ("UpAxis", "int", "Integer", "", 1), ("UpAxisSign", "int", "Integer", "", 1),
        ("FrontAxis", "int", "Integer", "", 2), ("FrontAxisSign", "int", "Integer", "", 1),
        ("CoordAxis", "int", "Integer", "", 0), ("CoordAxisSign", "int", "Integer", "", 1),
        ("OriginalUpAxis", "int", "Integer", "", 1), ("OriginalUpAxisSign", "int", "Integer", "", 1),
        ("UnitScaleFactor", "double", "Number", "", 100.0),
        ("OriginalUnitScaleFactor", "double", "Number", "", 100.0),
        ("TimeMode", "enum", "", "", 6), ("CustomFrameRate", "double", "Number", "", 60.0))])
    documents = Node("Documents", children=[Node("Count", 1), Node("Document", Long(1), "Scene", "Scene", children=[
        p70(), Node("RootNode", Long(0))])])
    definitions = Node("Definitions", children=[Node("Version", 100), Node("Count", sum(counts.values()))] + [
        Node("ObjectType", k, children=[Node("Count", v)]) for k, v in counts.items()])
    conns = Node("Connections", children=[Node("C", *c) for c in connections])
    return [header, Node("FileId", b"\x00" * 16), Node("CreationTime", "1970-01-01 00:00:00:000"),
            Node("Creator", "rigloft interop reference"), settings, documents, Node("References"), definitions,
            Node("Objects", children=objects), conns]


def main(argv):
    ascii = "--ascii" in argv
    args = [a for a in argv if a != "--ascii"]
    if len(args) != 2:
        sys.exit("usage: gltf_reference_fbx.py [--ascii] ASSET.gltf|.glb OUT.fbx")
    e = gltf_expect.evaluate(args[0])
    out = os.path.abspath(args[1])
    nodes = document(gltf_expect.Asset(args[0]), e, os.path.dirname(out))
    (write_ascii if ascii else write_binary)(nodes, out)


if __name__ == "__main__":
    main(sys.argv[1:])
