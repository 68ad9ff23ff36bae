#!/usr/bin/env bash
# Runs the given program against a throw-away PulseAudio server whose only
# device is a null sink ("vantu_sink", its monitor the default source). When
# no server can start, the program runs without one and is told why.
set -uo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vantu-pulse-XXXXXX")
server=""
cleanup() {
  [[ -n "$server" ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE

reason=""
if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null || ! command -v paplay >/dev/null; then
  reason="pulseaudio, pactl or paplay is missing (scripts/setup installs them)"
else
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --load="module-null-sink sink_name=vantu_sink rate=48000" --load="module-native-protocol-unix" \
    --log-target=file:"$scratch/pulse.log" &
  server=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  if pactl info >/dev/null 2>&1 && pactl set-default-sink vantu_sink && pactl set-default-source vantu_sink.monitor; then
    export VANTU_TEST_SINK=vantu_sink
  else
    reason="the sound server did not start: $(tail -n 3 "$scratch/pulse.log" 2>/dev/null | tr '\n' ' ')"
    kill "$server" 2>/dev/null
    server=""
  fi
fi
if [[ -n "$reason" ]]; then
  export VANTU_NO_SOUND_SERVER="$reason"
fi
"$@"
status=$?
[[ -n "$reason" ]] && echo "portaudio_live: the recording test could not run: $reason"
exit $status
