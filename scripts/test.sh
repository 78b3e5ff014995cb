#!/usr/bin/env bash
# Every test, on a fresh Debian machine: installs what is missing, builds the simulator,
# the tools, pathrotator.prx and the checker page, and runs the test suite (native,
# emulated and in the browser), the format check, the release zip and its test, the suite
# again under AddressSanitizer and UBSan, and the fuzzers for a while.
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

step "browser test driver (npm ci)"
npm ci --no-audit --no-fund

step "build"
cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=Release -DPATHROTATOR_WEB=ON
cmake --build build/ci -j"$jobs"

step "tests"
(cd build/ci && ctest --output-on-failure -j"$jobs" --timeout 1500)

step "release zip"
release=$(scripts/release.sh)
echo "$release"
node tests/web/release_test.mjs --zip "${release%%$'\n'*}" \
  --prx build/ci/handheld/pathrotator.prx --sim build/ci/pathrotator-sim

if [ -x scripts/ci-sanitize.sh ]; then
  step "tests under AddressSanitizer and UBSan"
  scripts/ci-sanitize.sh
fi

if [ -x scripts/ci-fuzz.sh ]; then
  step "fuzzing"
  scripts/ci-fuzz.sh
fi

step "all passed"
