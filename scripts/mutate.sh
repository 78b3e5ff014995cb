#!/usr/bin/env bash
# Mutation run, on demand (not in CI): changes each source file of an area one operator,
# constant or statement at a time, rebuilds, runs the area's tests, puts the file back, and
# prints each mutant's verdict (killed, survived, not built, timeout) and the survivors.
# Usage: scripts/mutate.sh AREA|all [--folder F] [--file F] [--line N] [--list] [--jobs N]
# AREA: module/switching, module/runtime, module/overlay, libc, prxformat (the module and
# its tools), check, sim/card, sim/observer, check/list_builder, tools/sim (the PC tools).
# It works in a copy of the tree and its own build under build/mutate/ (or --folder): the
# working tree and build/ci are never written. One run at a time holds its folder (a lock
# file in it): a second run on the same folder stops at once and says so. The record of
# the survivors: docs/mutation.md.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -eq 0 ]; then
  echo "usage: scripts/mutate.sh AREA|all [options]  (scripts/mutate.py --help lists them)" >&2
  echo "AREA: module/switching, module/runtime, module/overlay, libc, prxformat," >&2
  echo "      check, sim/card, sim/observer, check/list_builder, tools/sim" >&2
  exit 2
fi
areas=("$1")
if [ "${1:-}" = all ]; then
  areas=(module/switching module/runtime module/overlay libc prxformat check sim/card
    sim/observer check/list_builder tools/sim)
fi
shift

# The work folder is this run's for all its areas and the putting back at the end; each
# area's run gets the lock handed down.
folder=build/mutate
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --folder) folder=${args[i + 1]:-$folder} ;;
    --folder=*) folder=${args[i]#--folder=} ;;
  esac
done
mkdir -p "$folder"
exec 9>>"$folder/lock"
if ! flock -n 9; then
  echo "$folder is in use by another mutation run ($(cat "$folder/lock")): wait for it to end," \
    "or give this one another --folder" >&2
  exit 2
fi
echo "pid $$" >"$folder/lock"
export PATHROTATOR_MUTATE_LOCK_FD=9

# Whatever stops the run, no mutated file stays in the copy.
trap 'python3 scripts/mutate.py --put-back "$@"' EXIT

status=0
for area in "${areas[@]}"; do
  python3 scripts/mutate.py "$area" "$@" || status=$?
done
exit "$status"
