"""What an FBX reader should find in Rigloft's export of a scene file.

The readers' checks compare what they opened with this, worked out from the
scene file itself (examples/README.md) the way the conversion maps it:

- one mesh model per skin whose object exists, named after the skin, with the
  object's vertices (the skin's own positions when it gives them) and faces,
  each face's corners in reverse order and each UV as (u, 1 - v);
- one limb node per bone, named after it (repeated names made unique with
  "_1", "_2", ... in bone order), parented as the scene says, at rest
  translated from its parent's head to its own and not rotated;
- weights as the scene gives them (the conversion neither normalises nor
  drops them; two entries for one bone on one vertex add up), in one cluster
  per bone that has any;
- the materials the faces use, in first-use order ("Default" for faces
  without one), and each material's texture path;
- one take per animation, named after it, spanning its first to its last
  key (frames are 1/60 s), keyed on the bones whose track has keys: at each
  position key the bone's rest translation plus the offset, at each rotation
  key the key's rotation; a scene without animations gets one empty take.
  Takes are whole: a bone whose translation (rotation) any written take keys
  (an animation with a track is written) holds its rest translation (no
  rotation) in a key at the first and one at the last key of every written
  take that does not key it (one key at 0 in a take without keys).

With bake=True (the export's --bake), what a baked export holds instead: each
take samples every bone at every frame from 0 to the bake's last frame (the
last rotation key of track 0; without one, the last key of any track; 0
without keys), posed as the bone plug-in poses it (examples/README.md: the
slerp of the surrounding rotation keys, shortest arc, and the rest
translation plus the linearly interpolated offset; the nearest key holds
outside them; a bone without a track at rest), every frame a key.

Runs under Blender's Python and the system's (standard library only).
    python3 expect.py [--bake] SCENE.json     the expectations, as JSON
    python3 expect.py --summary SCENE.json    one line naming what the scene holds
"""

import json
import math
import os
import sys

FRAMES_PER_SECOND = 60.0

# Names every written file already holds: no model takes them (a model of such
# a name is written with "_1", ...).
STANDING_MODEL_NAMES = {
    "Scene", "RootNode", "Camera Switcher", "Producer Perspective", "Producer Top", "Producer Bottom",
    "Producer Front", "Producer Back", "Producer Right", "Producer Left",
}


class NameRegistry:
    """The conversion's NameRegistry: the first holder keeps a name, later ones
    take "_1", "_2", ... (the first not given yet)."""

    def __init__(self, reserved=()):
        self.given = set(reserved)
        self.counter = {}

    def unique(self, name):
        if name not in self.given:
            self.given.add(name)
            return name
        n = self.counter.get(name, 0)
        while True:
            n += 1
            candidate = "%s_%d" % (name, n)
            if candidate not in self.given:
                self.counter[name] = n
                self.given.add(candidate)
                return candidate


def _bone_index(bones, ref):
    """A bone reference of the scene file: an index, or the first bone of that name."""
    if isinstance(ref, int):
        return ref
    for i, b in enumerate(bones):
        if b["name"] == ref:
            return i
    raise ValueError("no bone named %r" % ref)


def _object_index(objects, ref):
    if isinstance(ref, int):
        return ref
    for i, o in enumerate(objects):
        if o["name"] == ref:
            return i
    raise ValueError("no object named %r" % ref)


def _slerp(a, b, t):
    """The bone plug-in's slerp of unit quaternions (x, y, z, w): the shortest
    arc, normalised; nearly equal rotations are blended linearly."""
    dot = sum(p * q for p, q in zip(a, b))
    if dot < 0:
        b = [-c for c in b]
        dot = -dot
    wa, wb = 1.0 - t, t
    if dot <= 0.9995:
        theta = math.acos(min(dot, 1.0))
        wa = math.sin((1.0 - t) * theta) / math.sin(theta)
        wb = math.sin(t * theta) / math.sin(theta)
    q = [wa * p + wb * r for p, r in zip(a, b)]
    n = math.sqrt(sum(c * c for c in q))
    return [c / n for c in q] if n > 0 else [0.0, 0.0, 0.0, 1.0]


def _sample(keys, frame, interpolate, hold):
    """A track's value at a frame: the key at that frame, the interpolation
    of the surrounding keys, the nearest key outside them, hold without keys."""
    if not keys:
        return hold
    if frame <= keys[0][0]:
        return [float(c) for c in keys[0][1:]]
    for before, after in zip(keys, keys[1:]):
        if before[0] <= frame < after[0]:
            if frame == before[0]:
                return [float(c) for c in before[1:]]
            t = (frame - before[0]) / float(after[0] - before[0])
            return interpolate([float(c) for c in before[1:]], [float(c) for c in after[1:]], t)
    return [float(c) for c in keys[-1][1:]]


def _bake_last_frame(animation, bone_count):
    tracks = animation.get("tracks", [])[:bone_count]
    if tracks and tracks[0].get("rotation"):
        return max(key[0] for key in tracks[0]["rotation"])
    frames = [key[0] for track in tracks for key in (track.get("position") or []) + (track.get("rotation") or [])]
    return max(frames) if frames else 0


def expectations(scene_path, work_dir, bake=False):
    """The expectations for the export of scene_path made with work_dir as the
    current directory (texture paths are resolved against it); bake: of the
    export made with --bake."""
    with open(scene_path, encoding="utf-8") as f:
        scene = json.load(f)
    materials = scene.get("materials", [])
    objects = scene.get("objects", [])
    bones = scene.get("bones", [])
    skins = scene.get("skins", [])
    animations = scene.get("animations", [])

    # Bones: the skeleton's names, then the file's rule against standing names
    # and models written before them.
    bone_registry = NameRegistry()
    model_registry = NameRegistry(STANDING_MODEL_NAMES)
    bone_names = [model_registry.unique(bone_registry.unique(b["name"])) for b in bones]
    bone_parents = []
    bone_rests = []
    for b in bones:
        parent = b.get("parent")
        p = None if parent is None else _bone_index(bones, parent)
        bone_parents.append(None if p is None else bone_names[p])
        # The rest pose: a translation from the parent's head, no rotation.
        origin = bones[p]["head"] if p is not None else [0, 0, 0]
        bone_rests.append([float(h) - float(o) for h, o in zip(b["head"], origin)])
    model_registry.unique("Mesh")  # the null that holds the meshes

    # Materials: the host's names made unique, then the default one.
    material_registry = NameRegistry()
    material_names = [material_registry.unique(m["name"]) for m in materials]
    default_material = material_registry.unique("Default")

    def texture_path(index):
        if index < 0:
            return None
        texture = materials[index].get("texture", "")
        if not texture:
            return None
        return os.path.normpath(os.path.join(work_dir, texture.replace("\\", "/")))

    meshes = []
    for skin in skins:
        obj = objects[_object_index(objects, skin["object"])]
        positions = skin.get("vertices") or obj["vertices"]
        vertex_count = len(obj["vertices"])
        polygons = []
        uvs = []
        face_materials = []
        used = []  # material names in first-use order
        textures = {}
        for face in obj.get("faces", []):
            corners = face["v"]
            n = len(corners)
            polygons.append(list(reversed(corners)))
            face_uv = face.get("uv") or [[0, 0]] * n
            uvs.append([[face_uv[h][0], 1.0 - face_uv[h][1]] for h in reversed(range(n))])
            m = face.get("material", -1)
            name = material_names[m] if 0 <= m < len(material_names) else default_material
            if name not in used:
                used.append(name)
                textures[name] = texture_path(m if 0 <= m < len(material_names) else -1)
            face_materials.append(name)
        weights = [dict() for _ in range(vertex_count)]
        clustered = set()
        for v, influences in enumerate(skin.get("weights") or []):
            for ref, w in influences:
                name = bone_names[_bone_index(bones, ref)]
                weights[v][name] = weights[v].get(name, 0.0) + float(w)
                clustered.add(name)
        meshes.append({
            "name": model_registry.unique(skin["name"]),
            "vertices": vertex_count,
            "positions": [[float(c) for c in p] for p in positions],
            "polygons": polygons,
            "uvs": uvs,
            "face_materials": face_materials,
            "materials": used,
            "textures": textures,
            "weights": weights,
            # A bone's cluster holds its weights, zeros too; a bone without
            # any has none, and a skin without weights deforms nothing.
            "cluster_bones": [n for n in bone_names if n in clustered],
        })

    takes = []
    take_registry = NameRegistry(["Default"])
    for animation in animations:
        frames = []
        keyed = []
        tracks = {}
        # Tracks past the last bone are ignored.
        scene_tracks = animation.get("tracks", [])[:len(bones)]
        if bake:
            last = _bake_last_frame(animation, len(bones))
            # Every frame of a bake is a key.
            at = range(0, last + 1)
            lerp = lambda a, b, t: [p + (q - p) * t for p, q in zip(a, b)]  # noqa: E731
            for k, name in enumerate(bone_names):
                track = scene_tracks[k] if k < len(scene_tracks) else {}
                rest = bone_rests[k]
                keyed.append(name)
                tracks[name] = {
                    "position": [], "rotation": [],
                    "translation_keys": [[f / FRAMES_PER_SECOND,
                                          [r + c for r, c in zip(rest, _sample(track.get("position") or [], f, lerp,
                                                                                [0.0, 0.0, 0.0]))]] for f in at],
                    "rotation_keys": [[f / FRAMES_PER_SECOND,
                                       _sample(track.get("rotation") or [], f, _slerp, [0.0, 0.0, 0.0, 1.0])]
                                      for f in at],
                }
            # A bake keys every bone, tracks or not, and is left as it is
            # when the takes are made whole.
            takes.append({"name": take_registry.unique(animation["name"]), "first": 0, "last": last,
                          "bones": keyed, "tracks": tracks, "written": bool(bone_names), "baked": True})
            continue
        for k, track in enumerate(scene_tracks):
            keys = [key[0] for key in (track.get("position") or []) + (track.get("rotation") or [])]
            if keys:
                frames += keys
                keyed.append(bone_names[k])
                rest = bone_rests[k]
                tracks[bone_names[k]] = {
                    "position": track.get("position") or [],
                    "rotation": track.get("rotation") or [],
                    # The local transform at each key, as (seconds, value):
                    # translations from the parent, unit quaternions (x, y, z, w).
                    "translation_keys": [[key[0] / FRAMES_PER_SECOND, [r + float(c) for r, c in zip(rest, key[1:4])]]
                                         for key in track.get("position") or []],
                    "rotation_keys": [[key[0] / FRAMES_PER_SECOND, [float(c) for c in key[1:5]]]
                                      for key in track.get("rotation") or []],
                }
        takes.append({
            "name": take_registry.unique(animation["name"]),
            "first": min(frames) if frames else None,
            "last": max(frames) if frames else None,
            "bones": keyed,
            "tracks": tracks,
            # No bone holds a take of an animation without tracks: not written.
            "written": min(len(animation.get("tracks", [])), len(bones)) > 0,
        })
    # Whole takes: what any written take keys, every written take holds.
    animated = {}
    for take in takes:
        if take["written"]:
            for bone, track in take["tracks"].items():
                kinds = animated.setdefault(bone, set())
                kinds.update(kind for kind in ("position", "rotation") if track[kind])
    for take in takes:
        if not take["written"] or take.get("baked"):
            continue
        frame = take["first"] if take["first"] is not None else 0
        for k, bone in enumerate(bone_names):
            kinds = animated.get(bone, set())
            track = take["tracks"].get(bone)
            missing = [kind for kind in ("position", "rotation") if kind in kinds and not (track and track[kind])]
            if not missing:
                continue
            if track is None:
                track = take["tracks"][bone] = {"position": [], "rotation": [], "translation_keys": [],
                                                "rotation_keys": []}
                take["bones"].append(bone)
            # One key at each end of the span (one when the span is a
            # single frame).
            ends = sorted({frame, take["last"] if take["last"] is not None else frame})
            if "position" in missing:
                track["position"] = [[f, 0, 0, 0] for f in ends]
                track["translation_keys"] = [[f / FRAMES_PER_SECOND, list(bone_rests[k])] for f in ends]
            if "rotation" in missing:
                track["rotation"] = [[f, 0, 0, 0, 1] for f in ends]
                track["rotation_keys"] = [[f / FRAMES_PER_SECOND, [0.0, 0.0, 0.0, 1.0]] for f in ends]
        if take["first"] is None and take["bones"]:
            take["first"] = take["last"] = 0  # the keys a reader finds (the take still spans 1 s)
        take["bones"] = [b for b in bone_names if b in take["bones"]]
    if not takes:
        takes.append({"name": take_registry.unique("001"), "first": None, "last": None, "bones": [], "tracks": {},
                      "written": True})

    return {
        "scene": os.path.basename(scene_path),
        "fps": FRAMES_PER_SECOND,
        "bones": [{"name": n, "parent": p, "head": [float(c) for c in b["head"]], "rest": r}
                  for n, p, b, r in zip(bone_names, bone_parents, bones, bone_rests)],
        "meshes": meshes,
        "takes": takes,
    }


def summary(expected):
    """One line naming what the scene holds, for the log."""
    meshes = expected["meshes"]
    return "%d mesh(es) (%s), %d bones, %d takes (%s)" % (
        len(meshes), ", ".join("%s: %d vertices, %d polygons" % (m["name"], m["vertices"], len(m["polygons"]))
                               for m in meshes),
        len(expected["bones"]), len(expected["takes"]), ", ".join(t["name"] for t in expected["takes"]))


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) not in (1, 2) or (len(args) == 2 and args[0] not in ("--summary", "--bake")):
        sys.exit("usage: expect.py [--summary | --bake] SCENE.json")
    expected = expectations(args[-1], os.getcwd(), bake=args[0] == "--bake")
    if args[0] == "--summary":
        print(summary(expected))
    else:
        json.dump(expected, sys.stdout, ensure_ascii=False)
