#!/bin/sh
# check-module.sh OBJDUMP MODULE
# The OCX exports exactly the four COM entry points by ordinals 1 to 4. (That it imports
# only Windows system DLLs is checked with the other shipped binaries: scripts/check-imports.)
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

echo "exports 1-4 by ordinal"
