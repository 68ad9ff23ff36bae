#!/bin/sh
# Waits up to 10 s for the Secret Service to own its name on the session bus.
# gnome-keyring-daemon --start and --unlock return before the daemon has
# taken it: a client in that moment makes the bus start a second daemon, in
# the bus's own environment (the real HOME, no test prompter).
i=0
until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; do
  i=$((i + 1))
  if [ "$i" -gt 100 ]; then
    echo "await-secret-service.sh: no Secret Service on the session bus after 10 s" >&2
    exit 1
  fi
  sleep 0.1
done
