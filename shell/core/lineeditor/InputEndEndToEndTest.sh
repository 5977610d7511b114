#!/usr/bin/env bash
# End-to-end runs of Shell.efi under kapu-host where console input comes from a file ("<", "<a",
# "-noconsolein"): the keys in the file answer, and once it has none left every key loop (pause,
# the line editor behind standard input) ends by itself instead of waiting for ever.
# Usage: InputEndEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/../../image/ShellEndToEndLib.sh"

fs0=$dir/fs0
pause="Enter 'q' to quit, any other key to continue:"
# rows_after ROW NEXT...: the rows right after the first row ROW (all exact) are NEXT...
rows_after() {
  local first=$1 got want
  shift
  rows | grep -qxF -- "$first" || fail "screen lacks the row '$first'"
  got=$(rows | grep -A$# -m1 -xF -- "$first" | tail -n +2)
  want=$(printf '%s\n' "$@")
  [ "$got" = "$want" ] || fail "after '$first' come '$got', expected '$want'"
}
# unicode FILE TEXT: FILE holds TEXT (ASCII, printf escapes) as UTF-16LE after the byte-order mark.
unicode() { { printf '\xff\xfe'; printf "$2" | iconv -f ASCII -t UTF-16LE; } >"$fs0/$1"; }

case $case in
  noconsolein-pause)
    # No console input at all: pause gets no key, ends the script (as 'q' would), and the shell
    # ends after its start file.
    printf 'echo before\r\npause\r\necho after\r\n' >"$fs0/job.nsh"
    run 0 "" -nomap -noconsolein 'fs0:\job.nsh'
    row_after "Shell> echo before" "before"
    row_after "Shell> pause" "$pause"
    lacks_text "after"
    ;;
  noconsolein-stdin)
    # Standard input is the line editor, over no console input: an image reading it gets an
    # error at once and the script goes on.
    copy_images ShellStdInProbe.efi
    printf 'fs0:\\ShellStdInProbe.efi\r\necho after\r\n' >"$fs0/job.nsh"
    run 0 "" -nomap -noconsolein 'fs0:\job.nsh'
    row_after 'Shell> fs0:\ShellStdInProbe.efi' "StdInProbe: read failed (Device Error)"
    row_after "StdInProbe: read failed (Device Error)" "StdInProbe: 0 lines"
    row_after "Shell> echo after" "after"
    ;;
  pause-key-from-file)
    # One key in a Unicode file, in an ASCII file: the script goes on. A 'q' ends it.
    unicode x.txt 'x'
    printf 'x' >"$fs0/a.txt"
    unicode q.txt 'q'
    printf 'pause < fs0:\\x.txt\r\necho went-on\r\npause <a fs0:\\a.txt\r\necho went-on-ascii\r\n' >"$fs0/go.nsh"
    printf 'pause < fs0:\\q.txt\r\necho not-reached\r\n' >"$fs0/quit.nsh"
    run 0 '{ESC}fs0:\go.nsh{ENTER}fs0:\quit.nsh{ENTER}exit{ENTER}' -nomap
    # The prompt ends its own line; the key read is echoed on the next.
    rows_after 'Shell> pause < fs0:\x.txt' "$pause" "x" "Shell> echo went-on" "went-on"
    rows_after 'Shell> pause <a fs0:\a.txt' "$pause" "x" "Shell> echo went-on-ascii" "went-on-ascii"
    rows_after 'Shell> pause < fs0:\q.txt' "$pause" "q" "Shell> exit"
    lacks_text "not-reached"
    has_row "Shell> exit"
    ;;
  pause-empty-input)
    # An input file with no key (only the byte-order mark, or no bytes read as ASCII): pause
    # returns at once, the script ends, and the prompt takes the next typed line.
    unicode empty.txt ''
    printf '' >"$fs0/none.txt"
    printf 'pause < fs0:\\empty.txt\r\necho not-reached\r\n' >"$fs0/u.nsh"
    printf 'pause <a fs0:\\none.txt\r\necho not-reached\r\n' >"$fs0/a.nsh"
    run 0 '{ESC}fs0:\u.nsh{ENTER}fs0:\a.nsh{ENTER}echo done{ENTER}exit{ENTER}' -nomap
    # No key to echo: the row of the key stays empty.
    rows_after 'Shell> pause < fs0:\empty.txt' "$pause" "" 'Shell> fs0:\a.nsh'
    rows_after 'Shell> pause <a fs0:\none.txt' "$pause" "" "Shell> echo done" "done"
    lacks_text "not-reached"
    row_after "Shell> echo done" "done"
    ;;
  child-shell-input)
    # A shell started with its input redirected runs the file's lines one after another (UTF-16
    # after its mark, or ASCII through "<a") and ends at the file's end; this shell goes on.
    copy_images Shell.efi
    unicode cmds.txt 'echo inner\r\necho second\r\necho third'
    printf 'echo ascii1\r\necho ascii2\r\n' >"$fs0/a.txt"
    child='fs0:\Shell.efi -nostartup -nomap -noversion'
    run 0 "{ESC}fs0:{ENTER}$child < fs0:\cmds.txt{ENTER}echo back{ENTER}exit{ENTER}" -nomap
    rows_in_order 'FS0:\> inner' 'FS0:\> second' 'FS0:\> third' 'FS0:\> echo back' "back" 'FS0:\> exit'
    run 0 "{ESC}fs0:{ENTER}$child <a fs0:\a.txt{ENTER}echo back{ENTER}exit{ENTER}" -nomap
    rows_in_order 'FS0:\> ascii1' 'FS0:\> ascii2' 'FS0:\> echo back' "back"
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
echo "PASS ($case)"
