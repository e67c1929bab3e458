#!/usr/bin/env bash
# Starts the real program under its own X server (tests/support/with_xvfb.sh and
# dbus-run-session), in a network namespace of its own, and uses its main
# window as a person would, through the accessibility bus:
#   1. the competitions list draws (empty at first);
#   2. a competition is set up with the new-competition form and opens;
#   3. the program is stopped and started again: the competition is listed;
#   4. the pages' storage is inside the program's data folder, and nothing
#      is kept in a folder named after the program file.
# A screenshot of the main window and the program's output go to the
# output folder (and the accessible tree, when a step fails).
# Usage: competitions_restart_test.sh PROGRAM A11Y_DRIVER OUTPUT_FOLDER
set -euo pipefail
program="$1"
driver="$2"
out="$3"

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/program_window.sh"
own_network_namespace VANTO_RESTART_NETNS "$@"

fresh_home
name="Spring Open $$"

# 1. The list draws: with no competition yet, its empty state.
start first
drive wait heading "Your competitions" 40
drive wait link "Set up a competition" 30

# 2. A competition set up with the form opens in the window.
drive press link "Set up a competition" 30
drive fill entry "Competition name" "$name" 30
drive press "push button" "Create competition" 30
deadline=$((SECONDS + 30))
until xdotool search --onlyvisible --name "^$name · vanto\$" >/dev/null 2>&1; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the new competition did not open"
  sleep 0.1
done
stop_cleanly

# 3. After a restart the list shows it.
start second
drive wait heading "$name" 40
# A search that meets the splash being destroyed ends with an X error: look again.
window=""
deadline=$((SECONDS + 10))
until [ -n "$window" ]; do
  for w in $(xdotool search --onlyvisible --name 'vanto$' 2>/dev/null); do
    xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 320x180' || window="$w"  # not the splash
  done
  [ -n "$window" ] || [ "$SECONDS" -lt "$deadline" ] || fail "no main window"
  [ -n "$window" ] || sleep 0.2
done
# The page paints a moment after its controls exist: until then the
# capture is one plain colour.
deadline=$((SECONDS + 20))
until timeout 10 import -window "$window" "$out/competitions.png" 2>/dev/null &&
  [ "$(identify -format %k "$out/competitions.png")" -gt 16 ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the main window never painted"
  sleep 0.2
done
stop_cleanly

# 4. Where the pages' storage went.
[ -n "$(find "$data/webview/data" -type f 2>/dev/null)" ] || fail "nothing under $data/webview/data"
[ ! -e "$XDG_DATA_HOME/vanto" ] || fail "website data in $XDG_DATA_HOME/vanto: $(find "$XDG_DATA_HOME/vanto" | head)"
[ ! -e "$XDG_CACHE_HOME/vanto" ] || fail "website cache in $XDG_CACHE_HOME/vanto"

echo "ok: screenshot in $out/competitions.png"
