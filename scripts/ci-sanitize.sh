#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer: everything,
# the module's shared object included, is built with -fsanitize=address,undefined
# (PATHROTATOR_SANITIZE). The soak runs a shorter day here: the sanitizers make every
# frame several times slower. Exits non-zero when a build step or a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/ci-sanitize
jobs=$(nproc)

echo "--- sanitize: configure $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPATHROTATOR_SANITIZE=ON \
  -DPATHROTATOR_HANDHELD=OFF -DPATHROTATOR_BENCH=OFF -DPATHROTATOR_WEB=OFF
echo "--- sanitize: build"
cmake --build "$build" -j"$jobs"

# halt_on_error with -fno-sanitize-recover: the first report fails the test.
# detect_leaks stays on: the handheld unloads the module (dlclose) when it is destroyed,
# and the module allocates nothing itself, so a leak report names host code, whose
# symbols stay loaded. The native runner's coroutines tell ASan of every stack switch,
# so use-after-return detection (fake stacks) stays on too.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:print_summary=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:print_summary=1

echo "--- sanitize: tests"
(cd "$build" && ctest --output-on-failure -j"$jobs" -LE soak --timeout 1500)
echo "--- sanitize: soak, a shorter day"
(cd "$build" && PATHROTATOR_SOAK_FRAMES=400000 ctest --output-on-failure -L soak --timeout 900)
echo "--- sanitize: passed"
