#!/bin/sh
# Starts the real desktop program on a private display and session bus with
# temporary folders, waits for the page to report that it loaded (its
# "page ready" line reaches the log through the IPC), checks that a second
# start hands over and exits 0, and that SIGTERM ends the first.
# usage: vantu_smoke.sh <path to vantu>   (run under xvfb-run -a dbus-run-session)
set -u
vantu=$1
tmp=$(mktemp -d)
first=""
cleanup() {
  if [ -n "$first" ]; then kill -KILL "$first" 2>/dev/null; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

smoke=smoke
output="$tmp/first.out"
. "$(dirname "$0")/common.sh"

"$vantu" >"$output" 2>&1 &
first=$!

page_ready() {
  kill -0 "$first" 2>/dev/null || fail "the first start ended before its page loaded"
  [ -f "$log" ] && grep -q '\[webview\]\[info\] page ready: ' "$log"
}
wait_for 300 page_ready || fail "no page ready line from the webview within 30 s"

timeout 10 "$vantu" >"$tmp/second.out" 2>&1
second=$?
[ "$second" -eq 0 ] || { cat "$tmp/second.out"; fail "the second start exited with $second (124: still running after 10 s)"; }
kill -0 "$first" 2>/dev/null || fail "the first start ended when the second one handed over"

kill -TERM "$first"
wait_for 100 sh -c "! kill -0 $first 2>/dev/null" || fail "the first start still runs 10 s after SIGTERM"
wait "$first" 2>/dev/null
first=""
echo "smoke: ok"
