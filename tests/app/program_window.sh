# The common frame of the tests that drive the real program's window through
# the accessibility bus; sourced by them after they set `program`, `out` and
# (to drive the window) `driver`.
#
#   own_network_namespace NAME "$@"   first thing: runs the script again in a
#                                     network namespace of its own (loopback
#                                     only), NAME marking the second run
#   fresh_home                        the output folder emptied and a home of
#                                     the test's own (HOME, XDG_*), removed at
#                                     the end with the program if it still runs
#   start LABEL [FOLDER]              starts the program (in FOLDER), its
#                                     output in program-LABEL.log
#   stop_cleanly                      SIGTERM, and a clean exit expected
#   drive VERB ROLE NAME ...          the accessibility driver, failing the test
#   host_fixture VAULT_DRIVER FIXTURE the vault driver, on $data, hosting the
#                                     competition of FIXTURE (as
#                                     machines_competition.json holds it) and
#                                     ending without stopping the server
#   fail TEXT                         the test's logs shown, the accessible
#                                     tree kept, the test failed

own_network_namespace() {
  local mark="$1"
  shift
  if [ -z "${!mark:-}" ]; then
    export "$mark=1"
    exec unshare -n -- bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
  fi
}

fresh_home() {
  rm -rf "$out"
  mkdir -p "$out"
  home="$(mktemp -d)"
  pid=""
  trap cleanup EXIT
  export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
  data="$XDG_DATA_HOME/example.vanto.desktop"
}

cleanup() {
  [ -n "$pid" ] && { kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  # Helpers of the desktop session may still write under $home for a moment.
  rm -rf "$home" 2>/dev/null || { sleep 0.5; rm -rf "$home" 2>/dev/null; } || true
}

fail() {
  echo "FAIL: $*" >&2
  [ -n "$pid" ] && [ -n "${driver:-}" ] && "$driver" dump - - >"$out/accessible-tree.txt" 2>&1
  for f in "$out"/*.log; do [ -f "$f" ] && { echo "--- $f" >&2; tail -50 "$f" >&2; }; done
  exit 1
}

start() {
  (cd "${2:-.}" && exec "$program") >"$out/program-$1.log" 2>&1 &
  pid=$!
}

stop_cleanly() {
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
}

# The driver polls; the program must still run while it waits.
drive() {
  kill -0 "$pid" 2>/dev/null || fail "the program ended early"
  "$driver" "$@" || fail "$*"
}

host_fixture() {
  python3 - "$2" >"$out/driver-in.jsonl" <<'PY'
import json, sys
f = json.load(open(sys.argv[1]))
c, e = f["competitionId"], f["event"]
event = {"id": e, "weapon": "epee", "gender": "men", "category": "Senior", "participants": "individual", "format": "standard"}
meta = {"competitionId": c, "hostAccount": "local", "competition": {"id": c, "name": "Netns Open"}, "events": [event],
        "organisers": [], "referees": [], "screens": [], "refereePermissions": {}, "captainPermissions": {}}
args = {"competitionId": c, "hostAccount": "local", "port": f["port"], "meta": meta, "initialEntries": f["entries"]}
print(json.dumps({"command": "local_server_start", "args": {"args": args}}))
PY
  "$1" --data-dir "$data" <"$out/driver-in.jsonl" >"$out/driver-start.log" 2>&1 || fail "the driver could not host the competition"
  grep -q '"ok":{' "$out/driver-start.log" || fail "hosting did not start"
}
