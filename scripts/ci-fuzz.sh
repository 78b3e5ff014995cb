#!/usr/bin/env bash
# The libFuzzer targets, built with clang, AddressSanitizer and UBSan (the module's code
# instrumented for coverage too), each run for a bounded time from its seed corpus in
# fuzz/corpus/ (the PRX reader's: copies of pathrotator.prx, its .sym.prx and the PRX
# tool's fixture modules as the build made them). FUZZ_SECONDS sets the time per target
# (default 60). A finding fails the run; its input is kept in
# build/ci-fuzz/findings/<target>/ for replay:
#   build/ci-fuzz/fuzz/<target> <input>
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/ci-fuzz
seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc)

echo "--- fuzz: configure $build with clang"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPATHROTATOR_SANITIZE=ON -DPATHROTATOR_FUZZ=ON -DPATHROTATOR_HANDHELD=OFF \
  -DPATHROTATOR_BENCH=OFF
echo "--- fuzz: build"
cmake --build "$build" -j"$jobs" --target fuzz_switch_list fuzz_switch fuzz_prx_reader

# The fuzzers stop at the first report; leaks are checked at the end of each input.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

for target in switch_list switch prx_reader; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  echo "--- fuzz: $target for ${seconds}s"
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$target"
done
echo "--- fuzz: passed"
