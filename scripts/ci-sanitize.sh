#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer: everything,
# the module's shared object included, is built with -fsanitize=address,undefined
# (PATHROTATOR_SANITIZE), and the emulated handheld that runs pathrotator.prx (the PRX
# itself is the cross compiler's, as in the main build). The soak runs a shorter day here:
# the sanitizers make every frame several times slower. Exits non-zero when a build step
# or a test fails, or a test skips itself.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/ci-sanitize
jobs=$(nproc)

echo "--- sanitize: configure $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPATHROTATOR_SANITIZE=ON \
  -DPATHROTATOR_HANDHELD=ON -DPATHROTATOR_REQUIRE_PPSSPP=ON -DPATHROTATOR_BENCH=OFF \
  -DPATHROTATOR_WEB=OFF
echo "--- sanitize: build"
cmake --build "$build" -j"$jobs"

# halt_on_error with -fno-sanitize-recover: the first report fails the test.
# detect_leaks stays on: the handheld unloads the module (dlclose) when it is destroyed,
# and the module allocates nothing itself, so a leak report names host code, whose
# symbols stay loaded. The native runner's coroutines tell ASan of every stack switch,
# so use-after-return detection (fake stacks) stays on too.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:print_summary=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:print_summary=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0

echo "--- sanitize: tests"
scripts/ctest-no-skip.sh "$build" --output-on-failure -j"$jobs" -LE soak --timeout 1500
echo "--- sanitize: soak, a shorter day"
PATHROTATOR_SOAK_FRAMES=400000 scripts/ctest-no-skip.sh "$build" --output-on-failure -L soak \
  --timeout 900
echo "--- sanitize: passed"
