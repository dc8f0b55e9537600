#!/usr/bin/env bash
# Builds Rigloft and exports the built-in sample document to an FBX file.
# Usage: scripts/demo.sh [OUT.fbx]   (default: out/demo.fbx)
set -Eeuo pipefail
# No silent exit: a failing command is named.
trap 'echo "demo.sh: line $LINENO: failed (exit $?): $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the command and the plug-in it loads: the tests and benchmarks are
# test.sh's to build, and would triple the first run.
cmake --build build -j"$(nproc)" --target rigloft rigloft_plugin >/dev/null
out="${1:-out/demo.fbx}"
mkdir -p "$(dirname "$out")"
./build/tools/rigloft demo "$out"
