#!/usr/bin/env bash
# Every table kapu-smbios writes, read by dmidecode: whole tables decode to their end, damaged
# ones are read without dmidecode failing.
# Usage: DmidecodeTest.sh KAPU_SMBIOS WORK_DIR; exits 77 (skipped) without dmidecode.
set -uo pipefail
tool=$1 work=$2
command -v dmidecode >/dev/null || { echo "SKIP: dmidecode is not installed (./kapu setup)"; exit 77; }
rm -rf "$work" && mkdir -p "$work"
"$tool" --all "$work" || { echo "FAIL: kapu-smbios --all"; exit 1; }
fail() { echo "FAIL ($1): $2"; dmidecode --from-dump "$1" 2>&1 | tail -20; exit 1; }
count=0
for file in "$work"/*.bin; do
  name=$(basename "$file" .bin)
  out=$(dmidecode --from-dump "$file" 2>&1) || fail "$file" "dmidecode exited $?"
  version=${name#smbios-}
  version=${version%%-*}
  grep -q "^SMBIOS $version\(\.0\)\? present\.$" <<<"$out" || fail "$file" "no 'SMBIOS $version present'"
  case $name in
    *-length-below-four | *-string-set-off-the-end) ;;
    *-no-end-of-table) grep -q "Handle 0x" <<<"$out" || fail "$file" "no structure decoded" ;;
    *)
      grep -q "^End Of Table$" <<<"$out" || fail "$file" "the table was not decoded to its end"
      grep -q "Product Name: Kapu Test Machine" <<<"$out" || fail "$file" "type 1 not decoded"
      grep -q "<BAD INDEX>" <<<"$out" || fail "$file" "no bad string number decoded"
      grep -q "<OUT OF SPEC>" <<<"$out" || fail "$file" "dmidecode decoded no out-of-range value"
      ;;
  esac
  count=$((count + 1))
done
[ "$count" -eq 16 ] || { echo "FAIL: $count tables, expected 16"; exit 1; }
echo "$count tables read by dmidecode"
