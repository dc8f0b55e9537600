"""Imports a Rigloft FBX file (binary or ASCII) with a Godot 3 editor and
compares the scene Godot built with the scene file the FBX was exported from.

    python3 godot_check.py [--bake] [--defaults] [--limit SECONDS] READER SCENE.json FILE.fbx GODOT...

READER names the Godot ("godot3.2", "godot3.6": the version after "godot" is
the one the dump must report); GODOT... is the command that runs that
Godot's godot3 (the arguments follow it). --bake: FILE.fbx was exported with
--bake. --defaults: import with Godot's default settings instead of the
scene's (only to measure what they do: the poses then differ).

The project is made beside FILE.fbx (FILE.READER/): the FBX, its ".import"
settings, an editor plug-in that ends the editor once the import is done
(godot_import.gd) and the dumper (godot_check.gd). Two runs of Godot, each
under a time limit: the editor imports (its first scan), then godot_check.gd
loads the imported scene as a game would and dumps it as JSON. A crash, a
time-out or a file Godot did not import fails the check, naming the file.
Prints one "interop| ok ..." or "interop| FAIL ..." line per check and
"interop| done"; exits 1 when any failed.

Import settings: the scene's keys are 1/60 s apart, and Godot resamples every
animation at its "animation/fps" (default 15) and then thins the keys
("animation/optimizer", on by default); the check imports at 60 fps with the
optimizer off, so that Godot holds a key at each of the scene's frames.
"""

import json
import math
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expect  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TOLERANCE = 1e-4
# Weights are stored compressed (16 bits) by Godot's default mesh settings.
WEIGHT_TOLERANCE = 1e-3
# Godot works in metres; an FBX file's unit here is the centimetre (its
# UnitScaleFactor is 1), which both importers scale by 1/100.
SCALE = 0.01
IMPORT_SETTINGS = {
    "animation/fps": "60",
    "animation/optimizer/enabled": "false",
}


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
        """A known fault of the reader, not of the file: reported as such,
        while everything else is still checked."""
        print("interop| ok   %s %s: %s: KNOWN DEVIATION (Godot's fault): %s" % (self.reader, self.label, what, detail),
              flush=True)


def close(a, b, tolerance=TOLERANCE):
    return abs(a - b) <= tolerance * max(1.0, abs(a), abs(b))


def all_close(a, b, tolerance=TOLERANCE):
    return a is not None and b is not None and len(a) == len(b) and all(close(x, y, tolerance) for x, y in zip(a, b))


def first_differences(pairs, limit=3):
    shown = "; ".join("%s: got %s, expected %s" % p for p in pairs[:limit])
    return shown + ("; ... (%d in all)" % len(pairs) if len(pairs) > limit else "")


def rounded(values, digits=5):
    return None if values is None else [round(v, digits) for v in values]


# ---- Quaternions (x, y, z, w) and transforms {origin, rotation, scale}.

def q_mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return [aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw,
            aw * bw - ax * bx - ay * by - az * bz]


def q_rotate(q, v):
    x, y, z, _ = q_mul(q_mul(q, [v[0], v[1], v[2], 0.0]), [-q[0], -q[1], -q[2], q[3]])
    return [x, y, z]


def q_angle(a, b):
    """The angle between two rotations, in degrees (from the rotation between
    them, which keeps small angles exact, unlike the arc cosine of a dot)."""
    x, y, z, w = q_mul([-a[0], -a[1], -a[2], a[3]], b)
    return math.degrees(2.0 * math.atan2(math.sqrt(x * x + y * y + z * z), abs(w)))


def q_same(a, b):
    """q and -q are one rotation."""
    if a is None or b is None:
        return False
    sign = -1.0 if sum(p * q for p, q in zip(a, b)) < 0 else 1.0
    return all_close([sign * c for c in a], b)


def q_slerp(a, b, t):
    """Godot 3's Quat.slerp: the shortest arc."""
    dot = sum(p * q for p, q in zip(a, b))
    if dot < 0:
        b, dot = [-c for c in b], -dot
    if dot > 0.9999:
        q = [p + (r - p) * t for p, r in zip(a, b)]
    else:
        theta = math.acos(dot)
        q = [(math.sin((1 - t) * theta) * p + math.sin(t * theta) * r) / math.sin(theta) for p, r in zip(a, b)]
    n = math.sqrt(sum(c * c for c in q))
    return [c / n for c in q]


def compose(parent, child):
    """parent * child for transforms without shear (scale 1 here)."""
    return {"origin": [p + c for p, c in zip(parent["origin"], q_rotate(parent["rotation"], child["origin"]))],
            "rotation": q_mul(parent["rotation"], child["rotation"]), "scale": child["scale"]}


# ---- Running Godot.

def run_godot(command, limit, log_path, home):
    """Runs a Godot command under the time limit; returns (status, seconds,
    log text). The time limit is timeout's, which ends the whole process
    group, whatever the command started. HOME is the project's own: an
    editor that finds its settings of an earlier import of the same project
    path reopens what it had and then never ends."""
    start = time.monotonic()
    with open(log_path, "wb") as log:
        status = subprocess.call(["timeout", "-k", "10", str(limit)] + command, stdout=log, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL, env=dict(os.environ, HOME=home))
    seconds = time.monotonic() - start
    with open(log_path, "rb") as log:
        text = log.read().decode("utf-8", "replace")
    return status, seconds, text


def failure_of(status, text, limit):
    """Why a Godot run failed, or None when it did not."""
    crash = next((line.strip() for line in text.splitlines() if "Program crashed with signal" in line), None)
    if status in (124, 137):
        return "timed out after %d s" % limit
    if crash:
        return "crashed (%s; exit %d)" % (crash.split("handle_crash: ")[-1], status)
    if status >= 128:
        return "killed by signal %d" % (status - 128)
    if status != 0:
        return "exit %d" % status
    return None


def log_tail(text, lines=4):
    kept = [l.strip() for l in text.splitlines() if l.strip() and not l.strip().startswith(("at:", "At:", "ALSA"))]
    return " | ".join(kept[-lines:])


# Errors every run prints on this machine: no sound card, the C locale, no
# certificate store in the minimal root.
NOISE = ("audio_driver", "audio_server", "translation.cpp", "crypto_mbedtls", "X509Certificate")


def import_errors(text):
    """The errors an import printed, each once with its count, without the noise."""
    lines = text.splitlines()
    counts = {}
    for i, line in enumerate(lines):
        if not line.startswith("ERROR:"):
            continue
        where = lines[i + 1].strip() if i + 1 < len(lines) else ""
        if any(n in line or n in where for n in NOISE):
            continue
        message = line[len("ERROR:"):].strip()
        counts[message] = counts.get(message, 0) + 1
    return ["%s (x%d)" % (m, n) if n > 1 else m for m, n in counts.items()]


def make_project(project, fbx_path, defaults):
    for folder in (project, project + ".home"):
        if os.path.exists(folder):
            shutil.rmtree(folder)
    os.makedirs(project + ".home")
    os.makedirs(os.path.join(project, "addons", "rigloft_import"))
    with open(os.path.join(project, "project.godot"), "w") as f:
        f.write('config_version=4\n\n[application]\n\nconfig/name="rigloft-interop"\n\n'
                '[editor_plugins]\n\nenabled=PoolStringArray( "rigloft_import" )\n')
    with open(os.path.join(project, "addons", "rigloft_import", "plugin.cfg"), "w") as f:
        f.write('[plugin]\n\nname="rigloft_import"\ndescription="Ends the editor after the import"\n'
                'author="Rigloft"\nversion="1"\nscript="plugin.gd"\n')
    shutil.copy(os.path.join(HERE, "godot_import.gd"), os.path.join(project, "addons", "rigloft_import", "plugin.gd"))
    shutil.copy(os.path.join(HERE, "godot_check.gd"), os.path.join(project, "godot_check.gd"))
    name = os.path.basename(fbx_path)
    shutil.copy(fbx_path, os.path.join(project, name))
    # The settings of the first import: Godot reads a ".import" file that is
    # already there, and fills in the options it does not name.
    with open(os.path.join(project, name + ".import"), "w") as f:
        f.write('[remap]\n\nimporter="scene"\n\n[params]\n\n')
        if not defaults:
            f.write("".join("%s=%s\n" % item for item in IMPORT_SETTINGS.items()))


# ---- What the dump holds.

class Tree:
    def __init__(self, nodes):
        self.nodes = nodes
        self.children = {}
        for i, n in enumerate(nodes):
            self.children.setdefault(n["parent"], []).append(i)

    def path(self, i):
        names = []
        while i is not None and self.nodes[i]["parent"] is not None:
            names.append(self.nodes[i]["name"])
            i = self.nodes[i]["parent"]
        return "/".join(reversed(names)) or "."

    def resolve(self, start, path):
        """The node a NodePath names from node start (None when it names none)."""
        i = start
        for part in [p for p in str(path).split("/") if p not in ("", ".")]:
            if i is None:
                return None
            if part == "..":
                i = self.nodes[i]["parent"]
            else:
                i = next((c for c in self.children.get(i, []) if self.nodes[c]["name"] == part), None)
        return i

    def of_class(self, cls):
        return [i for i, n in enumerate(self.nodes) if n["class"] == cls]


class Profile:
    """What a Godot version is known to do with our files, measured on them;
    everything else is checked against the scene as it stands."""

    def __init__(self, version):
        self.version = version

    def node_name(self, name):
        return name


def check_bones(report, expected, tree):
    skeletons = tree.of_class("Skeleton")
    if not expected["bones"]:
        report.check("skeleton", not skeletons, "%d Skeleton node(s), the scene has no bones" % len(skeletons))
        return None
    if len(skeletons) != 1:
        report.check("skeleton", False, "%d Skeleton nodes (%s), expected 1" % (
            len(skeletons), ", ".join(tree.path(s) for s in skeletons)))
        return None
    s = skeletons[0]
    bones = tree.nodes[s]["bones"]
    names = [b["name"] for b in bones]
    got = {b["name"]: (names[b["parent"]] if b["parent"] >= 0 else None) for b in bones}
    want = {b["name"]: b["parent"] for b in expected["bones"]}
    missing = sorted(set(want) - set(got))
    extra = sorted(set(got) - set(want))
    wrong = [(n, "parent %s" % got[n], "parent %s" % want[n]) for n in want if n in got and got[n] != want[n]]
    for b in expected["bones"]:
        if b["name"] not in got:
            continue
        rest = bones[names.index(b["name"])]["rest"]
        origin = [c / SCALE for c in rest["origin"]]
        if not all_close(origin, b["rest"]) or not q_same(rest["rotation"], [0, 0, 0, 1]) or \
                not all_close(rest["scale"], [1, 1, 1]):
            wrong.append((b["name"], "rest at %s, rotation %s" % (rounded(origin), rounded(rest["rotation"])),
                          "at %s, not rotated" % rounded(b["rest"])))
    report.check("skeleton %s bones" % tree.path(s), not missing and not extra and len(names) == len(want) and not wrong,
                 "%d bones%s%s%s" % (len(names), ", missing " + ", ".join(missing) if missing else "",
                                     ", unexpected " + ", ".join(extra) if extra else "",
                                     ", " + first_differences(wrong) if wrong else
                                     ", parents as the scene's, at rest translated from them and not rotated"))
    return s


def check_tree(report, expected, tree, skeleton):
    """The nodes Godot made: the scene's models and an AnimationPlayer,
    nothing else. Godot 3.2 (through assimp) makes the skeleton the scene's
    root and puts skinned meshes under it; the "Mesh" null stays, empty."""
    root = "<root>"
    want = {("Mesh", "Spatial", root)}
    for m in expected["meshes"]:
        want.add((m["name"], "MeshInstance", root))
    if any(t["bones"] for t in expected["takes"]):
        want.add(("AnimationPlayer", "AnimationPlayer", root))
    root_class = "Skeleton" if expected["bones"] else "Spatial"
    got = set()
    for i, n in enumerate(tree.nodes):
        if n["parent"] is None:
            continue
        parent = tree.nodes[n["parent"]]
        got.add((n["name"], n["class"], root if parent["parent"] is None else parent["name"]))
    good = got == want and tree.nodes[0]["class"] == root_class
    report.check("node tree", good, "root %s (%s); %s%s" % (
        tree.nodes[0]["name"], tree.nodes[0]["class"],
        ", ".join("%s (%s) under %s" % n for n in sorted(got)),
        "" if good else " (expected: root %s; %s)" % (root_class, ", ".join("%s (%s) under %s" % n for n in sorted(want)))))


def cell(p):
    return tuple(int(math.floor(c / 0.01)) for c in p)


def check_mesh(report, expected, mesh, tree, skeleton):
    found = [i for i in tree.of_class("MeshInstance") if tree.nodes[i]["name"] == mesh["name"]]
    if len(found) != 1:
        report.check("mesh %s" % mesh["name"], False, "%d MeshInstance nodes of that name (MeshInstance nodes: %s)" % (
            len(found), ", ".join(tree.path(i) for i in tree.of_class("MeshInstance"))))
        return
    node = found[0]
    m = tree.nodes[node]["mesh"]
    surfaces = m["surfaces"]
    label = "mesh %s" % mesh["name"]
    materials = [s["material"] for s in surfaces]
    report.check(label + " materials", materials == mesh["materials"],
                 "surfaces %s (scene: one per material used, in first-use order: %s)" % (materials, mesh["materials"]))

    # Every corner of a material's polygons becomes a vertex of its surface
    # (assimp copies them), cut into triangles.
    bad = []
    for s, material in zip(surfaces, mesh["materials"]):
        polygons = [p for p, fm in zip(mesh["polygons"], mesh["face_materials"]) if fm == material]
        corners = sum(len(p) for p in polygons)
        triangles = sum(len(p) - 2 for p in polygons)
        got = (len(s["vertices"]), len(s["indices"]) // 3 if s["indices"] else len(s["vertices"]) // 3)
        if got != (corners, triangles):
            bad.append((material, "%d vertices, %d triangles" % got, "%d, %d" % (corners, triangles)))
    report.check(label + " counts", len(surfaces) == len(mesh["materials"]) and not bad,
                 first_differences(bad) if bad else "%s vertices (the corners of each material's polygons)" % (
                     [len(s["vertices"]) for s in surfaces]))

    # Vertices by position: a grid of 0.01 cells, each vertex looked up in its
    # cell and the neighbouring ones.
    by_cell = {}
    for v, p in enumerate(mesh["positions"]):
        by_cell.setdefault(cell(p), []).append(v)
    neighbours = [(x, y, z) for x in (-1, 0, 1) for y in (-1, 0, 1) for z in (-1, 0, 1)]
    bad_positions, bad_weights = [], []
    binds = m["skin"] or []
    bone_names = [b["name"] for b in tree.nodes[skeleton]["bones"]] if skeleton is not None else []
    for s, material in zip(surfaces, mesh["materials"]):
        used = {v for p, fm in zip(mesh["polygons"], mesh["face_materials"]) if fm == material for v in p}
        for i, p in enumerate(s["vertices"]):
            scene_p = [c / SCALE for c in p]
            c = cell(scene_p)
            candidates = [v for d in neighbours for v in by_cell.get(tuple(a + b for a, b in zip(c, d)), [])
                          if v in used and all_close(scene_p, mesh["positions"][v])]
            if not candidates:
                bad_positions.append(("%s vertex %d" % (material, i), rounded(scene_p), "a vertex of its polygons"))
                continue
            got = {}
            for j in range(4):
                w = s["weights"][4 * i + j] if len(s["weights"]) >= 4 * (i + 1) else 0.0
                if w <= 1e-6:
                    continue
                b = s["bones"][4 * i + j]
                bone = binds[b]["bone"] if 0 <= b < len(binds) else None
                name = bone_names[bone] if bone is not None and 0 <= bone < len(bone_names) else "bind %d" % b
                got[name] = got.get(name, 0.0) + w
            wants = [{k: w for k, w in mesh["weights"][v].items() if w > 1e-6} for v in candidates]
            if not any(set(got) == set(w) and all(close(got[k], w[k], WEIGHT_TOLERANCE) for k in w) for w in wants):
                bad_weights.append(("%s vertex %d" % (material, i), {k: round(w, 4) for k, w in got.items()}, wants[0]))
    report.check(label + " positions", not bad_positions, first_differences(bad_positions) if bad_positions else
                 "every vertex at a corner's position of its material's polygons (Godot's metres x 100)")
    report.check(label + " weights", not bad_weights, first_differences(bad_weights) if bad_weights else
                 "every vertex's bones and weights as the scene's")

    # The skin binds the scene's clustered bones, each at the inverse of its
    # rest position, to the skeleton.
    if skeleton is None:
        report.check(label + " skin", m["skin"] is None, "skin %s (the scene has no skeleton)" % m["skin"])
        return
    target = tree.resolve(node, m["skeleton"])
    heads = {b["name"]: b["head"] for b in expected["bones"]}
    bound = sorted({bone_names[b["bone"]] for b in binds if 0 <= b["bone"] < len(bone_names)})
    wrong = [(b["name"] or "bone %d" % b["bone"], rounded([c / SCALE for c in b["pose"]["origin"]]),
              rounded([-c for c in heads[bone_names[b["bone"]]]]))
             for b in binds if 0 <= b["bone"] < len(bone_names) and bone_names[b["bone"]] in heads and
             (not all_close([c / SCALE for c in b["pose"]["origin"]], [-c for c in heads[bone_names[b["bone"]]]]) or
              not q_same(b["pose"]["rotation"], [0, 0, 0, 1]))]
    unbound = [b for b in binds if not 0 <= b["bone"] < len(bone_names)]
    good = target == skeleton and bound == sorted(mesh["cluster_bones"]) and not wrong and not unbound
    report.check(label + " skin", good, "skeleton %s -> %s, %d binds on bones %s%s%s (scene: clusters on %s)" % (
        m["skeleton"], tree.path(target) if target is not None else "nothing", len(binds), bound,
        "; bind poses " + first_differences(wrong) if wrong else ", at the inverse of their rest positions",
        "; %d binds on no bone (names %s)" % (len(unbound), [b["name"] for b in unbound]) if unbound else "",
        sorted(mesh["cluster_bones"])))


def bone_tracks(tree, player, animation, skeleton):
    """The transform tracks of an animation by bone name: (keys, relative):
    relative when the keys are poses from the bone's rest (Skeleton bones)."""
    root = tree.resolve(player, tree.nodes[player].get("root_node", ".."))
    tracks = {}
    for t in animation["tracks"]:
        if t["type"] != 1:  # Animation.TYPE_TRANSFORM
            continue
        path = str(t["path"])
        node_path, _, bone = path.partition(":")
        target = tree.resolve(root, node_path) if root is not None else None
        if target is not None and target == skeleton:
            tracks.setdefault(bone, []).append(t["keys"])
    return tracks


def value_at(keys, seconds):
    """The track's transform at a time: its key there, else as Godot plays it
    (location and scale linear, rotation the shortest slerp)."""
    for k in keys:
        if abs(k[0] - seconds) < 1e-4:
            return {"origin": k[1], "rotation": k[2], "scale": k[3]}, True
    if not keys:
        return None, False
    if seconds <= keys[0][0]:
        k = keys[0]
    elif seconds >= keys[-1][0]:
        k = keys[-1]
    else:
        a, b = next((a, b) for a, b in zip(keys, keys[1:]) if a[0] <= seconds <= b[0])
        t = (seconds - a[0]) / (b[0] - a[0])
        return {"origin": [p + (q - p) * t for p, q in zip(a[1], b[1])], "rotation": q_slerp(a[2], b[2], t),
                "scale": [p + (q - p) * t for p, q in zip(a[3], b[3])]}, False
    return {"origin": k[1], "rotation": k[2], "scale": k[3]}, False


def check_animations(report, expected, tree, skeleton):
    players = tree.of_class("AnimationPlayer")
    animations = {}
    for p in players:
        for name, a in tree.nodes[p]["animations"].items():
            animations[name] = (p, a)
    keyed = [t for t in expected["takes"] if t["bones"]]
    # Godot makes no animation of a take without keys.
    report.check("animations", sorted(animations) == sorted(t["name"] for t in keyed),
                 "%s in %d AnimationPlayer(s) (takes with keys: %s)" % (sorted(animations), len(players),
                                                                       [t["name"] for t in keyed]))
    rests = {}
    if skeleton is not None:
        for b in tree.nodes[skeleton]["bones"]:
            rests[b["name"]] = b["rest"]
    for take in keyed:
        if take["name"] not in animations:
            continue
        player, a = animations[take["name"]]
        label = "animation %s" % take["name"]
        want = (take["last"] - take["first"]) / expected["fps"]
        report.check(label + " length", abs(a["length"] - want) < 1e-3, "%g s (scene: %g s, frames %d to %d)" % (
            a["length"], want, take["first"], take["last"]))
        tracks = bone_tracks(tree, player, a, skeleton)
        good = sorted(tracks) == sorted(take["bones"]) and all(len(k) == 1 for k in tracks.values())
        report.check(label + " tracks", good, "transform tracks of bones %s, %s keys (scene keys %s)" % (
            sorted(tracks), sorted({len(k[0]) for k in tracks.values()}), sorted(take["bones"])))
        check_poses(report, label, take, expected, tracks, rests)


def check_poses(report, label, take, expected, tracks, rests):
    """Each keyed bone's transform from its parent at the scene's key times
    (counted from the take's start): Godot's key is a pose from the bone's
    rest, so the transform is rest * key."""
    start = take["first"] / expected["fps"]
    bad = []
    count = 0
    between = 0
    worst_angle = 0.0
    worst_distance = 0.0
    for bone, keys in sorted(take["tracks"].items()):
        track = tracks.get(bone, [None])[0]
        for kind in ("rotation_keys", "translation_keys"):
            for seconds, want in keys[kind]:
                count += 1
                value, exact = value_at(track, seconds - start) if track is not None else (None, False)
                if value is None or bone not in rests:
                    bad.append(("%s at %gs" % (bone, seconds), "no track", rounded(want)))
                    continue
                between += 0 if exact else 1
                local = compose(rests[bone], value)
                if kind == "rotation_keys":
                    worst_angle = max(worst_angle, q_angle(local["rotation"], want))
                    if not q_same(local["rotation"], want):
                        bad.append(("%s rotation at %gs" % (bone, seconds), rounded(local["rotation"]), rounded(want)))
                else:
                    origin = [c / SCALE for c in local["origin"]]
                    worst_distance = max(worst_distance, math.sqrt(sum((p - q) ** 2 for p, q in zip(origin, want))))
                    if not all_close(origin, want):
                        bad.append(("%s translation at %gs" % (bone, seconds), rounded(origin), rounded(want)))
    figures = "largest differences %.3g degrees, %.3g scene units" % (worst_angle, worst_distance)
    if between:
        figures += "; %d of them between Godot's keys" % between
    report.check(label + " poses", not bad, (first_differences(bad) + "; " if bad else
                 "%d keys: each bone's rotation and translation from its parent as the scene's; " % count) + figures)


def main():
    args = sys.argv[1:]
    bake = defaults = False
    limit = 120
    while args and args[0].startswith("--"):
        flag = args.pop(0)
        if flag == "--bake":
            bake = True
        elif flag == "--defaults":
            defaults = True
        elif flag == "--limit" and args:
            limit = int(args.pop(0))
        else:
            args = []
    if len(args) < 4 or not args[0].startswith("godot"):
        sys.exit("usage: godot_check.py [--bake] [--defaults] [--limit SECONDS] READER SCENE.json FILE.fbx GODOT...")
    reader, scene_path, fbx_path, godot = args[0], args[1], os.path.abspath(args[2]), args[3:]
    version = reader[len("godot"):]
    report = Report(reader, "%s %s" % (os.path.basename(scene_path), os.path.basename(fbx_path)))
    expected = expect.expectations(scene_path, os.path.dirname(fbx_path), bake=bake)
    project = os.path.splitext(fbx_path)[0] + "." + reader
    make_project(project, fbx_path, defaults)
    name = os.path.basename(fbx_path)

    status, import_seconds, text = run_godot(godot + ["--path", project, "--editor"], limit, project + ".import.log",
                                          project + ".home")
    failure = failure_of(status, text, limit)
    if failure is None and "rigloft-import| scanned" not in text:
        failure = "the editor ended without its import scan"
    if failure:
        report.check("import", False, "%s: Godot %s %s in the editor's import: %s" % (
            fbx_path, version, failure, log_tail(text)))
        print("interop| done")
        return 1
    status, dump_seconds, text = run_godot(godot + ["--path", project, "-s", "res://godot_check.gd"], limit,
                                           project + ".dump.log", project + ".home")
    failure = failure_of(status, text, limit)
    dump_path = os.path.join(project, "dump.json")
    if failure or not os.path.exists(dump_path):
        report.check("import", False, "%s: Godot %s %s loading the imported scene: %s" % (
            fbx_path, version, failure or "wrote no dump", log_tail(text)))
        print("interop| done")
        return 1
    with open(dump_path, encoding="utf-8") as f:
        dump = json.load(f)
    engine = dump.get("engine", "")
    if "error" in dump or not (engine + "-").startswith((version + "-", version + ".")):
        report.check("import", False, "%s: Godot %s refused it: %s (import log: %s)" % (
            fbx_path, engine, dump.get("error", "not the version expected (%s)" % version),
            log_tail(open(project + ".import.log", encoding="utf-8", errors="replace").read())))
        print("interop| done")
        return 1
    errors = import_errors(open(project + ".import.log", encoding="utf-8", errors="replace").read())
    report.check("import", True, "%s: Godot %s imported it in %.1f s (editor run), loaded it in %.1f s%s%s" % (
        name, engine, import_seconds, dump_seconds, "; settings: Godot's defaults" if defaults else
        "; settings: " + ", ".join("%s=%s" % item for item in IMPORT_SETTINGS.items()),
        "; import errors: " + " | ".join(errors) if errors else ""))

    tree = Tree(dump["nodes"])
    skeleton = check_bones(report, expected, tree)
    check_tree(report, expected, tree, skeleton)
    for mesh in expected["meshes"]:
        check_mesh(report, expected, mesh, tree, skeleton)
    check_animations(report, expected, tree, skeleton)
    print("interop| done")
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main())
