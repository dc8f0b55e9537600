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

import bisect
import json
import math
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expect  # noqa: E402
from assimp_check import redundant  # noqa: E402  (Godot 3.2's importer is a bundled assimp)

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
    # A signal is 128 + its number from timeout, minus its number when
    # timeout passes it on by ending the same way.
    signal = status - 128 if status > 128 else -status if status < 0 else None
    if crash:
        return "crashed (%s%s)" % (crash.split("handle_crash: ")[-1], "; then signal %d" % signal if signal else "")
    if signal:
        return "killed by signal %d" % signal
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


def bone_index(expected):
    """Each bone's index by its (unique) name."""
    return {b["name"]: i for i, b in enumerate(expected["bones"])}


TICKS = 46186158000  # a second in FBX time


def ticks_of(seconds):
    """The ticks our files write for a time: seconds x ticks, truncated."""
    return int(seconds * TICKS)


def ascii_integer_36(value):
    """How Godot 3.6 reads an integer of an ASCII FBX file: a number of n
    digits is read in base n (measured: 46186158000 ticks, 1 s, is read as
    118279290891 ticks, 2.5609 s, to every digit), so numbers of ten digits
    or fewer read right and longer ones grow. Nothing in a text file can
    avoid it: every time from 0.2165 s on has eleven digits or more, and a
    decimal point or an exponent reads worse."""
    digits = str(abs(value))
    n = len(digits)
    read = sum(int(c) * n ** (n - 1 - i) for i, c in enumerate(digits))
    return -read if value < 0 else read


def read_right_36(seconds):
    """Whether a key of an ASCII file plays where it is written in Godot
    3.6: only at 0. Times of ten digits or fewer (before 0.2165 s) are read
    right, but its samples between them land on the misread timeline
    (measured: the pose at 1/60 s of a baked take is that of 1.5/60 s)."""
    return ticks_of(seconds) == 0


class Profile:
    """What a Godot version does with our files, measured on them (README,
    the interop check); everything else is checked against the scene as it
    stands. Faults of Godot's own are reported as known deviations, and the
    check goes on with what Godot made of the scene's names and keys."""

    def __init__(self, version, ascii=False):
        self.version = version
        # 3.2 imports through a bundled assimp, 3.3 and later through
        # Godot's own FBX importer.
        self.assimp = version == "3.2"
        # 3.6 reads the integers of an ASCII file wrongly once they have
        # more than ten digits (ascii_integer_36): every time past 0.2165 s.
        self.misreads_times = ascii and not self.assimp

    def seconds(self, seconds):
        """A time of the scene (seconds) as Godot reads it from the file."""
        if not self.misreads_times:
            return seconds
        return ascii_integer_36(ticks_of(seconds)) / TICKS

    def name(self, name):
        """A name as Godot keeps it: 3.6 drops every character outside ASCII
        (measured: "Hip腰" -> "Hip", "腕" -> "")."""
        return name if self.assimp else "".join(c for c in name if ord(c) < 128)

    def skeleton_bones(self, expected):
        """The bones (indices) Godot's Skeleton holds, in bone order. 3.6
        refuses a bone whose name is empty or taken by an earlier bone once
        renamed, and every bone below it (measured)."""
        if self.assimp:
            return list(range(len(expected["bones"])))
        kept, kept_set, taken = [], set(), set()
        index = bone_index(expected)
        for i, b in enumerate(expected["bones"]):
            n = self.name(b["name"])
            if n and n not in taken and (b["parent"] is None or index[b["parent"]] in kept_set):
                kept.append(i)
                kept_set.add(i)
                taken.add(n)
        return kept

    def tracked_bones(self, take):
        """The bones an animation has a transform track of. assimp drops a
        curve holding a single key at the rest value (assimp_check.py), as a
        whole take writes for the bones a take does not key."""
        if not self.assimp:
            return list(take["bones"])
        def kept(track, kind, keys):
            raw = track[kind]
            return bool(track[keys]) and not (len(raw) == 1 and redundant(raw, kind == "rotation"))
        return [b for b in take["bones"] if kept(take["tracks"][b], "position", "translation_keys") or
                kept(take["tracks"][b], "rotation", "rotation_keys")]


def check_names(report, profile, expected):
    """The scene's names Godot changes, once, as a known deviation."""
    names = [b["name"] for b in expected["bones"]] + [m["name"] for m in expected["meshes"]] + \
        [n for m in expected["meshes"] for n in m["materials"]] + [t["name"] for t in expected["takes"] if t["bones"]]
    changed = []
    for n in names:
        if profile.name(n) != n and (n, profile.name(n)) not in changed:
            changed.append((n, profile.name(n)))
    if changed:
        report.known("names", "Godot %s drops the characters outside ASCII from names: %s; the checks below compare "
                     "the names as Godot keeps them, and match equal ones by order" % (
                         profile.version, ", ".join("%s -> %r" % c for c in changed)))


def check_bones(report, profile, expected, tree):
    """The Skeleton's bones: names, parents and rests. Returns the Skeleton
    node and, for each scene bone the Skeleton holds, its bone index there."""
    skeletons = tree.of_class("Skeleton")
    if not expected["bones"]:
        report.check("skeleton", not skeletons, "%d Skeleton node(s), the scene has no bones" % len(skeletons))
        return None, {}
    if len(skeletons) != 1:
        report.check("skeleton", False, "%d Skeleton nodes (%s), expected 1" % (
            len(skeletons), ", ".join(tree.path(s) for s in skeletons)))
        return None, {}
    s = skeletons[0]
    bones = tree.nodes[s]["bones"]
    kept = profile.skeleton_bones(expected)
    left_out = [expected["bones"][i]["name"] for i in range(len(expected["bones"])) if i not in kept]
    if left_out:
        report.known("skeleton %s" % tree.path(s), "Godot %s leaves out of the skeleton the bones whose name is empty "
                     "or taken once renamed, and the bones below them: %s (their nodes and tracks are checked below)" % (
                         profile.version, ", ".join(left_out)))
    where = {}
    bad = []
    index = bone_index(expected)
    want_index = {i: k for k, i in enumerate(kept)}
    for k, i in enumerate(kept):
        b = expected["bones"][i]
        if k >= len(bones):
            bad.append((b["name"], "missing", "bone %d" % k))
            continue
        got = bones[k]
        want_parent = -1 if b["parent"] is None else want_index.get(index[b["parent"]], -2)
        origin = [c / SCALE for c in got["rest"]["origin"]]
        if got["name"] != profile.name(b["name"]) or got["parent"] != want_parent:
            bad.append((b["name"], "bone %d %r under %d" % (k, got["name"], got["parent"]),
                        "%r under %d" % (profile.name(b["name"]), want_parent)))
            continue
        where[i] = k  # the bone, its rest right or not
        if not all_close(origin, b["rest"]) or not q_same(got["rest"]["rotation"], [0, 0, 0, 1]) or \
                not all_close(got["rest"]["scale"], [1, 1, 1]):
            bad.append((b["name"], "rest at %s, rotation %s" % (rounded(origin), rounded(got["rest"]["rotation"])),
                        "at %s, not rotated" % rounded(b["rest"])))
    good = not bad and len(bones) == len(kept)
    report.check("skeleton %s bones" % tree.path(s), good, "%d bones%s" % (
        len(bones), ": " + first_differences(bad) if bad else
        (", expected %d" % len(kept) if len(bones) != len(kept) else
         ", as Godot leaves them all out" if not kept else
         ", names, parents and order as the scene's, at rest translated from their parents and not rotated")))
    return s, where


def check_bone_nodes(report, profile, expected, tree):
    """Godot 3.6 also makes a Spatial node of each bone, in the file's node
    tree (under RootNode): matched by name as Godot keeps it and, among equal
    names, by order; each at rest. Returns the node of each scene bone."""
    if profile.assimp or not expected["bones"]:
        return {}
    root = next((i for i in tree.children.get(0, []) if tree.nodes[i]["name"] == "RootNode"), None)
    nodes, bad = {}, []
    index = bone_index(expected)
    # How many earlier bones of one parent have one name (as Godot keeps it).
    seen = {}
    for i, b in enumerate(expected["bones"]):
        parent = root if b["parent"] is None else nodes.get(index[b["parent"]])
        if parent is None:
            bad.append((b["name"], "no node (nor its parent's)", "a Spatial"))
            continue
        key = (b["parent"], profile.name(b["name"]))
        earlier = seen.get(key, 0)
        seen[key] = earlier + 1
        candidates = [c for c in tree.children.get(parent, []) if tree.nodes[c]["name"] == profile.name(b["name"]) and
                      tree.nodes[c]["class"] == "Spatial"]
        if len(candidates) <= earlier:
            bad.append((b["name"], "no Spatial %r under %s" % (profile.name(b["name"]), tree.path(parent)), "one"))
            continue
        node = candidates[earlier]
        nodes[i] = node
        t = tree.nodes[node]["transform"]
        origin = [c / SCALE for c in t["origin"]]
        if not all_close(origin, b["rest"]) or not q_same(t["rotation"], [0, 0, 0, 1]):
            bad.append((b["name"], "at %s, rotation %s" % (rounded(origin), rounded(t["rotation"])),
                        "at %s, not rotated" % rounded(b["rest"])))
    report.check("bone nodes", not bad, first_differences(bad) if bad else
                 "%d Spatial nodes under their parents' (RootNode for the roots), at rest translated from them and "
                 "not rotated" % len(nodes))
    return nodes


def check_tree(report, profile, expected, tree, fbx_name):
    """The nodes Godot made, nothing missing and nothing else. 3.2 (assimp)
    makes the skeleton the scene's root and puts skinned meshes under it, the
    "Mesh" null staying empty; 3.6 keeps the file's tree under RootNode (the
    bones as Spatial nodes too) and adds a Skeleton and the AnimationPlayer
    there."""
    root = "<root>"
    n = profile.name
    animated = any(t["bones"] for t in expected["takes"])
    if profile.assimp:
        root_class = "Skeleton" if expected["bones"] else "Spatial"
        want = [("Mesh", "Spatial", root)] + [(n(m["name"]), "MeshInstance", root) for m in expected["meshes"]]
        if animated:
            want.append(("AnimationPlayer", "AnimationPlayer", root))
    else:
        root_class = "Spatial"
        want = [("RootNode", "Spatial", root), ("Mesh", "Spatial", "RootNode")]
        want += [(n(m["name"]), "MeshInstance", "Mesh") for m in expected["meshes"]]
        if expected["bones"]:
            want.append(("Skeleton", "Skeleton", "RootNode"))
        want += [(n(b["name"]), "Spatial", n(b["parent"]) if b["parent"] else "RootNode") for b in expected["bones"]]
        if animated:
            want.append(("AnimationPlayer", "AnimationPlayer", "RootNode"))
    got = []
    for i, node in enumerate(tree.nodes):
        if node["parent"] is not None:
            parent = tree.nodes[node["parent"]]
            got.append((node["name"], node["class"], root if parent["parent"] is None else parent["name"]))
    want_root = (os.path.splitext(fbx_name)[0], root_class)
    got_root = (tree.nodes[0]["name"], tree.nodes[0]["class"])
    good = sorted(got) == sorted(want) and got_root == want_root
    show = lambda nodes: ", ".join("%r (%s) under %s" % x for x in sorted(nodes))  # noqa: E731
    report.check("node tree", good, "root %r (%s); %s%s" % (got_root + (show(got),) + (
        ("",) if good else (" (expected: root %r (%s); %s)" % (want_root + (show(want),)),))))


def cell(p):
    return tuple(int(math.floor(c / 0.01)) for c in p)


def resolve_binds(report, profile, expected, mesh, binds, skeleton_node, tree, where):
    """The scene bone (index) each skin bind stands for. 3.2 binds by bone
    index, 3.6 by name; binds whose name finds no bone (or another) because
    Godot changed the names are taken in order, that of the scene's clusters
    (measured), as a known deviation. None for a bind that stands for none."""
    names = [b["name"] for b in expected["bones"]]
    index = bone_index(expected)
    index_of_kept = {k: i for i, k in where.items()}
    # Godot's find_bone: the first bone of the name.
    skeleton_names = {}
    for k, b in enumerate(tree.nodes[skeleton_node]["bones"] if skeleton_node is not None else []):
        skeleton_names.setdefault(b["name"], k)
    godot_names = {}
    for n in names:
        godot_names[profile.name(n)] = godot_names.get(profile.name(n), 0) + 1
    clusters = [index[c] for c in mesh["cluster_bones"]]
    kept = set(profile.skeleton_bones(expected))
    out, by_order = [], []
    for k, b in enumerate(binds):
        if b["bone"] >= 0:
            out.append(index_of_kept.get(b["bone"]))
            continue
        found = skeleton_names.get(b["name"])
        bone = index_of_kept.get(found) if found is not None else None
        ordered = clusters[k] if len(binds) == len(clusters) else None
        # Godot's renaming explains a bind that finds no bone or another one,
        # as does a bone its skeleton leaves out.
        renamed = ordered is not None and (profile.name(names[ordered]) != names[ordered] or
                                           godot_names[profile.name(names[ordered])] > 1 or ordered not in kept)
        if bone != ordered and renamed:
            by_order.append((b["name"], names[ordered]))
            bone = ordered
        out.append(bone)
    if by_order:
        report.known("mesh %s skin binds" % mesh["name"],
                     "Godot %s binds by name, and %d binds name no bone of its skeleton or another one (%s): "
                     "those vertices will not follow their bones in Godot; the checks below take the binds in the "
                     "scene's cluster order" % (profile.version, len(by_order),
                                                 ", ".join("%r for %s" % x for x in by_order)))
    return out


def check_mesh(report, profile, expected, mesh_number, tree, skeleton_node, where):
    mesh = expected["meshes"][mesh_number]
    n = profile.name
    label = "mesh %s" % mesh["name"]
    instances = [i for i in tree.of_class("MeshInstance") if tree.nodes[i]["name"] == n(mesh["name"])]
    same = [m for m in expected["meshes"][:mesh_number] if n(m["name"]) == n(mesh["name"])]
    if len(instances) <= len(same):
        report.check(label, False, "no MeshInstance %r (MeshInstance nodes: %s)" % (
            n(mesh["name"]), ", ".join(tree.path(i) for i in tree.of_class("MeshInstance"))))
        return
    node = instances[len(same)]  # meshes of one name (as Godot keeps it) in order
    m = tree.nodes[node]["mesh"]
    surfaces = m["surfaces"]
    materials = [s["material"] for s in surfaces]
    want_materials = [n(x) for x in mesh["materials"]]
    report.check(label + " materials", materials == want_materials,
                 "surfaces %s (scene: one per material used, in first-use order: %s)" % (materials, want_materials))

    # Each surface's triangles and vertices: 3.2 (assimp) copies every corner
    # of a material's polygons into a vertex of its own; 3.6 shares some, and
    # is held to the triangles and to the positions of the material's
    # vertices, every one of them.
    bad = []
    parts = list(zip(surfaces, mesh["materials"]))
    for s, material in parts:
        polygons = [p for p, fm in zip(mesh["polygons"], mesh["face_materials"]) if fm == material]
        corners = sum(len(p) for p in polygons)
        triangles = sum(len(p) - 2 for p in polygons)
        got_triangles = len(s["indices"]) // 3 if s["indices"] else len(s["vertices"]) // 3
        positions = {tuple(round(c / SCALE, 3) for c in v) for v in s["vertices"]}
        want_positions = {tuple(round(mesh["positions"][v][a], 3) for a in range(3)) for p in polygons for v in p}
        if got_triangles != triangles or (profile.assimp and len(s["vertices"]) != corners) or \
                len(positions) != len(want_positions):
            bad.append((material, "%d vertices at %d positions, %d triangles" % (
                len(s["vertices"]), len(positions), got_triangles), "%s%d positions, %d triangles" % (
                "%d vertices, " % corners if profile.assimp else "", len(want_positions), triangles)))
    report.check(label + " counts", len(surfaces) == len(mesh["materials"]) and not bad,
                 first_differences(bad) if bad else "%s vertices, %s triangles, %s%s" % (
                     [len(s["vertices"]) for s, _ in parts],
                     [len(s["indices"]) // 3 for s, _ in parts],
                     "normals" if all(s["has_normals"] for s, _ in parts) else "no normals",
                     " (one vertex per corner of each material's polygons)" if profile.assimp else
                     " (the triangles and vertex positions of each material's polygons)"))

    binds = m["skin"] or []
    bind_bones = resolve_binds(report, profile, expected, mesh, binds, skeleton_node, tree, where)
    names = [b["name"] for b in expected["bones"]]
    # Vertices by position: a grid of 0.01 cells, each vertex looked up in its
    # cell and the neighbouring ones.
    by_cell = {}
    for v, p in enumerate(mesh["positions"]):
        by_cell.setdefault(cell(p), []).append(v)
    neighbours = [(x, y, z) for x in (-1, 0, 1) for y in (-1, 0, 1) for z in (-1, 0, 1)]
    bad_positions, bad_weights = [], []
    for s, material in parts:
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
                bone = bind_bones[b] if 0 <= b < len(bind_bones) else None
                key = names[bone] if bone is not None else "bind %d" % b
                got[key] = got.get(key, 0.0) + w
            wants = [{k: w for k, w in mesh["weights"][v].items() if w > 1e-6} for v in candidates]
            if not any(set(got) == set(w) and all(close(got[k], w[k], WEIGHT_TOLERANCE) for k in w) for w in wants):
                bad_weights.append(("%s vertex %d" % (material, i), {k: round(w, 4) for k, w in got.items()}, wants[0]))
    report.check(label + " positions", not bad_positions, first_differences(bad_positions) if bad_positions else
                 "every vertex at a vertex position of its material's polygons (Godot's metres x 100)")
    report.check(label + " weights", not bad_weights, first_differences(bad_weights) if bad_weights else
                 "every vertex's bones and weights as the scene's")

    # The skin: bound to the Skeleton, one bind per clustered bone at the
    # inverse of its rest position.
    if skeleton_node is None:
        report.check(label + " skin", m["skin"] is None, "skin %s (the scene has no skeleton)" % m["skin"])
        return
    target = tree.resolve(node, m["skeleton"])
    heads = [b["head"] for b in expected["bones"]]
    bound = sorted({names[b] for b in bind_bones if b is not None})
    wrong = [(names[bone] if bone is not None else "bind %d (%r)" % (k, b["name"]),
              rounded([c / SCALE for c in b["pose"]["origin"]]), rounded([-c for c in heads[bone]]) if bone is not None
              else "a bone")
             for k, (b, bone) in enumerate(zip(binds, bind_bones))
             if bone is None or not all_close([c / SCALE for c in b["pose"]["origin"]], [-c for c in heads[bone]]) or
             not q_same(b["pose"]["rotation"], [0, 0, 0, 1])]
    good = target == skeleton_node and bound == sorted(mesh["cluster_bones"]) and not wrong
    report.check(label + " skin", good, "skeleton %s -> %s, %d binds on %s%s (scene: clusters on %s)" % (
        m["skeleton"], tree.path(target) if target is not None else "nothing", len(binds), bound,
        "; bind poses " + first_differences(wrong) if wrong else ", each at the inverse of its bone's rest position",
        sorted(mesh["cluster_bones"])))


# Godot 3.6's sampling interval: the file's own frame rate, which our 7.4
# files declare as the 60 per second their takes are keyed at.
SAMPLE = 1.0 / 60.0


def scene_at(keys, seconds, rotation):
    """The scene's pose between its keys (seconds, value): the shortest slerp
    of the rotations, the linear blend of the translations, the nearest key
    outside them (examples/README.md)."""
    if seconds <= keys[0][0]:
        return keys[0][1]
    if seconds >= keys[-1][0]:
        return keys[-1][1]
    i = bisect.bisect_right([k[0] for k in keys], seconds)
    (t0, a), (t1, b) = keys[i - 1], keys[i]
    t = (seconds - t0) / (t1 - t0)
    return q_slerp(a, b, t) if rotation else [p + (q - p) * t for p, q in zip(a, b)]


def value_at(keys, times, seconds):
    """The track's transform at a time, and whether Godot holds a key there:
    its key there, else as Godot plays it (location and scale linear,
    rotation the shortest slerp, the nearest key outside them). times: the
    keys' times."""
    i = bisect.bisect_left(times, seconds - 1e-4)
    if i < len(keys) and abs(times[i] - seconds) < 1e-4:
        k = keys[i]
        return {"origin": k[1], "rotation": k[2], "scale": k[3]}, True
    if i == 0 or i == len(keys):
        k = keys[0] if i == 0 else keys[-1]
        return {"origin": k[1], "rotation": k[2], "scale": k[3]}, False
    a, b = keys[i - 1], keys[i]
    t = (seconds - a[0]) / (b[0] - a[0])
    return {"origin": [p + (q - p) * t for p, q in zip(a[1], b[1])], "rotation": q_slerp(a[2], b[2], t),
            "scale": [p + (q - p) * t for p, q in zip(a[3], b[3])]}, False


def check_animations(report, profile, expected, tree, skeleton_node, where, bone_nodes):
    n = profile.name
    players = tree.of_class("AnimationPlayer")
    animations = {}
    for p in players:
        for name, a in tree.nodes[p]["animations"].items():
            animations[name] = (p, a)
    keyed = [t for t in expected["takes"] if t["bones"]]
    # Godot makes no animation of a take without keys.
    report.check("animations", sorted(animations) == sorted(n(t["name"]) for t in keyed),
                 "%s in %d AnimationPlayer(s) (takes with keys: %s)" % (sorted(animations), len(players),
                                                                       [n(t["name"]) for t in keyed]))
    names = [b["name"] for b in expected["bones"]]
    index = bone_index(expected)
    skeleton_bones = tree.nodes[skeleton_node]["bones"] if skeleton_node is not None else []
    rests = {}
    for i in range(len(names)):
        if i in where:
            rests[names[i]] = skeleton_bones[where[i]]["rest"]
        elif i in bone_nodes:
            rests[names[i]] = tree.nodes[bone_nodes[i]]["transform"]
    for take in keyed:
        if n(take["name"]) not in animations:
            continue
        player, a = animations[n(take["name"])]
        label = "animation %s" % take["name"]
        want = (take["last"] - take["first"]) / expected["fps"]
        if profile.misreads_times and abs(a["length"] - want) >= 1e-3:
            read = (profile.seconds(take["last"] / expected["fps"]) - profile.seconds(take["first"] / expected["fps"]))
            report.check(label + " length", abs(a["length"] - read) < 1e-3,
                         "%g s, %s (scene: %g s, frames %d to %d)" % (
                             a["length"], "as Godot %s reads the span's times" % profile.version
                             if abs(a["length"] - read) < 1e-3 else "not even as Godot %s reads the span's times "
                             "(%g s)" % (profile.version, read), want, take["first"], take["last"]))
            report.known(label + " length", "Godot %s reads an ASCII file's integers of more than ten digits in the "
                         "base of their digit count, so the take's %g s are %g s to it; binary files read right" % (
                             profile.version, want, read))
        else:
            report.check(label + " length", abs(a["length"] - want) < 1e-3, "%g s (scene: %g s, frames %d to %d)" % (
                a["length"], want, take["first"], take["last"]))

        # The transform tracks on the Skeleton, by bone name; tracks of one
        # name (Godot's names) are the bones of that name in bone order.
        root = tree.resolve(player, a.get("root_node", tree.nodes[player].get("root_node", "..")))
        by_name = {}
        others = []
        for t in a["tracks"]:
            node_path, _, bone = str(t["path"]).partition(":")
            target = tree.resolve(root, node_path) if root is not None else None
            if t["type"] == 1 and target is not None and target == skeleton_node:  # Animation.TYPE_TRANSFORM
                by_name.setdefault(bone, []).append(t["keys"])
            else:
                others.append(str(t["path"]))
        want_bones = [b for b in names if b in profile.tracked_bones(take)]
        tracks, bad = {}, []
        for b in want_bones:
            queue = by_name.get(n(b), [])
            if queue:
                tracks[b] = queue.pop(0)
            else:
                bad.append(b)
        extra = sum(len(q) for q in by_name.values()) + len(others)
        unplayed = [b for b in tracks if index[b] not in where]
        untracked = [b for b in take["bones"] if b not in want_bones]
        report.check(label + " tracks", not bad and not extra, "%d transform tracks on the Skeleton, %s keys each%s%s "
                     "(scene: %s)%s" % (sum(1 for _ in tracks) + extra, sorted({len(k) for k in tracks.values()}),
                                        "; none for " + ", ".join(bad) if bad else "",
                                        "; %d more (%s)" % (extra, others[:3]) if extra else "",
                                        ", ".join(want_bones),
                                        "; assimp drops a curve of one key at the rest value, so %s, which the take "
                                        "holds at rest, get no track and stay as the animation played before left "
                                        "them" % ", ".join(untracked) if untracked else ""))
        if unplayed:
            report.known(label + " tracks", "Godot %s names %d tracks after bones its skeleton left out (%s): it plays "
                         "nothing on them; their keys are checked below" % (profile.version, len(unplayed),
                                                                            ", ".join(unplayed)))
        check_poses(report, profile, label, take, expected, tracks, rests, a["length"])


def check_poses(report, profile, label, take, expected, tracks, rests, length):
    """Each tracked bone's transform from its parent at the scene's key times
    (counted from the take's start): Godot's key is a pose from the bone's
    rest, so the transform is rest * key. 3.6's FBX importer samples at the
    file's frame rate (60 fps in our files) whatever the import's
    animation/fps, and holds no sample at the take's end: a key between its
    samples is what Godot plays there, and when that differs it is a known
    deviation; keys on its samples must match. 3.6 also samples a take from
    0 s, not from its start, for the take's length (measured): a take that
    starts later keeps its keys at their times, and loses those past its
    length, a known deviation too."""
    start = take["first"] / expected["fps"]
    cut = set()
    if not profile.assimp and start > 0:
        start = 0.0
        cut = {(b, kind, seconds) for b, keys in take["tracks"].items() if b in tracks
               for kind in ("rotation_keys", "translation_keys") for seconds, _ in keys[kind] if seconds >= length - 1e-4}
        report.known(label + " start", "Godot %s samples the take from 0 s, not from its start at %g s, for its length "
                     "(%g s): %d keys past %g s are lost and not checked" % (profile.version, take["first"] /
                                                                             expected["fps"], length, len(cut), length))
    bad, off_grid_bad = [], []
    count = off_grid = off_grid_failed = misread = 0
    worst = [0.0, 0.0]
    worst_off = [0.0, 0.0]
    index = bone_index(expected)
    for bone in sorted(take["tracks"], key=lambda b: index[b]):
        if bone not in tracks:
            continue  # reported with the tracks
        keys = take["tracks"][bone]
        times = [k[0] for k in tracks[bone]]
        for kind in ("rotation_keys", "translation_keys"):
            for seconds, want in keys[kind]:
                if (bone, kind, seconds) in cut:
                    continue
                if profile.misreads_times and not read_right_36(seconds):
                    misread += 1
                    continue
                count += 1
                value, on_key = value_at(tracks[bone], times, seconds - start)
                if bone not in rests:
                    bad.append(("%s at %gs" % (bone, seconds), "no rest", rounded(want)))
                    continue
                local = compose(rests[bone], value)
                if kind == "rotation_keys":
                    error = q_angle(local["rotation"], want)
                    good = q_same(local["rotation"], want)
                    entry = ("%s rotation at %gs" % (bone, seconds), rounded(local["rotation"]), rounded(want))
                else:
                    origin = [c / SCALE for c in local["origin"]]
                    error = math.sqrt(sum((p - q) ** 2 for p, q in zip(origin, want)))
                    good = all_close(origin, want)
                    entry = ("%s translation at %gs" % (bone, seconds), rounded(origin), rounded(want))
                slot = 0 if kind == "rotation_keys" else 1
                if on_key or profile.assimp:
                    worst[slot] = max(worst[slot], error)
                    if not good:
                        bad.append(entry)
                    continue
                off_grid += 1
                if good:
                    worst_off[slot] = max(worst_off[slot], error)
                    continue
                # Between two samples 1/60 s apart Godot plays a blend of
                # them: no further from the scene's pose than the scene moves
                # in one sample's time (with some room for the blend).
                if kind == "rotation_keys":
                    moved = max(q_angle(scene_at(keys[kind], seconds + d, True), want) for d in (-SAMPLE, SAMPLE))
                else:
                    moved = max(math.sqrt(sum((p - q) ** 2 for p, q in zip(scene_at(keys[kind], seconds + d, False), want)))
                                for d in (-SAMPLE, SAMPLE))
                if error <= 1.5 * moved + 1e-4:
                    worst_off[slot] = max(worst_off[slot], error)
                    off_grid_bad.append(entry)
                else:
                    off_grid_failed += 1
                    bad.append((entry[0] + " (between Godot's samples, further than the scene moves in 1/60 s)",
                                entry[1], entry[2]))
    if bad and off_grid_bad:
        # Keys on Godot's own samples are wrong: the keys between them tell
        # nothing of the sampling, and fail with the rest.
        bad += [(e[0] + " (between Godot's samples)", e[1], e[2]) for e in off_grid_bad]
        off_grid_bad = []
    figures = "largest differences %.3g degrees, %.3g units" % tuple(worst)
    report.check(label + " poses", not bad, (first_differences(bad) + "; " if bad else
                 "%d keys%s: each bone's rotation and translation from its parent as the scene's; " % (
                     count - off_grid, " on Godot's samples" if off_grid else "")) + figures)
    if misread:
        report.known(label + " poses", "Godot %s misreads the times of an ASCII file (see the length) and samples "
                     "the take along them: the %d keys after 0 s play elsewhere; the %d keys at 0 s are checked" % (
                         profile.version, misread, count))
    if off_grid_bad:
        report.known(label + " poses between samples",
                     "Godot %s samples at the file's 60 fps, not at animation/fps, and holds no sample at the take's "
                     "end: %d of %d keys fall between its samples and %d of those play differently, by no more "
                     "than the scene moves in 1/60 s (largest differences %.3g degrees, %.3g units): %s" % (
                         profile.version, off_grid, count, len(off_grid_bad), worst_off[0], worst_off[1],
                         first_differences(off_grid_bad)))
    elif off_grid and not off_grid_failed:
        report.check(label + " poses between samples", True, "%d keys between Godot's samples play as the scene's; "
                     "largest differences %.3g degrees, %.3g units" % (off_grid, worst_off[0], worst_off[1]))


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
    if "error" not in dump and len(dump["nodes"]) <= 1:
        # 3.6 refuses a file it cannot read with an error, and an empty scene.
        dump["error"] = "it built an empty scene"
    if "error" in dump or not (engine + "-").startswith((version + "-", version + ".")):
        text = open(project + ".import.log", encoding="utf-8", errors="replace").read()
        report.check("import", False, "%s: Godot %s refused it: %s (import log: %s)" % (
            fbx_path, engine, dump.get("error", "not the version expected (%s)" % version),
            " | ".join(import_errors(text)) or log_tail(text)))
        print("interop| done")
        return 1
    errors = import_errors(open(project + ".import.log", encoding="utf-8", errors="replace").read())
    report.check("import", True, "%s: Godot %s imported it in %.1f s (editor run), loaded it in %.1f s%s%s" % (
        name, engine, import_seconds, dump_seconds, "; settings: Godot's defaults" if defaults else
        "; settings: " + ", ".join("%s=%s" % item for item in IMPORT_SETTINGS.items()),
        "; import errors: " + " | ".join(errors) if errors else ""))

    tree = Tree(dump["nodes"])
    with open(fbx_path, "rb") as f:
        text_file = f.read(1) == b";"  # our ASCII files open with a comment; binary ones with their magic
    profile = Profile(version, ascii=text_file)
    check_names(report, profile, expected)
    skeleton_node, where = check_bones(report, profile, expected, tree)
    bone_nodes = check_bone_nodes(report, profile, expected, tree)
    check_tree(report, profile, expected, tree, name)
    for m in range(len(expected["meshes"])):
        check_mesh(report, profile, expected, m, tree, skeleton_node, where)
    check_animations(report, profile, expected, tree, skeleton_node, where, bone_nodes)
    print("interop| done")
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main())
