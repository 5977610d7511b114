#!/usr/bin/env bash
# End-to-end runs of bcfg in Shell.efi under kapu-host on a GPT disk made by sfdisk and mkfs.fat
# (FS0), with the options read back from kapu-host's variable store by a reader of this script's
# own, and an option added by bcfg booted by kapu-host with no image.
# Usage: BcfgEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/../../../../shell/image/ShellEndToEndLib.sh"

for tool in sfdisk mkfs.fat mmd mcopy python3 iconv xxd; do
  command -v "$tool" >/dev/null || missing "program $tool" "install it (fdisk, dosfstools, mtools, python3, xxd)"
done
store=$dir/variables disk=$dir/d.img
partition_guid=0FC63DAF-8483-4772-8E79-3D69D8477DE4
# A 40 MiB GPT disk, one EFI system partition of 65536 sectors at 2048 with a fixed GUID, FAT16.
make_disk() {
  truncate -s 40M "$disk"
  printf 'label: gpt\nstart=2048, size=65536, type=uefi, uuid=%s\n' "$partition_guid" | sfdisk -q "$disk" ||
    fail "sfdisk"
  mkfs.fat -F 16 --offset 2048 "$disk" 32768 >/dev/null 2>&1 || fail "mkfs.fat"
  mmd -i "$disk@@1M" ::EFI ::EFI/BOOT || fail "mmd"
}
put() { mcopy -o -i "$disk@@1M" "$1" "::$2" || fail "mcopy $2"; }
# run_disk STATUS KEYS ARGS...: kapu-host with the disk, the store, a screen dump and a log.
run_disk() {
  local expected=$1 status
  printf '%s' "$2" >"$keys"
  shift 2
  "$host" --virtual-clock --disk "$disk" --vars "$store" --keys "$keys" --log "$log" --screen "$screen" \
    --timeout 10 "$@" >"$out" 2>"$err"
  status=$?
  [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
  tr -d '\0' <"$log" | grep -q "ASSERT" && fail "an assertion was reported"
  return 0
}
# The data of a global variable in the store, as hex (empty when absent). The store: a 48-byte
# header, then per variable the name size, data size, attributes, a reserved word, the GUID, the
# UCS-2 name and the data.
stored() {
  python3 - "$store" "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
body = struct.unpack_from('<Q', data, 16)[0]
offset, end = 48, 48 + body
glob = bytes.fromhex('61dfe48bca93d211aa0d00e098032b8c')
while offset < end:
    name_size, data_size, attributes, _ = struct.unpack_from('<IIII', data, offset)
    guid = data[offset + 16:offset + 32]
    name = data[offset + 32:offset + 32 + name_size].decode('utf-16-le').rstrip('\0')
    value = data[offset + 32 + name_size:offset + 32 + name_size + data_size]
    if name == sys.argv[2] and guid == glob:
        print('%d %s' % (attributes, value.hex()))
    offset += 32 + name_size + data_size
PY
}
utf16() { printf '%s\0' "$1" | iconv -f utf-8 -t utf-16le | xxd -p | tr -d '\n'; }
le64() { printf '%016x' "$1" | sed 's/../& /g' | awk '{for (i = NF; i > 0; i--) printf "%s", $i}'; }
# The GUID in EFI byte order: the first three fields little-endian.
guid_bytes() {
  local g=${1//-/}
  g=${g,,}
  printf '%s%s%s%s%s%s%s%s%s' "${g:6:2}" "${g:4:2}" "${g:2:2}" "${g:0:2}" "${g:10:2}" "${g:8:2}" "${g:14:2}" \
    "${g:12:2}" "${g:16:16}"
}
# Hard-drive node: partition 1, start 2048, 65536 sectors, the GUID, GPT (2), GUID signature (2).
hd_node="04012a0001000000$(le64 2048)$(le64 65536)$(guid_bytes "$partition_guid")0202"
file_node() {
  local hex
  hex=$(utf16 "$1")
  printf '0404%02x00%s' $((4 + ${#hex} / 2)) "$hex"
}

case $case in
  options-bytes)
    # Options added by bcfg hold the disk's partition and the file, byte for byte; addp keeps the
    # path from the hard-drive node on; dump shows them; mv refuses equal numbers.
    make_disk
    printf 'MZ' >"$dir/app.efi"
    put "$dir/app.efi" EFI/BOOT/APP.EFI
    put "$dir/app.efi" EFI/BOOT/B.EFI
    run_disk 0 '{ESC}bcfg boot dump{ENTER}bcfg boot add 0 fs0:\EFI\BOOT\APP.EFI "Test App"{ENTER}bcfg boot add 5 fs0:\EFI\BOOT\B.EFI Second{ENTER}bcfg boot addp 2 fs0:\EFI\BOOT\APP.EFI Short{ENTER}cls{ENTER}bcfg boot dump -v{ENTER}bcfg boot mv 1 1{ENTER}exit{ENTER}' \
      "$shell"
    rows_in_order 'Option: 00. Variable: Boot0000' '  Desc    - Test App' '  Optional- N' \
      'Option: 01. Variable: Boot0001' '  Desc    - Second' 'Option: 02. Variable: Boot0002' '  Desc    - Short' \
      "bcfg: Numbers must be under 3."
    [ "$(stored BootOrder)" = "7 000001000200" ] || fail "BootOrder is '$(stored BootOrder)'"
    tail_bytes="$hd_node$(file_node '\EFI\BOOT\APP.EFI')7fff0400"
    option=$(stored Boot0000)
    [ "${option%% *}" = 7 ] || fail "Boot0000 has attributes '${option%% *}'"
    data=${option#* }
    head="01000000"
    description=$(utf16 "Test App")
    [ "${data:0:8}" = "$head" ] || fail "Boot0000 does not start with attributes 1: $data"
    path_length=$(( 16#${data:10:2}${data:8:2} ))
    [ "${data:12:${#description}}" = "$description" ] || fail "Boot0000's description: $data"
    path=${data:$((12 + ${#description}))}
    [ $((${#path} / 2)) -eq "$path_length" ] || fail "Boot0000's path length $path_length for ${#path} hex digits"
    [ "${path: -${#tail_bytes}}" = "$tail_bytes" ] || fail "Boot0000's path ends '${path: -${#tail_bytes}}'"
    short=$(stored Boot0002)
    short=${short#* }
    description=$(utf16 Short)
    [ "${short:12}" = "$description$tail_bytes" ] || fail "Boot0002 is '$short'"
    ;;
  boot-added)
    # An option that bcfg adds is one kapu-host boots: with no image it starts it from the disk.
    find_image smoke "$images" LibrarySmoke.efi
    find_image volume "$images" HostDxe.fv
    make_disk
    put "$smoke" EFI/BOOT/SMOKE.EFI
    run_disk 0 '{ESC}bcfg boot add 0 fs0:\EFI\BOOT\SMOKE.EFI Smoke{ENTER}exit{ENTER}' "$shell"
    has_row "Target = 0000."
    run_disk 0 "" --fv "$volume"
    tr -d '\0' <"$log" | grep -qF "kapu-host: booting Boot0000 (Smoke)" || fail "kapu-host did not boot Boot0000"
    tr -d '\0' <"$log" | grep -qF "LibrarySmoke ready 42" || fail "the option's image did not run"
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
echo "PASS ($case)"
