#!/usr/bin/env bash
# Mutation run, on demand (not in CI): changes each source file of an area one operator,
# constant or statement at a time, rebuilds, runs the area's tests, puts the file back, and
# prints each mutant's verdict (killed, survived, not built, timeout) and the survivors.
# Usage: scripts/mutate.sh AREA|all [--folder F] [--file F] [--line N] [--list] [--jobs N]
# AREA: module/switching, module/runtime, module/overlay, libc, prxformat.
# It works in a copy of the tree and its own build under build/mutate/ (or --folder): the
# working tree and build/ci are never written. The record of the survivors: docs/mutation.md.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -eq 0 ]; then
  echo "usage: scripts/mutate.sh AREA|all [options]  (scripts/mutate.py --help lists them)" >&2
  echo "AREA: module/switching, module/runtime, module/overlay, libc, prxformat" >&2
  exit 2
fi
areas=("$1")
if [ "${1:-}" = all ]; then
  areas=(module/switching module/runtime module/overlay libc prxformat)
fi
shift

# Whatever stops the run, no mutated file stays in the copy.
trap 'python3 scripts/mutate.py --put-back "$@"' EXIT

status=0
for area in "${areas[@]}"; do
  python3 scripts/mutate.py "$area" "$@" || status=$?
done
exit "$status"
