#!/bin/sh
# check-module.sh OBJDUMP MODULE
# The OCX exports exactly the four COM entry points by ordinals 1 to 4 and imports only
# Windows system DLLs.
set -eu
objdump=$1
module=$2
dump=$("$objdump" -p "$module")

# The name table lists each name with its ordinal less the base (1).
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^[[:space:]]*\[ *[0-9]+\]' | tr -d ' \t')
expected=$(printf '%s\n' '[0]DllCanUnloadNow' '[1]DllGetClassObject' '[2]DllRegisterServer' '[3]DllUnregisterServer')
if [ "$exports" != "$expected" ]; then
  echo "unexpected exports:"; printf '%s\n' "$exports"; exit 1
fi
printf '%s\n' "$dump" | grep -q 'Ordinal Base[[:space:]]*1$' || { echo "ordinal base is not 1"; exit 1; }

allowed="advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll shell32.dll shlwapi.dll user32.dll ws2_32.dll uxtheme.dll version.dll"
status=0
for dll in $(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
  case " $allowed " in
    *" $dll "*) ;;
    *) echo "import of a non-system DLL: $dll"; status=1 ;;
  esac
done
[ $status -eq 0 ] && echo "exports 1-4 and system imports only"
exit $status
