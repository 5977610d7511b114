#!/usr/bin/env bash
# End-to-end runs of the debug commands in Shell.efi under kapu-host, checked against lspci, od
# and cmp on the same bytes. Usage: Debug1EndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/../../../../shell/image/ShellEndToEndLib.sh"

fs0=$dir/fs0
start='{ESC}fs0:{ENTER}'
# run_with STATUS KEYS OPTION...: run with these kapu-host options before the image.
run_with() {
  local expected=$1 script=$2
  shift 2
  printf '%s' "$script" >"$keys"
  "$host" --virtual-clock --fs "$fs0" --keys "$keys" --log "$log" --screen "$screen" --timeout 20 "$@" \
    "$shell" >"$out" 2>"$err"
  local status=$?
  [ "$status" -ne 124 ] || fail "the run did not end by itself (time limit reached)"
  [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
  tr -d '\0' <"$log" | grep -q "ASSERT" && fail "an assertion was reported"
  return 0
}
# ascii FILE: a file the shell wrote with >a, without carriage returns.
ascii() { tr -d '\r' <"$fs0/$1"; }

case $case in
  pci-lspci)
    # One function image, and the same bytes as lspci -x text for lspci -F.
    command -v lspci >/dev/null || missing "program lspci" "install pciutils"
    pci=$dir/pci
    mkdir -p "$pci"
    printf '\xf4\x1a\x41\x10\x07\x00\x10\x00\x01\x00\x00\x02' >"$pci/0000:00:03.0"
    head -c 244 /dev/zero >>"$pci/0000:00:03.0"
    { echo "00:03.0 Ethernet controller: fixture"
      od -An -tx1 -v -w16 "$pci/0000:00:03.0" | awk '{ printf "%02x:", (NR - 1) * 16; for (i = 1; i <= NF; i++) printf " %s", $i; print "" }'
    } >"$dir/lspci.txt"
    run_with 0 "${start}pci >a list.txt{ENTER}pci 0 3 0 -i >a one.txt{ENTER}exit{ENTER}" --pci "$pci"
    # lspci -n -F: "00:03.0 0200: 1af4:1041 (rev 01)"
    read -r slot class ids _ < <(lspci -n -F "$dir/lspci.txt")
    vendor=${ids%%:*} device=${ids##*:} device=${device%% *}
    want_class=${class%:}
    grep -qF "    00   00   03    00 ==> Network Controller - Ethernet controller" <(ascii list.txt) ||
      fail "pci lists no Ethernet controller at 00:03.0 ($(ascii list.txt | head -5))"
    grep -qF "Vendor ${vendor^^} Device ${device^^} Prog Interface 0" <(ascii list.txt) ||
      fail "pci's vendor and device differ from lspci's $ids"
    [ "$want_class" = 0200 ] || fail "lspci reads class $want_class"
    grep -qF "Command(4): 0007" <(ascii one.txt) || fail "pci -i shows no command register 0007"
    grep -qF "Revision ID(8): 01" <(ascii one.txt) || fail "pci -i shows no revision 01"
    ;;
  dblk-od)
    disk=$dir/disk.img
    head -c 4096 /dev/urandom >"$disk"
    printf 'KAPU' | dd of="$disk" bs=1 seek=512 conv=notrunc status=none
    run_with 0 "${start}map -r >a maps.txt{ENTER}dblk blk0 1 1 >a blocks.txt{ENTER}dblk blk0 0 0{ENTER}echo %lasterror%{ENTER}exit{ENTER}" \
      --disk "$disk"
    grep -q "^LBA 0000000000000001 Size 00000200 bytes BlkIo " <(ascii blocks.txt) || fail "dblk printed no header"
    # The dump's hex columns against od of the same block.
    got=$(ascii blocks.txt | sed -n 's/^  [0-9A-F]\{8\}: \(.*\)  \*.*/\1/p' | tr -d ' -' | tr 'A-F' 'a-f' | tr -d '\n')
    want=$(od -An -tx1 -v -j 512 -N 512 "$disk" | tr -d ' \n')
    [ "$got" = "$want" ] || fail "dblk's bytes differ from od's"
    has_row "dblk: Invalid argument - '0'"
    ;;
  compress-comp)
    copy_images Shell.efi
    run_with 0 "${start}eficompress Shell.efi s.cmp{ENTER}efidecompress s.cmp s.efi{ENTER}comp Shell.efi s.efi{ENTER}echo copy >a one.txt{ENTER}echo cppy >a two.txt{ENTER}comp one.txt two.txt{ENTER}echo %lasterror%{ENTER}exit{ENTER}"
    cmp -s "$fs0/Shell.efi" "$fs0/s.efi" || fail "the expanded Shell.efi differs from the original"
    [ "$(stat -c %s "$fs0/s.cmp")" -lt "$(stat -c %s "$fs0/Shell.efi")" ] || fail "the compressed file is not smaller"
    has_row "[no differences encountered]"
    has_row "Difference # 1:"
    has_row "  00000002: 6F 70 79 0D    *opy.*"
    has_row "0x1B"
    ;;
  mm-ports-open-bus)
    run_with 0 "${start}mm 80 -io 5A{ENTER}mm 80 -io -n{ENTER}dmem 1000 10{ENTER}mm 1001 -w 2{ENTER}exit{ENTER}" --open-bus
    has_row "IO  0x0000000000000080 : 0x5A"
    has_row "Memory Address 0000000000001000 10 Bytes"
    has_row "  00001000: FF FF FF FF FF FF FF FF-FF FF FF FF FF FF FF FF  *................*"
    has_row "mm: Address parameter 0000000000001001 is not aligned."
    ;;
  memmap-fixture)
    # A map of every type, an OEM type twice, type 15 and a descriptor of no pages beside
    # kapu-host's own: each fixture line is listed, and the summary adds up what is listed.
    cat >"$dir/map.txt" <<'MAP'
0 0xF0000000 16 0x1
8 0xF1000000 4 0xF
11 0xF2000000 256 0x8000000000000001
12 0xF3000000 1 0x1
14 0xF4000000 32 0xF
15 0xF5000000 2 0x0
0x80000001 0xF6000000 3 0x0
0x80000001 0xF7000000 5 0x0
7 0xF8000000 0 0xF
MAP
    run_with 0 "${start}memmap >a list.txt{ENTER}memmap -sfo >a sfo.txt{ENTER}exit{ENTER}" --memory-map "$dir/map.txt"
    for line in "Reserved   00000000F0000000-00000000F000FFFF 0000000000000010 0000000000000001" \
      "0000000F   00000000F5000000-00000000F5001FFF 0000000000000002 0000000000000000" \
      "80000001   00000000F6000000-00000000F6002FFF 0000000000000003 0000000000000000" \
      "Available  00000000F8000000-00000000F7FFFFFF 0000000000000000 000000000000000F"; do
      grep -qxF "$line" <(ascii list.txt) || fail "memmap lacks '$line'"
    done
    grep -qxF "  80000001  :              8 Pages (32,768 Bytes)" <(ascii list.txt) ||
      fail "memmap does not add the two OEM descriptors together"
    # The standard-format summary recomputed from the standard-format descriptors.
    awk -F'"' '
      function hex(text,   i, value) {
        value = 0
        for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789ABCDEF", toupper(substr(text, i, 1))) - 1
        return value
      }
      /^MemoryMap,/ { bytes[$2] += hex($8) * 4096 }
      /^MemoryMapSummary,/ { for (i = 2; i <= 32; i += 2) got[i / 2] = $i }
      END {
        n = split("Reserved BootServiceCode BootServiceData RuntimeCode RuntimeData LoaderCode LoaderData " \
                  "Available MemoryMappedIO MemoryMappedIOPortSpace UnusableMemory ACPIReclaimMemory " \
                  "ACPIMemoryNVS PalCode Persistent", name, " ")
        for (i = 1; i <= n; i++) if (got[i + 1] != bytes[name[i]] + 0) { print "wrong " name[i]; exit 1 }
      }' <(ascii sfo.txt) || fail "memmap -sfo's summary differs from its descriptors"
    total=$(ascii list.txt | sed -n 's/^Total Memory: *\([0-9,]*\) MB (\([0-9,]*\) Bytes)$/\2/p' | tr -d ,)
    [ -n "$total" ] || fail "memmap printed no total"
    # The types above 14 (two and three plus five pages) count too, though -sfo lists them not.
    want=$(ascii sfo.txt | awk -F'"' '
      function hex(text,   i, value) {
        value = 0
        for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789ABCDEF", toupper(substr(text, i, 1))) - 1
        return value
      }
      /^MemoryMap,/ && $2 !~ /^(Reserved|UnusableMemory|MemoryMappedIO|MemoryMappedIOPortSpace)$/ { sum += hex($8) * 4096 }
      END { printf "%d", sum + 10 * 4096 }')
    [ "$total" = "$want" ] || fail "Total Memory is $total bytes, the listed types add up to $want"
    ;;
  loadpcirom-probe)
    # Option ROMs around the probe driver: it binds to the fixture function 1AF4:1041 when the
    # controllers are connected, plain or compressed by eficompress; -nc binds nothing.
    rom_tool=$(dirname "$host")/../../../tools/option-rom/kapu-option-rom
    [ -x "$rom_tool" ] || missing "program $rom_tool"
    copy_images RomProbeDriver.efi
    pci=$dir/pci
    mkdir -p "$pci"
    { printf '\xf4\x1a\x41\x10\x00\x00\x00\x00\x01\x00\x00\x02'; head -c 244 /dev/zero; } >"$pci/0000:00:03.0"
    run_with 0 "${start}eficompress RomProbeDriver.efi drv.cmp{ENTER}exit{ENTER}"
    "$rom_tool" "$fs0/rom.bin" legacy:100 "efi:$fs0/RomProbeDriver.efi" || fail "kapu-option-rom failed"
    "$rom_tool" "$fs0/packed.bin" "efi-compressed:$fs0/drv.cmp" || fail "kapu-option-rom failed"
    "$rom_tool" "$fs0/type2.bin" "efi-type2:$fs0/RomProbeDriver.efi" || fail "kapu-option-rom failed"
    printf 'no rom' >"$fs0/junk.bin"
    run_with 0 "${start}loadpcirom rom.bin{ENTER}exit{ENTER}" --pci "$pci"
    has_row "Image 'FS0:\rom.bin' load result: Success"
    tr -d '\0' <"$log" | grep -q "RomProbeDriver: bound to PCI 0000:00:03.0" || fail "the driver did not bind"
    run_with 0 "${start}loadpcirom packed.bin{ENTER}exit{ENTER}" --pci "$pci"
    has_row "Image 'FS0:\packed.bin' load result: Success"
    tr -d '\0' <"$log" | grep -q "RomProbeDriver: bound to PCI 0000:00:03.0" || fail "the compressed driver did not bind"
    run_with 0 "${start}loadpcirom -nc rom.bin{ENTER}loadpcirom -nc type2.bin{ENTER}loadpcirom -nc junk.bin{ENTER}exit{ENTER}" \
      --pci "$pci"
    tr -d '\0' <"$log" | grep -q "RomProbeDriver: started" || fail "-nc did not start the driver"
    tr -d '\0' <"$log" | grep -q "RomProbeDriver: bound" && fail "-nc connected a controller"
    has_row "Image 'FS0:\type2.bin' load result: Not Found"
    has_row "loadpcirom: File 'FS0:\junk.bin' Image 0 is corrupt."
    has_row "Image 'FS0:\junk.bin' load result: Not Found"
    ;;
  sermode-stty)
    # A serial port on a new pseudo-terminal: sermode lists it, then sets 9600 baud, even parity,
    # 7 data bits and 2 stop bits, which stty reads from the terminal while the shell waits.
    command -v stty >/dev/null || missing "program stty" "install coreutils"
    run_with 0 "${start}sermode{ENTER}exit{ENTER}" --serial pty
    handle=$(rows | sed -n 's/^\([0-9A-F]*\)([0-9A-F]*) - (115200, N, 8, 1)$/\1/p' | head -1)
    [ -n "$handle" ] || fail "sermode listed no port at 115200, N, 8, 1"
    printf '%s' "${start}sermode $handle 9600 e 7 2{ENTER}stall 2000000{ENTER}exit{ENTER}" >"$keys"
    # On the host's clock: the stall keeps the port open while stty looks.
    "$host" --fs "$fs0" --keys "$keys" --log "$log" --screen "$screen" --timeout 20 \
      --serial pty "$shell" >"$out" 2>"$err" &
    shell_pid=$!
    settings=
    for _ in $(seq 1 80); do
      pty=$(tr -d '\0' <"$log" 2>/dev/null | sed -n 's/^kapu-host: serial port 0 (.*) is \(.*\)$/\1/p' | tail -1)
      if [ -n "$pty" ] && settings=$(stty -a -F "$pty" 2>/dev/null) && [[ $settings == *"speed 9600 baud"* ]]; then
        break
      fi
      sleep 0.1
    done
    wait "$shell_pid" || fail "kapu-host ended with $?"
    [[ $settings == *"speed 9600 baud"* ]] || fail "stty shows no 9600 baud on $pty: $settings"
    [[ $settings == *" cstopb"* ]] || fail "stty shows no two stop bits: $settings"
    has_row "Mode set on handle $handle successfully."
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS ($case)"
