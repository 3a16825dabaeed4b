#!/usr/bin/env bash
# Start-up to the first window: the built app (its island's panel) against the smallest Qt 6 widget
# program, under Xvfb with openbox, in alternating rounds; the result is the median of the rounds'
# ratios. Goal: at most 1.2 times. Not a first run (the support folder is laid out in the warm-up).
#   bench/app-startup.sh [build folder] [rounds]
# Exits 1 when the goal is missed, 2 when something needed is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
rounds="${2:-20}"
app="$(cd "$build" && pwd)/Sources/Tobrisk/Tobrisk"
minimal="$(cd "$build" && pwd)/Sources/Tobrisk/MinimalQtWindow"
probe="$build/Sources/Tobrisk/StartupTime"
for needed in "$app" "$minimal" "$probe" /usr/bin/Xvfb /usr/bin/openbox; do
  [ -x "$needed" ] || { echo "app-startup: $needed is missing" >&2; exit 2; }
done

. bench/x-session.sh
sleep 1

export HOME="$work/home" TOBRISK_HOME="$work/support" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work"
unset QT_QPA_PLATFORM ZDOTDIR
mkdir -p "$HOME" "$XDG_CONFIG_HOME/tobrisk"
printf '{"onboarded": true}\n' > "$XDG_CONFIG_HOME/tobrisk/settings.json"
line="$("$probe" "$rounds" "$app" "$minimal")" || { echo "app-startup: a round failed" >&2; exit 2; }
echo "app-startup: $line"
ratio="${line##* }"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.2) }' || { echo "app-startup: above the goal (1.2)" >&2; exit 1; }
