#!/usr/bin/env bash
# The memory the Windows product takes: exports the reference rig (host/bench)
# at each size given (default 30000 100000 1000000 triangles) in the four
# formats with the 32-bit and the x86-64 build under Wine, each built with
# the memory meter (tests/wine/MemoryMeter.cpp: every C heap block of the
# plug-in and of the program counted), and prints a table of the peaks:
#   plug-in: what the export itself held at most (inside a modeller, this
#            comes on top of the modeller's own document);
#   process: plug-in and substitute host together (the host's copy of the
#            scene file and the bone plug-in's records included).
# Thread stacks and module images are not heap blocks and are not counted.
#   scripts/memory-peaks.sh [TRIANGLES...]
# Needs what scripts/wine-test.sh installs (run it once first). The meter
# builds go to build-win32-meter/ and build-win64-meter/; the product builds
# are not touched.
set -Eeuo pipefail
trap 'echo "memory-peaks.sh: line $LINENO: failed (exit $?): $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
root=$PWD
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(30000 100000 1000000)
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target rigloft_scenegen >/dev/null
for arch in i686 x86_64; do
  dir=build-win$([ $arch = i686 ] && echo 32 || echo 64)-meter
  cmake -S . -B $dir -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-$arch.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRIGLOFT_TESTS=OFF -DRIGLOFT_BENCHMARKS=OFF -DRIGLOFT_MEMORY_METER=ON >/dev/null
  cmake --build $dir -j"$jobs" --target rigloft rigloft_plugin >/dev/null
done

export WINEPREFIX=$root/build-win64/wineprefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
# peaks BITS RIG MODE...: "plug-in process" in bytes, or "failed failed"
peaks() {
  local bits=$1 rig=$2 wine out
  shift 2
  wine=$([ "$bits" = 32 ] && echo /usr/lib/wine/wine || echo /usr/lib/wine/wine64)
  out=$($wine "$root/build-win$bits-meter/tools/rigloft.exe" export "$rig" out.fbx --headless "$@" 2>&1) || {
    echo "failed failed"
    return
  }
  echo "$(echo "$out" | awk '/plug-in peak/ {print $5}') $(echo "$out" | awk '/process peak/ {print $5}' | tr -d ,)"
}

echo "| triangles | format | 32-bit plug-in (MB) | x86-64 plug-in (MB) | 32-bit process (MB) | x86-64 process (MB) |"
echo "|---|---|---|---|---|---|"
for size in "${sizes[@]}"; do
  "$root/build/host/bench/rigloft_scenegen" --triangles "$size" --frames 2 rig.json >/dev/null
  for mode in "" "--ascii" "--fbx 7.4" "--fbx 7.4 --ascii"; do
    read -r p32 q32 < <(peaks 32 rig.json $mode)
    read -r p64 q64 < <(peaks 64 rig.json $mode)
    format=$([ -z "$mode" ] && echo "6.1 binary" || echo "$mode" | sed 's/--fbx //; s/--ascii/ASCII/; s/^ASCII$/6.1 ASCII/; s/^7.4$/7.4 binary/')
    row="| $size | $format"
    for v in "$p32" "$p64" "$q32" "$q64"; do
      if [ "$v" = failed ]; then row+=" | failed"; else row+=" | $(mb "$v")"; fi
    done
    echo "$row |"
  done
done
