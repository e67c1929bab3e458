#!/bin/sh
# Runs a test program in a network namespace of its own with only loopback
# up, so that the interfaces a test makes (and any it leaves behind when it
# is killed) never reach the machine's own network. Without the right to
# make one, the program runs as it is.
if unshare -n true 2>/dev/null; then
  exec unshare -n -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
