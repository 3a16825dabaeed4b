#!/usr/bin/env bash
# Times `tobrisk run` on commands that print 300 MB (build-log text, and random bytes) against the
# same commands alone, both writing to /dev/null. `run` also copies every byte to its log and scans
# the lines for the one that explains a failure. Goal: at most 1.1 times the command alone. The
# command piped through tee into a file is timed too: no copier can beat that floor, so for a
# command that writes faster than a pipe and a log file take its bytes the ratio to tee is the one
# that tells the scanner's cost.
#   bench/run-bench.sh [build folder]      RUNS=n (default 5) runs of each command
# Exits 1 when the goal is missed, 2 when something needed is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/tobrisk-cli
goal=1.1
runs=${RUNS:-5}

[ -x "$cli" ] || { echo "run-bench: no tool at $cli (build tobrisk-cli first)" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "run-bench: hyperfine is missing (scripts/setup)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The median of the named command in hyperfine's JSON file $2 (its "command", then its "median").
median_of() {
  awk -v name="\"$1\"" '
    /"command":/ { found = index($0, name) > 0 }
    found && /"median":/ { gsub(/[^0-9.eE+-]/, "", $2); print $2; exit }' FS=: "$2"
}
mkdir -p "$work/home"
export HOME=$work/home TOBRISK_HOME=$work/support

bytes=300000000
text="yes 'src/net/Connection.cpp:412:17: warning: unused variable ‘retries’ [-Wunused-variable]' | head -c $bytes"
binary="head -c $bytes /dev/urandom"
missed=0
for kind in text binary; do
  command=${!kind}
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/$kind.json" \
    -n alone "sh -c \"$command\" >/dev/null" \
    -n tee "sh -c \"$command\" | tee $work/tee.log >/dev/null" \
    -n run "$cli run sh -c \"$command\" >/dev/null" >/dev/null
  alone=$(median_of alone "$work/$kind.json")
  teed=$(median_of tee "$work/$kind.json")
  through=$(median_of run "$work/$kind.json")
  ratio=$(awk -v a="$alone" -v r="$through" 'BEGIN { printf "%.3f", r / a }')
  floor=$(awk -v t="$teed" -v r="$through" 'BEGIN { printf "%.3f", r / t }')
  printf 'run-bench: %-6s alone %.3f s, through tee %.3f s, through run %.3f s: %s times alone (goal %s), %s times tee\n' \
    "$kind" "$alone" "$teed" "$through" "$ratio" "$goal" "$floor"
  awk -v r="$ratio" -v g="$goal" 'BEGIN { exit !(r > g) }' && missed=1
  # Every byte reached the log.
  log=$(ls -t "$TOBRISK_HOME/logs"/*.log | head -n 1)
  size=$(stat -c %s "$log")
  [ "$size" -eq "$bytes" ] || { echo "run-bench: the log holds $size bytes, not $bytes" >&2; exit 1; }
done
exit "$missed"
