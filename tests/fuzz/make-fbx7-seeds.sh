#!/usr/bin/env bash
# Makes the 7.x seeds of the FBX reader's fuzzing (tests/fuzz/corpus/fbx/)
# with the command built in build/: the smallest scene that gives every kind
# of 7.4 record (a skinned mesh, two bones, a keyed animation; its vertices,
# colours and UVs are compressed arrays, the rest raw) exported binary and
# ASCII with the clock pinned, and the binary file rewritten as 7500, the
# form with 64-bit record headers, which our writer does not write
# (fbx-7500.py). Run again after a change of the 7.4 writer's records.
set -Eeuo pipefail
trap 'echo "make-fbx7-seeds.sh: line $LINENO: failed (exit $?): $BASH_COMMAND" >&2' ERR
root="$(cd "$(dirname "$0")/../.." && pwd)"
rigloft="$root/build/tools/rigloft"
scene="$root/tests/fuzz/fbx-seed-scene.json"
out="$root/tests/fuzz/corpus/fbx"
clock="2026-01-02 03:04:05.006"
# The export leaves its log in the current directory.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$rigloft" export "$scene" "$out/rig74.fbx" --fbx 7.4 --headless --clock "$clock" >/dev/null
"$rigloft" export "$scene" "$out/rig74-ascii.fbx" --fbx 7.4 --ascii --headless --clock "$clock" >/dev/null
python3 "$root/tests/fuzz/fbx-7500.py" "$out/rig74.fbx" "$out/rig7500.fbx"
for seed in rig74.fbx rig74-ascii.fbx rig7500.fbx; do
  echo "$seed: $("$rigloft" verify "$out/$seed")"
done
