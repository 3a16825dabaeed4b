#!/usr/bin/env bash
# Times `tobrisk shell start` for a tracked command (filter, process lookup, record update under its
# lock, notification) against exec of an empty static program built in the same run. Goal: at most
# 1.5 times.
#   bench/shell-bench.sh [build folder]      RUNS=n to change the number of runs
# Exits 1 when the goal is missed, 2 when something needed is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/tobrisk-cli
goal=1.5

[ -x "$cli" ] || { echo "shell-bench: no tool at $cli (build tobrisk-cli first)" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "shell-bench: hyperfine is missing (scripts/setup)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'int main() { return 0; }\n' >"$work/empty.cpp"
"${CXX:-g++}" -O2 -static -o "$work/empty" "$work/empty.cpp"

mkdir -p "$work/home"
export HOME=$work/home TOBRISK_HOME=$work/support
# This script's shell stands in for the interactive zsh whose command is reported.
start=$(date +%s)

# The shell's record exists from here on, as it does for every command after a shell's first.
"$cli" shell start --pid $$ --start "$start" --cwd "$work" -- "make -j8 build"
[ -f "$TOBRISK_HOME/sessions/build-sh-$$.json" ] || { echo "shell-bench: the tool wrote no record" >&2; exit 2; }

hyperfine -N --warmup 100 --runs "${RUNS:-1000}" --style basic --export-json "$work/result.json" \
  -n empty "$work/empty" \
  -n shell-start "$cli shell start --pid $$ --start $start --cwd $work -- 'make -j8 build'"

median() {
  # The median of the named command in hyperfine's JSON (its "command", then its "median").
  awk -v name="\"$1\"" '
    /"command":/ { found = index($0, name) > 0 }
    found && /"median":/ { gsub(/[^0-9.eE+-]/, "", $2); print $2; exit }' FS=: "$work/result.json"
}
empty=$(median empty)
shell=$(median shell-start)
ratio=$(awk -v a="$shell" -v b="$empty" 'BEGIN { printf "%.2f", a / b }')
echo "shell-bench: median shell start $(awk -v t="$shell" 'BEGIN { printf "%.3f", t * 1000 }') ms," \
  "empty $(awk -v t="$empty" 'BEGIN { printf "%.3f", t * 1000 }') ms: ratio $ratio (goal at most $goal)"
awk -v r="$ratio" -v g="$goal" 'BEGIN { exit !(r <= g) }' || { echo "shell-bench: goal missed" >&2; exit 1; }
