#!/usr/bin/env bash
# Starts the real program under its own X server, in a network namespace of
# its own whose only network is a made-up cable interface, and uses the
# competition page as a person would, through the accessibility bus:
#   1. a competition is set up and its Venue tab's "Start server" shows a
#      join code; a device joins with it and is listed;
#   2. the Settings tab exports a backup through the program's save dialog;
#   3. on a fresh data folder the list restores that file through its open
#      dialog, and the competition opens again.
# The program's output and the accessible tree (when a step fails) go to the
# output folder.
# Usage: competition_page_test.sh PROGRAM A11Y_DRIVER OUTPUT_FOLDER
set -euo pipefail
program="$1"
driver="$2"
out="$3"

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/program_window.sh"
own_network_namespace VANTO_PAGE_NETNS "$@"
# The venue network: one end of a veth pair named as a cable interface, on a
# private address, inside this namespace only; the other end stays unaddressed.
ip link add eth9 type veth peer name eth8
ip addr add 10.77.0.1/24 dev eth9
ip link set eth8 up
ip link set eth9 up

fresh_home
mkdir -p "$home/exports"
name="Harbour Cup $$"
# The program runs in the exports folder: the save dialog opens there.

# 1. A competition set up, hosted from its page, and a device joining.
start first "$home/exports"
drive wait link "Set up a competition" 40
drive press link "Set up a competition" 30
drive fill entry "Competition name" "$name" 30
drive press "push button" "Create competition" 30
drive wait heading "$name" 30
drive press link "Venue" 20
drive press "push button" "Start server" 20
code="$("$driver" text "status bar" "Join code" 20 | tr -d '-' | tr -d '\n')" || fail "no join code shown"
[ "${#code}" -ge 6 ] || fail "the join code reads \"$code\""
curl -sf -X POST -H 'content-type: application/json' -d "{\"code\":\"$code\",\"label\":\"Desk phone\"}" \
  http://10.77.0.1:50180/api/lan/join >"$out/join.json" || fail "the device could not join with $code"
grep -q '"token"' "$out/join.json" || fail "no session for the device: $(cat "$out/join.json")"
# The fold's summary names the devices that joined (WebKit gives a summary no role of its own).
drive wait unknown "Connected devices (1) & options" 20
drive press "push button" "Stop" 20

# 2. A backup exported through the program's own save dialog.
drive press link "Settings" 20
drive scroll "push button" "Export backup (.vanto)" 20
drive press "push button" "Export backup (.vanto)" 20
drive press "push button" "Save" 20
deadline=$((SECONDS + 20))
backup=""
until [ -n "$backup" ]; do
  backup="$(find "$home/exports" -name '*.vanto' 2>/dev/null | head -1)"
  [ "$SECONDS" -lt "$deadline" ] || fail "no backup file was written"
  sleep 0.2
done
stop_cleanly

# 3. A fresh data folder: the list restores the file through its open dialog.
mv "$backup" "$home/restore-me.vanto"
rm -rf "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
start second "$home/exports"
drive wait heading "Your competitions" 40
drive press "push button" "Restore from backup (.vanto)" 30
# The dialog's location field (Ctrl+L) takes the file's path, and its Open
# button opens it once the field has settled (pressed at once, the dialog
# stays open; Return would first take the field's completion).
drive focus table "Files" 20
xdotool key --delay 100 ctrl+l
drive fill text "" "$home/restore-me.vanto" 10
sleep 1
drive press "push button" "Open" 20
drive press "push button" "Restore competition" 30
drive wait heading "$name" 30
stop_cleanly
echo "ok: hosted, joined, exported and restored $name"
