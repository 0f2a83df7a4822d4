#!/bin/sh
# Runs the benchmarks: every bench/bench_*.cpp program (Google Benchmark) and the comparison
# scripts. Usage: bench/run.sh [build-dir]
set -e
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$HERE/../build}
for src in "$HERE"/bench_*.cpp; do
    [ -e "$src" ] || continue
    name=$(basename "$src" .cpp)
    cmake --build "$BUILD" --target "$name" -j8
    "$BUILD/$name"
done
cmake --build "$BUILD" --target pkunzip_exe -j8
sh "$HERE/unzip_vs_infozip.sh" "$BUILD"
sh "$HERE/tiny_test_paired.sh" "$BUILD"
sh "$HERE/zipread_vs_unzip_l.sh"
sh "$HERE/decoders_vs_unzip.sh" "$BUILD"
sh "$HERE/dosbox_startup.sh" "$BUILD"
sh "$HERE/hostile_batches.sh" "$BUILD"
sh "$HERE/dosscreen.sh" "$BUILD"
