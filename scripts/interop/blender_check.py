"""Opens a Rigloft FBX file with Blender's own importer and compares what it
built with the scene file the FBX was exported from.

    blender -b --factory-startup --python blender_check.py -- SCENE.json FILE.fbx

The FBX must have been exported with its own folder as the current directory
(texture paths are expected relative to it). Prints one "interop| ok ..." or
"interop| FAIL ..." line per check and "interop| done" at the end; the caller
counts them (Blender's exit status does not tell a failed check).
"""

import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expect  # noqa: E402

TOLERANCE = 1e-4
# Blender keeps names of at most 63 bytes.
NAME_BYTES = 63
# The bones the importer connected to their parents.
CONNECTED_AT_IMPORT = set()


def blender_name(name):
    raw = name.encode("utf-8")[:NAME_BYTES]
    return raw.decode("utf-8", "ignore")


class Report:
    def __init__(self, label):
        self.label = label
        self.failures = 0

    def check(self, what, good, detail):
        if not good:
            self.failures += 1
        print("interop| %s blender %s: %s: %s" % ("ok  " if good else "FAIL", self.label, what, detail), flush=True)


def close(a, b):
    return abs(a - b) <= TOLERANCE * max(1.0, abs(a), abs(b))


def first_differences(pairs, limit=3):
    """pairs: (index, what the reader has, what the scene says) of the mismatches."""
    shown = "; ".join("%s: got %s, expected %s" % p for p in pairs[:limit])
    return shown + ("; ... (%d in all)" % len(pairs) if len(pairs) > limit else "")


def check_armature(report, expected):
    armatures = [o for o in bpy.data.objects if o.type == 'ARMATURE']
    if not expected["bones"]:
        report.check("armature", not armatures, "%d armature(s), the scene has no bones" % len(armatures))
        return None
    if len(armatures) != 1:
        report.check("armature", False, "%d armatures (%s), expected 1" % (
            len(armatures), ", ".join(a.name for a in armatures)))
        return None
    armature = armatures[0]
    got = {b.name: (b.parent.name if b.parent else None) for b in armature.data.bones}
    want = {blender_name(b["name"]): (blender_name(b["parent"]) if b["parent"] else None) for b in expected["bones"]}
    missing = sorted(set(want) - set(got))
    extra = sorted(set(got) - set(want))
    wrong = [(n, got[n], want[n]) for n in want if n in got and got[n] != want[n]]
    bad = [(b["name"], tuple(round(c, 5) for c in armature.data.bones[blender_name(b["name"])].head_local), tuple(b["head"]))
           for b in expected["bones"] if blender_name(b["name"]) in got and
           not all(close(a, c) for a, c in zip(armature.data.bones[blender_name(b["name"])].head_local, b["head"]))]
    wrong += bad
    report.check("armature %s bones" % armature.name, not missing and not extra and not wrong,
                 "%d bones%s%s%s" % (len(got),
                                     ", missing " + ", ".join(missing) if missing else "",
                                     ", unexpected " + ", ".join(extra) if extra else "",
                                     ", parents or heads of " + first_differences(wrong) if wrong else
                                     ", parents and heads as the scene's"))
    return armature


def check_mesh(report, mesh, armature):
    obj = bpy.data.objects.get(blender_name(mesh["name"]))
    if obj is None or obj.type != 'MESH':
        report.check("mesh %s" % mesh["name"], False, "no mesh object of that name (objects: %s)" % ", ".join(
            "%s (%s)" % (o.name, o.type) for o in bpy.data.objects))
        return
    me = obj.data
    label = "mesh %s" % obj.name
    report.check(label + " counts", len(me.vertices) == mesh["vertices"] and len(me.polygons) == len(mesh["polygons"]),
                 "%d vertices, %d polygons (scene: %d, %d)" % (len(me.vertices), len(me.polygons), mesh["vertices"],
                                                               len(mesh["polygons"])))
    if len(me.vertices) != mesh["vertices"] or len(me.polygons) != len(mesh["polygons"]):
        return

    bad = [(i, tuple(round(c, 5) for c in v.co), tuple(p)) for i, (v, p) in enumerate(zip(me.vertices, mesh["positions"]))
           if not all(close(a, b) for a, b in zip(v.co, p))]
    report.check(label + " positions", not bad, first_differences(bad) if bad else "%d vertices as the scene places them"
                 % len(me.vertices))

    bad = [(i, list(p.vertices), want) for i, (p, want) in enumerate(zip(me.polygons, mesh["polygons"]))
           if list(p.vertices) != want]
    report.check(label + " polygons", not bad, first_differences(bad) if bad else
                 "corners in reverse host order, as exported")

    if not me.uv_layers:
        report.check(label + " UVs", False, "no UV layer")
    else:
        uv = me.uv_layers[0].data
        bad = []
        for i, (p, want) in enumerate(zip(me.polygons, mesh["uvs"])):
            got = [tuple(uv[li].uv) for li in p.loop_indices]
            if len(got) != len(want) or not all(close(a, b) for g, w in zip(got, want) for a, b in zip(g, w)):
                bad.append((i, [tuple(round(c, 4) for c in g) for g in got], want))
        report.check(label + " UVs (%s)" % me.uv_layers[0].name, not bad,
                     first_differences(bad) if bad else "every corner's (u, 1 - v)")

    if armature is not None:
        # Blender binds a mesh to the armature through the clusters: a skin
        # without weights has none.
        linked = obj.parent == armature or any(m.type == 'ARMATURE' and m.object == armature for m in obj.modifiers)
        want = bool(mesh["cluster_bones"])
        report.check(label + " armature", linked == want, "%s by %s (the scene's skin has %s)" % (
            "deformed" if linked else "not deformed", armature.name, "weights" if want else "no weights"))

    groups = {g.index: g.name for g in obj.vertex_groups}
    bad = []
    for v, want in zip(me.vertices, mesh["weights"]):
        got = {groups[g.group]: g.weight for g in v.groups if abs(g.weight) > 1e-7}
        want = {blender_name(k): w for k, w in want.items() if abs(w) > 1e-7}
        if set(got) != set(want) or not all(close(got[k], want[k]) for k in want):
            bad.append((v.index, {k: round(w, 5) for k, w in got.items()}, want))
    report.check(label + " weights", not bad, first_differences(bad) if bad else
                 "%d vertex groups, every vertex's weights as the scene gives them" % len(groups))

    slots = [s.material.name if s.material else None for s in obj.material_slots]
    want = [blender_name(n) for n in mesh["materials"]]
    report.check(label + " materials", sorted(slots, key=str) == sorted(want),
                 "slots %s (scene uses %s)" % (slots, want))
    if sorted(slots, key=str) == sorted(want):
        bad = [(i, slots[p.material_index] if p.material_index < len(slots) else p.material_index, blender_name(w))
               for i, (p, w) in enumerate(zip(me.polygons, mesh["face_materials"]))
               if p.material_index >= len(slots) or slots[p.material_index] != blender_name(w)]
        report.check(label + " polygon materials", not bad, first_differences(bad) if bad else
                     "every polygon's material as the scene's face")

    from bpy_extras import node_shader_utils
    for name, path in mesh["textures"].items():
        material = bpy.data.materials.get(blender_name(name))
        if material is None:
            continue  # reported with the slots
        image = None
        if material.use_nodes:
            texture = node_shader_utils.PrincipledBSDFWrapper(material, is_readonly=True).base_color_texture
            image = texture.image if texture else None
        got = os.path.normpath(bpy.path.abspath(image.filepath)) if image else None
        report.check("material %s image" % material.name, got == path, "%s (scene: %s)" % (got, path))


def check_actions(report, expected, armature):
    fps = bpy.context.scene.render.fps / bpy.context.scene.render.fps_base
    by_take = {}
    for action in bpy.data.actions:
        parts = action.name.split("|")
        by_take.setdefault(parts[1] if len(parts) > 1 else action.name, []).append(action)
    keyed = [t for t in expected["takes"] if t["bones"]]
    # Blender makes no action of a take without keys.
    want_names = sorted(blender_name(t["name"]) for t in keyed)
    report.check("actions", sorted(by_take) == want_names and all(len(a) == 1 for a in by_take.values()),
                 "%s at %g fps (takes with keys: %s)" % (sorted(a.name for a in bpy.data.actions), fps, want_names))
    for take in keyed:
        actions = by_take.get(blender_name(take["name"]), [])
        if len(actions) != 1:
            continue
        action = actions[0]
        owner = action.name.split("|")[0]
        times = [k.co.x for fc in action.fcurves for k in fc.keyframe_points]
        first, last = (min(times) / fps, max(times) / fps) if times else (None, None)
        want_first, want_last = take["first"] / expected["fps"], take["last"] / expected["fps"]
        good = times and abs(first - want_first) < 1e-3 and abs(last - want_last) < 1e-3
        report.check("action %s range" % action.name, good,
                     "keys from %s to %s s (scene: %g to %g s, frames %d to %d at 60 fps)" % (
                         "%g" % first if times else "-", "%g" % last if times else "-", want_first, want_last,
                         take["first"], take["last"]))
        bones = sorted({fc.data_path.split('"')[1] for fc in action.fcurves if fc.data_path.startswith("pose.bones[")})
        want = sorted(blender_name(b) for b in take["bones"])
        good = bones == want and (armature is None or owner == armature.name)
        report.check("action %s bones" % action.name, good, "on %s, animates %s (scene keys %s)" % (owner, bones, want))
        if good and armature is not None:
            check_poses(report, expected, armature, action, take, fps)


def check_poses(report, expected, armature, action, take, fps):
    """Plays the action and reads each keyed bone's transform from its parent
    at the scene's key times: the rotation at rotation keys, the translation
    at position keys (between keys Blender interpolates Euler angles, the
    scene quaternions)."""
    from mathutils import Matrix, Quaternion, Vector
    scene = bpy.context.scene
    armature.animation_data.action = action
    heads = {blender_name(b["name"]): Vector(b["head"]) for b in expected["bones"]}

    def animated(pose_bone):
        # The bone's transform in armature space as the file animates it: its
        # pose without the rest orientation Blender gives bones.
        if pose_bone is None:
            return Matrix()
        return pose_bone.matrix @ pose_bone.bone.matrix_local.inverted() @ Matrix.Translation(heads[pose_bone.name])

    # Blender connects a bone to its parent when its head lies where it put
    # the parent's tail (a bone is as long as its children are far), and a
    # connected bone ignores its translation when posed: the action holds
    # those keys all the same, so the bones are disconnected to read them.
    connected = sorted(b for b, keys in take["tracks"].items()
                       if keys["translation_keys"] and blender_name(b) in CONNECTED_AT_IMPORT)
    if any(armature.data.bones[blender_name(b)].use_connect for b in connected):
        bpy.context.view_layer.objects.active = armature
        bpy.ops.object.mode_set(mode='EDIT')
        for name in connected:
            armature.data.edit_bones[blender_name(name)].use_connect = False
        bpy.ops.object.mode_set(mode='OBJECT')

    bad = []
    count = 0
    for bone, keys in take["tracks"].items():
        pose_bone = armature.pose.bones[blender_name(bone)]
        for kind in ("rotation_keys", "translation_keys"):
            for seconds, value in keys[kind]:
                frame = seconds * fps
                scene.frame_set(int(frame // 1), subframe=frame % 1)
                local = animated(pose_bone.parent).inverted() @ animated(pose_bone)
                count += 1
                if kind == "rotation_keys":
                    got = local.to_3x3()
                    want = Quaternion((value[3], value[0], value[1], value[2])).to_matrix()
                    if not all(close(got[i][j], want[i][j]) for i in range(3) for j in range(3)):
                        q = got.to_quaternion()
                        bad.append(("%s at %gs" % (bone, seconds), "quaternion %s" % [round(c, 5) for c in (q.x, q.y, q.z, q.w)],
                                    [round(c, 5) for c in value]))
                elif not all(close(a, b) for a, b in zip(local.translation, value)):
                    bad.append(("%s at %gs" % (bone, seconds), "translation %s" % [round(c, 5) for c in local.translation],
                                [round(c, 5) for c in value]))
    note = ("; Blender connects %s to the parent and so plays no translation keys of it" % ", ".join(connected)
            if connected else "")
    report.check("action %s poses" % action.name, not bad, (first_differences(bad) if bad else
                 "%d keys: each bone's rotation and translation from its parent as the scene's" % count) + note)


def main():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if len(argv) != 2:
        print("usage: blender -b --factory-startup --python blender_check.py -- SCENE.json FILE.fbx", file=sys.stderr)
        print("interop| FAIL blender: bad arguments %r" % argv)
        return
    scene_path, fbx_path = argv
    fbx_path = os.path.abspath(fbx_path)
    report = Report("%s %s" % (os.path.basename(scene_path), os.path.basename(fbx_path)))
    expected = expect.expectations(scene_path, os.path.dirname(fbx_path))
    bpy.ops.wm.read_factory_settings(use_empty=True)
    try:
        result = bpy.ops.import_scene.fbx(filepath=fbx_path, anim_offset=0.0)
    except Exception as e:  # the importer's own exceptions come back as RuntimeError
        lines = [l for l in str(e).strip().splitlines() if l.strip()]
        report.check("import", False, "%s refused: %s" % (fbx_path, " | ".join(lines[-3:])))
        print("interop| done")
        return
    report.check("import", result == {'FINISHED'}, "%s: %s" % (fbx_path, sorted(result)))
    if result != {'FINISHED'}:
        print("interop| done")
        return
    armature = check_armature(report, expected)
    if armature is not None:
        CONNECTED_AT_IMPORT.update(b.name for b in armature.data.bones if b.use_connect)
    for mesh in expected["meshes"]:
        check_mesh(report, mesh, armature)
    check_actions(report, expected, armature)
    print("interop| done")


main()
