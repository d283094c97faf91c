#!/bin/sh
# msi-upgrade-test.sh STOCK_MSI STOCK_OCX NEXT_MSI NEXT_OCX SITE_MSI SITE_OCX CHECK_JS
# The upgrade paths of a fleet, in a fresh prefix with Wine's msiexec: the stock build
# replaced by a site build of the same release (SITE field 1) and by the next release;
# the way back from a site build to stock (removal, or the next stock release); every
# downgrade refused; and a repair that restores a deleted OCX and its keys. After each
# step the machine has one product of ours, the package's own, with its file, the
# registration as the first install wrote it, and a control the script host creates.
set -eu
stock_msi=$1 stock_ocx=$2 next_msi=$3 next_ocx=$4 site_msi=$5 site_ocx=$6 checkjs=$7
ZELKOR_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ZELKOR_ROOT/tests/packaging/fresh-prefix.sh"
fresh_prefix

installed="$WINEPREFIX/drive_c/Program Files/ZELKOR/ZELKOR.OCX"
installed_win='C:\Program Files\ZELKOR\ZELKOR.OCX'
work="$WINEPREFIX/test"
mkdir -p "$work"

property() { msiinfo export "$1" Property | tr -d '\r' | awk -v p="$2" '$1 == p {print $2}'; }
# "ProductCode version" of a package, as installed_products lists it once installed.
identity() { printf '%s %s\n' "$(property "$1" ProductCode)" "$(property "$1" ProductVersion)"; }
install() { wine_cmd msiexec /i "$(win "$1")" /qn >/dev/null; }
creatable() {
  wine_cmd cscript.exe //nologo "$(win "$checkjs")" "$installed_win" >"$work/check.txt" 2>&1 || true
  grep -aqxF "GetFileSize($installed_win) = $(stat -c %s "$1")" "$work/check.txt"
}
# state NAME MSI OCX: the machine holds exactly that package, its file, the keys of the
# first install, and a working control.
state() {
  check "$1: one product, the package's own ($(identity "$2"))" test "$(installed_products)" = "$(identity "$2")"
  check "$1: the installed file is its OCX" cmp -s "$installed" "$3"
  check "$1: the file carries its version" \
    test "$(python3 "$ZELKOR_ROOT/packaging/pe-version.py" "$installed")" = "$(property "$2" ProductVersion)"
  dump_keys >"$work/keys-now.txt"
  check "$1: the registration is intact" diff "$work/keys.txt" "$work/keys-now.txt"
  check "$1: the script host creates the control" creatable "$3"
}
# A refusal is the installer's fatal error 1603 (an exit code Wine gives modulo 256: 67).
refused() {
  rc=0
  install "$2" || rc=$?
  check "$1 is refused (1603)" test "$rc" = 67
}

for p in "$stock_msi" "$next_msi" "$site_msi"; do echo "$(basename "$p"): $(identity "$p")"; done
check "the three packages share one UpgradeCode" \
  test "$(for p in "$stock_msi" "$next_msi" "$site_msi"; do property "$p" UpgradeCode; done | sort -u | wc -l)" = 1
check "each version has a ProductCode of its own" \
  test "$(for p in "$stock_msi" "$next_msi" "$site_msi"; do property "$p" ProductCode; done | sort -u | wc -l)" = 3
for p in "$stock_msi" "$next_msi" "$site_msi"; do
  check "$(basename "$p"): a downgrade says why" \
    sh -c "msiinfo export '$p' LaunchCondition | grep -aqF 'A newer version of the ZELKOR Upload Control is already installed.'"
  check "$(basename "$p"): the File table carries the OCX's version" \
    test "$(msiinfo export "$p" File | tr -d '\r' | awk '$1 == "ZELKOR.OCX" {print $5}')" = "$(property "$p" ProductVersion)"
done

echo "== stock, then the site build of the same release over it"
check "the stock package installs" install "$stock_msi"
dump_keys >"$work/keys.txt"
check "its registration is there" grep -aq 'ThreadingModel' "$work/keys.txt"
state "stock" "$stock_msi" "$stock_ocx"
check "the site build installs over it" install "$site_msi"
state "stock -> site" "$site_msi" "$site_ocx"
refused "the stock build over the site build" "$stock_msi"
state "site, stock refused" "$site_msi" "$site_ocx"

echo "== the next stock release over the site build"
check "the next release installs over the site build" install "$next_msi"
state "site -> next" "$next_msi" "$next_ocx"
refused "the site build of the older release over the next release" "$site_msi"
refused "the older stock release over the next release" "$stock_msi"
state "next, downgrades refused" "$next_msi" "$next_ocx"

echo "== repair: the OCX and its keys deleted, then restored"
rm -f "$installed"
wine_cmd reg delete 'HKCR\ZELKOR.ZelkorCtrl.1' /f >/dev/null
wine_cmd reg delete 'HKCR\CLSID\{1B0D49D2-48AA-4632-B00C-8615F9BBA0C5}\InprocServer32' /f >/dev/null
check "the control is broken" sh -c "! test -e '$installed'"
if creatable "$next_ocx"; then fail "without its file and keys the control is not created"; else ok "without its file and keys the control is not created"; fi
# Wine's msiexec has no /f (a package path gives 1605, the ProductCode 1): the same
# repair is asked for as properties of an install of the package.
check "REINSTALL=ALL REINSTALLMODE=omus repairs" \
  wine_cmd msiexec /i "$(win "$next_msi")" REINSTALL=ALL REINSTALLMODE=omus /qn
state "repaired" "$next_msi" "$next_ocx"
check "the next release is removed by its ProductCode" wine_cmd msiexec /x "$(property "$next_msi" ProductCode)" /qn
check "no product is left" test -z "$(installed_products)"
check "no file is left" test ! -e "$WINEPREFIX/drive_c/Program Files/ZELKOR"

echo "== from the site build back to stock within the release: removal, then install"
check "the site build installs on a clean machine" install "$site_msi"
state "site" "$site_msi" "$site_ocx"
check "the site build is removed" wine_cmd msiexec /x "$(win "$site_msi")" /qn
check "no product is left" test -z "$(installed_products)"
check "the stock build installs" install "$stock_msi"
state "site -> removed -> stock" "$stock_msi" "$stock_ocx"

echo "== the stock build replaced by the next release"
check "the next release installs over stock" install "$next_msi"
state "stock -> next" "$next_msi" "$next_ocx"
check "the next release is removed" wine_cmd msiexec /x "$(win "$next_msi")" /qn
dump_keys >"$work/removed-keys.txt"
check "no key is left" test "$(grep -avc '^\[' "$work/removed-keys.txt")" = "$(grep -ac '^missing$' "$work/removed-keys.txt")"
check "no product is left" test -z "$(installed_products)"
finish
