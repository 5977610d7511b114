#!/usr/bin/env bash
# PlatformProbe.efi under kapu-host against the peers that read the same tables: dmidecode for
# the SMBIOS dumps the probe writes (of kapu-host's own table, of kapu-smbios files and of QEMU's
# tables as the DXE-loader stand-in dumps them), iasl for the ACPI files kapu-host keeps; and an OS
# loader's hand-over (handoff).
# Usage: PlatformProbeTest.sh KAPU_HOST IMAGES_DIR KAPU_SMBIOS WORK_DIR CASE
# Exits 77 (skipped) when the image or a peer is missing.
set -uo pipefail
. "$(dirname "$0")/../../../cmake/image-lookup.sh"
host=$1 images=$2 writer=$3 work=$4 case=$5
dir=$work/$case
rm -rf "$dir" && mkdir -p "$dir/fs"
log=$dir/run.log screen=$dir/run.screen err=$dir/run.err

find_image probe "$images" PlatformProbe.efi
need_tool() { command -v "$1" >/dev/null || missing "program $1" "./kapu setup installs it"; }

fail() {
  echo "FAIL ($case): $*"
  echo "--- stderr"; cat "$err" 2>/dev/null
  echo "--- debug log"; tr -d '\0\r' <"$log" 2>/dev/null
  exit 1
}
# run STATUS ARGS...: one kapu-host run, expecting STATUS.
run() {
  local expected=$1
  shift
  "$host" --log "$log" --screen "$screen" --timeout 20 "$@" >/dev/null 2>"$err"
  local status=$?
  [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
}
log_has() { tr -d '\0\r' <"$log" | grep -qF -- "$1" || fail "debug log lacks '$1'"; }
has() { grep -qF -- "$2" <<<"$1" || fail "$3 lacks '$2'"; }
# disassemble FILE: iasl's text of one ACPI file (made beside a copy, so the folder stays as it is).
disassemble() {
  local copy=$dir/iasl
  mkdir -p "$copy" && cp "$1" "$copy/" && (cd "$copy" && iasl -d "$(basename "$1")" >/dev/null 2>&1)
  cat "$copy/$(basename "$1" .dat).dsl" 2>/dev/null
}

# lspci_dump NAME FILE: a function's bytes as an `lspci -xxxx` entry, which `lspci -F` reads.
lspci_dump() {
  echo "$1 function"
  od -An -tx1 -v -w16 "$2" | awk '{ printf "%02x:", (NR - 1) * 16; for (i = 1; i <= NF; i++) printf " %s", $i; print "" }'
  echo
}
# lspci_ids DUMP: "SSSS:BB:DD.F VVVV:DDDD class CCSS" per function as lspci reads them.
lspci_ids() {
  lspci -F "$1" -n -D | awk '{ sub(":$", "", $2); print $1 " " $3 " class " $2 }'
}
# probe_has LINE: the probe listed that function (vendor, device, class) and all three reads agreed.
probe_has() {
  tr -d '\0\r' <"$log" | grep -F -- "PlatformProbe: $1" | grep -qF "ecam ok ports ok" ||
    fail "the probe's pci list lacks '$1 ... ecam ok ports ok'"
}
# An endpoint image: vendor 1234, device 5678, revision 1, class 02 00 00 (Ethernet), 256 bytes.
endpoint_image() {
  head -c 256 /dev/zero >"$1"
  printf '\x34\x12\x78\x56\x00\x00\x10\x00\x01\x00\x00\x02' | dd of="$1" conv=notrunc status=none
}

case $case in
  pci-fixture)
    need_tool lspci
    mkdir -p "$dir/pci" "$dir/sata"
    endpoint_image "$dir/pci/0000:00:0b.0"
    cp "$dir/pci/0000:00:0b.0" "$dir/endpoint.orig"
    sata='PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)'
    run 0 --pci "$dir/pci" --fs "$dir/sata@$sata" "$probe" pci
    lspci_dump 0000:00:0b.0 "$dir/pci/0000:00:0b.0" >"$dir/lspci.dump"
    ids=$(lspci_ids "$dir/lspci.dump")
    [ "$ids" = "0000:00:0b.0 1234:5678 class 0200" ] || fail "lspci -F read '$ids'"
    probe_has "$ids"
    probe_has "0000:00:0b.0 1234:5678 class 020000"
    probe_has "0000:00:1f.2 4b50:0002 class 010601"
    log_has "PlatformProbe: pci: 2 functions"
    run 0 --pci "$dir/pci" "$probe" pci-write 0000:00:0b.0 4 7
    log_has "PlatformProbe: 0000:00:0b.0 +04 = 0007 0007 0007"
    cmp -s "$dir/pci/0000:00:0b.0" "$dir/endpoint.orig" || fail "the fixture changed"
    # Two images at one address, and an image of a wrong size: refused.
    cp "$dir/pci/0000:00:0b.0" "$dir/pci/0000:00:0B.0"
    run 2 --pci "$dir/pci" "$probe" pci
    grep -qF "two PCI functions at 0000:00:0b.0" "$err" || fail "no message for two images at one address"
    rm "$dir/pci/0000:00:0B.0"
    head -c 100 /dev/zero >"$dir/pci/0000:00:0c.0"
    run 2 --pci "$dir/pci" "$probe" pci
    ;;
  pci-host)
    need_tool lspci
    devices=/sys/bus/pci/devices
    [ -n "$(ls -A "$devices" 2>/dev/null)" ] || { echo "SKIP: no PCI functions in $devices"; exit 77; }
    : >"$dir/lspci.dump"
    for function in "$devices"/*; do
      name=$(basename "$function")
      cat "$function/config" >"$dir/$name.orig" 2>/dev/null || continue
      lspci_dump "$name" "$dir/$name.orig" >>"$dir/lspci.dump"
    done
    run 0 --pci host "$probe" pci
    count=0
    while read -r ids; do
      case $ids in 0000:*) probe_has "$ids" ;; esac
      count=$((count + 1))
    done < <(lspci_ids "$dir/lspci.dump")
    [ "$count" -gt 0 ] || fail "lspci -F read no function"
    log_has "PlatformProbe: pci: $count functions"
    first=$(basename "$(ls -d "$devices"/0000:* | head -n1)")
    run 0 --pci host "$probe" pci-write "$first" 4 7
    log_has "PlatformProbe: $first +04 = 0007 0007 0007"
    for function in "$devices"/*; do
      name=$(basename "$function")
      [ -f "$dir/$name.orig" ] || continue
      cmp -s "$function/config" "$dir/$name.orig" || fail "$function/config changed"
    done
    ;;
  smbios-own)
    need_tool dmidecode
    brand=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n1 | sed 's/ *$//')
    for entry in both 2 3; do
      run 0 --fs "$dir/fs" --smbios-entry "$entry" "$probe" smbios dump-$entry.bin
      out=$(dmidecode --from-dump "$dir/fs/dump-$entry.bin" 2>&1) || fail "dmidecode refused dump-$entry.bin"
      has "$out" "Product Name: Kapu Hosted Machine" "dmidecode of dump-$entry.bin"
      has "$out" "Manufacturer: Kapu" "dmidecode of dump-$entry.bin"
      has "$out" "SMBIOS 3.2" "dmidecode of dump-$entry.bin"
      [ -z "$brand" ] || has "$out" "Version: $brand" "dmidecode of dump-$entry.bin"
    done
    # The 3.0 entry point unless only the 2.x one is published.
    [ "$(head -c 5 "$dir/fs/dump-both.bin")" = "_SM3_" ] || fail "dump-both.bin does not start with _SM3_"
    [ "$(head -c 4 "$dir/fs/dump-2.bin")" = "_SM_" ] || fail "dump-2.bin does not start with _SM_"
    log_has "PlatformProbe: smbios: SMBIOS 3.2, 3.0 entry point"
    ;;
  smbios-file)
    # A kapu-smbios table comes back byte for byte: entry point, table and the logs after it.
    [ -x "$writer" ] || { echo "SKIP: $writer is not built"; exit 77; }
    # The probe writes the 3.0 entry point when it is published: a 2.x file is served under the
    # 2.x one alone.
    for variant in "3 --version 3.2" "2 --version 2.7" "2 --version 3.1 --entry 2" "3 --damage zero-length-records" \
                   "3 --damage no-end-of-table" "3 --damage length-below-four" "3 --damage string-set-off-the-end"; do
      entry=${variant%% *}
      variant=${variant#* }
      # shellcheck disable=SC2086
      "$writer" $variant -o "$dir/table.bin" || fail "kapu-smbios $variant"
      run 0 --fs "$dir/fs" --smbios "$dir/table.bin" --smbios-entry "$entry" "$probe" smbios back.bin
      cmp -s "$dir/table.bin" "$dir/fs/back.bin" || fail "the table of kapu-smbios $variant did not come back unchanged"
    done
    log_has "logs, written to back.bin"
    ;;
  smbios-qemu)
    # QEMU's own tables, as the DXE-loader stand-in dumps them, read by dmidecode and served by
    # kapu-host under --smbios, byte for byte.
    need_tool dmidecode
    need_tool qemu-system-x86_64
    flash=$images/kapu.fd
    [ -f "$flash" ] || { echo "SKIP: $flash is not built"; exit 77; }
    runner=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../platform/qemu" && pwd)/run-qemu.sh
    for machine in q35 pc; do
      qemu_dump=$dir/qemu-$machine.bin
      "$runner" --image "$flash" --machine "$machine" --log "$dir/qemu-$machine.log" --timeout 60 \
        --smbios-dump "$qemu_dump" -smbios type=1,manufacturer=KapuQ >"$err" 2>&1 || fail "the QEMU boot on $machine failed"
      has "$(dmidecode --from-dump "$qemu_dump" 2>&1)" "Manufacturer: KapuQ" "dmidecode of the $machine dump"
      entry=2
      [ "$(head -c 5 "$qemu_dump")" != "_SM3_" ] || entry=3
      run 0 --fs "$dir/fs" --smbios "$qemu_dump" --smbios-entry "$entry" "$probe" smbios back-$machine.bin
      has "$(dmidecode --from-dump "$dir/fs/back-$machine.bin" 2>&1)" "Manufacturer: KapuQ" "dmidecode of the probe's $machine dump"
      cmp -s "$qemu_dump" "$dir/fs/back-$machine.bin" || fail "QEMU's $machine table did not come back unchanged"
    done
    ;;
  smbios-refused)
    printf 'not a dump' >"$dir/bad.bin"
    run 2 --smbios "$dir/bad.bin" "$probe" smbios x.bin
    grep -qxF "kapu-host: the SMBIOS dump $dir/bad.bin is refused: offset 0x0: no SMBIOS entry point (\"_SM_\" or \"_SM3_\")" \
      "$err" || fail "no refusal naming the offset"
    run 2 --no-smbios --smbios "$dir/bad.bin" "$probe" smbios x.bin
    run 0 --fs "$dir/fs" --no-smbios "$probe" acpi
    run 1 --fs "$dir/fs" --no-smbios "$probe" smbios x.bin
    log_has "PlatformProbe: smbios: no SMBIOS entry point"
    ;;
  status)
    run 0 --fs "$dir/fs" "$probe" status
    log_has "status code 00000001 03020002 from 6B617075-7072-6F62-6573-746174757301"
    log_has "status code 40000002 03021001 from 6B617075-7072-6F62-6573-746174757301 data 4B415055"
    ;;
  lock)
    # The image starts after the end of DXE: the lock takes no new request, the write goes through.
    run 0 --fs "$dir/fs" "$probe" lock ProbeSetting
    log_has "PlatformProbe: lock: RequestToLock ProbeSetting: Access Denied"
    log_has "PlatformProbe: lock: SetVariable ProbeSetting: Success"
    ;;
  decompress)
    # "ab", then a match of 4 at distance 2 (the stream is taken apart in UefiDecompressTest.cpp).
    printf '\x0b\x00\x00\x00\x06\x00\x00\x00\x00\x03\x28\x04\x4a\x04\x26\xf9\x15\x00\xd8' >"$dir/fs/in.bin"
    run 0 --fs "$dir/fs" "$probe" decompress in.bin out.txt
    [ "$(cat "$dir/fs/out.txt")" = ababab ] || fail "out.txt holds '$(cat "$dir/fs/out.txt")', not ababab"
    log_has "PlatformProbe: decompress: in.bin (19 bytes) to out.txt (6 bytes): Success"
    ;;
  decompress-corrupt)
    # The same stream claiming 7 bytes: the symbol after the match is missing; nothing is written.
    printf '\x0b\x00\x00\x00\x07\x00\x00\x00\x00\x03\x28\x04\x4a\x04\x26\xf9\x15\x00\xd8' >"$dir/fs/in.bin"
    run 1 --fs "$dir/fs" "$probe" decompress in.bin out.txt
    [ ! -e "$dir/fs/out.txt" ] || fail "out.txt was written from a corrupt stream"
    log_has "PlatformProbe: decompress: in.bin (19 bytes) to out.txt (7 bytes): Invalid Parameter"
    ;;
  acpi)
    need_tool iasl
    run 0 --fs "$dir/fs" --acpi-dir "$dir/acpi" "$probe" acpi
    log_has "PlatformProbe: acpi: table 1 SSDT key 1 length 43"
    log_has "PlatformProbe: acpi: table 2 NFIT key 2 length 96"
    has "$(disassemble "$dir/acpi/SSDT-1.dat")" "Name (KPRB, 0x2A)" "iasl of SSDT-1.dat"
    nfit=$(disassemble "$dir/acpi/NFIT-2.dat")
    has "$nfit" "Address Range Base : 0000000100000000" "iasl of NFIT-2.dat"
    has "$nfit" "Address Range Length : 0000000010000000" "iasl of NFIT-2.dat"
    has "$nfit" "Region Type GUID : 77AB535A-45FC-624B-5560-F7B281D1F96E" "iasl of NFIT-2.dat"
    # The MCFG names the ECAM window the memory map lists as MMIO (256 MiB, uncached): 0xB0000000
    # where that range is free, elsewhere below 4 GiB under the sanitizers.
    mcfg=$(disassemble "$dir/acpi/MCFG.dat")
    run 0 "$probe" memmap
    ecam=$(tr -d '\0\r' <"$log" | sed -n 's/^PlatformProbe: memmap 0xB 0x\([0-9A-F]*\) 0x10000 0x1$/\1/p')
    [ -n "$ecam" ] || fail "the memory map lists no 256 MiB MMIO window"
    has "$mcfg" "Base Address : $(printf '%016X' "0x$ecam")" "iasl of MCFG.dat"
    xsdt=$(disassemble "$dir/acpi/XSDT.dat")
    has "$xsdt" 'Oem Table ID : "KAPUHOST"' "iasl of XSDT.dat"
    has "$xsdt" "ACPI Table Address   2" "iasl of XSDT.dat"
    # iasl does not read a root pointer from a file: its signature and revision are checked here.
    [ "$(head -c 8 "$dir/acpi/RSDP.dat")" = "RSD PTR " ] || fail "RSDP.dat is not a root pointer"
    [ "$(od -An -tx1 -j15 -N1 "$dir/acpi/RSDP.dat" | tr -d ' ')" = 02 ] || fail "RSDP.dat is not revision 2"
    ;;
  acpi-uninstall)
    need_tool iasl
    run 0 --fs "$dir/fs" --acpi-dir "$dir/acpi" "$probe" acpi -u
    log_has "PlatformProbe: acpi: uninstalled SSDT key 1: Success"
    [ ! -e "$dir/acpi/SSDT-1.dat" ] || fail "SSDT-1.dat is still there after -u"
    [ -f "$dir/acpi/NFIT-2.dat" ] || fail "NFIT-2.dat is gone"
    xsdt=$(disassemble "$dir/acpi/XSDT.dat")
    has "$xsdt" "ACPI Table Address   1" "iasl of XSDT.dat"
    ! grep -qF "ACPI Table Address   2" <<<"$xsdt" || fail "the XSDT still lists three tables"
    [ -z "$(ls -A "$dir/acpi" | grep '^\.')" ] || fail "temporary files left in the ACPI folder"
    ;;
  handoff | handoff-virtual-map)
    # Both kapu-host lines, in order, and status 0; the probe's reads come first.
    [ "$case" = handoff ] && { argument=; what=lgdt; } || { argument=svam; what=SetVirtualAddressMap; }
    run 0 "$probe" handoff $argument
    log_has "PlatformProbe: handoff: cr0 80050033 "
    log_has " efer D01 apic base FEE00900"
    log_has "PlatformProbe: handoff: cr3 maps the stack to itself"
    log_has "PlatformProbe: handoff: cli, sti, hlt, CR0/CR3/EFER written back"
    lines=$(grep -F 'kapu-host:' "$err")
    expected="kapu-host: PlatformProbe.efi called ExitBootServices
kapu-host: the operating system took over from PlatformProbe.efi ($what at +0x"
    [ "${lines:0:${#expected}}" = "$expected" ] || fail "stderr lines differ: $lines"
    grep -qE '^kapu-host: the operating system took over from PlatformProbe.efi \('"$what"' at \+0x[0-9a-f]+\); the run ends here$' "$err" ||
      fail "no take-over line"
    ;;
  handoff-fault-before-exit)
    # Before ExitBootServices the same lgdt is a crash.
    run 3 "$probe" handoff early
    grep -qE '^kapu-host: fault in PlatformProbe.efi at \+0x[0-9a-f]+ \(signal SIGSEGV, lgdt\)$' "$err" ||
      fail "no fault report for lgdt"
    ! grep -qF "ExitBootServices" "$err" || fail "ExitBootServices logged"
    ;;
  memmap)
    # The map an image reads: the arena (--memory) by type, 48-byte descriptors, and the lines of a
    # --memory-map file as written, where they do not meet the arena.
    printf '0xB 0xFEC00000 0x1 0x8000000000000001\n0x80000001 0x7FFF000000000 0x10 0xF # vendor type\n' >"$dir/map.txt"
    run 0 --memory 64M --memory-map "$dir/map.txt" "$probe" memmap
    log_has "PlatformProbe: memmap 0xB 0xFEC00000 0x1 0x8000000000000001"
    log_has "PlatformProbe: memmap 0x80000001 0x7FFF000000000 0x10 0xF"
    log_has "descriptors of 48 bytes, version 1"
    # Every page of the arena is in the map once: 64 MiB besides the two listed entries.
    pages=0
    while read -r _ _ type _ count _; do
      [ "$type" = 0xB ] || [ "$type" = 0x80000001 ] || pages=$((pages + count))
    done < <(tr -d '\0\r' <"$log" | grep -o 'PlatformProbe: memmap 0x.*')
    [ "$pages" = 16384 ] || fail "the arena has $pages pages in the map, not 16384"
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
echo "PASS ($case)"
