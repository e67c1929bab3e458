#!/usr/bin/env bash
# Starts the real program under its own X server, in a network namespace of
# its own, hosting a competition with a pool on piste 1, and opens its
# strip-view window from the tray menu (clicked over the session bus, as a
# tray host does). Through the accessibility bus:
#   1. the window shows the board the program pushes: piste 1 and its bout,
#      and the result a Cyrano machine on piste 1 reports;
#   2. a second competition opened in the main window pushes its own board,
#      which the window, still on the first, ignores;
#   3. the tray item again moves the window to the second one's board: to
#      /pistes/ and nowhere else, with the pushed board read back.
# Usage: strip_view_test.sh PROGRAM VAULT_DRIVER A11Y_DRIVER OUTPUT_FOLDER
set -euo pipefail
program="$1"
vault="$2"
driver="$3"
out="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

source "$here/program_window.sh"
own_network_namespace VANTO_STRIP_NETNS "$@"

fresh_home
mkdir -p "$data"

fixture="$here/machines_competition.json"
compe="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["event"][:8])' "$fixture")"

# The competition hosted by the driver, resumed by the program at start-up.
host_fixture "$vault" "$fixture"

start strip

# The tray's "Open Live Piste Display", clicked through its exported menu.
open_strip_view() {
  python3 - <<'PY' || fail "the tray menu could not be clicked"
import re, subprocess, sys, time
path = "/org/ayatana/NotificationItem/example_vanto_desktop/Menu"
def gdbus(*args):
    return subprocess.run(["gdbus", "call", "--session", *args], capture_output=True, text=True)
end = time.time() + 30
while time.time() < end:
    names = re.findall(r"':1\.\d+'", gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                                           "--method", "org.freedesktop.DBus.ListNames").stdout)
    for name in (n.strip("'") for n in names):
        layout = gdbus("--dest", name, "--object-path", path, "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
        m = re.search(r"\((\d+), \{[^}]*'label': <'Open Live Piste Display'>", layout.stdout)
        if m:
            clicked = gdbus("--dest", name, "--object-path", path, "--method", "com.canonical.dbusmenu.Event", "--",
                            m.group(1), "clicked", "<int32 0>", "0")
            sys.exit(clicked.returncode)
    time.sleep(0.5)
sys.exit(1)
PY
}

# The main window is up and hosting: the machines engine has the competition.
drive wait heading "Your competitions" 60
sleep 2
open_strip_view

# 1. The pushed board: piste 1 with its first bout, then the machine's result.
drive wait heading "Piste 1" 40
drive wait "list item" "Piste 1 Pool 1 · 1/3 Waiting ITA Cai CHARLIE 0 --:-- GER Bea BRAVO 0" 20
python3 "$here/cyrano_machine.py" 50100 "$compe" >"$out/machine.log" 2>&1 || fail "the machine was not answered"
# The result is in, and the machine's record (names it did not send) lies over the log's.
drive wait "list item" "Piste 1 Pool 1 · 2/3 Ended– 1 --:-- –V 5" 20

# 2. A second competition set up in the main window: the engine pushes its
# board; the strip view stays on the first competition's.
drive press link "Set up a competition" 30
# Keys go to the focused window: the main one again, not the strip view.
main=""
for w in $(xdotool search --onlyvisible --name 'vanto$' 2>/dev/null); do
  geometry="$(xdotool getwindowgeometry "$w")"
  grep -Eq 'Geometry: (320x180|1280x720)' <<<"$geometry" || main="$w"
done
[ -n "$main" ] || fail "no main window"
xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main" || fail "the main window took no focus"
drive fill entry "Competition name" "Other Cup" 30
drive press "push button" "Create competition" 30
drive wait heading "Other Cup" 30
sleep 5
"$driver" dump - - >"$out/tree-2.txt" 2>&1
grep -q 'document web "Live pistes · Netns Open"' "$out/tree-2.txt" || fail "the strip view left the first competition"
grep -q 'list item "Piste 1 Pool 1 · 2/3 Ended– 1 --:-- –V 5"' "$out/tree-2.txt" || fail "the strip view took another competition's board"

# 3. The tray item again: the window moves to the second competition's board,
# read back from what the engine pushed while the window ignored it.
open_strip_view
drive wait "document web" "Live pistes · Other Cup" 30
# Its board has no bout of its own on piste 1: the machine's record keeps its own context.
drive wait "list item" "Piste 1 Pool 1 · #1 Ended– 1 --:-- –V 5" 10

stop_cleanly
echo "ok: the strip view showed the pushes, ignored another competition's and moved to its board"
