#!/usr/bin/env bash
# Times tobrisk-hook on a PermissionRequest that the app answers at once (parse, record update,
# notification, the approval exchange on approval.sock, the decision written out) against exec of an
# empty static program built in the same run. The app is played by a small server built here that
# answers every request with "allow" the moment its line has arrived. Goal: at most 1.6 times.
#   bench/approval-bench.sh [build folder]      RUNS=n as in exec-ratio.sh
# Exits 1 when the goal is missed, 2 when something needed is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
relay=$build/tobrisk-hook
goal=1.6

[ -x "$relay" ] || { echo "approval-bench: no relay at $relay (build tobrisk-hook first)" >&2; exit 2; }

work=$(mktemp -d)
server=
agent_pid=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; [ -z "$agent_pid" ] || kill "$agent_pid" 2>/dev/null
  rm -rf "$work"' EXIT
. "$root/bench/exec-ratio.sh"
build_timing "$work"
fresh_copy "$relay" "$work/tobrisk-hook"
relay=$work/tobrisk-hook
start_stand_in_agent
# The app's side: one connection at a time, one line in, the decision out, closed.
cat >"$work/answer.cpp" <<'CPP'
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  unlink(argv[1]);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == -1 ||
      listen(listener, 64) == -1)
    return 2;
  static const char reply[] = "{\"decision\":\"allow\"}\n";
  char buffer[65536];
  for (;;) {
    int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client == -1) continue;
    for (;;) {
      ssize_t got = read(client, buffer, sizeof buffer);
      if (got <= 0) break;
      if (memchr(buffer, '\n', static_cast<size_t>(got)) != nullptr) {
        (void)!write(client, reply, sizeof reply - 1);
        break;
      }
    }
    close(client);
  }
}
CPP
"${CXX:-g++}" -O2 -o "$work/answer" "$work/answer.cpp"

mkdir -p "$work/home" "$work/support"
export HOME=$work/home TOBRISK_HOME=$work/support
unset GROK_HOOK_EVENT COMMANDCODE_HOOK_EVENT DEVIN_PROJECT_DIR QWEN_PROJECT_DIR CURSOR_PROJECT_DIR
"$work/answer" "$TOBRISK_HOME/approval.sock" &
server=$!
for _ in $(seq 50); do [ -S "$TOBRISK_HOME/approval.sock" ] && break; sleep 0.1; done
printf '%s' '{"hook_event_name":"PermissionRequest","session_id":"bench-1","cwd":"/tmp/project",'\
'"tool_name":"Bash","tool_input":{"command":"npm test"}}' >"$work/event.json"

# The record exists from here on, and the app answers.
answer=$("$relay" --source claude --ppid "$agent_pid" <"$work/event.json")
case $answer in *allow*) ;; *) echo "approval-bench: the relay passed on no decision" >&2; exit 2 ;; esac

exec_ratio "$work" approval-bench -- \
  "relay:$goal" "<$work/event.json" "$relay" --source claude --ppid "$agent_pid"
