# What the desktop program's smoke tests share; each sources it after making
# $tmp and naming $smoke (its name in failure lines) and $output (the file
# that takes vantu's output): temporary HOME and XDG folders for the program,
# the path of its log, fail and wait_for.

export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_STATE_HOME="$tmp/state" XDG_RUNTIME_DIR="$tmp/run"
export XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
log="$XDG_STATE_HOME/com.pelorinworks.vantu/logs/vantu.log"

# Ends the test with "$smoke: $1", then the log and vantu's output.
fail() {
  echo "$smoke: $1"
  if [ -f "$log" ]; then echo "--- vantu.log"; cat "$log"; fi
  if [ -f "$output" ]; then echo "--- vantu's output"; cat "$output"; fi
  exit 1
}

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  limit=$1
  shift
  waited=0
  until "$@"; do
    [ "$waited" -ge "$limit" ] && return 1
    sleep 0.1
    waited=$((waited + 1))
  done
}
