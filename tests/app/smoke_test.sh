#!/usr/bin/env bash
# Starts the real program under its own X server (run through xvfb-run),
# waits for the splash and then the main window, takes screenshots into
# the test's output folder and ends it with SIGTERM.
# Usage: smoke_test.sh PROGRAM OUTPUT_FOLDER
set -euo pipefail
program="$1"
out="$2"
rm -rf "$out"
mkdir -p "$out"
home="$(mktemp -d)"
trap 'kill -KILL "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"

"$program" >"$out/program.log" 2>&1 &
pid=$!

# Waits until a visible window of exactly this size exists; prints its id.
wait_for_window() {
  local size="$1" deadline=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$deadline" ]; do
    for w in $(xdotool search --onlyvisible --name '^vanto$' 2>/dev/null); do
      if xdotool getwindowgeometry "$w" 2>/dev/null | grep -q "Geometry: $size"; then
        echo "$w"
        return 0
      fi
    done
    kill -0 "$pid" 2>/dev/null || { echo "the program ended early" >&2; return 1; }
    sleep 0.1
  done
  echo "no visible $size window" >&2
  return 1
}

wait_for_window 320x180 >/dev/null
import -window root "$out/splash.png"
wait_for_window 1280x800 >/dev/null
sleep 0.5
import -window root "$out/main.png"
if xdotool search --onlyvisible --name '^vanto$' 2>/dev/null | while read -r w; do
     xdotool getwindowgeometry "$w" | grep -q 'Geometry: 320x180' && exit 0; done; then
  echo "the splash is still shown with the main window" >&2
  exit 1
fi

data="$XDG_DATA_HOME/example.vanto.desktop"
for d in logs vault vault/_quarantine; do
  [ -d "$data/$d" ] || { echo "missing $data/$d" >&2; exit 1; }
done

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { echo "exit status $status after SIGTERM" >&2; cat "$out/program.log" >&2; exit 1; }
echo "ok: screenshots in $out"
