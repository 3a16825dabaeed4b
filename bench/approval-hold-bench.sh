#!/usr/bin/env bash
# Times tobrisk-hook on a permission request that the app's approval server holds and answers
# 1 ms later, against the relay on an ordinary event, over 100 rounds (ROUNDS=n to change). Goal:
# the held request costs no more than the ordinary event beyond the wait (25 % to spare).
#   bench/approval-hold-bench.sh [build folder]
# Exits 1 when the goal is missed, 2 when something needed is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
relay=$build/tobrisk-hook
probe=$build/Sources/Tobrisk/ApprovalLatency

[ -x "$relay" ] || { echo "approval-hold-bench: no relay at $relay (build tobrisk-hook first)" >&2; exit 2; }
[ -x "$probe" ] || { echo "approval-hold-bench: no $probe (build the app with benchmarks)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
export HOME=$work/home TOBRISK_HOME=$work/support QT_QPA_PLATFORM=offscreen
unset GROK_HOOK_EVENT COMMANDCODE_HOOK_EVENT DEVIN_PROJECT_DIR QWEN_PROJECT_DIR CURSOR_PROJECT_DIR
"$probe" "$relay" "${ROUNDS:-100}"
