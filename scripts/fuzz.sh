#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a
# while: scripts/fuzz.sh [SECONDS per target, default 60]. Crashes land in
# build-fuzz/crashes/; the script fails when any target found one.
set -Eeuo pipefail
# No silent exit: a failing command is named.
trap 'echo "fuzz.sh: line $LINENO: failed (exit $?): $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
root="$PWD"
seconds="${1:-60}"
bash scripts/setup-debian.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRIGLOFT_FUZZ=ON \
  -DRIGLOFT_SANITIZE=ON -DRIGLOFT_TESTS=OFF -DRIGLOFT_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target FbxReaderFuzz SceneFileFuzz GltfFuzz ExportFuzz >/dev/null
out="$root/build-fuzz"
mkdir -p "$out/crashes" "$out/corpus-fbx" "$out/corpus-scene" "$out/corpus-gltf" "$out/corpus-export"
# Each corpus grows in build-fuzz/ from the seeds kept in the repository.
# The FBX seeds: the bare 6.1 document frame and a new scene's 6.1 file, each
# binary and ASCII; a small rig's 7.4 file binary and ASCII (compressed
# arrays) and the same binary file as 7500, with 64-bit record headers
# (tests/fuzz/make-fbx7-seeds.sh makes those three).
"$out/tests/fuzz/FbxReaderFuzz" -max_total_time="$seconds" -artifact_prefix="$out/crashes/" \
  "$out/corpus-fbx" "$root/tests/fuzz/corpus/fbx"
# The scene seeds: deep nesting, long numbers, bad UTF-8, members in any
# order. Inputs may be long enough to nest some 100,000 levels deep.
"$out/tests/fuzz/SceneFileFuzz" -max_total_time="$seconds" -artifact_prefix="$out/crashes/" \
  -max_len=262144 -dict="$root/tests/fuzz/scene.dict" "$out/corpus-scene" "$root/tests/fuzz/corpus/scene" \
  "$root/examples"
# The glTF reader: its first byte picks text or the binary container (see
# GltfFuzz.cpp). The seeds: a small rig in both forms, the rig compressed
# with Draco as a strip (where the build decodes it), and assets that once
# overflowed a chunk, nested too deep, asked for huge counts and spans, or
# held numbers no bone can.
"$out/tests/fuzz/GltfFuzz" -max_total_time="$seconds" -artifact_prefix="$out/crashes/" \
  -max_len=65536 -dict="$root/tests/fuzz/gltf.dict" "$out/corpus-gltf" "$root/tests/fuzz/corpus/gltf"
# The whole export from fuzz bytes (it works in a private temporary
# directory, so every path here is absolute). Inputs up to 256 KB: documents
# of thousands of vertices and faces and hundreds of bones, as real ones are.
"$out/tests/fuzz/ExportFuzz" -max_total_time="$seconds" -artifact_prefix="$out/crashes/" -max_len=262144 \
  "$out/corpus-export" "$root/tests/fuzz/corpus/export"
