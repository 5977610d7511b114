#!/usr/bin/env bash
# End-to-end runs of Shell.efi under kapu-host on FAT disk images (--disk): the FAT driver gives
# the volume the Shell maps as FS0 (it sorts before the case's folder volume, FS1). Images are made
# by sfdisk, mkfs.fat and mformat, seeded by mcopy; what the Shell wrote is read back by mtype and
# checked by fsck.fat -n (on the partition cut out with dd: fsck.fat has no offset).
# Usage: FatShellEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3/fat case=$4
. "$(dirname "$0")/../../../../shell/image/ShellEndToEndLib.sh"

for tool in sfdisk mkfs.fat mformat mcopy mtype fsck.fat iconv; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (./kapu setup installs it)"; exit 77; }
done
export MTOOLS_SKIP_CHECK=1

disk=$dir/d.img
offset=0  # bytes from the start of the disk to the volume
# The disk goes on kapu-host's command line before the shell image, by disk_option, at disk_place
# (FILE@PATH) when one is set.
disk_option=--disk disk_place=
real_host=$host
host_with_disk() {
  local arguments=() argument
  for argument in "$@"; do
    [ "$argument" = "$shell" ] && arguments+=("$disk_option" "$disk${disk_place:+@$disk_place}")
    arguments+=("$argument")
  done
  "$real_host" "${arguments[@]}"
}
host=host_with_disk

# gpt_disk BITS PARTITION_KIB [mkfs.fat options]: a GPT disk with one partition at 1 MiB.
gpt_disk() {
  local bits=$1 kib=$2
  shift 2
  truncate -s $(((kib + 2048) * 1024)) "$disk"
  printf 'label: gpt\nstart=2048, size=%d, type=uefi\n' $((kib * 2)) | sfdisk -q "$disk" || fail "sfdisk"
  mkfs.fat -F "$bits" -n KAPUFAT "$@" --offset 2048 "$disk" "$kib" >/dev/null 2>&1 || fail "mkfs.fat"
  offset=$((1 << 20))
}
drive() { printf '%s@@%d' "$disk" "$offset"; }
seed() { # seed NAME CONTENTS
  printf '%s' "$2" >"$dir/$1"
  mcopy -o -i "$(drive)" "$dir/$1" "::$1" || fail "mcopy $1"
}
# mtype_text PATH: the file as UTF-8 (the Shell's redirection writes UCS-2 with a byte-order mark).
mtype_text() { mtype -i "$(drive)" "::$1" | iconv -f UTF-16 -t UTF-8 | tr -d '\r'; }
fsck_clean() {
  local volume=$disk
  if [ "$offset" -ne 0 ]; then
    volume=$dir/partition.img
    dd if="$disk" of="$volume" bs=512 skip=$((offset / 512)) conv=sparse status=none || fail "dd"
  fi
  fsck.fat -n "$volume" >"$dir/fsck" 2>&1 || { cat "$dir/fsck"; fail "fsck.fat -n reports errors"; }
}

long_text='The long name survived the trip.'
# scenario: vol shows the label; a directory and two files written by the Shell read back by mtools.
scenario() {
  seed "Long File Name.txt" "$long_text"
  run 0 '{ESC}fs0:{ENTER}vol{ENTER}mkdir sub{ENTER}echo hello > sub\new.txt{ENTER}type "Long File Name.txt" > sub\copy.txt{ENTER}dir sub{ENTER}exit{ENTER}'
  has_row "Volume KAPUFAT (rw)"
  rows | grep -q ' new\.txt$' || fail "dir sub does not show new.txt"
  rows | grep -q ' copy\.txt$' || fail "dir sub does not show copy.txt"
  [ "$(mtype_text sub/new.txt)" = "hello" ] || fail "mtype sub/new.txt: '$(mtype_text sub/new.txt)'"
  [ "$(mtype_text sub/copy.txt)" = "$long_text" ] || fail "mtype sub/copy.txt: '$(mtype_text sub/copy.txt)'"
  fsck_clean
}

case $case in
  fat16-gpt)
    gpt_disk 16 32768
    scenario
    ;;
  fat12-superfloppy)
    # mformat's floppy: 55 AA and a partition-like entry at 0x1BE, yet one volume on the disk.
    mformat -C -f 1440 -v KAPUFAT -i "$disk" :: || fail "mformat"
    scenario
    ;;
  fat32-gpt)
    gpt_disk 32 36000 -s 1
    scenario
    ;;
  full-volume)
    # A floppy with a few clusters left: the Shell's copy stops short, the volume stays clean.
    mformat -C -f 1440 -v KAPUFAT -i "$disk" :: || fail "mformat"
    head -c 1440000 /dev/zero >"$dir/big.bin"
    mcopy -i "$disk" "$dir/big.bin" ::big.bin || fail "mcopy big.bin"
    seed text.txt "$(yes 'text that does not fit twice' | head -c 6000)"
    run 0 '{ESC}fs0:{ENTER}type text.txt > copy.txt{ENTER}vol{ENTER}exit{ENTER}'

    size=$(mdir -i "$disk" ::copy.txt | awk '$1 == "copy" { print $3 }')
    [ -n "$size" ] && [ "$size" -lt 12002 ] || fail "copy.txt has ${size:-no} bytes, expected less than the whole text"
    has_row "Volume KAPUFAT (rw)"
    fsck_clean
    ;;
  sata-gpt)
    # The disk joins the bus tree at a SATA port: the Shell maps its partition's volume there.
    gpt_disk 16 32768
    disk_place='PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)'
    run 0 '{ESC}map{ENTER}fs0:{ENTER}vol{ENTER}exit{ENTER}'
    rows | grep -q "^ *PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT," ||
      fail "map does not show the partition on the SATA port"
    has_row "Volume KAPUFAT (rw)"
    ;;
  read-only | no-write-bit)
    # --disk-ro, or a file nobody may write (refused even to root): the Shell's writes fail and
    # the image is the same byte for byte.
    gpt_disk 16 32768
    seed "Long File Name.txt" "$long_text"
    if [ "$case" = read-only ]; then disk_option=--disk-ro; else chmod 0444 "$disk"; fi
    before=$(sha256sum <"$disk")
    run 0 '{ESC}fs0:{ENTER}vol{ENTER}mkdir sub{ENTER}echo hello > new.txt{ENTER}exit{ENTER}'
    has_row "Volume KAPUFAT (r)"
    [ "$(sha256sum <"$disk")" = "$before" ] || fail "the read-only image changed"
    chmod 0644 "$disk"
    ;;
  size-limit)
    # ulimit -f below the volume's tables: kapu-host lives on (SIGXFSZ is ignored), every write of
    # the Shell fails, and the volume is as clean as before.
    gpt_disk 16 32768
    seed "Long File Name.txt" "$long_text"
    (
      ulimit -f $((offset / 1024 + 1))
      run 0 '{ESC}fs0:{ENTER}mkdir sub{ENTER}echo hello > new.txt{ENTER}vol{ENTER}exit{ENTER}'
    ) || exit 1
    has_row "Command Error Status: Device Error"
    has_row "Volume KAPUFAT (rw)"
    mdir -i "$(drive)" ::new.txt >/dev/null 2>&1 && fail "new.txt was written past the size limit"
    mdir -i "$(drive)" ::sub >/dev/null 2>&1 && fail "sub was made past the size limit"
    fsck_clean
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS ($case)"
