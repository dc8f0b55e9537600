#!/usr/bin/env bash
# Builds Rigloft twice (plain, and with AddressSanitizer + UBSan), runs every
# test in both builds, then the benchmarks briefly on small sizes.
set -Eeuo pipefail
# No silent exit: a failing command is named.
trap 'echo "test.sh: line $LINENO: failed (exit $?): $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
bash scripts/check-layers.sh
bash scripts/setup-debian-test.sh
jobs="$(nproc)"
for config in "build:-DRIGLOFT_SANITIZE=OFF" "build-asan:-DRIGLOFT_SANITIZE=ON"; do
  dir="${config%%:*}"
  flags="${config#*:}"
  echo "== $dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo $flags >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure
done
# The benchmarks on small sizes (seconds), so that they keep building and running.
bash scripts/bench-smoke.sh build
