#!/bin/sh
# codepage-test.sh OCX CHECK_JS
# The control on a machine whose ANSI code page is not 936: in one fresh prefix, the
# script host asks the registered control for the sizes of a file with a Chinese name and
# one with a Western accented name, once with code page 936 (Wine's zh_CN locale) and once
# with code page 1252 (en_US). Names cross the control in the machine's ANSI code page, so
# under 1252 the Chinese name, which that code page cannot spell, names no file.
set -eu
ocx=$1 checkjs=$2
ZELKOR_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ZELKOR_ROOT/tests/packaging/fresh-prefix.sh"
fresh_prefix
folder="$WINEPREFIX/drive_c/names"
mkdir -p "$folder"
printf 'abc' >"$folder/课件.txt"          # "courseware"
printf 'abcd' >"$folder/café.txt"
check "regsvr32 registers the OCX" wine_cmd regsvr32 /s "$(win "$ocx")"
# size LOCALE NAME: what GetFileSize says for C:\names\NAME under that locale's code page.
size() {
  LC_ALL=$1 wine_cmd cscript.exe //nologo "$(win "$checkjs")" "C:\\names\\$2" >"$WINEPREFIX/size.txt" 2>&1 || true
  LC_ALL=C sed -n 's/^GetFileSize(.*) = \(-\{0,1\}[0-9]*\)$/\1/p' "$WINEPREFIX/size.txt" | head -n 1
}
# The ANSI code page Wine gives a process of that locale, as Windows records it.
acp() {
  LC_ALL=$1 wine_cmd reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null |
    awk '$1 == "ACP" {print $3}'
}
check "zh_CN runs with ANSI code page 936" test "$(acp zh_CN.UTF-8)" = 936
check "en_US runs with ANSI code page 1252" test "$(acp en_US.UTF-8)" = 1252
check "code page 936: the Chinese name is found" test "$(size zh_CN.UTF-8 课件.txt)" = 3
check "code page 936: the accented name is found" test "$(size zh_CN.UTF-8 café.txt)" = 4
check "code page 1252: the Chinese name names no file" test "$(size en_US.UTF-8 课件.txt)" = -1
check "code page 1252: the accented name is found" test "$(size en_US.UTF-8 café.txt)" = 4
finish
