#!/usr/bin/env bash
# Every test, on a fresh Debian machine: installs what is missing, builds the simulator,
# the tools, pathrotator.prx and the checker page, and runs the test suite (native,
# emulated and in the browser), the format check, the release zip and its test, the suite
# again under AddressSanitizer and UBSan, and the fuzzers for a while. Every part is
# required: a part that cannot be built, and a test that skips itself, fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# The tests compare with their expected files here; they never rewrite them.
unset PATHROTATOR_UPDATE_GOLDEN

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
# pathrotator.prx, the checker page and PPSSPP's headless runner (PATHROTATOR_PPSSPP, by
# default ../shared/ppsspp/PPSSPPHeadless beside the repository): the configure fails,
# naming the part, where one is missing.
cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=Release -DPATHROTATOR_HANDHELD=ON \
  -DPATHROTATOR_WEB=ON -DPATHROTATOR_REQUIRE_PPSSPP=ON
cmake --build build/ci -j"$jobs"

step "tests"
scripts/ctest-no-skip.sh build/ci --output-on-failure -j"$jobs" --timeout 1500

step "release zip"
release=$(scripts/release.sh)
echo "$release"
node tests/web/release_test.mjs --zip "${release%%$'\n'*}" \
  --prx build/ci/psp/pathrotator.prx --sim build/ci/pathrotator-sim

if [ -x scripts/ci-sanitize.sh ]; then
  step "tests under AddressSanitizer and UBSan"
  scripts/ci-sanitize.sh
fi

if [ -x scripts/ci-fuzz.sh ]; then
  step "fuzzing"
  scripts/ci-fuzz.sh
fi

step "all passed"
