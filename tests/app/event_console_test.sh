#!/usr/bin/env bash
# Starts the real program under its own X server, in a network namespace of
# its own, and runs the first steps of an event on its console as a person
# would, through the accessibility bus:
#   1. a competition and an event are set up, a pasted list of fencers is
#      imported and checked in, and the pools are drawn;
#   2. Ctrl+P on the pools tab opens one print dialog, whose Print to File
#      writes a PDF with one page per pool, each holding that pool's fencers,
#      and the draw's layout report downloads as a file;
#   3. the snapshot the vault took before the draw holds the fencers and
#      not the draw;
#   4. after a restart the console prints the same pools again.
# The program's output, the PDFs' text and the accessible tree (when a step
# fails) go to the output folder.
# Usage: event_console_test.sh PROGRAM A11Y_DRIVER VAULT_DRIVER OUTPUT_FOLDER
set -euo pipefail
program="$1"
driver="$2"
vault_driver="$3"
out="$4"

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/program_window.sh"
own_network_namespace VANTO_CONSOLE_NETNS "$@"
fresh_home
# The print dialog's Print to File writes into the program's folder.
prints="$home/prints"
mkdir -p "$prints"
event="Senior Men’s Épée"
competition_name="Harbour Cup"
title="$event · $competition_name"
fencers=(
  "Ada ADLER,North" "Ben BRUNO,South" "Cleo CARON,East" "Dan DIAZ,West" "Eva EKLUND,North"
  "Finn FABER,South" "Gia GARNIER,East" "Hal HOLT,West" "Ines IBSEN,North" "Jon JOLY,South"
  "Kim KOVACS,East" "Lou LAINE,West" "Mia MOREAU,North" "Ned NAGY,South"
)

# Waits until `command` succeeds, for at most `seconds`.
wait_for() {
  local seconds="$1" what="$2"
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$what"
    sleep 0.2
  done
}
# The driver searching the print dialog alone, not the long page beside it.
in_dialog() {
  kill -0 "$pid" 2>/dev/null || fail "the program ended early"
  A11Y_WINDOW=Print "$driver" "$@" || fail "in the print dialog: $*"
}
readable_pdf() { pdfinfo "$1" >/dev/null 2>&1; }
window_titled() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
print_windows() { xdotool search --onlyvisible --name '^Print$' 2>/dev/null | wc -l; }

# Ctrl+P on the open pools tab; the dialog's only printer, Print to File,
# writes output.pdf. Exactly one dialog opens, and none after it: a second
# would mean the browser printed the page as well. The PDF goes to $1.
print_pools() {
  local pdf="$prints/output.pdf"
  rm -f "$pdf"
  xdotool key ctrl+p
  wait_for 20 "no print dialog opened" window_titled Print
  sleep 1
  [ "$(print_windows)" -eq 1 ] || fail "$(print_windows) print dialogs opened"
  # Focusing the printer's row selects it and shows where the file goes.
  in_dialog focus "table cell" "Print to File" 20
  in_dialog wait label "File:" 20
  in_dialog press "push button" "Print" 20
  wait_for 30 "no PDF was printed" test -s "$pdf"
  # The file is complete once poppler reads it.
  wait_for 20 "the PDF never became readable" readable_pdf "$pdf"
  sleep 2
  [ "$(print_windows)" -eq 0 ] || fail "a second print dialog opened"
  mv "$pdf" "$1"
}

# 1. A competition with one event, its fencers imported from a pasted list.
start first "$prints"
drive wait link "Set up a competition" 40
drive press link "Set up a competition" 30
drive fill entry "Competition name" "$competition_name" 30
drive press "push button" "Create competition" 30
drive choose "combo box" "Weapon –" "Épée" 30
drive choose "combo box" "Gender –" "Men" 10
drive fill "combo box" "Age category" "Senior" 10
drive press "push button" "Add event" 10
drive press link "$event" 20
wait_for 20 "the window is not titled \"$title\"" window_titled "$title"
drive press "page tab" "Paste a list" 20
drive focus entry "One fencer on each line" 10
xdotool type --delay 5 "Name,Club"
for line in "${fencers[@]}"; do
  xdotool key Return
  xdotool type --delay 5 "$line"
done
# The page takes the keys a moment after they are sent.
wait_for 20 "the pasted list was not all typed" \
  bash -c '"$0" text entry "One fencer on each line" 2 | grep -q "${1}\$"' "$driver" "${fencers[-1]}"
drive scroll "push button" "Import" 10
drive press "push button" "Import" 10
drive scroll "push button" "Everyone is here" 20
drive press "push button" "Everyone is here" 10
drive wait "push button" "Undo ${#fencers[@]} check-ins" 20
drive press link "Pools" 10
drive press "radio button" "3 pools of 5 and 4" 20
drive press "push button" "Draw the pools" 10
drive wait heading "Pool 1" 20

# 2. One print dialog, one page per pool; the draw's layout report downloads
# into the home folder (this machine has no download folder of its own).
print_pools "$out/pools-first.pdf"
drive press unknown "Schedule & reports" 10
drive press "push button" "Layout report" 10
report="$home/senior-mens-epee-pool-layout.txt"
wait_for 20 "the layout report was not downloaded" test -s "$report"
cp "$report" "$out/"
stop_cleanly

# What the vault holds: the event's fencers and draw, and the snapshots.
competition="$(find "$data/vault" -mindepth 1 -maxdepth 1 -type d -name '????????-*' -printf '%f\n')"
[ -n "$competition" ] || fail "no competition in the vault"
vault() {
  echo "{\"command\":\"$1\",\"args\":$2}" | "$vault_driver" --data-dir "$data" | grep -v '^{"event"' ||
    fail "the vault could not answer $1"
}
vault vault_log_all "{\"competitionId\":\"$competition\"}" >"$out/log.json"
vault vault_list_snapshots "{\"competitionId\":\"$competition\"}" >"$out/snapshots.json"
snapshot="$(python3 -c '
import json, sys
rows = json.load(open(sys.argv[1]))["ok"]
names = [r["filename"] for r in rows if r["reason"] == "pre-pool-draw"]
print(names[0] if len(names) == 1 else "")' "$out/snapshots.json")"
[ -n "$snapshot" ] || fail "not one pre-pool-draw snapshot: $(cat "$out/snapshots.json")"
vault vault_read_snapshot "{\"competitionId\":\"$competition\",\"filename\":\"$snapshot\"}" >"$out/pre-pool-draw.json"

pdftotext -layout "$out/pools-first.pdf" "$out/pools-first.txt"
# Every pool of the stored draw has its page, in order, with its own fencers
# and nobody else's, numbered as the layout report lists them; the snapshot
# before the draw has every fencer and check-in and no draw.
python3 - "$out/log.json" "$out/pre-pool-draw.json" "$out/pools-first.txt" "$(pdfinfo "$out/pools-first.pdf" | awk '/^Pages:/ {print $2}')" "$report" <<'PY' ||
import json, re, sys
log = json.load(open(sys.argv[1]))["ok"]
entries = log["entries"] if isinstance(log, dict) else log
heads = {}
for e in entries:
    heads[e["key"]] = e["value"]
names = {k.rsplit("/", 1)[1]: f'{v["given"]} {v["family"]}' for k, v in heads.items() if "/fencer/" in k and v}
draw = [v for k, v in heads.items() if k.endswith("/pools")]
assert len(draw) == 1, f"{len(draw)} draws in the log"
pools = [[names[i] for i in pool] for pool in draw[0]["made"]["pools"]]
pages = open(sys.argv[3]).read().split("\f")
pages = [p for p in pages if p.strip()]
assert int(sys.argv[4]) == len(pools), f"{sys.argv[4]} pages for {len(pools)} pools"
assert len(pages) == len(pools), f"{len(pages)} pages of text for {len(pools)} pools"
for n, (pool, page) in enumerate(zip(pools, pages), 1):
    assert re.search(rf"\bPool {n}\b", page), f"page {n} is not pool {n}:\n{page}"
    for name in names.values():
        assert (name in page) == (name in pool), f"{name} on page {n} of pool {pool}:\n{page}"

listed = {}
for line in open(sys.argv[5]):
    if m := re.match(r"  Pool (\d+) \(", line):
        listed[int(m[1])] = []
    elif (m := re.match(r"    \d+\. (.+?) \(seed", line)) and listed:
        listed[max(listed)].append(m[1])
assert {n: sorted(p) for n, p in listed.items()} == {n: sorted(p) for n, p in enumerate(pools, 1)}, f"the layout report lists {listed} for {pools}"
# The report and the sheet number each pool's fencers alike.
for n, page in enumerate(pages, 1):
    for i, name in enumerate(listed[n], 1):
        assert re.search(rf"^ *{i} +{re.escape(name)} ", page, re.M), f"{name} is not number {i} on the sheet of pool {n}:\n{page}"

snap = json.load(open(sys.argv[2]))["ok"]
keys = [e["key"] for e in snap["entries"]]
assert not any(k.endswith("/pools") for k in keys), "the snapshot before the draw holds the draw"
assert sum("/fencer/" in k for k in keys) == len(names), f"the snapshot lacks fencers: {keys}"
assert sum("/present/" in k for k in keys) == len(names), f"the snapshot lacks check-ins: {keys}"
PY
  fail "the printed pools or the snapshot do not match the vault (see $out)"

# 3. After a restart the event opens on its pools (the stage drawn last),
# and they print the same sheets.
start second "$prints"
drive press link "$competition_name" 40
drive press link "$event" 30
wait_for 20 "the window is not titled \"$title\" after the restart" window_titled "$title"
drive wait heading "Pool 1" 30
print_pools "$out/pools-second.pdf"
pdftotext -layout "$out/pools-second.pdf" "$out/pools-second.txt"
diff "$out/pools-first.txt" "$out/pools-second.txt" >"$out/pools.diff" || fail "the pools printed after the restart differ: $out/pools.diff"
stop_cleanly
echo "ok: $(grep -c . "$out/pools-first.txt") lines of pool sheets printed before and after a restart"
