#!/usr/bin/env bash
# Times tobrisk-hook on an ordinary event (parse, update the record under its lock, notify, exit)
# against exec of an empty static program built in the same run. Goal: at most 1.25 times.
#   bench/relay-bench.sh [build folder]      RUNS=n, ROUNDS=n as in exec-ratio.sh
# Exits 1 when the goal is missed, 2 when something needed is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
relay=$build/tobrisk-hook
goal=1.25

[ -x "$relay" ] || { echo "relay-bench: no relay at $relay (build tobrisk-hook first)" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "relay-bench: hyperfine is missing (scripts/setup)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$root/bench/exec-ratio.sh"
build_empty "$work"
# hyperfine gives its commands /dev/null as standard input, so the event reaches both programs
# through this launcher: it opens the file as standard input and execs the program.
cat >"$work/feed.cpp" <<'CPP'
#include <fcntl.h>
#include <unistd.h>
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd == -1 || dup2(fd, 0) == -1) return 2;
  execv(argv[2], argv + 2);
  return 127;
}
CPP
"${CXX:-g++}" -O2 -static -o "$work/feed" "$work/feed.cpp"

mkdir -p "$work/home"
export HOME=$work/home TOBRISK_HOME=$work/support
unset GROK_HOOK_EVENT COMMANDCODE_HOOK_EVENT DEVIN_PROJECT_DIR QWEN_PROJECT_DIR CURSOR_PROJECT_DIR
printf '%s' '{"hook_event_name":"PostToolUse","session_id":"bench-1","cwd":"/tmp/project",'\
'"tool_name":"Bash","tool_input":{"command":"npm test"}}' >"$work/event.json"

# The record exists from here on, as it does for every event after a session's first.
"$relay" --source claude --ppid $$ <"$work/event.json"
[ -f "$TOBRISK_HOME/sessions/claude-bench-1.json" ] || { echo "relay-bench: the relay wrote no record" >&2; exit 2; }

# No shell in between. The launcher's own cost is the difference of the first two commands:
# relay = fed-relay - fed-empty + empty.
relay_time() { awk -v e="$(median empty)" -v fe="$(median fed-empty)" -v fr="$(median fed-relay)" \
  'BEGIN { print fr - fe + e }'; }
exec_ratio relay-bench "$goal" "$work" relay_time -- \
  -n empty "$work/empty" \
  -n fed-empty "$work/feed $work/event.json $work/empty" \
  -n fed-relay "$work/feed $work/event.json $relay --source claude --ppid $$"
