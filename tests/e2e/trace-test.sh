#!/bin/sh
# trace-test.sh OCX HOST SERVER ACCESS_CODE
# The trace an administrator turns on, on a real run: in a fresh prefix where regsvr32
# registers the OCX, HKCU\Software\ZELKOR\UploadControl gets Trace=1 and a TraceFile;
# zelkor-host adds a file and one the filter refuses and uploads to a real zelkor-server.
# The file then holds the COM calls with their arguments and results, the run's steps
# (connect, announce, reply, end, the file's result), the panel's refusal, and never the
# access code. A second run with TraceFileLimitKB=1 keeps the file within its bound, the
# one before it as FILE.old. Without the value nothing is written.
set -eu
ocx=$1 host=$2 server=$3 code=$4
ZELKOR_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ZELKOR_ROOT/tests/packaging/fresh-prefix.sh"
fresh_prefix
work="$WINEPREFIX/test"
# The files to add live on the prefix's C: drive, where the file dialog finds them.
local="$WINEPREFIX/drive_c/trace"
mkdir -p "$work/store" "$local"
printf 'traced\n' >"$local/x.txt"
printf 'refused\n' >"$local/z.bin"
log="$work/trace.log"

start_test_server "$work/store"
check "regsvr32 registers the OCX" wine_cmd regsvr32 /s "$(win "$ocx")"

# One upload of x.txt, with z.bin refused by the filter.
run_host() {
  # printf, not echo: the Windows paths hold backslashes.
  {
    printf '%s\n' "call SetIPPort 127.0.0.1 $port" "call SetUploadPath traced" "call SetFilterFileName .txt"
    printf 'path "%s"\n' 'C:\trace\x.txt'
    printf '%s\n' "answer names:x.txt|z.bin" "browse" "call StartUpload" "wait UploadFinished 60000" "quit"
  } >"$work/commands.txt"
  # Bounded: a host that hangs fails the checks below instead of the whole test's time.
  timeout -k 5 120 wine "$(win "$host")" "$(win "$work/commands.txt")" >"$work/host.txt" 2>&1 </dev/null || true
}

echo "== the trace off (no value)"
run_host
check "the run ends" grep -aq "wait UploadFinished ok" "$work/host.txt"
check "nothing is traced" test ! -e "$log"

key='HKCU\Software\ZELKOR\UploadControl'
check "Trace=1 is set" wine_cmd reg add "$key" /v Trace /t REG_DWORD /d 1 /f
check "TraceFile is set" wine_cmd reg add "$key" /v TraceFile /t REG_SZ /d "$(win "$log")" /f

echo "== the trace on"
rm -rf "$work/store/traced"
run_host
check "the run ends" grep -aq "wait UploadFinished ok" "$work/host.txt"
check "the trace file is there" test -s "$log"
tr -d '\r' <"$log" | sed 's/^/  /'
for line in "com: SetIPPort(\"127.0.0.1\", $port) -> true" \
            "com: SetFilterFileName(\".txt\") -> true" \
            "com: StartUpload() -> true" \
            "run: connect 127.0.0.1:$port: connected (error 0)" \
            "run: announce \"x.txt\" 7 bytes to \"traced\"" \
            "run: announce reply: command 2 status 0" \
            "run: end of \"x.txt\"" \
            "run: file \"x.txt\" (item 0): stored, reason 0 detail 0" \
            "run: run finished"; do
  check "it traces: $line" grep -aqF " $line" "$log"
done
check "it traces the refusal of z.bin" grep -aq "panel: refused \".*z\.bin\": reason 1" "$log"
check "every line is one trace line" sh -c "! grep -av '^zelkor [0-9]* t[0-9]* [a-z]*: ' '$log'"
check "the access code is never written" sh -c "! grep -aqw -- '$code' '$log' '$work/host.txt'"

echo "== a bound of 1 KB"
check "TraceFileLimitKB=1 is set" wine_cmd reg add "$key" /v TraceFileLimitKB /t REG_DWORD /d 1 /f
rm -rf "$work/store/traced"
run_host
check "the run ends" grep -aq "wait UploadFinished ok" "$work/host.txt"
check "the file before is kept as .old" test -s "$log.old"
check "the file keeps its bound" test "$(stat -c %s "$log")" -le 1024
check "the last line is the run's end or later" grep -aq "run: run finished" "$log" "$log.old"
finish
