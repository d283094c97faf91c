#!/bin/sh
# cab-test.sh CAB OCX CHECK_JS
# The cabinet for pages: its contents, the INF's version against the module's version
# resource, the signing step with a throw-away certificate checked by osslsigncode
# (signed, unsigned, tampered), Wine's INF installer (advpack) installing the signed
# cabinet's contents in a fresh prefix, where the script host then creates the control,
# and that install removed again.
set -eu
cab=$1 ocx=$2 checkjs=$3
ZELKOR_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ZELKOR_ROOT/tests/packaging/fresh-prefix.sh"
fresh_prefix
work="$WINEPREFIX/test"
mkdir -p "$work/unpacked" "$work/keys"

echo "== contents"
gcab -t "$cab" >"$work/list.txt"
cat "$work/list.txt"
check "the cabinet holds the INF and the module, nothing else" \
  test "$(cat "$work/list.txt")" = "$(printf 'zelkor.inf\nZELKOR.OCX')"
gcab -x -C "$work/unpacked" "$cab" >/dev/null
check "its module is the stripped OCX" cmp -s "$work/unpacked/ZELKOR.OCX" "$ocx"
version=$(python3 "$ZELKOR_ROOT/packaging/pe-version.py" "$ocx")
commas=$(printf '%s' "$version" | tr . ,)
echo "version resource: $version"
check "the INF's version is the module's" grep -aqx "FileVersion=$commas" "$(tr -d '\r' <"$work/unpacked/zelkor.inf" >"$work/inf.txt"; echo "$work/inf.txt")"
check "the INF names the control's class" grep -aqx 'clsid={1B0D49D2-48AA-4632-B00C-8615F9BBA0C5}' "$work/inf.txt"

echo "== signing"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=ZELKOR throw-away test signer" \
  -keyout "$work/keys/key.pem" -out "$work/keys/cert.pem" 2>/dev/null
ZELKOR_SIGN_CERT="$work/keys/cert.pem" ZELKOR_SIGN_KEY="$work/keys/key.pem" \
  sh "$ZELKOR_ROOT/packaging/signed/sign-file" "$cab" "$work/signed/zelkor.cab" >/dev/null
verify() { osslsigncode verify -CAfile "$work/keys/cert.pem" -in "$1" >"$work/verify.txt" 2>&1; }
check "the signed cabinet verifies" verify "$work/signed/zelkor.cab"
if verify "$cab"; then fail "the unsigned cabinet does not verify"; else ok "the unsigned cabinet does not verify"; fi
cp "$work/signed/zelkor.cab" "$work/tampered.cab"
# One byte of the compressed data, well inside the file, changed: its bits flipped, so it
# differs whatever it was (a fixed new value can be the byte already there).
byte=$(od -An -tu1 -j100000 -N1 "$work/tampered.cab" | tr -d ' ')
printf "\\$(printf '%03o' $((byte ^ 255)))" | dd of="$work/tampered.cab" bs=1 seek=100000 conv=notrunc 2>/dev/null
check "the tampered byte differs" sh -c "! cmp -s '$work/signed/zelkor.cab' '$work/tampered.cab'"
if verify "$work/tampered.cab"; then fail "a tampered cabinet does not verify"; else ok "a tampered cabinet does not verify"; fi
mkdir -p "$work/signed/unpacked"
gcab -x -C "$work/signed/unpacked" "$work/signed/zelkor.cab" >/dev/null
check "signing left the contents as they were" cmp -s "$work/signed/unpacked/ZELKOR.OCX" "$ocx"

echo "== installed by Wine's INF installer"
check "advpack installs the INF's default section" \
  wine_cmd rundll32.exe advpack.dll,LaunchINFSection "$(win "$work/signed/unpacked/zelkor.inf"),DefaultInstall,4"
target='C:\windows\Downloaded Program Files\ZELKOR.OCX'
check "the module is in Downloaded Program Files" cmp -s "$WINEPREFIX/drive_c/windows/Downloaded Program Files/ZELKOR.OCX" "$ocx"
dump_keys >"$work/keys.txt"
cat "$work/keys.txt"
check "the ProgID names the class" grep -aqF '{1B0D49D2-48AA-4632-B00C-8615F9BBA0C5}' "$work/keys.txt"
wine_cmd reg query 'HKCR\CLSID\{1B0D49D2-48AA-4632-B00C-8615F9BBA0C5}\InprocServer32' /ve >"$work/server.txt" || true
check "the class is served from the installed module" grep -aqE "REG_SZ +$(printf '%s' "$target" | sed 's/[\\.]/\\&/g')\$" "$work/server.txt"
check "the type library is registered" grep -aqF "win32" "$work/keys.txt"
wine_cmd cscript.exe //nologo "$(win "$checkjs")" "$target" >"$work/check.txt" 2>&1 || true
check "the script host creates it by ProgID" grep -aqxF "GetFileSize($target) = $(stat -c %s "$ocx")" "$work/check.txt"

echo "== a cabinet install removed"
check "regsvr32 /u unregisters the module in Downloaded Program Files" wine_cmd regsvr32 /s /u "$target"
dump_keys >"$work/removed-keys.txt"
check "no key is left" test "$(grep -avc '^\[' "$work/removed-keys.txt")" = "$(grep -ac '^missing$' "$work/removed-keys.txt")"
rm -f "$WINEPREFIX/drive_c/windows/Downloaded Program Files/ZELKOR.OCX"
if wine_cmd cscript.exe //nologo "$(win "$checkjs")" >"$work/check-gone.txt" 2>&1; then
  fail "the control is gone"
else
  ok "the control is gone"
fi
rm -rf "$work/keys"
finish
