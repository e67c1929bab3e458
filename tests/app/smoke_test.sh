#!/usr/bin/env bash
# Starts the real program under its own X server (tests/support/with_xvfb.sh),
# in a network namespace of its own so that nothing it does leaves the
# machine, and walks through the starts a user sees:
#   1. a first start: the main window after the splash; the data folder's
#      files; a clean end on SIGTERM;
#   2. a second start while the first runs: it ends at once with status 0;
#   3. a start with saved bounds: the main window comes back where it was;
#   4. a run killed with SIGKILL: the next start reports the crash and
#      skips the update offer;
#   5. hostile files in the data folder: a FIFO for instance.json, links
#      for the program's own files, a folder for instance.lock.
# Screenshots and the program's output go to the output folder.
# Usage: smoke_test.sh PROGRAM OUTPUT_FOLDER
set -euo pipefail
program="$1"
out="$2"

if [ -z "${VANTO_SMOKE_NETNS:-}" ]; then
  export VANTO_SMOKE_NETNS=1
  exec unshare -n -- bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

rm -rf "$out"
mkdir -p "$out"
home="$(mktemp -d)"
pids=()
# Helpers the desktop session started (accessibility bus, its registry) may
# still write under $home for a moment after the program ends, so removal is
# retried rather than failing a passed run.
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$home" 2>/dev/null || { sleep 0.5; rm -rf "$home" 2>/dev/null; } || true
}
trap cleanup EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
data="$XDG_DATA_HOME/example.vanto.desktop"
log="$data/logs/desktop.jsonl"

fail() {
  echo "FAIL: $*" >&2
  [ -f "$log" ] && { echo "--- desktop.jsonl" >&2; cat "$log" >&2; }
  for f in "$out"/program-*.log; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}

start() {
  "$program" >"$out/program-$1.log" 2>&1 &
  pid=$!
  pids+=("$pid")
}

# Waits until a visible window with exactly this geometry (and position,
# when given) exists.
wait_for_window() {
  local size="$1" position="${2:-}" deadline=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$deadline" ]; do
    for w in $(xdotool search --onlyvisible --name '^vanto$' 2>/dev/null); do
      local g
      g="$(xdotool getwindowgeometry "$w" 2>/dev/null)" || continue
      if grep -q "Geometry: $size" <<<"$g" && { [ -z "$position" ] || grep -q "Position: $position " <<<"$g"; }; then
        return 0
      fi
    done
    kill -0 "$pid" 2>/dev/null || fail "the program ended early"
    sleep 0.1
  done
  fail "no visible $size window${position:+ at $position}"
}

splash_shown() {
  xdotool search --onlyvisible --name '^vanto$' 2>/dev/null | while read -r w; do
    xdotool getwindowgeometry "$w" | grep -q 'Geometry: 320x180' && exit 0
  done
}

# Waits for the start's first window: it must be the splash, and it must
# show its page (the progress bar's green) while it is on screen.
splash_drawn_first() {
  local deadline=$((SECONDS + 30)) seen=0 w g at
  while [ "$SECONDS" -lt "$deadline" ]; do
    w="$(xdotool search --onlyvisible --name '^vanto$' 2>/dev/null | while read -r v; do
      xdotool getwindowgeometry "$v" | grep -q 'Geometry: 320x180' && echo "$v"
    done | head -n 1)" || true
    if [ -z "$w" ]; then
      [ "$seen" -eq 0 ] && wait_for_nothing_but_the_splash
      [ "$seen" -eq 1 ] && fail "the splash went without showing its page"
    else
      seen=1
      g="$(xdotool getwindowgeometry "$w" 2>/dev/null)" || continue
      # The root window cut to the splash: a window of its own reads black here.
      at="$(sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/+\1+\2/p' <<<"$g")"
      if import -window root -crop "320x180$at" "$out/splash.png" 2>/dev/null &&
        convert "$out/splash.png" -fill white +opaque '#00703C' -format '%k' info: 2>/dev/null | grep -qv '^1$'; then
        return 0
      fi
    fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended early"
    sleep 0.02
  done
  fail "no splash showing its page"
}

# Before the splash: no other window of the program.
wait_for_nothing_but_the_splash() {
  local v
  for v in $(xdotool search --onlyvisible --name '^vanto$' 2>/dev/null); do
    xdotool getwindowgeometry "$v" 2>/dev/null | grep -q 'Geometry: 320x180' || fail "a window showed before the splash"
  done
}

# The splash stays over the main window until that has been drawn, then goes.
splash_goes() {
  local deadline=$((SECONDS + 10))
  while splash_shown; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the splash is still shown with the main window"
    sleep 0.1
  done
}

stop_cleanly() {
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
}

wait_for_record() {
  local event="$1" deadline=$((SECONDS + 20))
  while [ "$SECONDS" -lt "$deadline" ]; do
    grep -q "\"event\":\"$event\"" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no $event record"
}

# 1. First start: the splash, drawn, then the main window. The update
# check fails at once here, so the splash stays only until both pages
# have been drawn.
start first
splash_drawn_first
wait_for_window 1280x800
splash_goes
sleep 0.5
import -window root "$out/main.png"
# The tray, titled with its status line once the first refresh ran: ready,
# or the BRQ2 broker the page starts at launch (its port, or the devices on it).
xwininfo -root -tree | grep -Eq '"vanto · (Ready \(|BRQ2: )' || fail "no tray with its status line"
for f in instance.lock instance.json running.lock logs/desktop.jsonl; do
  [ -f "$data/$f" ] || fail "missing $data/$f"
done
for d in vault vault/_quarantine; do
  [ -d "$data/$d" ] || fail "missing folder $data/$d"
done
grep -q '"event":"app_started"' "$log" || fail "no app_started record"
grep -Eq '^\{"port":[0-9]+,"token":"[0-9a-f]{32}","pid":[0-9]+\}$' \
  "$data/instance.json" || fail "instance.json: $(cat "$data/instance.json")"
token="$(grep -o '"token":"[0-9a-f]*"' "$data/instance.json" | cut -d'"' -f4)"
grep -q "$token" "$log" && fail "the instance token reached the log"

# 2. A second start wakes the first and ends at once.
first="$pid"
start second
second="$pid"
deadline=$((SECONDS + 10))
while kill -0 "$second" 2>/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the second start is still running"
  sleep 0.1
done
status=0
wait "$second" || status=$?
[ "$status" -eq 0 ] || fail "the second start ended with status $status"
# A search that meets a window being destroyed ends with an X error: try again.
visible_main_windows() {
  local found
  for _ in 1 2 3 4 5; do
    found="$(xdotool search --onlyvisible --name '^vanto$' 2>/dev/null)" && { wc -l <<<"$found"; return; }
    sleep 0.2
  done
  echo 0
}
[ "$(visible_main_windows)" -eq 1 ] || fail "the second start showed a window"
pid="$first"
kill -0 "$pid" || fail "the first instance ended"

stop_cleanly
for f in running.lock instance.json; do
  [ ! -e "$data/$f" ] || fail "$f is left after a clean end"
done
grep -q '"event":"app_stopped_cleanly"' "$log" || fail "no app_stopped_cleanly record"
[ -f "$data/window-state.json" ] || fail "no window-state.json after the end"
[ -f "$data/config.json" ] || fail "no config.json after the end"

# 3. Saved bounds come back.
cat >"$data/window-state.json" <<'EOF'
{
  "main": {
    "x": 120,
    "y": 70,
    "width": 900,
    "height": 640,
    "maximized": false,
    "fullscreen": false
  }
}
EOF
start restored
wait_for_window 900x640 120,70
splash_goes
sleep 0.5
import -window root "$out/restored.png"
grep -q '"event":"crash_recovery_detected"' "$log" && fail "a clean end was taken for a crash"

# 4. A crash: killed without warning, the next start knows.
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
[ -f "$data/running.lock" ] || fail "SIGKILL left no running.lock"
start after-crash
wait_for_window 900x640 120,70
wait_for_record crash_recovery_detected
wait_for_record updater_skipped_crash_recovery
stop_cleanly
[ ! -e "$data/running.lock" ] || fail "running.lock is left after a clean end"

# 5. Hostile files in the data folder.
# Waits for the start in $pid to end by itself with status 0, no window shown.
ends_at_once() {
  local deadline=$((SECONDS + 10)) status=0
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$1: the start is still running"
    sleep 0.1
  done
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "$1: the start ended with status $status"
  # The X server tears a client's windows down when it reads the closed
  # socket, which on a busy machine can come a moment after the exit.
  deadline=$((SECONDS + 5))
  until [ "$(xdotool search --onlyvisible --name '^vanto$' 2>/dev/null | wc -l)" -eq 1 ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$1: a second window"
    sleep 0.1
  done
}
outside="$home/outside"
mkdir -p "$outside"

# 5a. A FIFO in place of instance.json: a second start is not held up by it.
start fifo-first
wait_for_window 900x640 120,70
first="$pid"
rm -f "$data/instance.json"
mkfifo "$data/instance.json"
start fifo-second
ends_at_once "a FIFO for instance.json"
pid="$first"
stop_cleanly

# 5b. Links in place of the program's own files are not followed.
ln -s "$outside/instance-tmp" "$data/instance.json.tmp"
ln -s "$outside/running" "$data/running.lock"
start links
wait_for_window 900x640 120,70
[ -z "$(ls -A "$outside")" ] || fail "a link's target was written: $(ls -A "$outside")"
stop_cleanly
rm -f "$data/instance.json.tmp"

# 5c. A folder in place of instance.lock: the instance lock cannot be used,
# and the vault's own lock still keeps a second start from running.
rm -f "$data/instance.lock"
mkdir "$data/instance.lock"
start no-instance-lock
wait_for_window 900x640 120,70
first="$pid"
start no-instance-lock-second
ends_at_once "a folder for instance.lock"
grep -q "in use by another running vanto" "$out/program-no-instance-lock-second.log" || fail "no refusal from the second start"
pid="$first"
stop_cleanly

echo "ok: screenshots in $out"
