#!/usr/bin/env bash
# The island's animation rates as the X server shows them: the built app under Xvfb with openbox,
# one agent working, its panel's top strip captured every 5 ms for 6 seconds. Expected: the agent
# icon's pulse 4 changes a second, the dots 12, the running time 1, and nothing else moving; with
# the session idle, nothing at all.
#   bench/app-frames.sh [build folder]
# Exits 2 when something needed is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
app="$build/Sources/Tobrisk/Tobrisk"
hook="$build/tobrisk-hook"
probe="$build/Sources/Tobrisk/FrameRate"
for needed in "$app" "$hook" "$probe" /usr/bin/Xvfb /usr/bin/openbox /usr/bin/xwininfo; do
  [ -x "$needed" ] || { echo "app-frames: $needed is missing" >&2; exit 2; }
done

. bench/x-session.sh

export HOME="$work/home" TOBRISK_HOME="$work/support" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work"
unset QT_QPA_PLATFORM ZDOTDIR
mkdir -p "$HOME/project" "$XDG_CONFIG_HOME/tobrisk"
printf '{"onboarded": true}\n' > "$XDG_CONFIG_HOME/tobrisk/settings.json"
event() {
  printf '{"hook_event_name":"%s","session_id":"frames","cwd":"%s","prompt":"work"}' "$1" \
    "$HOME/project" | "$hook" --source claude >/dev/null 2>&1 || true
}
event UserPromptSubmit

"$app" >/dev/null 2>&1 &
pids+=($!)
panel=""
for _ in $(seq 1 200); do
  panel="$(xwininfo -root -tree 2>/dev/null | awk '/\("Tobrisk" "Tobrisk"\)/ && /640x440/ { print $1; exit }')"
  [ -n "$panel" ] && break
  sleep 0.05
done
[ -n "$panel" ] || { echo "app-frames: the app's panel did not appear" >&2; exit 2; }
sleep 2  # the island unfolds and settles
echo "working (panel $panel, top 32 rows):"
"$probe" "$panel" 32 6
event Stop
sleep 12  # the finished session lingers 4 s, then folds away at the next tick
echo "finished and folded away:"
"$probe" "$panel" 32 6
