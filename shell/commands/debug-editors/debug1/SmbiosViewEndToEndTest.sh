#!/usr/bin/env bash
# smbiosview in Shell.efi under kapu-host against dmidecode: every table kapu-smbios writes,
# QEMU's own tables when ./kapu qemu --smbios-dump has saved them, kapu-host's built-in table,
# the 256 processor families, and damaged tables and errors.
# Usage: SmbiosViewEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE KAPU_SMBIOS
set -uo pipefail
host=$1 images=$2 work=$3 case=$4 smbios_tool=$5
. "$(dirname "$0")/../../../../shell/image/ShellEndToEndLib.sh"
compare=$(dirname "$0")/SmbiosCompare.py
command -v dmidecode >/dev/null || { echo "SKIP: dmidecode is not installed (./kapu setup)"; exit 77; }
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }

fs0=$dir/fs0
start='{ESC}fs0:{ENTER}'
# view FILE|-: the shell with that SMBIOS table (- kapu-host's own) writes smbiosview -s and -a
# to s.txt and a.txt, and what the keys in $more type after that.
view() {
  local table=$1 options=()
  [ "$table" = - ] || options=(--smbios "$table")
  printf '%s' "${start}smbiosview -s >a fs0:\\s.txt{ENTER}smbiosview -a >a fs0:\\a.txt{ENTER}${more:-}exit{ENTER}" >"$keys"
  "$host" --virtual-clock --fs "$fs0" --keys "$keys" --log "$log" --screen "$screen" --timeout 20 "${options[@]}" \
    "$shell" >"$out" 2>"$err"
  local status=$?
  [ "$status" -ne 124 ] || fail "the run did not end by itself (time limit reached)"
  [ "$status" -eq 0 ] || fail "exit status $status"
  tr -d '\0' <"$log" | grep -q "ASSERT" && fail "an assertion was reported"
  return 0
}
# against FILE [--strict]: smbiosview's view of FILE compared with dmidecode's.
against() {
  local file=$1
  shift
  view "$file"
  dmidecode --from-dump "$file" >"$dir/dmi.txt" 2>&1 || fail "dmidecode failed on $file"
  python3 "$compare" "$file" "$fs0/s.txt" "$fs0/a.txt" "$dir/dmi.txt" "$@" >"$dir/compare.txt" ||
    { cat "$dir/compare.txt"; fail "smbiosview and dmidecode differ on $(basename "$file")"; }
  tail -1 "$dir/compare.txt"
}
# A dump of the table smbiosview showed (its hex dumps), behind a 3.0 entry point.
dump_from_view() {
  python3 - "$fs0/a.txt" "$1" <<'PY'
import re, struct, sys
text = open(sys.argv[1], encoding="latin-1").read().replace("\r", "")
part = text.split("Query Structure, conditions are:")[1]
data = bytearray()
for block in part.split("Dump Structure as:")[1:]:
    for line in block.split("\n")[2:]:
        m = re.match(r"^[0-9A-F]{8}: ((?:[0-9A-F]{2}[ -]){1,16})", line + " ")
        if not m:
            break
        data += bytes(int(x, 16) for x in re.findall(r"[0-9A-F]{2}", m.group(1)))
ep = bytearray(b"_SM3_" + bytes([0, 0x18, 3, 2, 0, 1, 0]) + struct.pack("<IQ", len(data), 0x20))
ep[5] = (-sum(ep)) & 0xFF
open(sys.argv[2], "wb").write(bytes(ep) + bytes(8) + bytes(data))
PY
}

case $case in
  writer-tables)
    mkdir -p "$dir/tables" && "$smbios_tool" --all "$dir/tables" || fail "kapu-smbios --all"
    for file in "$dir"/tables/smbios-*.bin; do
      case $file in *-no-end-of-table.bin | *-string-set-off-the-end.bin | *-length-below-four.bin | *-zero-length-records.bin) continue ;; esac
      against "$file" --strict
      grep -q "^Anchor String:        _SM" "$fs0/a.txt" || fail "no anchor in $file"
    done
    view "$dir/tables/smbios-3.2.bin"
    grep -q "^Anchor String:        _SM_" "$fs0/a.txt" || fail "no 2.x entry point shown"
    grep -q "SMBIOS 3.0 (64-bit) Entry Point Structure:" "$fs0/a.txt" || fail "no 3.0 entry point shown"
    grep -q "^ShowType    = SHOW_ALL" "$fs0/a.txt" || fail "-a did not show everything"
    more='smbiosview -t 1 >a fs0:\t1.txt{ENTER}'
    view "$dir/tables/smbios-3.2.bin"
    grep -q "^QueryType   = 1" "$fs0/t1.txt" || fail "no 'QueryType   = 1'"
    handle=$(dmidecode --from-dump "$dir/tables/smbios-3.2.bin" -t 1 | sed -n 's/^Handle 0x\([0-9A-F]*\),.*/\1/p' | head -1)
    grep -q "^Structure Handle: $((16#$handle))" "$fs0/t1.txt" || fail "no 'Structure Handle: $((16#$handle))'"
    grep -q "^System Wakeup Type: Power Switch" "$fs0/t1.txt" || fail "no 'System Wakeup Type: Power Switch'"
    ;;
  host-table)
    # kapu-host's own table, as smbiosview's hex dumps show it, decoded by dmidecode.
    view -
    dump_from_view "$dir/host.bin"
    against "$dir/host.bin" --strict
    ;;
  qemu-tables)
    # QEMU's own tables with both entry point types, as the DXE-loader stand-in dumps them.
    command -v qemu-system-x86_64 >/dev/null || { echo "SKIP: qemu-system-x86_64 is not installed"; exit 77; }
    find_image flash "$images" kapu.fd
    runner=$(cd "$(dirname "$0")/../../../../platform/qemu" && pwd)/run-qemu.sh
    for entry in 32 64; do
      file=$dir/qemu-smbios-$entry.bin
      "$runner" --image "$flash" --machine q35 --log "$dir/qemu-$entry.log" --timeout 60 --smbios-dump "$file" -- \
        -machine smbios-entry-point-type=$entry \
        -smbios type=0,vendor=KapuBios,version=1.2.3,date=01/02/2025 \
        -smbios type=1,manufacturer=KapuQ,product=QBox,version=7,serial=S123,sku=Q-SKU,family=QFam \
        -smbios type=3,manufacturer=KapuCase,version=3,serial=C1,asset=A1,sku=CS \
        -smbios type=4,sock_pfx=CPUSock,manufacturer=KapuCPU,version=V4,serial=P1,asset=PA,part=PP \
        -smbios type=11,value=oem-one,value=oem-two \
        -smbios type=17,loc_pfx=DIMM,bank=B0,manufacturer=KapuRAM,serial=R1,asset=RA,part=RP,speed=3200 \
        >"$err" 2>&1 || fail "the QEMU boot with entry point type $entry failed"
      more='smbiosview -t 1 >a fs0:\t1.txt{ENTER}'
      against "$file" --strict
      grep -q "^QueryType   = 1" "$fs0/t1.txt" || fail "no 'QueryType   = 1' ($entry)"
      grep -q "^Structure Handle: 256" "$fs0/t1.txt" || fail "no 'Structure Handle: 256' ($entry)"
      grep -q "^System Wakeup Type: Power Switch" "$fs0/t1.txt" || fail "no 'System Wakeup Type: Power Switch' ($entry)"
      grep -q "^ProductName: QBox" "$fs0/t1.txt" || fail "no 'ProductName: QBox' ($entry)"
    done
    grep -q "SMBIOS 3.0 (64-bit) Entry Point Structure:" "$fs0/a.txt" || fail "no 3.0 entry point for QEMU's 64-bit one"
    ;;
  families)
    # Every 8-bit processor family value, beside dmidecode's name for it.
    python3 - "$dir/families.bin" <<'PY'
import struct, sys
table = b""
for family in range(256):
    s = bytearray(0x2A)
    s[0], s[1] = 4, 0x2A
    struct.pack_into("<H", s, 2, family)
    s[5], s[6] = 3, family
    struct.pack_into("<H", s, 0x28, 0x101)
    table += bytes(s) + b"\0\0"
table += bytes([127, 4, 0, 1, 0, 0])
ep = bytearray(b"_SM3_" + bytes([0, 0x18, 3, 2, 0, 1, 0]) + struct.pack("<IQ", len(table), 0x20))
ep[5] = (-sum(ep)) & 0xFF
open(sys.argv[1], "wb").write(bytes(ep) + bytes(8) + table)
PY
    view "$dir/families.bin"
    dmidecode --from-dump "$dir/families.bin" >"$dir/dmi.txt" 2>&1 || fail "dmidecode failed"
    python3 - "$fs0/a.txt" "$dir/dmi.txt" <<'PY' || fail "processor families differ from dmidecode's"
import re, sys
view = open(sys.argv[1], encoding="latin-1").read().replace("\r", "")
view = view.split("Query Structure, conditions are:")[1]
ours = re.findall(r"Processor Family: (.*)", view)
theirs = re.findall(r"\tFamily: (.*)", open(sys.argv[2]).read())
assert len(ours) == 256 and len(theirs) == 256, (len(ours), len(theirs))
# Kept as they are: 0xBE and 0xD9 have no text; 0xC3 shares 0xC1's.
undefined = "Undefined processor family and type"
bad = 0
for value, (mine, peer) in enumerate(zip(ours, theirs)):
    if value in (0xBE, 0xD9):
        expected = undefined
    elif value == 0xC3:
        expected = ours[0xC1]
    else:
        expected = undefined if peer == "<OUT OF SPEC>" else peer
    if mine != expected:
        print("family 0x%02X: %r, expected %r" % (value, mine, expected))
        bad += 1
sys.exit(1 if bad else 0)
PY
    ;;
  damaged)
    mkdir -p "$dir/tables" && "$smbios_tool" --all "$dir/tables" || fail "kapu-smbios --all"
    for file in "$dir"/tables/smbios-*-{no-end-of-table,string-set-off-the-end,length-below-four,zero-length-records}.bin; do
      more='echo %lasterror% >a fs0:\e.txt{ENTER}'
      view "$file"
      against "$file"
    done
    # The 3.0 table without an end of table shows no 3.0 part.
    more='smbiosview{ENTER}echo %lasterror% >a fs0:\e.txt{ENTER}'
    view "$dir/tables/smbios-3.2-no-end-of-table.bin"
    grep -q "SMBIOS 3.0" "$fs0/a.txt" && fail "a 3.0 part without its end of table was shown"
    grep -qx $'0xE\r\\?' "$fs0/e.txt" || fail "lasterror $(cat "$fs0/e.txt") after a 3.0 table without its end"
    run 0 "${start}smbiosview -t 17 -h 1A{ENTER}smbiosview -t{ENTER}exit{ENTER}"
    has_row "smbiosview: Too many arguments."
    has_row "smbiosview: Missing argument for flag - '-t'"
    printf '%s' "${start}smbiosview{ENTER}echo %lasterror%{ENTER}exit{ENTER}" >"$keys"
    "$host" --virtual-clock --fs "$fs0" --keys "$keys" --log "$log" --screen "$screen" --timeout 5 --no-smbios \
      "$shell" >"$out" 2>"$err" || fail "the run without SMBIOS failed"
    has_row "Cannot get SMBIOS Table"
    row_after "Cannot get SMBIOS Table" "FS0:\\> echo %lasterror%"
    has_row "0xE"
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
echo "PASS ($case)"
