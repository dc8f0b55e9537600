#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a
# while: scripts/fuzz.sh [SECONDS per target, default 60]. Crashes land in
# build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DRIGLOFT_FUZZ=ON -DRIGLOFT_SANITIZE=ON -DRIGLOFT_TESTS=OFF \
  -DRIGLOFT_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target FbxReaderFuzz SceneFileFuzz >/dev/null
mkdir -p build-fuzz/crashes build-fuzz/corpus-fbx build-fuzz/corpus-scene
# The FBX corpus grows in build-fuzz/ from the seeds kept in the repository:
# the bare document frame and a new scene's file, each binary and ASCII.
build-fuzz/tests/fuzz/FbxReaderFuzz -max_total_time="$seconds" -artifact_prefix=build-fuzz/crashes/ \
  build-fuzz/corpus-fbx tests/fuzz/corpus/fbx
# The scene corpus grows in build-fuzz/ from the seeds kept in the repository
# (deep nesting, long numbers, bad UTF-8, members in any order). Inputs may be
# long enough to nest some 100,000 levels deep.
build-fuzz/tests/fuzz/SceneFileFuzz -max_total_time="$seconds" -artifact_prefix=build-fuzz/crashes/ \
  -max_len=262144 -dict=tests/fuzz/scene.dict build-fuzz/corpus-scene tests/fuzz/corpus/scene examples
