#!/usr/bin/env bash
# Times `tobrisk shell start` and `tobrisk shell end` for a tracked command (filter, process lookup,
# record update under its lock, notification) against exec of an empty static program built in the
# same run, and shows what the record update's system calls alone cost (record-floor.cpp).
# Goal: at most 1.25 times each.
#   bench/shell-bench.sh [build folder]      RUNS=n as in exec-ratio.sh
# Exits 1 when a goal is missed, 2 when something needed is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
goal=1.25

[ -x "$build/tobrisk-cli" ] || { echo "shell-bench: no tool at $build/tobrisk-cli (build tobrisk-cli first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$root/bench/exec-ratio.sh"
build_timing "$work"
fresh_copy "$build/tobrisk-cli" "$work/tobrisk"
cli=$work/tobrisk

mkdir -p "$work/home"
export HOME=$work/home TOBRISK_HOME=$work/support
# This script's shell stands in for the interactive zsh whose command is reported.
start=$(date +%s)

# The shell's record exists from here on, as it does for every command after a shell's first.
"$cli" shell start --pid $$ --start "$start" --cwd "$work" -- "make -j8 build"
[ -f "$TOBRISK_HOME/sessions/build-sh-$$.json" ] || { echo "shell-bench: the tool wrote no record" >&2; exit 2; }

exec_ratio "$work" shell-bench -- \
  "shell start:$goal" "$cli" shell start --pid $$ --start "$start" --cwd "$work" -- "make -j8 build" // \
  "shell end:$goal" "$cli" shell end --pid $$ --start "$start" --exit 0 --cwd "$work" -- "make -j8 build" // \
  "system calls alone" "$work/record-floor" "$TOBRISK_HOME" "build-sh-$$.json" $$
