#!/usr/bin/env bash
# End-to-end runs of map and vol in Shell.efi under kapu-host: two folder volumes (FS0 = the
# case's fs0 folder, FS1 = its fs1 folder) and an MBR disk image with one partition.
# Usage: MapEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/../../../../shell/core/startup/image/ShellEndToEndLib.sh"

# kapu-host gets a second folder volume and the disk image too, placed before the shell image.
mkdir -p "$dir/fs1"
# A 4 MiB disk with an MBR: disk signature "KAPU", one Linux partition at LBA 2048 of 4096 blocks.
truncate -s 4M "$dir/disk.img"
put() { printf "$2" | dd of="$dir/disk.img" bs=1 seek="$1" conv=notrunc status=none; }
put 440 'KAPU'
put 446 '\x00\x00\x00\x00\x83\x00\x00\x00\x00\x08\x00\x00\x00\x10\x00\x00'
put 510 '\x55\xaa'
real_host=$host
host=$dir/kapu-host
{
  echo '#!/usr/bin/env bash'
  echo "extra=(--fs $(printf %q "$dir/fs1") --disk $(printf %q "$dir/disk.img"))"
  echo 'args=()'
  echo "for word in \"\$@\"; do [ \"\$word\" = $(printf %q "$shell") ] && args+=(\"\${extra[@]}\"); args+=(\"\$word\"); done"
  echo "exec $(printf %q "$real_host") \"\${args[@]}\""
} >"$host"
chmod +x "$host"

fs0_path="VenHw(3C9A7F12-8B45-4D0E-A61F-2790C45B1103,00000000)"
case $case in
  start-up-table)
    # The map table right after the banner: the file systems with their consistent names, then
    # the disk and its partition as block devices.
    run 0 "{ESC}exit{ENTER}"
    rows_in_order "UEFI Interactive Shell v2.2" "Mapping table" "      FS0: Alias(s):F1:" "          $fs0_path" \
      "      FS1: Alias(s):F2:" "     BLK0: Alias(s):" "     BLK1: Alias(s):" \
      "          PciRoot(0x0)/Pci(0x1,0x1)/Ata(0x0)/HD(1,MBR,0x5550414B,0x800,0x1000)" "Press ESC in 5 seconds" "Shell> exit"
    lacks_text "not available"
    ;;
  path)
    # "path" holds the search directories of both file systems, in device-path order.
    run 0 "{ESC}echo %path%{ENTER}exit{ENTER}" -nomap
    row_after "Shell> echo %path%" 'FS0:\efi\tools\;FS0:\efi\boot\;FS0:\;FS1:\efi\tools\;FS1:\efi\boot\;FS1:\'
    ;;
  consistent-first)
    run 0 "{ESC}map -c{ENTER}map -f fs1{ENTER}exit{ENTER}" -nomap
    row_after "Shell> map -c" "Mapping table"
    rows_in_order "Shell> map -c" "       F1: Alias(s):FS0:" "       F2: Alias(s):FS1:" "Shell> map -f fs1"
    row_after "Shell> map -f fs1" "Mapping table"
    rows_in_order "Shell> map -f fs1" "      FS1: Alias(s):F2:" "Shell> exit"
    ;;
  delete-and-reset)
    # -d drops one name; -r gives every device its names back.
    run 0 "{ESC}map -d fs1:{ENTER}map fs1{ENTER}map -r{ENTER}exit{ENTER}" -nomap
    row_after "Shell> map fs1" "map: Cannot find mapped device - 'fs1'"
    rows_in_order "Shell> map -r" "Mapping table" "      FS0: Alias(s):F1:" "      FS1: Alias(s):F2:" "Shell> exit"
    ;;
  assign-and-errors)
    run 0 "{ESC}map mine fs0:{ENTER}map my-fs fs0:{ENTER}map -d fs0: -v{ENTER}map -t xy{ENTER}echo %lasterror%{ENTER}exit{ENTER}" -nomap
    rows_in_order "Shell> map mine fs0:" "Mapping table" "      FS0: Alias(s):F1:;mine:" "Shell> map my-fs fs0:"
    row_after "Shell> map my-fs fs0:" "map: Invalid argument - 'my-fs'"
    row_after "Shell> map -d fs0: -v" "map: Parameters conflict."
    row_after "Shell> map -t xy" "map: Invalid argument - 'xy'"
    row_after "Shell> echo %lasterror%" "0x2"
    ;;
  vol)
    # The label is the folder's name; a new one shows at once; a twelve-character one is refused.
    run 0 "{ESC}vol fs1{ENTER}vol fs1 -n DATA{ENTER}vol fs1 -n TWELVECHARSX{ENTER}fs0:{ENTER}vol{ENTER}exit{ENTER}" -nomap
    row_after "Shell> vol fs1" "Volume fs1 (rw)"
    row_after "Shell> vol fs1 -n DATA" "Volume DATA (rw)"
    row_after "Shell> vol fs1 -n TWELVECHARSX" "vol: Bad value - 'TWELVECHARSX' for flag - '-n'"
    row_after 'FS0:\> vol' "Volume fs0 (rw)"
    ;;
  *) fail "unknown case $case" ;;
esac
echo "PASS ($case)"
