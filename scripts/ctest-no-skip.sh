#!/usr/bin/env bash
# Runs ctest in a build folder, and fails when a test fails or skips itself. Under
# scripts/test.sh every part of the build and of the machine is there, so a skipped test
# means that one is missing: each is named with the reason it printed.
# Usage: scripts/ctest-no-skip.sh BUILD_DIR [ctest arguments...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
report=$build/ctest-junit.xml
rm -f "$report"

status=0
(cd "$build" && ctest --output-junit "$report" "$@") || status=$?
if [ ! -f "$report" ]; then
  echo "ctest wrote no report ($report), so whether a test skipped is not known" >&2
  exit 1
fi

# ctest's JUnit report marks a skipped test with <skipped .../> and keeps its output in
# <system-out>. GoogleTest prints the reason between "FILE:LINE: Skipped" and
# "[  SKIPPED ]"; of another program's output the last lines are shown.
skipped=$(awk '
  function decode(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
    gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
    return s
  }
  /^[ \t]*<testcase / {
    name = $0; sub(/^[ \t]*<testcase name="/, "", name); sub(/" classname=.*/, "", name)
    skip = 0; out = 0; in_reason = 0; reason = ""; n = 0
  }
  /^[ \t]*<skipped / && !out { skip = 1 }
  /<system-out>/ && !out { out = 1; sub(/.*<system-out>/, "") }
  out {
    end = sub(/<\/system-out>.*/, "")
    if (/^\[  SKIPPED \]/) in_reason = 0
    if (in_reason) reason = reason "    " $0 "\n"
    if (/: Skipped$/) in_reason = 1
    if ($0 != "") last[n++ % 3] = $0
    if (end) out = 0
  }
  /^[ \t]*<\/testcase>/ && skip {
    if (reason == "")
      for (i = (n > 3 ? n - 3 : 0); i < n; i++) reason = reason "    " last[i % 3] "\n"
    printf "  %s\n%s", decode(name), decode(reason)
  }
' "$report")

if [ -n "$skipped" ]; then
  count=$(grep -c '^  [^ ]' <<<"$skipped")
  printf '\n%s tests skipped; here every test must run. Each with its reason:\n%s\n' \
    "$count" "$skipped" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
