#!/usr/bin/env bash
# The main job on a fresh Debian machine: install what is missing, build the simulator and
# run its demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPATHROTATOR_HANDHELD=OFF \
      -DPATHROTATOR_BENCH=OFF > /dev/null
cmake --build build/demo --target pathrotator-sim -j"$(nproc)"
exec build/demo/pathrotator-sim demo "$@"
