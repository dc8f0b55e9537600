"""Opens an FBX file with Blender's own importer and writes what Blender
shows of it as JSON, for gltf_check.py to compare with the glTF asset.

    blender -b --factory-startup --python gltf_blender_view.py -- FILE.fbx VIEW.json

Animations are not imported (use_anim=False): the check compares the scene
as it stands. What is written (gltf_check.py, "the reader's view"):
- every mesh object as Blender draws it (the evaluated mesh, armature
  deformation included), its triangles' corners in world space: positions,
  split normals, every UV layer, the colour attribute (as the file's sRGB
  numbers: the importer stores file colours as sRGB bytes) and each
  triangle's material name; world coordinates turned from Blender's Z up
  back to Y up ((x, y, z) -> (x, z, -y)), and in Blender's units, which are
  metres in a factory scene;
- every material's base colour and the images of its base colour, normal
  map and emission inputs (path, and the bytes' SHA-256, packed or on disk);
- the names of every object, bone and mesh.
"""

import hashlib
import json
import os
import sys

import bpy
from mathutils import Matrix

# Blender's world (Z up) to the asset's (Y up).
Z_UP_TO_Y_UP = Matrix(((1, 0, 0, 0), (0, 0, 1, 0), (0, -1, 0, 0), (0, 0, 0, 1)))


def image_entry(image):
    if image is None:
        return None
    path = bpy.path.abspath(image.filepath) if image.filepath else None
    data = None
    if image.packed_file is not None:
        data = bytes(image.packed_file.data)
    elif path and os.path.isfile(path):
        with open(path, "rb") as f:
            data = f.read()
    return {"path": os.path.normpath(path) if path else None, "name": os.path.basename(path) if path else image.name,
            "sha256": hashlib.sha256(data).hexdigest() if data is not None else None,
            "packed": image.packed_file is not None}


def material_entry(material):
    from bpy_extras import node_shader_utils
    entry = {"base_color": None, "maps": {}}
    if not material.use_nodes:
        entry["base_color"] = list(material.diffuse_color)[:3]
        return entry
    wrapper = node_shader_utils.PrincipledBSDFWrapper(material, is_readonly=True)
    entry["base_color"] = list(wrapper.base_color)[:3]
    for slot, texture in (("base_color", wrapper.base_color_texture), ("normal", wrapper.normalmap_texture),
                          ("emissive", wrapper.emission_color_texture)):
        entry["maps"][slot] = image_entry(texture.image if texture else None)
    return entry


def object_entry(obj, depsgraph):
    evaluated = obj.evaluated_get(depsgraph)
    mesh = evaluated.to_mesh()
    mesh.calc_normals_split()
    mesh.calc_loop_triangles()
    world = Z_UP_TO_Y_UP @ evaluated.matrix_world
    normals = world.to_3x3().inverted_safe().transposed()
    colors = next((a for a in mesh.color_attributes if a.domain == 'CORNER'), None)
    slots = [s.material.name if s.material else None for s in obj.material_slots]
    entry = {"name": obj.name, "mesh": obj.data.name, "uv_sets": [u.name for u in mesh.uv_layers],
             "colors": colors is not None, "normals": mesh.has_custom_normals,
             "positions": [], "normal_data": [], "uvs": [[] for _ in mesh.uv_layers], "color_data": [],
             "materials": []}
    for triangle in mesh.loop_triangles:
        for loop in triangle.loops:
            entry["positions"].append(list(world @ mesh.vertices[mesh.loops[loop].vertex_index].co))
            n = normals @ mesh.loops[loop].normal
            entry["normal_data"].append(list(n.normalized()))
            for k, layer in enumerate(mesh.uv_layers):
                entry["uvs"][k].append(list(layer.data[loop].uv))
            if colors is not None:
                data = colors.data[loop]
                entry["color_data"].append(list(data.color_srgb if colors.data_type == 'BYTE_COLOR' else data.color))
        index = triangle.material_index
        entry["materials"].append(slots[index] if index < len(slots) else None)
    evaluated.to_mesh_clear()
    return entry


def main():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if len(argv) != 2:
        print("usage: blender -b --factory-startup --python gltf_blender_view.py -- FILE.fbx VIEW.json",
              file=sys.stderr)
        sys.exit(2)
    fbx_path, out_path = os.path.abspath(argv[0]), argv[1]
    bpy.ops.wm.read_factory_settings(use_empty=True)
    view = {"reader": "Blender %s" % bpy.app.version_string}
    try:
        result = bpy.ops.import_scene.fbx(filepath=fbx_path, use_anim=False)
        if result != {'FINISHED'}:
            view["error"] = "the importer answered %s" % sorted(result)
    except Exception as e:  # the importer's own exceptions come back as RuntimeError
        lines = [line for line in str(e).strip().splitlines() if line.strip()]
        view["error"] = " | ".join(lines[-3:])
    if "error" not in view:
        depsgraph = bpy.context.evaluated_depsgraph_get()
        view["objects"] = [object_entry(o, depsgraph) for o in bpy.data.objects if o.type == 'MESH']
        view["materials"] = {m.name: material_entry(m) for m in bpy.data.materials}
        view["nodes"] = [o.name for o in bpy.data.objects] + \
            [b.name for o in bpy.data.objects if o.type == 'ARMATURE' for b in o.data.bones]
        # The armature objects are Blender's own, unless a node of the file became one.
        view["reader_nodes"] = [o.name for o in bpy.data.objects if o.type == 'ARMATURE']
        view["meshes"] = [m.name for m in bpy.data.meshes]
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(view, f)


main()
