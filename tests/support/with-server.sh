#!/bin/sh
# with-server.sh ACCESS_CODE PROGRAM [ARGS...]
# Runs a Windows test program under Wine next to a real zelkor-server on a free loopback
# port with a fresh storage root. The test steers the server through files in the control
# folder $ZELKOR_TEST_CTL (a Unix path; Wine sees it under Z:):
#   state    "up PORT" or "down", written by this script
#   request  "kill" or "start", written by the test; removed here once state is current
# The storage root is $ZELKOR_TEST_ROOT. The server binary is $ZELKOR_SERVER_BIN, by default
# the one the native build makes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
code=$1
shift
server=${ZELKOR_SERVER_BIN:-$root/build/native/server/zelkor-server}
if [ ! -x "$server" ]; then
  echo "with-server: zelkor-server not found at $server" >&2
  echo "with-server: build it (cmake --build build/native --target zelkor-server) or set ZELKOR_SERVER_BIN" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zelkor-worker.XXXXXX")
ctl=$work/ctl
store=$work/root
mkdir -p "$ctl" "$store"
pid=
watcher=

stop_server() {
  if [ -n "$pid" ]; then
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
  fi
}

start_server() {
  out=$work/server.out
  : >"$out"
  "$server" --root "$store" --port 0 --bind 127.0.0.1 --access-code "$code" >"$out" 2>>"$work/server.err" &
  pid=$!
  i=0
  while [ $i -lt 200 ]; do
    port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$out" | head -n 1)
    if [ -n "$port" ]; then
      echo "up $port" >"$ctl/state.tmp" && mv "$ctl/state.tmp" "$ctl/state"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
    i=$((i + 1))
  done
  echo "with-server: zelkor-server did not start:" >&2
  cat "$work/server.err" >&2
  stop_server
  return 1
}

# Serves the test's requests until the control folder is removed.
serve() {
  start_server || { echo "failed" >"$ctl/state"; exit 1; }
  while [ -d "$ctl" ]; do
    if [ -f "$ctl/request" ]; then
      case $(cat "$ctl/request") in
        kill) stop_server; echo down >"$ctl/state.tmp" && mv "$ctl/state.tmp" "$ctl/state" ;;
        start) stop_server; start_server || echo failed >"$ctl/state" ;;
      esac
      rm -f "$ctl/request"
    fi
    sleep 0.02
  done
  stop_server
}

cleanup() {
  rm -rf "$ctl"
  if [ -n "$watcher" ]; then wait "$watcher" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

serve &
watcher=$!
i=0
while [ ! -f "$ctl/state" ] && [ $i -lt 300 ]; do sleep 0.05; i=$((i + 1)); done
if [ "$(cat "$ctl/state" 2>/dev/null)" = failed ] || [ ! -f "$ctl/state" ]; then
  echo "with-server: no server" >&2
  exit 1
fi

export ZELKOR_TEST_CTL="$ctl" ZELKOR_TEST_ROOT="$store"
status=0
"$root/scripts/wine-run" "$@" || status=$?
exit $status
