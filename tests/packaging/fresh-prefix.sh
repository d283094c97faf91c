# Sourced by the packaging tests: a fresh Wine prefix of the test's own (its path in
# ZELKOR_WINEPREFIX), its wineserver kept up for the test and stopped at the end, the
# checks (checks.sh), a zelkor-server for the test, the products the installer lists as
# ours, and a dump of the control's registry keys.
. "$ZELKOR_ROOT/scripts/wine-env"

. "$ZELKOR_ROOT/tests/packaging/checks.sh"

fresh_prefix() {
  rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
  zelkor_wine_prefix
  wineserver -p </dev/null >/dev/null 2>&1
  trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT INT TERM
}

# Runs a Windows program; its output (through a file, as scripts/wine-run does, so Wine's
# helper processes keep off the pipe) on standard output, its exit code as ours.
wine_cmd() {
  out=$(mktemp "${TMPDIR:-/tmp}/zelkor-pkg.XXXXXX")
  rc=0
  wine "$@" >"$out" 2>&1 </dev/null || rc=$?
  tr -d '\r' <"$out"
  rm -f "$out"
  return $rc
}

# The products the installer lists under our name: "ProductCode version" per line.
installed_products() {
  wine_cmd reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s |
    awk '/^HKEY/ {n = split($0, parts, "\\"); code = parts[n]; name = ""; version = ""}
         /DisplayName/ && /ZELKOR Upload Control/ {name = 1}
         /DisplayVersion/ {version = $NF} name && version {print code, version; name = ""}' | sort
}

# start_test_server STORE: the test's zelkor-server ($server, with the access code $code) over
# STORE on a free loopback port, its output in $work/server.out; sets server_pid and port, and
# stops it with the prefix's wineserver when the test ends.
start_test_server() {
  "$server" --root "$1" --port 0 --bind 127.0.0.1 --access-code "$code" >"$work/server.out" 2>&1 &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null || true; wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT INT TERM
  port=
  i=0
  while [ -z "$port" ] && [ $i -lt 200 ] && kill -0 "$server_pid" 2>/dev/null; do
    port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/server.out" | head -n 1)
    [ -n "$port" ] || sleep 0.05
    i=$((i + 1))
  done
  check "zelkor-server listens" test -n "$port"
}

# The Windows form (Z:\...) of a Unix path.
win() { printf 'Z:%s\n' "$(printf '%s' "$1" | sed 's|/|\\|g')"; }

# Every key and value that registering the control writes, as reg.exe lists them; a key
# that is not there is listed as missing.
ZELKOR_KEYS='CLSID\{1B0D49D2-48AA-4632-B00C-8615F9BBA0C5}
CLSID\{708DC5D6-D789-4520-A98B-08A33F61B642}
ZELKOR.ZelkorCtrl.1
ZELKOR.ZelkorPropPage.1
TypeLib\{BA3EC65C-DF80-4C75-87A5-963761E0C167}
Interface\{3204A1AB-B9A9-4823-A4A3-D238906D1244}
Interface\{C72A6C5D-429E-4B57-86A4-958996E9AF72}'
dump_keys() {
  printf '%s\n' "$ZELKOR_KEYS" | while IFS= read -r key; do
    echo "[$key]"
    wine_cmd reg query "HKCR\\$key" /s >"$WINEPREFIX/query.txt" 2>&1 || { echo "missing"; continue; }
    grep -av '^$' "$WINEPREFIX/query.txt"
  done
}
