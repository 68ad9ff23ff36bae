#!/bin/sh
# The MCP list as a whole process beside a raw sqlite3 read of the same rows
# and columns: the 10,000 open tasks of "Backend" in a store of 10,000 tasks
# and in one of 100,000. Prints the best wall time of several runs and the
# peak memory of each program, from /usr/bin/time -v.
#
#   bench/mcp_process.sh [BUILD_DIR] [RUNS]     (default build/release, 7)
set -eu

build=${1:-build/release}
runs=${2:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

request='{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"vantu_list_tasks","arguments":{}}}'
echo "$request" > "$work/request"
raw="SELECT id, title, priority, due_date, due_time, estimate_minutes, details FROM tasks
     WHERE project_id = 'P0' AND status = 'open' ORDER BY created_at DESC"

# best_of NAME COMMAND...: prints the lowest elapsed seconds and the highest
# peak KB of the runs, and leaves the seconds in $best.
best_of() {
  name=$1
  shift
  best=""
  peak=0
  i=0
  while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -v -o "$work/time" "$@" < "$work/request" > "$work/out"
    elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time" |
      awk -F: '{ print ($1 * 60) + $2 }')
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
    if [ -z "$best" ] || awk "BEGIN { exit !($elapsed < $best) }"; then best=$elapsed; fi
    if [ "$kb" -gt "$peak" ]; then peak=$kb; fi
    i=$((i + 1))
  done
  printf '%-10s %8.3f s %8d KB %9d bytes out\n' "$name" "$best" "$peak" "$(wc -c < "$work/out")"
}

for size in 10000 100000; do
  db="$work/vantu-$size.db"
  "$build/bench/make_store" "$db" "$size" 10000 open
  echo "== $size tasks, 10,000 open in Backend"
  export VANTU_DB="$db" VANTU_CWD=/work/backend
  best_of vantu_mcp "$build/app/bin/vantu_mcp"
  mcp=$best
  best_of sqlite3 sqlite3 "$db" "$raw"
  printf 'vantu_mcp / sqlite3: %.2f\n' "$(awk "BEGIN { print $mcp / $best }")"
done
