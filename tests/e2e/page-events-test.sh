#!/bin/sh
# page-events-test.sh ACCESS_CODE SERVER PROXY PROGRAM [ARGS...]
# Runs the page-events test program under Wine beside the servers whose faults it needs,
# each on a free loopback port given to the program in an environment variable:
#   ZKP_PORT          zelkor-server with the control's access code; its root is ZKP_ROOT,
#                     where ZKP_ROOT/full is a file system of 256 KiB of its own (a full disk)
#   ZKP_BADCODE_PORT  zelkor-server that expects another access code
#   ZKP_SMALL_PORT    zelkor-server that takes files of at most 1000 bytes
#   ZKP_CUT_PORT      a relay to ZKP_PORT that resets the link after 300000 bytes
#   ZKP_CUTONCE_PORT  the same, and then refusing every connect
#   ZKP_MUTE_PORT     a relay to ZKP_PORT that never passes a reply back
# The small file system is a tmpfs, so the test runs as root (as CI does).
set -eu
code=$1 server=$2 proxy=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zkp-events.XXXXXX")
pids=
mounted=

cleanup() {
  for p in $pids; do
    kill -9 "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  if [ -n "$mounted" ]; then umount "$mounted" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start NAME COMMAND...: runs COMMAND in the background, its output in the work folder.
start() {
  name=$1
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids="$pids $!"
}

# port_of NAME: the port NAME says it listens on, once it says so.
port_of() {
  i=0
  while [ $i -lt 200 ]; do
    port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/$1.out" | head -n 1)
    if [ -n "$port" ]; then
      echo "$port"
      return 0
    fi
    sleep 0.05
    i=$((i + 1))
  done
  echo "page-events-test: $1 did not start:" >&2
  cat "$work/$1.err" >&2
  return 1
}

mkdir -p "$work/root/full" "$work/badroot" "$work/smallroot"
if ! mount -t tmpfs -o size=256k zkp-full "$work/root/full"; then
  echo "page-events-test: a small file system is mounted for the full-disk case: run as root" >&2
  exit 1
fi
mounted=$work/root/full

start server "$server" --root "$work/root" --port 0 --bind 127.0.0.1 --access-code "$code"
start badcode "$server" --root "$work/badroot" --port 0 --bind 127.0.0.1 --access-code "not-$code"
start small "$server" --root "$work/smallroot" --port 0 --bind 127.0.0.1 --access-code "$code" \
  --max-file-size 1000
ZKP_PORT=$(port_of server)
ZKP_BADCODE_PORT=$(port_of badcode)
ZKP_SMALL_PORT=$(port_of small)
start cut python3 "$proxy" "$ZKP_PORT" cut 300000
start cutonce python3 "$proxy" "$ZKP_PORT" cutonce 300000
start mute python3 "$proxy" "$ZKP_PORT" mute
ZKP_CUT_PORT=$(port_of cut)
ZKP_CUTONCE_PORT=$(port_of cutonce)
ZKP_MUTE_PORT=$(port_of mute)
ZKP_ROOT=$work/root
export ZKP_PORT ZKP_BADCODE_PORT ZKP_SMALL_PORT ZKP_CUT_PORT ZKP_CUTONCE_PORT ZKP_MUTE_PORT ZKP_ROOT

status=0
"$root/scripts/wine-run" "$@" || status=$?
exit $status
