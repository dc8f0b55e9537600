#!/usr/bin/env bash
# Checks that open FBX readers open Rigloft's FBX 7.4 exports and find in them
# what the scene file or the glTF asset holds.
# Usage: scripts/interop-test.sh [--gltf | --no-gltf] [--samples DIR] [--gltf-reference] [SCENE.json...]
# Two parts, both by default: the scene files (SCENE.json..., default every
# examples/*.json), then the glTF models (--gltf: these alone; --no-gltf:
# the scenes alone) of DIR (default ../shared/gltf-samples beside the
# project; skipped, with an "ok ... skipped" line, when it is missing).
# --gltf-reference checks the check: the glTF part opens files written
# straight from its own evaluation (scripts/interop/gltf_reference_fbx.py)
# instead of the converter's, on which every check must pass.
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
#     its duration and keys;
#   - Godot 3.2 (Debian 12's godot3, whose FBX importer is a bundled assimp)
#     and Godot 3.6 (Debian 13's, its own FBX importer), each on four files:
#     binary and ASCII, keyed and baked (--bake). The editor imports each
#     file headless (under an Xvfb of this script's own) at 60 fps with the
#     animation optimizer off, and a script of Godot's dumps what it built
#     (scripts/interop/godot_check.py, .gd): the node tree, the skeleton's
#     bones, parents and rests, vertex counts, positions and weights, the
#     skin's binds, materials, one animation per take, its length and each
#     bone's pose at each key. Godot 3.6 runs in a Debian 13 root made with
#     debootstrap into build/interop/trixie-root (kept for the next run; its
#     mounts live in a mount namespace of each run's own,
#     scripts/interop/godot-root.sh). Faults of Godot's own (3.6 drops the
#     characters outside ASCII from names, so demo.json's skeleton comes in
#     without bones; it samples at the file's frame rate; it misreads the
#     long integers of ASCII files, so their takes stretch) are reported as
#     "KNOWN DEVIATION" lines while everything else is still checked.
# Every check compares with the scene file (scripts/interop/expect.py reads
# it the way the conversion maps it), never with a recorded output.
#
# The glTF part first runs the tests of its own evaluation
# (scripts/interop/test_gltf_expect.py), then converts each model of DIR
# (one folder each) to FBX 7.4, binary and ASCII, and opens the files with
# Blender (binary), assimp, three.js, and Godot 3.2 and 3.6 (binary, on the
# models named by GLTF_GODOT_MODELS: each Godot run costs 5 to 8 s). Each
# check (scripts/interop/gltf_check.py) compares what the reader shows with
# the asset itself, as scripts/interop/gltf_expect.py evaluates it from the
# glTF file: triangles, their world positions in metres, normals, UV sets and
# values, colours, materials and their map images, node and mesh names. One line
# per check, "ok" or "FAIL" with what differed, then a count; the exit status
# is non-zero when any check failed or a reader refused a file (a crash or a
# time-out of Godot fails naming the file).
#
# Installs what is missing (through sudo when not root): Blender, assimp's
# command line, Node and npm, Godot 3 and Xvfb, debootstrap, and three.js
# from npm at the version pinned in scripts/interop/package-lock.json, into
# build/interop/node_modules. Godot 3.6's root needs root (debootstrap,
# chroot, mounts: through sudo when not root). Builds the command into build/
# as scripts/demo.sh does.
set -Eeuo pipefail
# No silent exit: a failing command is named.
trap 'echo "interop-test.sh: line $LINENO: failed (exit $?): $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
root=$PWD
# The checks' Python modules import one another: no byte code left in the
# tracked folders.
export PYTHONDONTWRITEBYTECODE=1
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
packages=(blender assimp-utils python3 godot3 xvfb debootstrap)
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

# Godot 3.6: Debian 13's package, in a root of its own (made once, in about
# 35 s and 500 MB; reused while it holds Godot 3.6).
trixie_root="$root/build/interop/trixie-root"
must $sudo bash scripts/interop/godot-root.sh make "$trixie_root"

# The command and the plug-in it loads, in the build folder the other
# scripts use.
must cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
must cmake --build build -j"$(nproc)" --target rigloft rigloft_plugin >/dev/null
rigloft="$root/build/tools/rigloft"

# ---- The checks.
run_scenes=1
run_gltf=1
gltf_reference=0
samples="$root/../shared/gltf-samples"
while [ $# -gt 0 ]; do
  case "$1" in
    --gltf) run_scenes=0; shift ;;
    --no-gltf) run_gltf=0; shift ;;
    --gltf-reference) gltf_reference=1; shift ;;
    --samples)
      [ $# -ge 2 ] || { echo "interop-test.sh: --samples needs a folder" >&2; exit 2; }
      samples=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "usage: interop-test.sh [--gltf | --no-gltf] [--samples DIR] [--gltf-reference] [SCENE.json...]" >&2
        exit 2 ;;
    *) break ;;
  esac
done
if [ $# -gt 0 ]; then
  scenes=("$@")
else
  scenes=(examples/*.json)
fi
[ "$run_scenes" -eq 1 ] || scenes=()
# The models Godot opens too (its runs are the slow ones, 6 to 10 s a
# file): vertex colours, a skin, textured models with normals and a normal
# map. (TextureSettingsTest is left out: Godot 3.6's import of it hangs in
# about half the runs, and Godot 3.2's crashes now and then, whoever wrote
# the file.)
read -r -a godot_models <<<"${GLTF_GODOT_MODELS-BoxVertexColors SimpleSkin Suzanne TwoSidedPlane}"
work=$(mktemp -d "${TMPDIR:-/tmp}/rigloft-interop.XXXXXX")
xvfb_pid=""
# Godot 3.6 writes into its projects as root when this script is not.
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; $sudo rm -rf "$work"' EXIT
# The X server Godot's editor needs, this run's own: Xvfb picks a free
# display and writes its number when it is ready. Godot 3.6 reaches it
# through the socket in /tmp/.X11-unix, which its root mounts.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "interop-test.sh: Xvfb did not start: $(tail -n 3 "$work/xvfb.log" | tr '\n' ' ')" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"
# The Godot commands the checks run, with their arguments appended.
godot32=(godot3)
godot36=(bash "$root/scripts/interop/godot-root.sh" run "$trixie_root" "$work" godot3)
[ -z "$sudo" ] || godot36=($sudo --preserve-env=HOME,DISPLAY "${godot36[@]}")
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
  if [ "$lines" -eq 0 ] || { [[ $reader == blender || $reader == godot* ]] && ! grep -qx 'interop| done' "$log"; } ||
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
  for variant in binary ascii binary-bake ascii-bake; do
    out="$dir/$name-$variant.fbx"
    flags=(--fbx 7.4)
    [[ $variant == ascii* ]] && flags+=(--ascii)
    [[ $variant == *-bake ]] && flags+=(--bake)
    status=0
    (cd "$dir" && "$rigloft" export "$scene_path" "$out" "${flags[@]}") >"$dir/export-$variant.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ] || [ ! -s "$out" ]; then
      result FAIL "export $scene $variant (rigloft export ${flags[*]}): exit $status: $(head -n 2 "$dir/export-$variant.log" | tr '\n' ' ')"
      continue
    fi
    result ok "export $scene $variant: $(basename "$out"), $(stat -c %s "$out") bytes"
    files+=("$out")
  done
  for file in "${files[@]}"; do
    base=$(basename "$file" .fbx)
    bake=()
    [[ $file == *-bake.fbx ]] && bake=(--bake)
    # Blender, assimp and three.js read the keyed files (Blender the binary
    # one only: it refuses ASCII); Godot reads all four.
    if [[ $file == *-binary.fbx ]]; then
      run_reader blender "$file" "$dir/$base.blender.log" \
        blender -b --factory-startup --python "$root/scripts/interop/blender_check.py" -- "$scene_path" "$file"
    fi
    if [ ${#bake[@]} -eq 0 ]; then
      run_reader assimp "$file" "$dir/$base.assimp.log" python3 "$root/scripts/interop/assimp_check.py" "$scene_path" "$file"
      run_reader three "$file" "$dir/$base.three.log" node "$root/scripts/interop/three_check.mjs" "$modules" "$dir/expect.json" "$file"
    fi
    run_reader godot3.2 "$file" "$dir/$base.godot3.2.log" \
      python3 "$root/scripts/interop/godot_check.py" "${bake[@]}" godot3.2 "$scene_path" "$file" "${godot32[@]}"
    run_reader godot3.6 "$file" "$dir/$base.godot3.6.log" \
      python3 "$root/scripts/interop/godot_check.py" "${bake[@]}" godot3.6 "$scene_path" "$file" "${godot36[@]}"
  done
done

# ---- The glTF models.
# gltf_model FOLDER: exports the model of FOLDER (its one .gltf or .glb) and
# opens each file with the readers.
gltf_model() {
  local folder=$1 name asset dir summary
  name=$(basename "$folder")
  asset=$(find "$folder" -maxdepth 1 -type f \( -name '*.gltf' -o -name '*.glb' \) | sort | head -n 1)
  [ -n "$asset" ] || return 0
  asset=$(realpath "$asset")
  dir="$work/gltf/$name"
  mkdir -p "$dir"
  if ! summary=$(python3 "$root/scripts/interop/gltf_expect.py" --summary "$asset" 2>&1); then
    result FAIL "glTF $name: the check cannot evaluate $asset: $summary"
    return 0
  fi
  echo "== $name ($(basename "$asset")): $summary"
  local variant out status files=()
  for variant in binary ascii; do
    out="$dir/$name-$variant.fbx"
    local flags=(--fbx 7.4)
    [ "$variant" = ascii ] && flags+=(--ascii)
    status=0
    # The model's own folder is the export's current directory: the images
    # it writes go beside the files.
    if [ "$gltf_reference" -eq 1 ]; then
      flags=(reference)
      [ "$variant" = ascii ] && flags+=(--ascii)
      python3 "$root/scripts/interop/gltf_reference_fbx.py" "${flags[@]:1}" "$asset" "$out" \
        >"$dir/export-$variant.log" 2>&1 || status=$?
    else
      (cd "$dir" && "$rigloft" export "$asset" "$out" "${flags[@]}") >"$dir/export-$variant.log" 2>&1 || status=$?
    fi
    if [ "$status" -eq 2 ] && [ ! -e "$out" ] && [[ $summary == *"morph targets"* ]] &&
       grep -qi 'morph' "$dir/export-$variant.log"; then
      # The converter refuses morph targets, as documented (README, the
      # command line): a refusal of its own, not a reader's.
      result ok "export $name $variant: refused as documented, exit 2, nothing written (morph targets): $(head -n 1 "$dir/export-$variant.log")"
      continue
    fi
    if [ "$status" -ne 0 ] || [ ! -s "$out" ]; then
      result FAIL "export $name $variant (rigloft export ${flags[*]}): exit $status: $(head -n 2 "$dir/export-$variant.log" | tr '\n' ' ')"
      continue
    fi
    result ok "export $name $variant: $(basename "$out"), $(stat -c %s "$out") bytes"
    files+=("$out")
  done
  local file base godot=0 m
  for m in "${godot_models[@]}"; do [ "$m" = "$name" ] && godot=1; done
  for file in "${files[@]}"; do
    base=$(basename "$file" .fbx)
    local check=(python3 "$root/scripts/interop/gltf_check.py" --modules "$modules")
    if [[ $file == *-binary.fbx ]]; then
      run_reader blender "$file" "$dir/$base.blender.log" "${check[@]}" blender "$asset" "$file"
    fi
    run_reader assimp "$file" "$dir/$base.assimp.log" "${check[@]}" assimp "$asset" "$file"
    run_reader three "$file" "$dir/$base.three.log" "${check[@]}" three "$asset" "$file"
    if [ "$godot" -eq 1 ] && [[ $file == *-binary.fbx ]]; then
      run_reader godot3.2 "$file" "$dir/$base.godot3.2.log" "${check[@]}" godot3.2 "$asset" "$file" "${godot32[@]}"
      run_reader godot3.6 "$file" "$dir/$base.godot3.6.log" "${check[@]}" godot3.6 "$asset" "$file" "${godot36[@]}"
    fi
  done
}

if [ "$run_gltf" -eq 1 ]; then
  # The tests of the check's own evaluation come first: the checks below
  # are only as right as it is.
  if python3 -m unittest discover -s "$root/scripts/interop" -p 'test_*.py' >"$work/gltf-tests.log" 2>&1; then
    result ok "glTF evaluation tests: $(grep -E '^Ran ' "$work/gltf-tests.log")"
  else
    result FAIL "glTF evaluation tests: $(grep -E '^(FAIL|ERROR):|^Ran |^FAILED' "$work/gltf-tests.log" | tr '\n' ' ')"
  fi
  if [ ! -d "$samples" ]; then
    result ok "glTF models: skipped, no folder $samples (--samples DIR names one)"
  else
    gltf_started=$SECONDS
    for folder in "$samples"/*/; do
      gltf_model "${folder%/}"
    done
    echo "== glTF models: $((SECONDS - gltf_started)) s"
  fi
fi

echo "interop: $passed passed, $failed failed"
if [ "$failed" -ne 0 ]; then exit 1; fi
