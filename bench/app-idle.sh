#!/usr/bin/env bash
# The app at rest: starts the built app headless with ten live agent sessions on record, between
# turns, and measures its CPU use and resident memory over 30 seconds (goal: below 0.05 % of one
# core and below 45 MB). With "working" as the third argument one of them works, so the island's
# icon pulses and its dots move: the cost of an animation in sight (no goal, reported only).
# Usage: bench/app-idle.sh [build folder] [seconds] [idle|working]. Exits 1 when a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
seconds="${2:-30}"
mode="${3:-idle}"
app="$build/Sources/Tobrisk/Tobrisk"
hook="$build/tobrisk-hook"
[ -x "$app" ] && [ -x "$hook" ] || { echo "app-idle: build $app and $hook first" >&2; exit 2; }

work="$(mktemp -d)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" TOBRISK_HOME="$work/support" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
unset ZDOTDIR
mkdir -p "$HOME" "$XDG_CONFIG_HOME/tobrisk"
# Not a first run: no guide.
printf '{"onboarded": true}\n' > "$XDG_CONFIG_HOME/tobrisk/settings.json"

# Ten sessions, written by the relay as the agents' hooks would; their agent (this shell) lives.
event() {
  printf '{"hook_event_name":"%s","session_id":"idle-%d","cwd":"%s","prompt":"work"}' \
    "$1" "$2" "$HOME/project$2" | "$hook" --source claude >/dev/null 2>&1 || true
}
for i in $(seq 1 10); do
  mkdir -p "$HOME/project$i"
  event SessionStart "$i"
done
[ "$mode" = working ] && event UserPromptSubmit 1

"$app" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  [ -S "$TOBRISK_HOME/app.sock" ] && break
  sleep 0.05
done
[ -S "$TOBRISK_HOME/app.sock" ] || { echo "app-idle: the app did not start" >&2; exit 2; }
sleep 2  # let start-up work settle before measuring

ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat"; }
hz="$(getconf CLK_TCK)"
start_ticks="$(ticks)"
start_time="$(date +%s.%N)"
peak_kb=0
for _ in $(seq 1 "$seconds"); do
  sleep 1
  rss_kb="$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")"
  [ "$rss_kb" -gt "$peak_kb" ] && peak_kb="$rss_kb"
done
end_ticks="$(ticks)"
end_time="$(date +%s.%N)"

cpu="$(awk -v t0="$start_ticks" -v t1="$end_ticks" -v s0="$start_time" -v s1="$end_time" -v hz="$hz" \
  'BEGIN { printf "%.3f", 100 * (t1 - t0) / hz / (s1 - s0) }')"
rss_mb="$(awk -v kb="$peak_kb" 'BEGIN { printf "%.1f", kb / 1024 }')"
sessions="$(ls "$TOBRISK_HOME/sessions" | grep -c '\.json$' || true)"
echo "app-idle: ${seconds} s with ${sessions} sessions ($mode): CPU ${cpu} % of one core, peak RSS ${rss_mb} MB"
[ "$mode" = working ] && exit 0
awk -v cpu="$cpu" -v mb="$rss_mb" 'BEGIN { exit !(cpu < 0.05 && mb < 45) }' || {
  echo "app-idle: above the goal (0.05 % CPU, 45 MB)" >&2
  exit 1
}
