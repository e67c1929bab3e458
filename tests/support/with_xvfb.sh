#!/usr/bin/env bash
# Runs a command under an X server of its own and passes on its status.
# Xvfb chooses a free display itself (-displayfd), so servers started at the
# same moment by parallel tests cannot pick the same number, as the lock-file
# guess of `xvfb-run -a` can.
# Usage: with_xvfb.sh [--screen WxHxD] COMMAND [ARGS...]
set -euo pipefail
screen=1280x1024x24
if [ "${1:-}" = "--screen" ]; then
  screen="$2"
  shift 2
fi

dir="$(mktemp -d)"
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
# The read ends with nothing when the server dies before it is ready.
display=
read -r display <"$dir/display" || true
if [ -z "$display" ]; then
  echo "with_xvfb: the X server did not start" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
