#!/usr/bin/env bash
# End-to-end runs of map and vol in Shell.efi under kapu-host: two folder volumes (FS0 = the
# case's fs0 folder, FS1 = its fs1 folder) and an MBR disk image with one partition; the
# consistent-* cases instead place folder volumes on SATA, CD and USB device paths.
# Usage: MapEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/../../../../shell/image/ShellEndToEndLib.sh"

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
# host_extra ARGS...: the kapu-host options that run adds before the shell image from now on.
host_extra() {
  local extra
  extra=$(printf ' %q' "$@")
  {
    echo '#!/usr/bin/env bash'
    echo "extra=($extra)"
    echo 'args=()'
    echo "for word in \"\$@\"; do [ \"\$word\" = $(printf %q "$shell") ] && args+=(\"\${extra[@]}\"); args+=(\"\$word\"); done"
    echo "exec $(printf %q "$real_host") \"\${args[@]}\""
  } >"$host"
  chmod +x "$host"
}
host_extra --fs "$dir/fs1" --disk "$dir/disk.img"

# Folder volumes at device paths of real storage, for the consistent names. A volume's label is
# its folder's name, so vol shows which volume a name leads to.
sata='PciRoot(0x0)/Pci(0x1F,0x2)/Sata'
usb='PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)'
p1_path="$sata(0x0,0xFFFF,0x0)/HD(1,GPT,4B415055-0000-4000-8000-000000000001,0x800,0x8000)"
p2_path="$sata(0x0,0xFFFF,0x0)/HD(2,GPT,4B415055-0000-4000-8000-000000000002,0x8800,0x8000)"
cd_path="$sata(0x1,0xFFFF,0x0)/CDROM(0x0,0x1C,0x400)"
usb_path="$usb/HD(1,MBR,0x00000001,0x800,0x8000)"
for volume in p1 p2 cd usb; do mkdir -p "$dir/$volume"; done
# placed NAME...: the --fs options of these volumes, in this order.
placed() {
  local volume path
  for volume in "$@"; do
    path=${volume}_path
    printf '%s\0' --fs "$dir/$volume@${!path}"
  done
}
# with_volumes NAME...: run gets exactly these placed volumes (after FS0's plain folder).
with_volumes() {
  local options=()
  mapfile -d '' options < <(placed "$@")
  host_extra "${options[@]}"
}

# The screen as one text: every row is exactly as wide as the screen, so a path that map wraps
# at the right edge reads on unbroken.
joined() { tr -d '\n' <"$screen"; }
padded() { printf "%-$(($(head -n1 "$screen" | wc -m) - 1))s" "$1"; }
# mapping AFTER NAME ALIASES PATH: below the row AFTER, map shows NAME with these aliases and
# the device path on the row after it.
mapping() {
  local after=$1 name=$2 aliases=$3 path=$4 text entry
  text=$(joined)
  case $text in *"$(padded "$after")"*) text=${text#*"$(padded "$after")"} ;; *) fail "screen lacks the row '$after'" ;; esac
  entry="$(padded "$(printf '%10s Alias(s):%s' "$name" "$aliases")")          $path"
  case $text in *"$entry"*) ;; *) fail "after '$after' no map entry '$name Alias(s):$aliases' for $path" ;; esac
}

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
  consistent-sata)
    # Partitions 1 and 2 of a disk on SATA port 0 (port multiplier 0xFFFF, LUN 0) of the only
    # storage controller: HD, table position 0, then a (port 0 in letters), 65535, a (LUN 0) and
    # the partition number. FS0's vendor node is the second controller (F1:).
    with_volumes p1 p2
    run 0 "{ESC}map{ENTER}vol HD0a65535a1:{ENTER}vol hd0a65535a2{ENTER}exit{ENTER}" -nomap
    mapping "Shell> map" FS0: HD0a65535a1: "$p1_path"
    mapping "Shell> map" FS1: HD0a65535a2: "$p2_path"
    mapping "Shell> map" FS2: F1: "$fs0_path"
    row_after "Shell> vol HD0a65535a1:" "Volume p1 (rw)"
    row_after "Shell> vol hd0a65535a2" "Volume p2 (rw)"
    ;;
  consistent-order)
    # The same volumes made in opposite orders: the handles come in another order, the names
    # (and the volumes they lead to) stay. The USB controller's text sorts first (0x14 < 0x1F).
    # A screen holds the listing or two vol reports, so each order takes three runs.
    for order in "p1 p2 cd usb" "usb cd p2 p1"; do
      # shellcheck disable=SC2086
      with_volumes $order
      run 0 "{ESC}map -c{ENTER}exit{ENTER}" -nomap
      mapping "Shell> map -c" HD0d0b: FS0: "$usb_path"
      mapping "Shell> map -c" HD1a65535a1: FS1: "$p1_path"
      mapping "Shell> map -c" HD1a65535a2: FS2: "$p2_path"
      mapping "Shell> map -c" CD1b65535a0: FS3: "$cd_path"
      mapping "Shell> map -c" F2: FS4: "$fs0_path"
      for pairs in "usb=HD0d0b: p1=HD1a65535a1:" "p2=HD1a65535a2: cd=CD1b65535a0:"; do
        vols=""
        for pair in $pairs; do vols+="vol ${pair#*=}{ENTER}"; done
        run 0 "{ESC}${vols}exit{ENTER}" -nomap
        for pair in $pairs; do row_after "Shell> vol ${pair#*=}" "Volume ${pair%%=*} (rw)"; done
      done
    done
    ;;
  consistent-reset)
    # map -r rebuilds every name, the consistent ones included, also one that was deleted.
    with_volumes cd p1
    run 0 "{ESC}map -d HD0a65535a1:{ENTER}map -c{ENTER}map -r{ENTER}exit{ENTER}" -nomap
    mapping "Shell> map -c" CD0b65535a0: FS1: "$cd_path"
    mapping "Shell> map -c" FS0: "" "$p1_path"
    case $(rows | sed -n '/^Shell> map -c$/,/^Shell> map -r$/p') in
      *HD0a65535a1:*) fail "the deleted name is still listed" ;;
    esac
    mapping "Shell> map -r" FS0: HD0a65535a1: "$p1_path"
    mapping "Shell> map -r" FS1: CD0b65535a0: "$cd_path"
    mapping "Shell> map -r" FS2: F1: "$fs0_path"
    ;;
  consistent-usb-cd)
    # A USB stick: its USB node (port 3, interface 0) and its mass-storage interface make a hard
    # disk of it, removable. A CD on SATA port 1: its CDROM node makes it CD. -t filters by them.
    with_volumes usb
    run 0 "{ESC}map -v{ENTER}exit{ENTER}" -nomap
    mapping "Shell> map -v" FS0: HD0d0b: "$usb_path"
    rows_in_order "Shell> map -v" "      FS0: Alias(s):HD0d0b:" "         Media Type:  HardDisk" "         Removable:   Yes" \
      "Shell> exit"
    with_volumes usb cd
    run 0 "{ESC}map -t cd{ENTER}map -t hd{ENTER}exit{ENTER}" -nomap
    rows_in_order "Shell> map -t cd" "Mapping table" "      FS1: Alias(s):CD1b65535a0:" "Shell> map -t hd"
    rows_in_order "Shell> map -t hd" "Mapping table" "      FS0: Alias(s):HD0d0b:" "Shell> exit"
    case $(rows | sed -n '/^Shell> map -t cd$/,/^Shell> map -t hd$/p') in *HD0d0b:*) fail "map -t cd lists the USB disk" ;; esac
    case $(rows | sed -n '/^Shell> map -t hd$/,/^Shell> exit$/p') in *CD1b65535a0:*) fail "map -t hd lists the CD" ;; esac
    ;;
  *) fail "unknown case $case" ;;
esac
echo "PASS ($case)"
