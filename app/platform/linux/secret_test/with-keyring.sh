#!/usr/bin/env bash
# Runs the given program against a throw-away GNOME Keyring on the session
# bus that dbus-run-session made for it.
set -euo pipefail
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
printf 'throw-away-%s' "$$" | gnome-keyring-daemon --unlock --components=secrets >/dev/null

export VANTU_SCRATCH_KEYRING="$scratch"
"$@"
