#!/usr/bin/env bash
# Times tobrisk-hook on an ordinary event (parse, update the record under its lock, notify, exit)
# against exec of an empty static program built in the same run, and shows what the record update's
# system calls alone cost (record-floor.cpp). Goal: at most 1.25 times the empty program.
#   bench/relay-bench.sh [build folder]      RUNS=n as in exec-ratio.sh
# Exits 1 when the goal is missed, 2 when something needed is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
relay=$build/tobrisk-hook
goal=1.25

[ -x "$relay" ] || { echo "relay-bench: no relay at $relay (build tobrisk-hook first)" >&2; exit 2; }

work=$(mktemp -d)
agent_pid=
trap '[ -z "$agent_pid" ] || kill "$agent_pid" 2>/dev/null; rm -rf "$work"' EXIT
. "$root/bench/exec-ratio.sh"
build_timing "$work"
fresh_copy "$relay" "$work/tobrisk-hook"
relay=$work/tobrisk-hook
start_stand_in_agent

mkdir -p "$work/home"
export HOME=$work/home TOBRISK_HOME=$work/support
unset GROK_HOOK_EVENT COMMANDCODE_HOOK_EVENT DEVIN_PROJECT_DIR QWEN_PROJECT_DIR CURSOR_PROJECT_DIR
printf '%s' '{"hook_event_name":"PostToolUse","session_id":"bench-1","cwd":"/tmp/project",'\
'"tool_name":"Bash","tool_input":{"command":"npm test"}}' >"$work/event.json"

# The record exists from here on, as it does for every event after a session's first.
"$relay" --source claude --ppid "$agent_pid" <"$work/event.json"
[ -f "$TOBRISK_HOME/sessions/claude-bench-1.json" ] || { echo "relay-bench: the relay wrote no record" >&2; exit 2; }

exec_ratio "$work" relay-bench -- \
  "relay:$goal" "<$work/event.json" "$relay" --source claude --ppid "$agent_pid" // \
  "system calls alone" "<$work/event.json" "$work/record-floor" "$TOBRISK_HOME" claude-bench-1.json "$agent_pid"
