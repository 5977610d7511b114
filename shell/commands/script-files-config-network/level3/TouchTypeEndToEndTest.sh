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
