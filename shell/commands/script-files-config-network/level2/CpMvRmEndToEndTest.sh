#!/usr/bin/env bash
# End-to-end runs of cp, mv and rm in Shell.efi under kapu-host, on FAT disk images made by
# sfdisk and mkfs.fat (seeded and read back by mtools, checked by fsck.fat -n) and on a host
# folder. A FAT volume maps before the case's folder volume.
# Usage: CpMvRmEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3/cpmvrm case=$4
. "$(dirname "$0")/../../../../shell/image/ShellEndToEndLib.sh"

export MTOOLS_SKIP_CHECK=1
need_fat_tools() {
  for tool in sfdisk mkfs.fat mcopy mdir mattrib mmd fsck.fat; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (./kapu setup installs it)"; exit 77; }
  done
}

# The disks go on kapu-host's command line before the shell image: "--disk FILE" or
# "--disk-ro FILE" words in disks.
disks=()
real_host=$host
host_with_disks() {
  local arguments=() argument
  for argument in "$@"; do
    [ "$argument" = "$shell" ] && arguments+=("${disks[@]}")
    arguments+=("$argument")
  done
  "$real_host" "${arguments[@]}"
}
host=host_with_disks

# gpt_disk FILE: a 40 MiB GPT disk, one EFI system partition at sector 2048 of 65536 sectors,
# FAT16 over 32768 KiB.
gpt_disk() {
  truncate -s 40M "$1"
  printf 'label: gpt\nstart=2048, size=65536, type=uefi, uuid=6B61707A-6370-4D76-8272-6D2D74657374\n' |
    sfdisk -q "$1" || fail "sfdisk"
  mkfs.fat -F 16 -n KAPUFAT --offset 2048 "$1" 32768 >/dev/null 2>&1 || fail "mkfs.fat"
}
drive() { printf '%s@@%d' "$1" $((2048 * 512)); }
# put DISK NAME FILE: copies a host file onto the disk's volume.
put() { mcopy -o -i "$(drive "$1")" "$3" "::$2" || fail "mcopy $2"; }
# sum_on DISK NAME: the sha256 of a file of the volume ("missing" when it is not there).
sum_on() { mcopy -n -i "$(drive "$1")" "::$2" "$dir/out.bin" 2>/dev/null && sha256sum <"$dir/out.bin" || echo missing; }
on_disk() { mdir -b -i "$(drive "$1")" "::$2" >/dev/null 2>&1; }
fsck_clean() {
  dd if="$1" of="$dir/partition.img" bs=512 skip=2048 count=65536 conv=sparse status=none || fail "dd"
  fsck.fat -n "$dir/partition.img" >"$dir/fsck" 2>&1 || { cat "$dir/fsck"; fail "fsck.fat -n reports errors on $1"; }
}

# The seed files, on the host.
seed_files() {
  mkdir -p "$dir/seed/tree/x"
  printf 'hello' >"$dir/seed/hello.txt"
  head -c $((5 << 20)) /dev/urandom >"$dir/seed/data.bin"
  head -c 4096 /dev/urandom >"$dir/seed/f4096.bin"
  head -c 4097 /dev/urandom >"$dir/seed/f4097.bin"
  printf 'read only' >"$dir/seed/ro.txt"
  printf 'why' >"$dir/seed/tree/x/y.txt"
}
sum_of() { sha256sum <"$dir/seed/$1"; }

start='{ESC}fs0:{ENTER}cls{ENTER}'
# The keys of the three runs of the files case, and the checks of their screens.
files_runs() {
  run 0 "${start}mkdir a\\b{ENTER}cp hello.txt a\\b{ENTER}cp hello.txt hello.txt{ENTER}cp -r a a\\b{ENTER}cp a x{ENTER}cp -q data.bin f4096.bin f4097.bin a{ENTER}cp hello.txt a\\b{ENTER}n{ENTER}cp hello.txt a\\b{ENTER}c{ENTER}echo %lasterror%{ENTER}exit{ENTER}"
  row_after 'FS0:\> cp hello.txt a\b' 'Copying FS0:\hello.txt -> FS0:\a\b\hello.txt'
  rows_in_order 'FS0:\> cp hello.txt a\b' '- [ok]'
  row_after 'FS0:\> cp hello.txt hello.txt' 'cp: The source and destination are the same.'
  row_after 'FS0:\> cp -r a a\b' 'cp: The source and destination are the same.'
  row_after 'FS0:\> cp a x' 'cp: Copying a directory requires -r.'
  has_row 'Destination file already exists.  Overwrite? Yes, No, All, Cancel n'
  has_row 'Destination file already exists.  Overwrite? Yes, No, All, Cancel c'
  row_after 'FS0:\> echo %lasterror%' '0x15'

  run 0 "${start}mv a\\b\\hello.txt a\\h2.txt{ENTER}mv a a\\b{ENTER}cd a\\b{ENTER}mv fs0:\\a fs0:\\z{ENTER}rm fs0:\\a{ENTER}cd \\{ENTER}rm ro.txt{ENTER}rm tree{ENTER}n{ENTER}rm fs0:\\{ENTER}mkdir copy{ENTER}cp -r -q tree copy{ENTER}exit{ENTER}"
  row_after 'FS0:\> mv a\b\hello.txt a\h2.txt' 'Moving FS0:\a\b\hello.txt -> FS0:\a\h2.txt'
  row_after 'FS0:\> mv a a\b' 'Cannot move a directory into itself or its subdirectory.'
  row_after 'FS0:\a\b\> mv fs0:\a fs0:\z' 'Cannot move current working directory or its subdirectory.'
  row_after 'FS0:\a\b\> rm fs0:\a' "Delete error.  Invalid target 'FS0:\\a'"
  row_after 'FS0:\> rm ro.txt' "rm: 'FS0:\\ro.txt' is read-only"
  has_row "Remove Subtree 'FS0:\\tree' [y/n]?n"
  row_after 'FS0:\> rm fs0:\' "Delete error.  Invalid target 'FS0:\\'"

  run 0 "${start}rm -q copy\\tree\\x{ENTER}rm a\\h2.txt{ENTER}exit{ENTER}"
  row_after 'FS0:\> rm a\h2.txt' "Deleting 'FS0:\\a\\h2.txt'"
  has_row 'Delete successful.'
}

case $case in
  fat-files)
    need_fat_tools
    seed_files
    gpt_disk "$dir/d.img"
    disks=(--disk "$dir/d.img")
    for name in hello.txt data.bin f4096.bin f4097.bin ro.txt; do put "$dir/d.img" "$name" "$dir/seed/$name"; done
    mattrib -i "$(drive "$dir/d.img")" +r ::ro.txt || fail "mattrib"
    mmd -i "$(drive "$dir/d.img")" ::tree ::tree/x || fail "mmd"
    put "$dir/d.img" tree/x/y.txt "$dir/seed/tree/x/y.txt"
    files_runs
    mdir -/ -a -b -i "$(drive "$dir/d.img")" :: | sed 's|^::/||' | sort >"$dir/tree.txt"
    expected='a/
a/b/
a/data.bin
a/f4096.bin
a/f4097.bin
copy/
copy/tree/
data.bin
f4096.bin
f4097.bin
hello.txt
ro.txt
tree/
tree/x/
tree/x/y.txt'
    [ "$(sed 's|/$|/|' "$dir/tree.txt" | grep -v '^$')" = "$expected" ] || { cat "$dir/tree.txt"; fail "mdir shows another tree"; }
    for name in data.bin f4096.bin f4097.bin; do
      [ "$(sum_on "$dir/d.img" "a/$name")" = "$(sum_of "$name")" ] || fail "a/$name differs from its source"
    done
    fsck_clean "$dir/d.img"
    ;;
  folder-files)
    seed_files
    cp -r "$dir/seed/." "$dir/fs0/"
    chmod 0444 "$dir/fs0/ro.txt"
    files_runs
    (cd "$dir/fs0" && find . -mindepth 1 | sed 's|^\./||' | sort | tr '\n' ' ') >"$dir/tree.txt"
    [ "$(cat "$dir/tree.txt")" = "a a/b a/data.bin a/f4096.bin a/f4097.bin copy copy/tree data.bin f4096.bin f4097.bin hello.txt ro.txt tree tree/x tree/x/y.txt " ] ||
      fail "the folder holds another tree: $(cat "$dir/tree.txt")"
    for name in data.bin f4096.bin f4097.bin; do
      cmp -s "$dir/fs0/a/$name" "$dir/seed/$name" || fail "a/$name differs from its source"
    done
    # Inside a script cp asks nothing and overwrites.
    printf 'old' >"$dir/fs0/over.txt"
    printf 'cp hello.txt over.txt\r\n' >"$dir/fs0/s.nsh"
    run 0 "${start}s.nsh{ENTER}exit{ENTER}"
    lacks_text 'Overwrite?'
    cmp -s "$dir/fs0/over.txt" "$dir/seed/hello.txt" || fail "the script's cp did not overwrite over.txt"
    ;;
  same-file)
    # One file under another map name is still the same file: nothing is deleted.
    need_fat_tools
    seed_files
    gpt_disk "$dir/d.img"
    disks=(--disk "$dir/d.img")
    put "$dir/d.img" hello.txt "$dir/seed/hello.txt"
    # The volume's consistent name, from the map table the shell writes to FS1 (the folder).
    run 0 "${start}map > fs1:\\map.txt{ENTER}exit{ENTER}"
    consistent=$(iconv -f UTF-16 -t UTF-8 "$dir/fs0/map.txt" | tr -d '\r' | awk '$1 == "FS0:" { print $2 }' |
      sed 's/^Alias(s)://; s/;.*//')
    case $consistent in HD*:) ;; *) fail "no consistent name for FS0 in the map table: '$consistent'" ;; esac
    run 0 "${start}cp hello.txt ${consistent}\\hello.txt{ENTER}map mine fs0:{ENTER}cp hello.txt mine:\\hello.txt{ENTER}mv hello.txt mine:\\HELLO.TXT{ENTER}exit{ENTER}"
    row_after "FS0:\\> cp hello.txt ${consistent}\\hello.txt" 'cp: The source and destination are the same.'
    row_after 'FS0:\> cp hello.txt mine:\hello.txt' 'cp: The source and destination are the same.'
    row_after 'FS0:\> mv hello.txt mine:\HELLO.TXT' 'Cannot move a directory into itself or its subdirectory.'
    [ "$(sum_on "$dir/d.img" hello.txt)" = "$(sum_of hello.txt)" ] || fail "hello.txt changed"
    fsck_clean "$dir/d.img"
    ;;
  guards)
    # rm leaves the current directory's parents whatever their names hold ('[' here, made by
    # mmd), and asks before a directory that holds only a name beginning with a dot.
    need_fat_tools
    gpt_disk "$dir/d.img"
    disks=(--disk "$dir/d.img")
    mmd -i "$(drive "$dir/d.img")" '::a[1]' ::dots && mmd -i "$(drive "$dir/d.img")" '::a?1?/b' || fail "mmd"
    : >"$dir/keep"
    put "$dir/d.img" dots/.keep "$dir/keep"
    run 0 "${start}cd fs0:\\a[1]\\b{ENTER}rm -q fs0:\\a*{ENTER}cd \\{ENTER}rm dots{ENTER}n{ENTER}echo %lasterror%{ENTER}exit{ENTER}"
    row_after 'FS0:\a[1]\b\> rm -q fs0:\a*' "Delete error.  Invalid target 'FS0:\\a[1]'"
    has_row "Remove Subtree 'FS0:\\dots' [y/n]?n"
    row_after 'FS0:\> echo %lasterror%' '0x15'
    on_disk "$dir/d.img" 'a?1?/b' || fail "a[1]\\b was deleted"
    on_disk "$dir/d.img" dots/.keep || fail "dots\\.keep was deleted"
    fsck_clean "$dir/d.img"
    ;;
  two-disks)
    # mv across disks moves each file; onto a read-only disk it fails and the sources stay; from
    # the second disk a pattern of the first lands in the named directory.
    need_fat_tools
    seed_files
    gpt_disk "$dir/d.img"
    gpt_disk "$dir/e.img"
    for name in data.bin f4096.bin hello.txt; do put "$dir/d.img" "$name" "$dir/seed/$name"; done
    put "$dir/d.img" two.txt "$dir/seed/hello.txt"
    mmd -i "$(drive "$dir/d.img")" ::dir || fail "mmd"
    cp "$dir/e.img" "$dir/r.img"
    disks=(--disk "$dir/d.img" --disk-ro "$dir/r.img")
    run 0 "${start}mv fs0:\\*.bin fs1:\\{ENTER}echo %lasterror%{ENTER}exit{ENTER}"
    row_after 'FS0:\> echo %lasterror%' '0xF'
    on_disk "$dir/d.img" data.bin || fail "data.bin left FS0 for a read-only disk"
    [ "$(sum_on "$dir/d.img" data.bin)" = "$(sum_of data.bin)" ] || fail "data.bin changed"
    disks=(--disk "$dir/d.img" --disk "$dir/e.img")
    run 0 "${start}mv fs0:\\*.bin fs1:\\{ENTER}fs1:{ENTER}mv fs0:\\*.txt fs0:\\dir{ENTER}echo %lasterror%{ENTER}exit{ENTER}"
    row_after 'FS1:\> echo %lasterror%' '0x0'
    for name in data.bin f4096.bin; do
      on_disk "$dir/d.img" "$name" && fail "$name is still on FS0"
      [ "$(sum_on "$dir/e.img" "$name")" = "$(sum_of "$name")" ] || fail "$name did not arrive whole on FS1"
    done
    [ "$(sum_on "$dir/d.img" dir/hello.txt)" = "$(sum_of hello.txt)" ] || fail "hello.txt is not in fs0:\\dir"
    [ "$(sum_on "$dir/d.img" dir/two.txt)" = "$(sum_of hello.txt)" ] || fail "two.txt is not in fs0:\\dir"
    fsck_clean "$dir/d.img"
    fsck_clean "$dir/e.img"
    ;;
  full-volume)
    # FAT12 with one sector a cluster; a subdirectory whose one cluster is full (14 entries and
    # the two dot entries) and a file of exactly the free space: the copy cannot fit, fails with
    # a message and leaves no partial file; a copy that would not fit over an existing file
    # leaves that file as it was.
    need_fat_tools
    truncate -s 3M "$dir/f.img"
    printf 'label: gpt\nstart=2048, size=3072, type=uefi\n' | sfdisk -q "$dir/f.img" || fail "sfdisk"
    mkfs.fat -F 12 -s 1 -n KAPUFAT --offset 2048 "$dir/f.img" 1536 >/dev/null 2>&1 || fail "mkfs.fat"
    disks=(--disk "$dir/f.img")
    mmd -i "$(drive "$dir/f.img")" ::sub || fail "mmd"
    printf 'e' >"$dir/e.txt"
    for n in $(seq 1 14); do put "$dir/f.img" "sub/E$n.TXT" "$dir/e.txt"; done
    head -c 2000 /dev/urandom >"$dir/old.txt"
    put "$dir/f.img" old.txt "$dir/old.txt"
    free=$(mdir -i "$(drive "$dir/f.img")" :: | awk '/bytes free/ { gsub(/ /, "", $0); sub(/bytesfree.*/, "", $0); print }')
    [ -n "$free" ] || fail "mdir shows no free space"
    free=${free//[^0-9]/}
    head -c "$free" /dev/urandom >"$dir/fs0/big.bin"
    head -c $((free + 4096)) /dev/urandom >"$dir/fs0/huge.bin"
    run 0 "{ESC}fs0:{ENTER}cls{ENTER}cp fs1:\\big.bin sub{ENTER}echo %lasterror%{ENTER}cp fs1:\\huge.bin old.txt{ENTER}y{ENTER}echo %lasterror%{ENTER}exit{ENTER}"
    rows | grep -qxF 'cp: Copy failure: insufficient capacity on destination media.' ||
      rows | grep -qxF "cp: writing 'FS0:\\sub\\big.bin': IO Error" || fail "the copy of big.bin did not fail plainly"
    rows_in_order 'FS0:\> echo %lasterror%' '0xB'
    on_disk "$dir/f.img" sub/big.bin && fail "a partial big.bin was left"
    rows_in_order 'FS0:\> cp fs1:\huge.bin old.txt' 'cp: Copy failure: insufficient capacity on destination media.' '0xB'
    [ "$(sum_on "$dir/f.img" old.txt)" = "$(sha256sum <"$dir/old.txt")" ] || fail "old.txt changed"
    dd if="$dir/f.img" of="$dir/partition.img" bs=512 skip=2048 count=3072 status=none || fail "dd"
    fsck.fat -n "$dir/partition.img" >"$dir/fsck" 2>&1 || { cat "$dir/fsck"; fail "fsck.fat -n reports errors"; }
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS ($case)"
