#!/usr/bin/env bash
# kapu-token-db from the command line: the three outputs, a usage error (status 2), and a refused
# manifest (status 1, one file:line message, nothing written).
# Usage: CliTest.sh KAPU_TOKEN_DB WORK_DIR
set -uo pipefail
tool=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "FAIL: $*"
  exit 1
}
cat >"$work/good.txt" <<'TEXT'
space gSpace A1AFF049-FDEB-442A-B320-13AB4CB72BBC
token PcdA gSpace - pei uint8 data 1 - 1 -
token PcdB gSpace - dxe uint16 data 2 - 2 -
TEXT
"$tool" --pei "$work/pei.db" --dxe "$work/dxe.db" --header "$work/T.h" "$work/good.txt" || fail "good manifest refused"
[ -s "$work/pei.db" ] && [ -s "$work/dxe.db" ] || fail "no images"
grep -qF "inline constexpr UINTN PcdB = 2;" "$work/T.h" || fail "header lacks PcdB"
"$tool" 2>"$work/usage.err"
[ $? -eq 2 ] || fail "no arguments: not status 2"
grep -q "^usage: kapu-token-db" "$work/usage.err" || fail "no usage line"
sed 's/uint8 data 1/uint8 data 256/' "$work/good.txt" >"$work/bad.txt"
"$tool" --pei "$work/bad.db" --header "$work/bad.h" "$work/bad.txt" 2>"$work/bad.err"
[ $? -eq 1 ] || fail "bad manifest: not status 1"
[ "$(wc -l <"$work/bad.err")" -eq 1 ] || fail "not one line on stderr"
grep -qF "kapu-token-db: $work/bad.txt:2: default 256 does not fit 8 bits" "$work/bad.err" || fail "message: $(cat "$work/bad.err")"
[ ! -e "$work/bad.db" ] && [ ! -e "$work/bad.h" ] || fail "a refused manifest wrote output"
echo PASS
