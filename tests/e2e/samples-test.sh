#!/bin/sh
# samples-test.sh OCX SAMPLE_HOST DRIVER CHECK_JS SERVER ACCESS_CODE
# ($ZELKOR_SERVER_BIN, when set, names another zelkor-server.)
# The embedding guide's samples with a real zelkor-server on loopback, in a fresh prefix
# where regsvr32 registers the stripped OCX: the script host check (check.js), and the C++
# host (docs/examples/host.cpp, built by the project) started for the server's address and
# port and driven by sample-host-driver.exe, which clicks the panel's folder button
# and sees the sample print the callback; a name that does not resolve is refused.
set -eu
ocx=$1 sample=$2 driver=$3 checkjs=$4 server=${ZELKOR_SERVER_BIN:-$5} code=$6
ZELKOR_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ZELKOR_ROOT/tests/packaging/fresh-prefix.sh"
fresh_prefix
work="$WINEPREFIX/test"
mkdir -p "$work/store"

start_test_server "$work/store"
check "regsvr32 registers the OCX" wine_cmd regsvr32 /s "$(win "$ocx")"

echo "== check.js"
rc=0
wine_cmd cscript.exe //nologo "$(win "$checkjs")" "$(win "$ocx")" 127.0.0.1 >"$work/check.txt" 2>&1 || rc=$?
cat "$work/check.txt"
check "it exits 0" test "$rc" = 0
check "it reads a file's size" grep -aqxF "GetFileSize($(win "$ocx")) = $(stat -c %s "$ocx")" "$work/check.txt"
check "it resolves the server's name" grep -aqxF "SetDNSPort(127.0.0.1) = true" "$work/check.txt"

echo "== host.cpp"
rc=0
wine_cmd "$(win "$driver")" 60 "$(win "$sample")" 127.0.0.1 "$port" >"$work/host.txt" 2>&1 || rc=$?
cat "$work/host.txt"
check "the driver saw every step" test "$rc" = 0
for line in "upload-host: server 127.0.0.1, port $port" \
            "upload type 2 [param 42, window thread]" \
            "driver: exit 0"; do
  check "the sample printed: $line" grep -aqxF "$line" "$work/host.txt"
done
rc=0
wine_cmd "$(win "$sample")" no-such-host.invalid 10001 >"$work/unknown.txt" 2>&1 || rc=$?
check "a server name that does not resolve ends it with 1" test "$rc" = 1
check "and it says so" grep -aqxF "the server name no-such-host.invalid does not resolve" "$work/unknown.txt"
finish
