#!/usr/bin/env bash
# Starts the real program under its own X server, in a network namespace of
# its own, hosting a competition with a pool on piste 1, and plays a Cyrano
# machine at it from 127.0.0.2: the machine is offered its bout, greeted,
# and the end it reports is in the competition's vault afterwards.
# Usage: machines_test.sh PROGRAM VAULT_DRIVER OUTPUT_FOLDER
set -euo pipefail
program="$1"
vault="$2"
out="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

source "$here/program_window.sh"
own_network_namespace VANTO_MACHINES_NETNS "$@"

fresh_home
mkdir -p "$data"

fixture="$here/machines_competition.json"
competition="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["competitionId"])' "$fixture")"
compe="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["event"][:8])' "$fixture")"

# The competition hosted by the driver, which then ends without stopping the
# server: the program's start-up resumes hosting it, as after an unclean end.
host_fixture "$vault" "$fixture"

start machines

python3 "$here/cyrano_machine.py" 50100 "$compe" >"$out/machine.log" 2>&1 || fail "the machine was not answered"
grep -q '^heard |EFP1|HELLO|1|' "$out/machine.log" || fail "no greeting"

stop_cleanly

echo "{\"command\":\"vault_log_all\",\"args\":{\"competitionId\":\"$competition\"}}" | "$vault" --data-dir "$data" >"$out/vault.log" 2>&1 ||
  fail "the vault could not be read"
grep -q "\"key\":\"event/[^\"]*/bout/pd1/a2000002:a3000003\",\"value\":{\"hits\":\\[5,1\\],\"winner\":0}" "$out/vault.log" ||
  fail "the bout the machine ended is not in the vault"
echo "ok: the machine's end is in the vault"
