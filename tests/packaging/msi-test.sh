#!/bin/sh
# msi-test.sh MSI OLDER_MSI OCX HOST_EXE CHECK_JS
# The installer in a fresh prefix: an upgrade from an older version, the registration
# written through the installer's tables compared key for key with what regsvr32 writes
# for the same file at the same place, the control created by ProgID from the script host
# and hosted in zelkor-host, a second install and a downgrade refused, and a removal that
# leaves no key and no file behind.
set -eu
msi=$1 older=$2 ocx=$3 host=$4 checkjs=$5
ZELKOR_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ZELKOR_ROOT/tests/packaging/fresh-prefix.sh"
fresh_prefix

installed="$WINEPREFIX/drive_c/Program Files/ZELKOR/ZELKOR.OCX"
installed_win='C:\Program Files\ZELKOR\ZELKOR.OCX'
work="$WINEPREFIX/test"
mkdir -p "$work"

# The versions of the products the installer lists under our name.
products() { installed_products | awk '{print $2}'; }

version=$(python3 "$ZELKOR_ROOT/packaging/pe-version.py" "$ocx")
echo "version resource: $version"
check "the package's version is the module's" \
  test "$(msiinfo export "$msi" Property | tr -d '\r' | awk '$1 == "ProductVersion" {print $2}')" = "$version"

echo "== install the older version, then the current one over it"
check "older version installs" wine_cmd msiexec /i "$(win "$older")" /qn
check "the older product is listed" test "$(products)" = "0.9.0.1"
check "current version installs over it" wine_cmd msiexec /i "$(win "$msi")" /qn
check "the upgrade replaced the older product" test "$(products)" = "$version"
check "the OCX is under Program Files" cmp -s "$installed" "$ocx"
dump_keys >"$work/msi-keys.txt"

echo "== the same package again, and the older one over it"
check "installing twice succeeds" wine_cmd msiexec /i "$(win "$msi")" /qn
if wine_cmd msiexec /i "$(win "$older")" /qn >/dev/null; then fail "a downgrade is refused"; else ok "a downgrade is refused"; fi
check "still one product, the current one" test "$(products)" = "$version"
dump_keys >"$work/msi-keys-again.txt"
check "the registration is unchanged" cmp -s "$work/msi-keys.txt" "$work/msi-keys-again.txt"

echo "== the installed control at work"
wine_cmd cscript.exe //nologo "$(win "$checkjs")" "$installed_win" >"$work/check.txt" 2>&1 || true
cat "$work/check.txt"
check "the script host creates it by ProgID" grep -aqxF "GetFileSize($installed_win) = $(stat -c %s "$ocx")" "$work/check.txt"
printf '%s\n' "call SetUploadPath str:/courses" "call GetFileSize \"$installed_win\"" quit >"$work/host.txt"
wine_cmd "$(win "$host")" "$(win "$work/host.txt")" >"$work/host-out.txt" 2>&1 || true
cat "$work/host-out.txt"
check "zelkor-host hosts it" grep -aqx 'host hr=0x00000000' "$work/host-out.txt"
check "zelkor-host calls it" grep -aq "^result GetFileSize hr=0x00000000 long:$(stat -c %s "$ocx")" "$work/host-out.txt"

echo "== removal"
check "the package is removed" wine_cmd msiexec /x "$(win "$msi")" /qn
dump_keys >"$work/removed-keys.txt"
check "no key is left" test "$(grep -avc '^\[' "$work/removed-keys.txt")" = "$(grep -ac '^missing$' "$work/removed-keys.txt")"
check "no file or folder is left" test ! -e "$WINEPREFIX/drive_c/Program Files/ZELKOR"
check "no product is left" test -z "$(products)"
if wine_cmd cscript.exe //nologo "$(win "$checkjs")" >"$work/check-gone.txt" 2>&1; then
  fail "the check script fails once the control is gone"
else
  ok "the check script fails once the control is gone"
fi
check "and says why" grep -aq '^ZELKOR.ZelkorCtrl.1 cannot be created (error -2146827859)' "$work/check-gone.txt"

echo "== regsvr32 on the same file at the same place"
mkdir -p "$(dirname "$installed")"
cp "$ocx" "$installed"
check "regsvr32 registers it" wine_cmd regsvr32 /s "$installed_win"
dump_keys >"$work/regsvr-keys.txt"
check "the installer wrote what regsvr32 writes, key for key" diff "$work/regsvr-keys.txt" "$work/msi-keys.txt"
check "and that is the whole registration" grep -aq 'ThreadingModel' "$work/msi-keys.txt"
check "regsvr32 /u removes it" wine_cmd regsvr32 /s /u "$installed_win"
finish
