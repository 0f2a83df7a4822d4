#!/bin/sh
# Builds the fuzz targets for libFuzzer with clang into build-fuzz/, then runs each of them
# for FUZZ_SECONDS (default 60; 0 only builds), several at once, each with its own corpus in
# build-fuzz/corpus/NAME. A crash stops the run with the target's report and its input.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target kor_app kor_decode kor_command kor_pkunzip
for src in fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    clang++ -std=c++20 -fsanitize=fuzzer,address,undefined -Isrc -Itools -Itests "$src" \
        tests/support/legacyzip.cpp tests/support/unshrink_reference.cpp \
        build-fuzz/libkor_app.a build-fuzz/libkor_kit.a build-fuzz/libkor_command.a \
        build-fuzz/libkor_pkunzip.a build-fuzz/libkor_decode.a build-fuzz/libkor_dos.a \
        $(pkg-config --libs ncursesw libzip) -ldeflate -lz -lbz2 -lpthread -o "build-fuzz/$name"
    echo "built build-fuzz/$name"
done

SECONDS_EACH=${FUZZ_SECONDS:-60}
[ "$SECONDS_EACH" -gt 0 ] || exit 0
JOBS=${FUZZ_JOBS:-$(nproc)}
status=0
# Absolute paths: some targets change their working directory.
out=$(pwd)/build-fuzz
run_one() {
    name=$1
    mkdir -p "$out/corpus/$name"
    if "$out/$name" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$out/$name-" "$out/corpus/$name" >"$out/$name.log" 2>&1; then
        echo "$name: $(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$out/$name.log") runs, no finding"
    else
        echo "$name: FOUND A FAULT, see build-fuzz/$name.log"
        return 1
    fi
}
names=$(for src in fuzz/fuzz_*.cpp; do basename "$src" .cpp; done)
running=0
pids=""
for name in $names; do
    run_one "$name" &
    pids="$pids $!"
    running=$((running + 1))
    if [ "$running" -ge "$JOBS" ]; then
        for p in $pids; do wait "$p" || status=1; done
        pids=""
        running=0
    fi
done
for p in $pids; do wait "$p" || status=1; done
exit $status
