#!/usr/bin/env bash
# Times `tobrisk shell start` and `tobrisk shell end` for a tracked command (filter, process lookup,
# record update under its lock, notification) against exec of an empty static program built in the
# same run. Goal: at most 1.25 times each.
#   bench/shell-bench.sh [build folder]      RUNS=n, ROUNDS=n as in exec-ratio.sh
# Exits 1 when a goal is missed, 2 when something needed is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/tobrisk-cli
goal=1.25

[ -x "$cli" ] || { echo "shell-bench: no tool at $cli (build tobrisk-cli first)" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "shell-bench: hyperfine is missing (scripts/setup)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$root/bench/exec-ratio.sh"
build_empty "$work"

mkdir -p "$work/home"
export HOME=$work/home TOBRISK_HOME=$work/support
# This script's shell stands in for the interactive zsh whose command is reported.
start=$(date +%s)

# The shell's record exists from here on, as it does for every command after a shell's first.
"$cli" shell start --pid $$ --start "$start" --cwd "$work" -- "make -j8 build"
[ -f "$TOBRISK_HOME/sessions/build-sh-$$.json" ] || { echo "shell-bench: the tool wrote no record" >&2; exit 2; }

shell_time() { median shell-start; }
end_time() { median shell-end; }
status=0
exec_ratio shell-bench "$goal" "$work" shell_time -- \
  -n empty "$work/empty" \
  -n shell-start "$cli shell start --pid $$ --start $start --cwd $work -- 'make -j8 build'" || status=$?
exec_ratio shell-end-bench "$goal" "$work" end_time -- \
  -n empty "$work/empty" \
  -n shell-end "$cli shell end --pid $$ --start $start --exit 0 --cwd $work -- 'make -j8 build'" ||
  status=$?
exit "$status"
