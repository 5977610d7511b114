#!/usr/bin/env bash
# End-to-end runs of the driver commands in Shell.efi under kapu-host, over kapu-host's own
# drivers (platform bus, partitions, FAT) and a FAT disk image made with mkfs.fat.
# Usage: Driver1EndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/../../../../shell/image/ShellEndToEndLib.sh"

start='{ESC}cls{ENTER}'

disk=$dir/d.img
truncate -s 40M "$disk"
mkfs.fat -F 16 "$disk" >/dev/null || fail "mkfs.fat failed"
host_options=(--disk "$disk" --rows 60 --columns 200)

case $case in
  listing)
    # drivers, devtree and dh decode over kapu-host's drivers and the disk.
    run 0 "${start}drivers{ENTER}devtree{ENTER}devices{ENTER}dh decode -p blockio{ENTER}drivers 1{ENTER}exit{ENTER}"
    has_match '^ *[0-9A-F]+ 00000010 D - -  1  - FAT File System$'
    has_match '^Ctrl\[[0-9A-F]{2}\] PciRoot\(0x0\)$'
    has_match '^ *[0-9A-F]+ R - -  0  2   0 PciRoot\(0x0\)/Pci\(0x1,0x1\)/Ata\(0x0\)$'
    has_row 'blockio: 964E5B21-6459-11D2-8E39-00A0C969723B'
    has_row 'drivers: Too many arguments'
    ;;
  dumps)
    # The block I/O dump tells the disk's size, and that a --disk-ro disk is read-only.
    run 0 "${start}dh -p blockio -v{ENTER}exit{ENTER}"
    rows | grep -qF 'Fixed MId:1 bsize 200, lblock 13FFF (41,943,040), raw rw !cached' ||
      fail "no block I/O dump of the 40 MiB disk"
    host_options=(--disk-ro "$disk" --rows 60 --columns 200)
    run 0 "${start}dh -p blockio -v{ENTER}exit{ENTER}"
    rows | grep -qF 'lblock 13FFF (41,943,040), raw ro !cached' || fail "the read-only disk shows as writable"
    ;;
  connect)
    # disconnect takes the volume away, connect -r brings it back; openinfo names the drivers.
    run 0 "${start}dh -p simplefilesystem{ENTER}exit{ENTER}"
    nn=$(number_of 'BlockIO DiskIO SimpleFileSystem')
    [ -n "$nn" ] || fail "no volume on the disk"
    run 0 "${start}disconnect $nn{ENTER}dh -p diskio{ENTER}connect -r{ENTER}dh -p diskio{ENTER}openinfo $nn{ENTER}connect $nn $nn{ENTER}exit{ENTER}"
    row_after "Shell> disconnect $nn" "Disconnect - ($nn,00,00) Result Success."
    row_after "Shell> dh -p diskio" "Handle dump by protocol 'DiskIO'"
    # The file system is gone after the disconnect and back after the connect.
    disk_row="$nn: DevicePath(..t(0x0)/Pci(0x1,0x1)/Ata(0x0)) BlockIO DiskIO"
    rows_in_order "Shell> disconnect $nn" "$disk_row"$'\n'"Shell> connect -r" "Connect - Handle [$nn] Result Success." \
      "Shell> dh -p diskio" "$disk_row SimpleFileSystem"
    has_match "^  Drv\[[0-9A-F]{2}\] Ctrl\[$nn\] Cnt\(01\) Driver    Image\(FAT File System\)$"
    row_after "Shell> connect $nn $nn" "connect: Handle - '$nn' not found"
    ;;
  fixture)
    # TestBusDriver: its buses and devices in the tree, its image and protocol dumps, and its
    # buses disconnected, connected and the image unloaded.
    copy_images TestBusDriver.efi
    host_options=(--driver "$dir/fs0/TestBusDriver.efi" --rows 80 --columns 200)
    run 0 "${start}drivers{ENTER}devtree{ENTER}exit{ENTER}"
    has_match '^ *[0-9A-F]+ 00000010 B - -  2  3 Kapu Test Bus Driver +\\TestBusDriver\.efi$'
    bus=$(rows | grep -m1 -E '^Ctrl\[[0-9A-F]+\] Kapu Test Bus A$' | sed 's/^Ctrl\[\([0-9A-F]*\)\].*/\1/')
    [ -n "$bus" ] || fail "devtree shows no Kapu Test Bus A"
    row_after "Ctrl[$bus] Kapu Test Bus A" "$(rows | grep -m1 -E '^  Ctrl\[[0-9A-F]+\] Kapu Test Device A1$')"
    driver=$(rows | grep -m1 -E 'Kapu Test Bus Driver' | grep -oE '^ *[0-9A-F]+' | tr -d ' ')
    [ ${#driver} -eq 1 ] && driver=0$driver
    size=$(printf '%X' "$(llvm-readobj --file-headers "$dir/fs0/TestBusDriver.efi" | sed -n 's/^ *SizeOfImage: //p')")
    run 0 "${start}dh $driver -v{ENTER}exit{ENTER}"
    has_row '  PdbFileName...: TestBusDriver.pdb'
    has_row "  ImageSize.....: $size"
    row_after "$(rows | grep -m1 -E '^SupportedEfiSpecVersion\([0-9A-F]+\)$')" '0x00020046'
    run 0 "${start}dh -p edidactive -v{ENTER}dh -p firmwaremanagement -v{ENTER}exit{ENTER}"
    rows | grep -qE 'EDIDActive\([0-9A-F]+\)   EDID Active Size : 0x00000000$' || fail "no EDID active size"
    has_row '  The ImageId value for each Firmware Image is not unique.'
    run 0 "${start}dh -d $bus{ENTER}disconnect $bus{ENTER}connect $bus{ENTER}unload -n $driver{ENTER}devtree{ENTER}exit{ENTER}"
    has_row '   Controller Type    : ROOT'
    has_match "^     Drv\[$driver\]          : Kapu Test Bus Driver$"
    has_match '^     Child\[[0-9A-F]+\]        : Kapu Test Device A1$'
    row_after "Shell> disconnect $bus" "Disconnect - ($bus,00,00) Result Success."
    tr -d '\0' <"$log" | grep -qF 'TestBusDriver: Stop Kapu Test Bus A' || fail "the driver did not log its Stop"
    row_after "Shell> connect $bus" "Connect - Handle [$bus] Result Success."
    row_after "Shell> unload -n $driver" "Unload - Handle [$driver] Result Success."
    # Unloaded, the driver took its buses and their devices along.
    rows | sed -n '/^Shell> devtree$/,$p' | grep -qF 'Kapu Test' && fail "devtree still shows the test buses"
    # Loaded after the numbers were given, its buses are roots devtree reaches.
    host_options=(--rows 80 --columns 200)
    run 0 "${start}devtree{ENTER}load fs0:\\TestBusDriver.efi{ENTER}connect -r{ENTER}cls{ENTER}devtree{ENTER}exit{ENTER}"
    has_match '^Ctrl\[[0-9A-F]+\] Kapu Test Bus A$'
    has_match '^Ctrl\[[0-9A-F]+\] Kapu Test Bus B$'
    has_match '^  Ctrl\[[0-9A-F]+\] Kapu Test Device B1$'
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
echo "PASS ($case)"
