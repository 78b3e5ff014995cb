#!/usr/bin/env bash
# The module's performance figures: configures a Release build in build/bench, builds the
# benchmarks and pathrotator-figures, runs the benchmarks and prints the counted figures.
# Arguments go to the benchmark program, e.g. --benchmark_filter=Switch.
# Usage: scripts/bench.sh [benchmark options]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench

# The build talks on stderr, so that stdout is the report alone.
{
  scripts/deps.sh all
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPATHROTATOR_BENCH=ON
  cmake --build "$build" -j"$(nproc)" --target pathrotator-bench pathrotator-figures
} >&2

printf '## Machine\n\n'
printf -- '- CPU: %s\n' "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
printf -- '- nproc: %s\n' "$(nproc)"
printf -- '- commit: %s\n\n' "$(git describe --always --dirty 2>/dev/null || echo unknown)"

printf '## Benchmarks (wall clock)\n\n```\n'
"$build/bench/pathrotator-bench" "$@"
printf '```\n\n## Counted figures\n\n'
"$build/bench/pathrotator-figures"
