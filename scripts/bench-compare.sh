#!/usr/bin/env bash
# Times rigloft's export against assimp's FBX export of the same glTF rig, and
# the plug-in's export against the bare field stream writing the same records,
# all in one run, and prints one markdown table of medians with the ratios and
# whether each performance target is met.
#
#   scripts/bench-compare.sh [--build DIR] [--sizes N,N,...] [--reps N]
#                            [--quick] [--no-build] [--keep] [--out FILE]
#
#   --build DIR   build directory (default: build, relative to the checkout);
#                 configured if it is not, and the programs the run needs are
#                 built there (-j2)
#   --sizes LIST  triangle counts of the reference rig, ascending
#                 (default: 100000,200000,1000000). With three or more, the
#                 first is there for the growth figure only (first -> last);
#                 the speed, memory and stream targets are judged at the rest
#   --reps N      counted repetitions of every command (default: 3)
#   --quick       sizes 5000,10000,50000 and 1 repetition: under a minute, for
#                 checking that the script works; its figures mean little
#   --no-build    use the programs in the build directory as they are
#   --keep        keep the work folder (rigs, raw timings) and say where it is
#   --out FILE    also write the table to FILE (relative to where you are)
#
# What runs, per size, on rig-N.glb (rigloft_gltfgen) and rig-N.json
# (rigloft_scenegen), both the reference rig of host/bench:
#   assimp export rig.glb out.fbx -ffbx         assimp export ... -ffbxa
#   rigloft export rig.glb out.fbx [--ascii]    rigloft export rig.json out.fbx
#   [--ascii | --bake]
# one warm-up round of all seven, then --reps rounds of all seven in turn
# (A B C ... A B C ...), each under /usr/bin/time: wall time, user + system
# CPU time, peak RSS; the output's size. Then rigloft_bench_RigExport: the
# plug-in's MQExportFile alone and StreamAlone (the bare field stream writing
# the records of that export's file) for binary and ASCII keyed, at every
# size but the growth-only one, --reps repetitions after a warm-up.
# Everything is written in a private folder under $TMPDIR (or /tmp), removed
# at the end unless --keep. Progress goes to stderr, the table to stdout.
set -Eeuo pipefail
# No silent exit: a failing command is named.
trap 'echo "bench-compare.sh: line $LINENO: failed (exit $?): $BASH_COMMAND" >&2' ERR
caller=$PWD
cd "$(dirname "$0")/.."
root=$PWD

usage() { sed -n '/^#   scripts\/bench-compare.sh/,/^#   --out/p' "$0" | sed 's/^# \{0,1\}//'; }

dir=build
sizes=""
reps=""
quick=0
build=1
keep=0
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) dir="${2:?--build needs a directory}"; shift ;;
    --sizes) sizes="${2:?--sizes needs a list}"; shift ;;
    --reps) reps="${2:?--reps needs a number}"; shift ;;
    --quick) quick=1 ;;
    --no-build) build=0 ;;
    --keep) keep=1 ;;
    --out) out="${2:?--out needs a file}"; shift
      [[ "$out" == /* ]] || out="$caller/$out" ;;
    -h | --help) usage; exit 0 ;;
    *) echo "bench-compare: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
# Explicit --sizes and --reps win over --quick's, in any order.
if [ "$quick" -eq 1 ]; then
  sizes="${sizes:-5000,10000,50000}"
  reps="${reps:-1}"
fi
sizes="${sizes:-100000,200000,1000000}"
reps="${reps:-3}"
if ! [[ "$sizes" =~ ^[1-9][0-9]*(,[1-9][0-9]*)*$ ]]; then
  echo "bench-compare: --sizes takes counts separated by commas, not '$sizes'" >&2
  exit 2
fi
if ! [[ "$reps" =~ ^[1-9][0-9]*$ ]]; then
  echo "bench-compare: --reps takes a count of at least 1, not '$reps'" >&2
  exit 2
fi
IFS=, read -r -a size_list <<<"$sizes"
for ((i = 1; i < ${#size_list[@]}; ++i)); do
  if [ "${size_list[i]}" -le "${size_list[i - 1]}" ]; then
    echo "bench-compare: --sizes must ascend: $sizes" >&2
    exit 2
  fi
done
# The sizes the plug-in and the targets are measured at: all but the growth
# base when there are three or more.
compare_list=("${size_list[@]}")
[ ${#size_list[@]} -ge 3 ] && compare_list=("${size_list[@]:1}")
compare_csv=$(IFS=,; echo "${compare_list[*]}")

log() { echo "bench-compare: $*" >&2; }

# ---- The tools: /usr/bin/time and assimp's command line, installed when missing.
missing=()
[ -x /usr/bin/time ] || missing+=(time)
command -v assimp >/dev/null || missing+=(assimp-utils)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  log "installing ${missing[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}" >/dev/null
fi

# ---- The build.
if [ "$build" -eq 1 ]; then
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRIGLOFT_SANITIZE=OFF "${launcher[@]}" >&2
  fi
  # Two jobs at most: the machine's two cores are shared.
  cmake --build "$dir" -j2 --target rigloft rigloft_plugin rigloft_scenegen rigloft_gltfgen rigloft_bench_RigExport >&2
fi
dir=$(cd "$dir" && pwd)
rigloft="$dir/tools/rigloft"
for program in "$rigloft" "$dir/host/bench/rigloft_scenegen" "$dir/host/bench/rigloft_gltfgen" \
  "$dir/benchmarks/rigloft_bench_RigExport"; do
  if [ ! -x "$program" ]; then
    log "$program is missing (Google Benchmark not installed, or --no-build on an unbuilt directory?)"
    exit 1
  fi
done
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir/CMakeCache.txt")
sanitize=$(sed -n 's/^RIGLOFT_SANITIZE:[A-Z]*=//p' "$dir/CMakeCache.txt")
case "$build_type:$sanitize" in
  Release:OFF | RelWithDebInfo:OFF) ;;
  *) log "warning: $dir is a $build_type build with RIGLOFT_SANITIZE=$sanitize: its times are not the product's" ;;
esac
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:[A-Z]*=//p' "$dir/CMakeCache.txt")
commit=$(git -C "$source_dir" describe --always --dirty 2>/dev/null || echo unknown)

# ---- The work folder, private to this run.
work=$(mktemp -d "${TMPDIR:-/tmp}/rigloft-bench-compare-XXXXXX")
if [ "$keep" -eq 1 ]; then
  trap 'log "raw figures kept in $work"' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi
export TMPDIR="$work"
export RIGLOFT_PROGRESS=never
loads="$work/loadavg.txt"
sample_load() { cut -d' ' -f1-3 /proc/loadavg >>"$loads"; }
sample_load

# ---- The rigs.
for n in "${size_list[@]}"; do
  log "generating the $n-triangle rig"
  "$dir/host/bench/rigloft_gltfgen" --triangles "$n" "$work/rig-$n.glb"
  "$dir/host/bench/rigloft_scenegen" --triangles "$n" "$work/rig-$n.json"
done

# ---- The commands, interleaved.
runs=(assimp-fbx gltf-binary scene-binary scene-baked assimp-fbxa gltf-ascii scene-ascii)
: >"$work/runs.tsv"

# run_once ID SIZE ROUND: one timed command; round 0 is the warm-up (not kept).
run_once() {
  local id=$1 n=$2 round=$3
  local glb="$work/rig-$n.glb" json="$work/rig-$n.json" output="$work/out-$id.fbx"
  local -a command
  case "$id" in
    assimp-fbx) command=(assimp export "$glb" "$output" -ffbx) ;;
    assimp-fbxa) command=(assimp export "$glb" "$output" -ffbxa) ;;
    gltf-binary) command=("$rigloft" export "$glb" "$output") ;;
    gltf-ascii) command=("$rigloft" export "$glb" "$output" --ascii) ;;
    scene-binary) command=("$rigloft" export "$json" "$output") ;;
    scene-ascii) command=("$rigloft" export "$json" "$output" --ascii) ;;
    scene-baked) command=("$rigloft" export "$json" "$output" --bake) ;;
  esac
  rm -f "$output"
  # In the work folder: rigloft writes its log.txt into the current one.
  if ! (cd "$work" && /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "${command[@]}" >"$work/run.log" 2>&1) ||
    [ ! -s "$output" ]; then
    cat "$work/run.log" "$work/time.txt" >&2 || true
    log "failed or wrote nothing: $(printf '%q ' "${command[@]}")"
    exit 1
  fi
  local wall user system rss bytes
  read -r wall user system rss <"$work/time.txt"
  bytes=$(stat -c %s "$output")
  rm -f "$output"
  if [ "$round" -gt 0 ]; then
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$n" "$id" "$round" "$wall" "$user" "$system" "$rss" "$bytes" >>"$work/runs.tsv"
  fi
  printf '  %-13s %7s s wall %8s KiB peak\n' "$id" "$wall" "$rss" >&2
}

for n in "${size_list[@]}"; do
  for ((round = 0; round <= reps; ++round)); do
    if [ "$round" -eq 0 ]; then log "$n triangles: warm-up round"; else log "$n triangles: round $round of $reps"; fi
    for id in "${runs[@]}"; do run_once "$id" "$n" "$round"; done
    sample_load
  done
done

# ---- The plug-in's export alone against the bare field stream.
log "plug-in export against the bare stream at $compare_csv triangles ($reps repetition(s) after a warm-up)"
if ! (cd "$work" && RIGLOFT_BENCH_TRIANGLES="$compare_csv" "$dir/benchmarks/rigloft_bench_RigExport" \
  --benchmark_filter='^(RigExport|StreamAlone)/mode:[02]/' --benchmark_repetitions="$reps" \
  --benchmark_min_time=0.01 --benchmark_min_warmup_time=0.01 \
  --benchmark_out="$work/rig-export.json" --benchmark_out_format=json >"$work/rig-export.txt" 2>&1) ||
  grep -q "ERROR OCCURRED" "$work/rig-export.txt"; then
  cat "$work/rig-export.txt" >&2
  log "rigloft_bench_RigExport failed"
  exit 1
fi
sample_load

# ---- The table.
table="$work/table.md"
python3 "$root/scripts/bench-compare-table.py" --work "$work" --sizes "$sizes" --compare "$compare_csv" \
  --reps "$reps" --commit "$commit" --build "$dir" --assimp "$(dpkg-query -W -f='${Version}' assimp-utils 2>/dev/null || echo '?')" \
  --cores "$(nproc)" >"$table"
[ -z "$out" ] || cp "$table" "$out"
cat "$table"
