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

export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_STATE_HOME="$tmp/state" XDG_RUNTIME_DIR="$tmp/run"
export XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
log="$XDG_STATE_HOME/com.pelorinworks.vantu/logs/vantu.log"

fail() {
  echo "smoke: $1"
  if [ -f "$log" ]; then echo "--- vantu.log"; cat "$log"; fi
  if [ -f "$tmp/first.out" ]; then echo "--- first start's output"; cat "$tmp/first.out"; fi
  exit 1
}

"$vantu" >"$tmp/first.out" 2>&1 &
first=$!

waited=0
until [ -f "$log" ] && grep -q '\[webview\]\[info\] page ready: ' "$log"; do
  kill -0 "$first" 2>/dev/null || fail "the first start ended before its page loaded"
  [ "$waited" -ge 300 ] && fail "no page ready line from the webview within 30 s"
  sleep 0.1
  waited=$((waited + 1))
done

timeout 10 "$vantu" >"$tmp/second.out" 2>&1
second=$?
[ "$second" -eq 0 ] || { cat "$tmp/second.out"; fail "the second start exited with $second (124: still running after 10 s)"; }
kill -0 "$first" 2>/dev/null || fail "the first start ended when the second one handed over"

kill -TERM "$first"
waited=0
while kill -0 "$first" 2>/dev/null; do
  [ "$waited" -ge 100 ] && fail "the first start still runs 10 s after SIGTERM"
  sleep 0.1
  waited=$((waited + 1))
done
wait "$first" 2>/dev/null
first=""
echo "smoke: ok"
