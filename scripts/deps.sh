#!/usr/bin/env bash
# Installs the Debian packages the build needs, where they are missing.
# Usage: scripts/deps.sh [host|all]   (host: enough for the simulator and its demo)
set -euo pipefail

host_packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
               libpng-dev libcli11-dev libunicorn-dev nlohmann-json3-dev clang-format)
# The PSP build (MIPS cross compiler) and the fuzzers (clang with its runtimes).
extra_packages=(g++-mipsel-linux-gnu binutils-mipsel-linux-gnu clang libclang-rt-14-dev)
# What PPSSPP's headless runner needs at run time: the tests run pathrotator.prx on it as an
# outside program (../shared/ppsspp/PPSSPPHeadless, beside the repository).
ppsspp_packages=(libopengl0 libglx0 libpng16-16 zlib1g)
# The checker page (Emscripten, and the acorn its optimizer needs), its browser tests
# (Chromium and Firefox ESR, npm for the test driver) and the release zip.
web_packages=(emscripten node-acorn chromium firefox-esr zip unzip)
# The mutation run (scripts/mutate.sh, on demand): Python 3, and Ninja for quick rebuilds.
mutation_packages=(python3 ninja-build)

wanted=("${host_packages[@]}")
if [ "${1:-all}" = all ]; then
  wanted+=("${extra_packages[@]}" "${ppsspp_packages[@]}" "${web_packages[@]}"
           "${mutation_packages[@]}")
  # A Node.js from elsewhere brings its own npm, which Debian's npm would conflict with.
  command -v npm >/dev/null || wanted+=(npm)
fi

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
