#!/usr/bin/env bash
# Every test, on a fresh Debian machine: installs what is missing, builds the simulator,
# the tools and pathrotator.prx, and runs the test suite (native and emulated), the format
# check, the suite again under AddressSanitizer and UBSan, and the fuzzers for a while.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

step() { printf '\n=== %s\n' "$*"; }

step "packages"
scripts/deps.sh all

step "format"
files=$(git ls-files '*.cpp' '*.h' | grep -v '^tests/.*/fixtures/' || true)
# shellcheck disable=SC2086
clang-format --dry-run --Werror $files

step "build"
cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=Release
cmake --build build/ci -j"$jobs"

step "tests"
(cd build/ci && ctest --output-on-failure -j"$jobs" --timeout 1500)

if [ -x scripts/ci-sanitize.sh ]; then
  step "tests under AddressSanitizer and UBSan"
  scripts/ci-sanitize.sh
fi

if [ -x scripts/ci-fuzz.sh ]; then
  step "fuzzing"
  scripts/ci-fuzz.sh
fi

step "all passed"
