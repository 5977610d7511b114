#!/usr/bin/env bash
# End-to-end runs of type and touch in Shell.efi under kapu-host, with FS0 = the case's fs0 folder.
# Usage: TouchTypeEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/../../../../shell/image/ShellEndToEndLib.sh"

fs0=$dir/fs0
# Every run starts on a clear screen at FS0's root.
start='{ESC}fs0:{ENTER}cls{ENTER}'
# mtime NAME: the host file's modification time (seconds).
mtime() { stat -c %Y "$fs0/$1"; }

case $case in
  type)
    # What echo wrote into a Unicode file reads back as text; an ASCII file with a lone line
    # feed and a control character; -a shows a Unicode file byte by byte; cat is type.
    printf 'one\ntwo\tthree\r\n' >"$fs0/a.txt"
    mkdir -p "$fs0/dir"
    run 0 "${start}echo hello > fs0:\\u.txt{ENTER}type fs0:\\u.txt{ENTER}cat a.txt{ENTER}type -a u.txt{ENTER}type dir{ENTER}type nosuch{ENTER}echo %lasterror%{ENTER}exit{ENTER}"
    [ "$(od -An -tx1 -N2 "$fs0/u.txt" | tr -d ' ')" = fffe ] || fail "u.txt does not start with the byte-order mark"
    row_after 'FS0:\> type fs0:\u.txt' 'hello'
    row_after 'FS0:\> cat a.txt' 'one'
    row_after 'one' 'two.three'
    # The carriage return (kept) and the line feed (not after it: CR LF) around a zero byte.
    row_after 'FS0:\> type -a u.txt' '..h.e.l.l.o.'
    row_after '..h.e.l.l.o.' '.'
    row_after 'FS0:\> type dir' "type: 'dir' is a directory"
    row_after 'FS0:\> type nosuch' "type: Cannot open file - 'nosuch'"
    row_after 'FS0:\> echo %lasterror%' '0xE'
    ;;
  type-break)
    # Ctrl-C while a long file is shown stops it there, and lasterror tells the abort.
    awk 'BEGIN { for (i = 0; i < 300000; i++) printf "line %06d of a long file\n", i }' >"$fs0/big.txt"
    printf '%s' "${start}type big.txt{ENTER}{WAIT 100}{CTRL-C}{WAIT 200}echo %lasterror%{ENTER}exit{ENTER}" >"$keys"
    "$host" --fs "$fs0" --keys "$keys" --log "$log" --screen "$screen" --timeout 60 "$shell" >"$out" 2>"$err" ||
      fail "exit status $?"
    row_after 'FS0:\> echo %lasterror%' '0x15'
    lacks_text 'line 299999 of a long file'
    ;;
  type-volume-full)
    # A redirected type that fills the volume stops with the volume's status in lasterror; its
    # message goes to standard error, since standard output is the file that is full (kapu-host's
    # standard error is its debug log; 2> puts it into a file).
    command -v mkfs.fat >/dev/null || { echo "SKIP: mkfs.fat is missing (./kapu setup installs it)"; exit 77; }
    disk=$dir/small.img
    mkfs.fat -C -n SMALL "$disk" 200 >/dev/null || fail "mkfs.fat"
    awk 'BEGIN { for (i = 0; i < 20000; i++) printf "line %06d of a long file\n", i }' >"$fs0/big.txt"
    # The FAT volume sorts first: it is FS0, the folder FS1.
    printf '%s' '{ESC}fs0:{ENTER}type fs1:\big.txt > out.txt{ENTER}echo %lasterror%{ENTER}type fs1:\big.txt > nul{ENTER}echo %lasterror%{ENTER}type fs1:\big.txt > again.txt 2> fs1:\err.txt{ENTER}echo %lasterror%{ENTER}exit{ENTER}' >"$keys"
    "$host" --virtual-clock --disk "$disk" --fs "$fs0" --keys "$keys" --log "$log" --screen "$screen" --timeout 60 \
      "$shell" -nomap >"$out" 2>"$err" || fail "exit status $?"
    row_after 'FS0:\> type fs1:\big.txt > out.txt' 'FS0:\> echo %lasterror%'
    rows_in_order 'FS0:\> echo %lasterror%' '0xB' 'FS0:\> type fs1:\big.txt > nul' 'FS0:\> echo %lasterror%' '0x0' \
      'FS0:\> type fs1:\big.txt > again.txt 2> fs1:\err.txt' 'FS0:\> echo %lasterror%' '0xB'
    tr -d '\0' <"$log" | grep -qF "type: Operation was not successful on 'big.txt'" ||
      fail "the debug log (standard error) lacks the failure"
    [ "$(iconv -f UTF-16 -t UTF-8 "$fs0/err.txt" | tr -d '\r')" = "type: Operation was not successful on 'big.txt'" ] ||
      fail "err.txt holds '$(iconv -f UTF-16 -t UTF-8 "$fs0/err.txt" 2>&1)'"
    ;;
  touch)
    # touch sets the time of the file it names (with -r of everything in a directory too) and
    # leaves the others; a file that cannot be written is reported and stops the command.
    mkdir -p "$fs0/dir/sub"
    for file in a.txt b.txt ro.txt dir/in.txt dir/sub/deep.txt; do echo x >"$fs0/$file"; done
    chmod 0444 "$fs0/ro.txt"
    touch -d 2001-01-01 "$fs0"/*.txt "$fs0"/dir/in.txt "$fs0"/dir/sub/deep.txt
    old=$(mtime a.txt)
    run 0 "${start}touch a.txt{ENTER}touch -r dir{ENTER}touch ro.txt b.txt{ENTER}echo %lasterror%{ENTER}touch nosuch{ENTER}exit{ENTER}"
    [ "$(mtime a.txt)" != "$old" ] || fail "touch a.txt left its time"
    [ "$(mtime dir/sub/deep.txt)" != "$old" ] || fail "touch -r dir left dir\\sub\\deep.txt"
    [ "$(mtime b.txt)" = "$old" ] || fail "touch went on after a failure"
    row_after 'FS0:\> touch a.txt' 'FS0:\> touch -r dir'
    row_after 'FS0:\> touch ro.txt b.txt' "touch: Cannot open file - 'ro.txt'"
    row_after 'FS0:\> echo %lasterror%' '0xE'
    row_after 'FS0:\> touch nosuch' "touch: Invalid argument - 'nosuch'"
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
echo "PASS ($case)"
