#!/usr/bin/env bash
# Checks that open FBX readers open Rigloft's FBX 7.4 exports and find in them
# what the scene file holds. Usage: scripts/interop-test.sh [SCENE.json...]
# (default: every examples/*.json).
#
# Each scene is exported twice, binary and ASCII, into a fresh folder (also
# the export's current directory, which texture paths are resolved against),
# and opened by
#   - Blender's importer, headless (binary only: it refuses ASCII files):
#     the mesh's vertices, polygons, UVs, weights and materials with their
#     images, the armature's bones, parents and heads, one action per take
#     with keys over the take's span and the pose at each key;
#   - assimp (its command line's unprocessed dump): meshes per material,
#     positions, UVs, bones and weights, materials and textures, the bones'
#     rest transforms, one animation per take with keys, its duration,
#     animated bones and keys;
#   - three.js's FBXLoader in Node: a skinned mesh with the scene's skeleton,
#     triangles per material, textures, the bones at rest, one clip per take,
#     its duration and keys.
# Every check compares with the scene file (scripts/interop/expect.py reads
# it the way the conversion maps it), never with a recorded output. One line
# per check, "ok" or "FAIL" with what differed, then a count; the exit status
# is non-zero when any check failed or a reader refused a file.
#
# Installs what is missing (through sudo when not root): Blender, assimp's
# command line, Node and npm, and three.js from npm at the version pinned in
# scripts/interop/package-lock.json, into build/interop/node_modules. Builds
# the command into build/ as scripts/demo.sh does.
set -Eeuo pipefail
# No silent exit: a failing command is named.
trap 'echo "interop-test.sh: line $LINENO: failed (exit $?): $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
root=$PWD
# must COMMAND...: runs a command the check cannot do without; when it fails,
# the command as run and its status are named, and the script exits with it.
must() {
  local status=0
  "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "interop-test.sh: this command failed (exit $status): $(printf '%q ' "$@")" >&2
    exit "$status"
  fi
}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# ---- Set-up: the build's packages, then the readers.
must bash scripts/setup-debian.sh
packages=(blender assimp-utils python3)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  # Status 1: unknown to dpkg, which counts as missing.
  dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ -n "$sudo" ] && ! command -v sudo >/dev/null; then
    echo "interop-test.sh: installing needs root, and sudo is not installed: run this as root" >&2
    exit 1
  fi
  # Another install may hold the lock for a while.
  must $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  must $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}" >/dev/null
fi

# three.js: the pinned version, installed from the lock file, outside the
# tracked files; again only when the installed one is not that version.
modules="$root/build/interop/node_modules"
pinned=$(sed -n 's/^ *"three": "\(.*\)"$/\1/p' scripts/interop/package.json)
installed=$(sed -n 's/^ *"version": "\(.*\)",$/\1/p' "$modules/three/package.json" 2>/dev/null || true)
if [ "$installed" != "$pinned" ]; then
  echo "Installing three $pinned into build/interop"
  mkdir -p build/interop
  cp scripts/interop/package.json scripts/interop/package-lock.json build/interop/
  must npm ci --prefix build/interop --no-audit --no-fund --loglevel=error >/dev/null
fi

# The command and the plug-in it loads, in the build folder the other
# scripts use.
must cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
must cmake --build build -j"$(nproc)" --target rigloft rigloft_plugin >/dev/null
rigloft="$root/build/tools/rigloft"

# ---- The checks.
if [ $# -gt 0 ]; then
  scenes=("$@")
else
  scenes=(examples/*.json)
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/rigloft-interop.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
# result ok|FAIL TEXT: one line of the report.
result() {
  printf '%-4s %s\n' "$1" "$2"
  if [ "$1" = ok ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}
# run_reader READER FILE LOG COMMAND...: runs a reader's check, whose lines
# start with "interop| "; a check that stops without them (a crash, a reader
# that cannot start) fails, naming the file and the end of its output.
run_reader() {
  local reader=$1 file=$2 log=$3
  shift 3
  local status=0
  "$@" >"$log" 2>&1 || status=$?
  local lines=0 line
  while IFS= read -r line; do
    case "$line" in
      "interop| done") ;;
      "interop| ok   "*) result ok "${line#interop| ok   }"; lines=$((lines + 1)) ;;
      "interop| FAIL "*) result FAIL "${line#interop| FAIL }"; lines=$((lines + 1)) ;;
    esac
  done <"$log"
  if [ "$lines" -eq 0 ] || { [ "$reader" = blender ] && ! grep -qx 'interop| done' "$log"; } ||
     { [ "$status" -ne 0 ] && ! grep -q '^interop| FAIL' "$log"; }; then
    result FAIL "$reader $file: the check stopped (exit $status): $(tail -n 5 "$log" | tr '\n' ' ')"
  fi
}

for scene in "${scenes[@]}"; do
  name=$(basename "$scene" .json)
  scene_path=$(realpath "$scene")
  dir="$work/$name"
  mkdir -p "$dir"
  # The expectations, from the scene file alone.
  if ! (cd "$dir" && python3 "$root/scripts/interop/expect.py" "$scene_path" >expect.json 2>expect.log &&
        python3 "$root/scripts/interop/expect.py" --summary "$scene_path" >summary.txt 2>>expect.log); then
    result FAIL "scene $scene cannot be read: $(tail -n 1 "$dir/expect.log")"
    continue
  fi
  echo "== $scene: $(cat "$dir/summary.txt")"
  files=()
  for form in binary ascii; do
    out="$dir/$name-$form.fbx"
    flags=(--fbx 7.4)
    [ "$form" = ascii ] && flags+=(--ascii)
    status=0
    (cd "$dir" && "$rigloft" export "$scene_path" "$out" "${flags[@]}") >"$dir/export-$form.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ] || [ ! -s "$out" ]; then
      result FAIL "export $scene $form (rigloft export ${flags[*]}): exit $status: $(head -n 2 "$dir/export-$form.log" | tr '\n' ' ')"
      continue
    fi
    result ok "export $scene $form: $(basename "$out"), $(stat -c %s "$out") bytes"
    files+=("$out")
  done
  for file in "${files[@]}"; do
    base=$(basename "$file" .fbx)
    if [[ $file == *-binary.fbx ]]; then
      run_reader blender "$file" "$dir/$base.blender.log" \
        blender -b --factory-startup --python "$root/scripts/interop/blender_check.py" -- "$scene_path" "$file"
    fi
    run_reader assimp "$file" "$dir/$base.assimp.log" python3 "$root/scripts/interop/assimp_check.py" "$scene_path" "$file"
    run_reader three "$file" "$dir/$base.three.log" node "$root/scripts/interop/three_check.mjs" "$modules" "$dir/expect.json" "$file"
  done
done
echo "interop: $passed passed, $failed failed"
if [ "$failed" -ne 0 ]; then exit 1; fi
