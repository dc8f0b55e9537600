#!/usr/bin/env bash
# Runs every benchmark of a build on small sizes, briefly, so that they keep
# building and running (CI). Figures from this run mean nothing; see
# benchmarks/RESULTS.md for the measured ones.
#   scripts/bench-smoke.sh [BUILD_DIR]   (default: build)
set -Eeuo pipefail
# No silent exit: a failing command is named.
trap 'echo "bench-smoke.sh: line $LINENO: failed (exit $?): $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
dir="${1:-build}"
shopt -s nullglob
benches=("$dir"/benchmarks/rigloft_bench_* "$dir"/host/bench/rigloft_bench_host)
if [ ${#benches[@]} -eq 0 ]; then
  echo "bench-smoke: no benchmarks in $dir (Google Benchmark missing?)" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for bench in "${benches[@]}"; do
  [ -x "$bench" ] || continue
  name="$(basename "$bench")"
  # The smallest size of each benchmark (the rig export picks its own small
  # sizes from RIGLOFT_BENCH_SMALL).
  case "$name" in
    rigloft_bench_MeshExport | rigloft_bench_SkinExport) filter='/100000(/|$)' ;;
    rigloft_bench_SceneExport) filter='/1000$' ;;
    rigloft_bench_TakeExport) filter='/(1000|300)(/|$)' ;;
    rigloft_bench_host) filter='ByTriangles/4096$|/100000$|ByBones/16$' ;;
    *) filter='.' ;;
  esac
  echo "== $name"
  (cd "$work" && TMPDIR="$work" RIGLOFT_BENCH_SMALL=1 "$OLDPWD/$bench" --benchmark_min_time=0.01 --benchmark_min_warmup_time=0 \
    --benchmark_filter="$filter" --benchmark_format=console >"$work/$name.txt" 2>&1) || {
    cat "$work/$name.txt" >&2
    echo "bench-smoke: $name failed" >&2
    exit 1
  }
  if grep -q "ERROR OCCURRED" "$work/$name.txt"; then
    cat "$work/$name.txt" >&2
    echo "bench-smoke: $name reported an error" >&2
    exit 1
  fi
  echo "   $(grep -cE ' (ms|us|ns) ' "$work/$name.txt") benchmarks ran"
done
# The scene-file tools, on a small rig.
"$dir/host/bench/rigloft_scenegen" --triangles 2000 --bones 16 --frames 10 "$work/rig.json"
"$dir/host/bench/rigloft_sceneload" "$work/rig.json"
