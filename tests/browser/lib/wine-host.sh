#!/bin/sh
# wine-host.sh PREFIX COMMANDS_FILE: runs zelkor-host.exe with ZELKOR.OCX (both from
# build/win) in the Wine prefix PREFIX, made and registered on first use, on the command
# file (code page 936 text); the host's output on standard output, its exit code as ours.
set -eu
ZELKOR_ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
export ZELKOR_WINEPREFIX=$1
. "$ZELKOR_ROOT/scripts/wine-env"
zelkor_wine_prefix
if [ ! -f "$WINEPREFIX/.zelkor-registered" ]; then
  wine regsvr32 /s "Z:$(printf '%s' "$ZELKOR_ROOT/build/win/control/ZELKOR.OCX" | sed 's|/|\\|g')" </dev/null >/dev/null 2>&1
  touch "$WINEPREFIX/.zelkor-registered"
fi
out=$(mktemp "${TMPDIR:-/tmp}/zkt-host.XXXXXX")
rc=0
wine "$ZELKOR_ROOT/build/win/host/zelkor-host.exe" "Z:$(printf '%s' "$2" | sed 's|/|\\|g')" >"$out" 2>&1 </dev/null || rc=$?
cat "$out"
rm -f "$out"
exit $rc
