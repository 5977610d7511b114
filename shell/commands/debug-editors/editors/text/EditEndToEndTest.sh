#!/usr/bin/env bash
# End-to-end runs of edit in Shell.efi under kapu-host: key scripts with screen dumps along the
# way, and the files it writes checked byte for byte on the host.
# Usage: EditEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/../../../../../shell/image/ShellEndToEndLib.sh"

fs0=$dir/fs0
start='{ESC}fs0:{ENTER}'
# edit_run KEYS OPTION...: the shell with these kapu-host options; the keys end with exit.
edit_run() {
  local script=$1
  shift
  printf '%s' "$script" >"$keys"
  "$host" --virtual-clock --fs "$fs0" --keys "$keys" --log "$log" --screen "$screen" --timeout 30 "$@" \
    "$shell" >"$out" 2>"$err"
  local status=$?
  [ "$status" -ne 124 ] || fail "the run did not end by itself (time limit reached)"
  [ "$status" -eq 0 ] || fail "exit status $status"
  tr -d '\0' <"$log" | grep -q "ASSERT" && fail "an assertion was reported"
  return 0
}
# dump_row FILE N: row N (from 1) of a screen dump, as it stands (trailing blanks kept).
dump_row() { [ -f "$1" ] || fail "no screen dump $1"; sed -n "$2p" "$1"; }
# expect_row FILE N TEXT: row N starts with TEXT.
expect_row() {
  local row
  row=$(dump_row "$1" "$2")
  case $row in "$3"*) ;; *) fail "row $2 of $(basename "$1") is '$row', expected it to start '$3'" ;; esac
}
# expect_in FILE N TEXT: row N holds TEXT.
expect_in() {
  local row
  row=$(dump_row "$1" "$2")
  case $row in *"$3"*) ;; *) fail "row $2 of $(basename "$1") is '$row', expected '$3' in it" ;; esac
}
# ucs2 TEXT: FF FE and TEXT (printf escapes) in UTF-16LE.
ucs2() { printf '\xff\xfe'; printf "$1" | iconv -f utf-8 -t utf-16le; }
same_bytes() { cmp -s "$1" "$2" || { od -c "$1" | head -20; fail "$(basename "$1") differs from what was expected"; }; }

case $case in
  new-file)
    # A new UCS-2 file: type, save with one Enter, replace, search, cut and paste, quit saving.
    d=$dir/d
    edit_run "${start}edit notes.txt{ENTER}{DUMP $d.1}hello{ENTER}wo%Nrld{DUMP $d.2}{CTRL-S}{DUMP $d.3}{ENTER}{DUMP $d.4}\
{CTRL-G}1{ENTER}{CTRL-R}hello{ENTER}bye{ENTER}a{CTRL-F}wo{ENTER}n{CTRL-G}99{ENTER}{DUMP $d.5}\
{CTRL-G}1{ENTER}{CTRL-K}{CTRL-U}{CTRL-U}{CTRL-Q}{DUMP $d.6}yexit{ENTER}"
    expect_row "$d.1" 1 "UEFI EDIT notes.txt$(printf '%19s' '')UNICODE   "
    expect_row "$d.1" 25 " 1,1       0 Lines Read"
    [ "$(dump_row "$d.1" 25 | cut -c60-79)" = "|INS|   Help: Ctrl-E" ] || fail "the status tail does not start at column 59 (from 0)"
    expect_row "$d.2" 3 "wo%Nrld"
    expect_in "$d.2" 1 "UNICODE   $(printf '%11s' '')Modified"
    expect_in "$d.3" 25 "File to Save: [notes.txt]"
    expect_in "$d.4" 25 "2 Lines Wrote"
    expect_in "$d.5" 25 "No Such Line"
    expect_in "$d.6" 25 "File modified. Save (Yes/No/Cancel) ? "
    ucs2 'bye\r\nbye\r\nwo%%Nrld' >"$dir/expected"
    same_bytes "$fs0/notes.txt" "$dir/expected"
    [ "$(ls "$fs0")" = notes.txt ] || fail "stray files: $(ls "$fs0")"
    ;;
  line-ends)
    # Each line keeps its end; a typed line takes the end before it; Ctrl-T stores UCS-2.
    d=$dir/d
    printf 'one\ntwo\n' >"$fs0/lf.txt"
    printf 'a\r\nb' >"$fs0/crlf.txt"
    printf 'x' >"$fs0/none.txt"
    printf 'p\rq\n\rr' >"$fs0/mixed.txt"
    printf 'a\tb\177c\205d\001%%N\n' >"$fs0/controls.txt"
    cp "$fs0/controls.txt" "$dir/controls.orig"
    cp "$fs0/mixed.txt" "$dir/mixed.orig"
    edit_run "${start}edit lf.txt{ENTER}{DUMP $d.1}{DOWN}{END}{ENTER}three{CTRL-Q}y\
edit crlf.txt{ENTER}{DOWN}{END}{ENTER}c{CTRL-Q}yedit none.txt{ENTER}{END}{ENTER}y{CTRL-Q}y\
edit mixed.txt{ENTER}{CTRL-T}{CTRL-S}{ENTER}{CTRL-Q}edit controls.txt{ENTER}{DUMP $d.2}{CTRL-S}{ENTER}{CTRL-Q}exit{ENTER}"
    # Control characters take one cell each, shown as dots, and are stored as they were.
    expect_row "$d.2" 2 "a.b.c.d.%N "
    same_bytes "$fs0/controls.txt" "$dir/controls.orig"
    expect_in "$d.1" 1 "     ASCII     "
    expect_in "$d.1" 25 "3 Lines Read"
    printf 'one\ntwo\nthree\n' >"$dir/lf"
    same_bytes "$fs0/lf.txt" "$dir/lf"
    printf 'a\r\nb\r\nc' >"$dir/crlf"
    same_bytes "$fs0/crlf.txt" "$dir/crlf"
    printf 'x\r\ny' >"$dir/none"
    same_bytes "$fs0/none.txt" "$dir/none"
    ucs2 'p\rq\n\rr' >"$dir/mixed"
    same_bytes "$fs0/mixed.txt" "$dir/mixed"
    ;;
  quit-without-saving)
    # c and Escape keep editing, n leaves; the file stays as it was.
    d=$dir/d
    printf 'keep me\r\n' >"$fs0/k.txt"
    cp "$fs0/k.txt" "$dir/k.orig"
    edit_run "${start}edit k.txt{ENTER}zz{CTRL-Q}c{DUMP $d.1}{CTRL-Q}{ESC}{WAIT 100}{DUMP $d.2}{CTRL-Q}n{DUMP $d.3}exit{ENTER}"
    expect_in "$d.1" 1 "Modified"
    expect_in "$d.2" 1 "Modified"
    expect_row "$d.3" 1 'FS0:\>'

    same_bytes "$fs0/k.txt" "$dir/k.orig"
    ;;
  errors)
    # Argument and load errors, printed after the editor has left.
    mkdir "$fs0/dir"
    printf '\xff\xfeA' >"$fs0/odd.txt"
    d=$dir/d
    edit_run "${start}edit a b{ENTER}echo %lasterror%{ENTER}{DUMP $d.1}edit dir{ENTER}{DUMP $d.2}edit odd.txt{ENTER}\
{DUMP $d.3}edit -z{ENTER}echo %lasterror%{ENTER}exit{ENTER}"
    grep -qxF "edit: Too many arguments." <(sed 's/ *$//' "$d.1") || fail "no 'Too many arguments.'"
    grep -qxF "0x2" <(sed 's/ *$//' "$d.1") || fail "lasterror is not 0x2"
    expect_row "$d.2" 1 "edit: Directory Can Not Be Edited"
    expect_row "$d.3" 1 "edit: File Format Wrong"
    rows_in_order "edit: Unknown flag - '-z'" "0x2"
    ;;
  read-only)
    # A read-only file shows ReadOnly and refuses changes and saves.
    d=$dir/d
    printf 'ro\r\n' >"$fs0/ro.txt"
    cp "$fs0/ro.txt" "$dir/ro.orig"
    edit_run "${start}attrib +r ro.txt{ENTER}edit ro.txt{ENTER}{DUMP $d.1}x{DUMP $d.2}{CTRL-S}{ENTER}{DUMP $d.3}{CTRL-Q}\
attrib -r ro.txt{ENTER}exit{ENTER}"
    expect_in "$d.1" 1 "     ASCII     ReadOnly   "
    expect_in "$d.2" 25 "Read Only File Can Not Be Modified"
    expect_in "$d.3" 25 "Access Denied"
    same_bytes "$fs0/ro.txt" "$dir/ro.orig"
    ;;
  help-keys)
    # Ctrl-E shows the keys until Ctrl-W; function keys go by position; U+0013 saves; afterwards
    # the shell's Ctrl-S pause works again.
    d=$dir/d
    edit_run "${start}edit h.txt{ENTER}{CTRL-E}{DUMP $d.1}{CTRL-W}{DUMP $d.2}{F11}{DUMP $d.3}ab{U+0013}{ENTER}{DUMP $d.4}\
c{F2}{ENTER}{F3}exit{ENTER}"
    expect_row "$d.1" 2 "Help"
    expect_row "$d.1" 4 "Control Key   Function Key   Command"
    expect_row "$d.1" 16 "Use Ctrl-W to exit this help"
    expect_row "$d.1" 24 "-----------   ------------   -----------------"
    [ -z "$(dump_row "$d.2" 4 | tr -d ' ')" ] || fail "Ctrl-W left the help on the screen"
    expect_in "$d.3" 25 "Unknown Command"
    expect_in "$d.4" 25 "1 Lines Wrote"
    ucs2 'abc' >"$dir/h"
    same_bytes "$fs0/h.txt" "$dir/h"
    ;;
  failed-save)
    # A save that the host refuses (file size limit) says so, keeps the editor and the old file.
    head -c 3145728 /dev/urandom | tr -d '\r\n' | head -c 3000000 >"$fs0/big.txt"
    sum=$(sha256sum <"$fs0/big.txt")
    d=$dir/d
    (trap '' XFSZ; ulimit -f 2048; edit_run "${start}edit big.txt{ENTER}{END}z{CTRL-S}{ENTER}{DUMP $d.1}{CTRL-Q}{DUMP $d.2}n\
exit{ENTER}") || exit 1
    expect_in "$d.1" 25 "Disk Error. Try Again"
    expect_in "$d.2" 25 "File modified. Save (Yes/No/Cancel) ? "
    [ "$(sha256sum <"$fs0/big.txt")" = "$sum" ] || fail "the old file changed"
    [ "$(ls "$fs0")" = big.txt ] || fail "stray files: $(ls "$fs0")"
    ;;
  small-screen)
    # At 40x12 a long-named save question stays on the bottom row; the bars take the colours of
    # the console (after cls 1 14: 0x61), and the console's own come back afterwards.
    d=$dir/d
    name=a-rather-long-file-name-for-a-small-screen.txt
    edit_run "${start}cls 1 14{ENTER}edit $name{ENTER}{DUMP $d.1}x{CTRL-S}{DUMP $d.2}{ESC}{WAIT 100}{CTRL-Q}n{DUMP $d.3}\
exit{ENTER}" --columns 40 --rows 12 --screen-attributes
    expect_row "$d.1" 1 "UEFI EDIT a-rather-long-fil...   "
    expect_row "$d.2" 12 "File to Save: [a-rather-long-file-name"
    expect_row "$d.2" 1 "UEFI EDIT"
    [ "$(dump_row "$d.2" 12 | wc -c)" -le 41 ] || fail "the question is wider than the row"
    [ "$(dump_row "$d.1.attr" 1)" = "$(printf '61%.0s' $(seq 40))" ] || fail "the title is not drawn in 0x61"
    [ "$(dump_row "$d.1.attr" 2 | cut -c1-2)" = 1E ] || fail "the text area is not in the console's 0x1E"
    [ "$(dump_row "$d.3.attr" 1 | cut -c1-2)" = 1E ] || fail "0x1E did not return after the editor"
    ;;
  mouse)
    # A click in a view scrolled to the right puts the cursor on the character under the pointer.
    d=$dir/d
    head -c 120 /dev/zero | tr '\0' 'm' >"$fs0/wide.txt"
    edit_run "${start}edit wide.txt{ENTER}{END}{MOUSE -200,-200}{MOUSE-DOWN 9,0}{MOUSE-UP 0,0}{WAIT 5}{DUMP $d.1}{CTRL-Q}exit{ENTER}" \
      --mouse
    expect_row "$d.1" 25 " 1,51 "
    ;;
  sizes)
    # At 100x31 the status tail moves with the width and Page Down moves Rows - 2 lines; a name
    # of exactly 20 characters is shown whole.
    d=$dir/d
    seq 1 100 >"$fs0/abcdefghijklmnop.txt"
    edit_run "${start}edit abcdefghijklmnop.txt{ENTER}{DUMP $d.1}{PGDN}{DUMP $d.2}{CTRL-Q}exit{ENTER}" --columns 100 --rows 31
    expect_row "$d.1" 1 "UEFI EDIT abcdefghijklmnop.txt        ASCII     "
    [ "$(dump_row "$d.1" 31 | cut -c80-99)" = "|INS|   Help: Ctrl-E" ] || fail "the status tail does not start at column 79"
    expect_row "$d.2" 31 " 30,1 "
    expect_row "$d.2" 2 "30"
    ;;
  clipboard)
    # The cut line stays for the whole edit run, across files, and goes with it.
    d=$dir/d
    printf 'first\r\nsecond\r\n' >"$fs0/a.txt"
    printf 'other\r\n' >"$fs0/b.txt"
    edit_run "${start}edit a.txt{ENTER}{CTRL-K}{CTRL-O}y{CTRL-O}b.txt{ENTER}{CTRL-U}{CTRL-Q}y\
edit a.txt{ENTER}{CTRL-U}{DUMP $d.1}{CTRL-Q}exit{ENTER}"
    printf 'second\r\n' >"$dir/a"
    same_bytes "$fs0/a.txt" "$dir/a"
    printf 'first\r\nother\r\n' >"$dir/b"
    same_bytes "$fs0/b.txt" "$dir/b"
    expect_in "$d.1" 25 "No Line to Paste"
    ;;
  no-directory)
    # At a fresh "Shell>" prompt (no current directory) the first "path" entry's volume is used.
    edit_run "{ESC}edit x.txt{ENTER}hi{CTRL-S}{ENTER}{CTRL-Q}exit{ENTER}"
    ucs2 'hi' >"$dir/x"
    same_bytes "$fs0/x.txt" "$dir/x"
    ;;
  out-of-memory)
    # A file larger than the machine's memory is refused with a message and left untouched.
    head -c 104857600 /dev/zero | tr '\0' 'a' >"$fs0/huge.txt"
    sum=$(sha256sum <"$fs0/huge.txt")
    edit_run "${start}edit huge.txt{ENTER}echo %lasterror%{ENTER}exit{ENTER}" --memory 64M
    rows_in_order "edit: Memory allocation was not successful." "0x0"
    [ "$(sha256sum <"$fs0/huge.txt")" = "$sum" ] || fail "the file changed"
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
exit 0
