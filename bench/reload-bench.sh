#!/usr/bin/env bash
# Times how long after tobrisk-hook exits its record reaches the app's session model, over 100
# events (EVENTS=n to change). Goal: every one within 50 ms.
#   bench/reload-bench.sh [build folder]
# Exits 1 when the goal is missed, 2 when something needed is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
relay=$build/tobrisk-hook
probe=$build/Sources/Tobrisk/ReloadLatency

[ -x "$relay" ] || { echo "reload-bench: no relay at $relay (build tobrisk-hook first)" >&2; exit 2; }
[ -x "$probe" ] || { echo "reload-bench: no $probe (build the app with benchmarks)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
export HOME=$work/home TOBRISK_HOME=$work/support QT_QPA_PLATFORM=offscreen
unset GROK_HOOK_EVENT COMMANDCODE_HOOK_EVENT DEVIN_PROJECT_DIR QWEN_PROJECT_DIR CURSOR_PROJECT_DIR
"$probe" "$relay" "${EVENTS:-100}"
