#!/bin/sh
# The desktop program with its key in a locked keyring, as after an
# automatic login: the page and the tray come at once, with the keyring
# still locked; the program's one unlock prompt is answered late (by the
# scripted prompter, 25 s after it shows), and the key is then in use
# without a restart; SIGTERM ends the program.
# usage: vantu_keyring.sh <vantu> <fake_prompter> <await-secret-service.sh>
#        (run under xvfb-run -a dbus-run-session)
set -u
vantu=$1
prompter=$2
await_secret_service=$3
tmp=$(mktemp -d)
pid=""
prompter_pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null; fi
  exec 3>&-
  if [ -n "$prompter_pid" ]; then kill "$prompter_pid" 2>/dev/null; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

smoke="keyring smoke"
output="$tmp/vantu.out"
. "$(dirname "$0")/common.sh"

mkfifo "$tmp/prompter.in"
"$prompter" 25000 password:smoke-password <"$tmp/prompter.in" >"$tmp/prompter.out" &
prompter_pid=$!
exec 3>"$tmp/prompter.in"
wait_for 100 test -s "$tmp/prompter.out" || fail "the prompter did not start"
GNOME_KEYRING_TEST_PROMPTER=$(head -n 1 "$tmp/prompter.out")
export GNOME_KEYRING_TEST_PROMPTER

printf 'smoke-password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$await_secret_service" || fail "the keyring daemon did not take the Secret Service's name"
printf 'sk-or-v1-smoke' | secret-tool store --label=key service com.pelorinworks.vantu account openrouter-api-key ||
  fail "could not store the key"
collection=/org/freedesktop/secrets/collection/login
gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
  --method org.freedesktop.Secret.Service.Lock "['$collection']" >/dev/null || fail "could not lock the keyring"
locked() {
  gdbus call --session --dest org.freedesktop.secrets --object-path "$collection" \
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked | grep -q true
}
locked || fail "the keyring is not locked"

"$vantu" >"$output" 2>&1 &
pid=$!
shown() {
  kill -0 "$pid" 2>/dev/null || fail "vantu ended"
  [ -f "$log" ] && grep -q '\[webview\]\[info\] page ready: ' "$log" && grep -q 'tray: ' "$log"
}
wait_for 600 shown || fail "no page ready and tray lines within 60 s"
locked || fail "the page and the tray came only after the keyring was unlocked"
grep -q 'no OpenRouter key (Missing)' "$log" || fail "no 'no OpenRouter key' warning while the keyring is locked"

key_taken() {
  kill -0 "$pid" 2>/dev/null || fail "vantu ended"
  grep -q 'OpenRouter key read from the unlocked keyring' "$log"
}
wait_for 900 key_taken || fail "the key was not taken within 90 s of the start"
locked && fail "the keyring is still locked"

kill -TERM "$pid"
wait_for 100 sh -c "! kill -0 $pid 2>/dev/null" || fail "vantu still runs 10 s after SIGTERM"
wait "$pid" 2>/dev/null
pid=""
echo "keyring smoke: ok"
