#!/usr/bin/env bash
# Times tobrisk-hook on an ordinary event (parse, update the record under its lock, notify, exit)
# against exec of an empty static program built in the same run. Goal: at most 1.5 times.
#   bench/relay-bench.sh [build folder]      RUNS=n to change the number of runs
# Exits 1 when the goal is missed, 2 when something needed is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
relay=$build/tobrisk-hook
goal=1.5

[ -x "$relay" ] || { echo "relay-bench: no relay at $relay (build tobrisk-hook first)" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "relay-bench: hyperfine is missing (scripts/setup)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'int main() { return 0; }\n' >"$work/empty.cpp"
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
"${CXX:-g++}" -O2 -static -o "$work/empty" "$work/empty.cpp"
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
hyperfine -N --warmup 100 --runs "${RUNS:-1000}" --style basic --export-json "$work/result.json" \
  -n empty "$work/empty" \
  -n fed-empty "$work/feed $work/event.json $work/empty" \
  -n fed-relay "$work/feed $work/event.json $relay --source claude --ppid $$"

median() {
  # The median of the named command in hyperfine's JSON (its "command", then its "median").
  awk -v name="\"$1\"" '
    /"command":/ { found = index($0, name) > 0 }
    found && /"median":/ { gsub(/[^0-9.eE+-]/, "", $2); print $2; exit }' FS=: "$work/result.json"
}
empty=$(median empty)
relayTime=$(awk -v e="$empty" -v fe="$(median fed-empty)" -v fr="$(median fed-relay)" \
  'BEGIN { print fr - fe + e }')
ratio=$(awk -v a="$relayTime" -v b="$empty" 'BEGIN { printf "%.2f", a / b }')
echo "relay-bench: median relay $(awk -v t="$relayTime" 'BEGIN { printf "%.3f", t * 1000 }') ms," \
  "empty $(awk -v t="$empty" 'BEGIN { printf "%.3f", t * 1000 }') ms: ratio $ratio (goal at most $goal)"
awk -v r="$ratio" -v g="$goal" 'BEGIN { exit !(r <= g) }' || { echo "relay-bench: goal missed" >&2; exit 1; }
