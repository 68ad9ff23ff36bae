#!/usr/bin/env bash
# Runs the given program against a throw-away GNOME Keyring on the session
# bus that dbus-run-session made for it. With --no-keyring first, no daemon
# is started and no keyring made: the program starts its own daemon.
set -euo pipefail
make_keyring=1
if [[ "${1:-}" == "--no-keyring" ]]; then make_keyring=0; shift; fi
[[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || { echo "with-keyring.sh: run me under dbus-run-session" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vantu-keyring-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The password only unlocks this scratch keyring; it creates the login
# collection, which becomes the default one.
if (( make_keyring )); then
  printf 'throw-away-%s' "$$" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$(dirname "$0")/await-secret-service.sh"
fi

export VANTU_SCRATCH_KEYRING="$scratch"
"$@"
