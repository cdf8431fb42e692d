#!/usr/bin/env bash
# Runs one integration test. Under Xvfb, WebKit's compositor draws with Mesa's
# software GL, which now and then crashes the web process (a general
# protection fault in swrast_dri.so) whatever the page does; the program then
# says "the web process of window `…` crashed" and the test loses its page.
# Only then the test runs once more, and says so; any other failure stands.
set -uo pipefail
ausgabe=$(mktemp)
trap 'rm -f "$ausgabe"' EXIT
# Both ends of the pipe die with this script, so nothing of the test outlives
# a time limit that ends it.
setpriv --pdeathsig KILL -- "$@" 2>&1 | setpriv --pdeathsig KILL -- tee "$ausgabe"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] && grep -q 'Korvane Download: the web process of window `[^`]*` crashed' "$ausgabe"; then
  echo "== the web process crashed during this test; running it once more"
  setpriv --pdeathsig KILL -- "$@"
  status=$?
fi
exit "$status"
