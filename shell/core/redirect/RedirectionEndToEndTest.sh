#!/usr/bin/env bash
# End-to-end runs of redirection and pipes in Shell.efi under kapu-host: files checked byte by
# byte on the host side, messages and output on the screen.
# Usage: RedirectionEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/../../image/ShellEndToEndLib.sh"

fs0=$dir/fs0
probe='fs0:\ShellStdInProbe.efi'
# hex FILE: the file's bytes as one string of hex pairs ("<missing>" when absent).
hex() { [ -f "$1" ] && od -An -tx1 -v "$1" | tr -d ' \n' || echo "<missing>"; }
# utf16 TEXT: the hex of TEXT (ASCII, printf escapes) as UTF-16LE.
utf16() { printf "$1" | od -An -tx1 -v | tr -d ' \n' | sed 's/\(..\)/\100/g'; }
ascii() { printf "$1" | od -An -tx1 -v | tr -d ' \n'; }
bytes_are() { [ "$(hex "$fs0/$1")" = "$2" ] || fail "$1 holds $(hex "$fs0/$1"), expected $2"; }
missing() { [ ! -e "$fs0/$1" ] || fail "$1 was made"; }

case $case in
  files-and-bom)
    # Unicode output starts with FF FE; ASCII output has no mark; plain console output of an
    # image lands in the file as well.
    copy_images ShellArgsProbe.efi
    run 0 '{ESC}echo hello > fs0:\u.txt{ENTER}echo hello >a fs0:\a.txt{ENTER}fs0:\ShellArgsProbe.efi x > fs0:\img.txt{ENTER}echo "my words" > "fs0:\my file.txt"{ENTER}exit{ENTER}' -nomap
    bytes_are u.txt "fffe$(utf16 'hello\r\n')"
    bytes_are a.txt "$(ascii 'hello\r\n')"
    bytes_are img.txt "fffe$(utf16 'Argc=2\r\nArgv[0]=FS0:\\ShellArgsProbe.efi\r\nArgv[1]=x\r\n')"
    bytes_are "my file.txt" "fffe$(utf16 'my words\r\n')"
    row_after 'Shell> echo hello > fs0:\u.txt' 'Shell> echo hello >a fs0:\a.txt'
    lacks_text "Argc="
    lacks_text "Unable to redirect"
    ;;
  append-encodings)
    # Unicode append to an ASCII file is refused and the file kept; ASCII append works; a
    # Unicode append to an empty file writes the mark first.
    printf '' >"$fs0/empty.txt"
    run 0 '{ESC}echo hello >a fs0:\a.txt{ENTER}echo more >> fs0:\a.txt{ENTER}echo more >>a fs0:\a.txt{ENTER}echo first >> fs0:\empty.txt{ENTER}echo second >> fs0:\empty.txt{ENTER}echo x >>a fs0:\empty.txt{ENTER}exit{ENTER}' -nomap
    row_after 'Shell> echo more >> fs0:\a.txt' "Unable to redirect file."
    row_after "Unable to redirect file." "Command Error Status: Invalid Parameter"
    row_after 'Shell> echo more >>a fs0:\a.txt' 'Shell> echo first >> fs0:\empty.txt'
    bytes_are a.txt "$(ascii 'hello\r\nmore\r\n')"
    bytes_are empty.txt "fffe$(utf16 'first\r\nsecond\r\n')"
    row_after 'Shell> echo x >>a fs0:\empty.txt' "Unable to redirect file."
    ;;
  redundant-and-refused)
    # The same operator twice; a failing redirection keeps the old file and makes no new one.
    printf 'old\r\n' >"$fs0/keep.txt"
    run 0 '{ESC}echo x > fs0:\c.txt > fs0:\d.txt{ENTER}echo x > fs0:\keep.txt < fs0:\missing.txt{ENTER}echo x > fs0:\new.txt < fs0:\missing.txt{ENTER}exit{ENTER}' -nomap
    row_after 'Shell> echo x > fs0:\c.txt > fs0:\d.txt' "Redundant redirection specified."
    row_after "Redundant redirection specified." "Command Error Status: Not Found"
    row_after 'Shell> echo x > fs0:\keep.txt < fs0:\missing.txt' "Unable to redirect file."
    row_after 'Shell> echo x > fs0:\new.txt < fs0:\missing.txt' "Unable to redirect file."
    bytes_are keep.txt "$(ascii 'old\r\n')"
    missing c.txt
    missing d.txt
    missing new.txt
    ;;
  variables)
    # Output into a variable loses its last line end; appending adds to it.
    run 0 '{ESC}echo hi >v myvar{ENTER}echo %myvar%{ENTER}echo there >>v myvar{ENTER}echo %myvar%{ENTER}exit{ENTER}' -nomap
    row_after "Shell> echo %myvar%" "hi"
    rows_in_order "Shell> echo there >>v myvar" "Shell> echo %myvar%" "hithere"
    lacks_text "Unable to redirect"
    ;;
  nul-at-fresh-prompt)
    # At a fresh "Shell>" prompt there is no current directory: NUL still takes the output and
    # no file appears anywhere.
    run 0 '{ESC}echo hi > NUL{ENTER}echo hi >a nul{ENTER}echo hi 2> NUL > NUL{ENTER}exit{ENTER}' -nomap
    row_after "Shell> echo hi > NUL" "Shell> echo hi >a nul"
    row_after "Shell> echo hi >a nul" "Shell> echo hi 2> NUL > NUL"
    row_after "Shell> echo hi 2> NUL > NUL" "Shell> exit"
    lacks_text "Unable to redirect"
    [ -z "$(ls -A "$fs0")" ] || fail "files were made: $(ls -A "$fs0")"
    ;;
  quotes)
    # An operator inside quotes, or touching a word, is text.
    run 0 '{ESC}echo "a > b"{ENTER}echo a>b{ENTER}exit{ENTER}' -nomap
    row_after 'Shell> echo "a > b"' "a > b"
    row_after "Shell> echo a>b" "a>b"
    [ -z "$(ls -A "$fs0")" ] || fail "files were made: $(ls -A "$fs0")"
    ;;
  pipe-errors)
    # A line ending in a bar; a left side that names nothing runs nothing and sets lasterror.
    run 0 '{ESC}echo a |{ENTER}foo | echo x{ENTER}echo %lasterror%{ENTER}exit{ENTER}' -nomap
    row_after "Shell> echo a |" "Invalid use of pipe (|)."
    # The message wraps at the 80th column.
    row_after "Shell> foo | echo x" \
      "'foo' is not recognized as an internal or external command, operable program, or"
    row_after "Shell> echo %lasterror%" "0xE"
    rows | grep -qx "x" && fail "the right side ran"
    ;;
  pipe-redirection)
    # Only the right side's output may be redirected; the left side's output is the pipe's.
    run 0 '{ESC}echo a | echo b > fs0:\o.txt{ENTER}echo a > fs0:\o2.txt | echo b{ENTER}exit{ENTER}' -nomap
    row_after 'Shell> echo a | echo b > fs0:\o.txt' 'Shell> echo a > fs0:\o2.txt | echo b'
    bytes_are o.txt "fffe$(utf16 'b\r\n')"
    row_after 'Shell> echo a > fs0:\o2.txt | echo b' "Unable to redirect file."
    missing o2.txt
    rows | grep -qx "b" && fail "a refused left side let the right side run"
    ;;
  pipe-into-image)
    # An image reads the pipe through its parameters: UTF-16 text, or ASCII with "|a".
    copy_images ShellStdInProbe.efi
    run 0 "{ESC}echo a | $probe{ENTER}echo b |a $probe{ENTER}exit{ENTER}" -nomap
    row_after "Shell> echo a | $probe" "in: a"
    row_after "in: a" "StdInProbe: 1 lines"
    row_after "Shell> echo b |a $probe" "in: b"
    ;;
  pipe-chain)
    # Three commands: the second reads the first one's output and its own output feeds the third.
    copy_images ShellStdInProbe.efi
    run 0 "{ESC}echo c | $probe | $probe{ENTER}exit{ENTER}" -nomap
    row_after "Shell> echo c | $probe | $probe" "in: in: c"
    row_after "in: in: c" "in: StdInProbe: 1 lines"
    row_after "in: StdInProbe: 1 lines" "StdInProbe: 2 lines"
    ;;
  pipes-in-scripts)
    # A script on either side of a pipe may hold a pipe of its own: on the left its last output
    # still feeds the outer pipe, on the right its first command reads the outer pipe.
    copy_images ShellStdInProbe.efi
    printf '@echo -off\r\necho inner | %s\r\n' "$probe" >"$fs0/left.nsh"
    printf '%s | %s\r\n' "$probe" "$probe" >"$fs0/right.nsh"
    run 0 "{ESC}fs0:\\left.nsh | $probe{ENTER}echo outer | fs0:\\right.nsh{ENTER}exit{ENTER}" -noversion -nomap
    row_after "Shell> fs0:\\left.nsh | $probe" "in: in: inner"
    row_after "in: in: inner" "in: StdInProbe: 1 lines"
    row_after "in: StdInProbe: 1 lines" "StdInProbe: 2 lines"
    rows_in_order "Shell> echo outer | fs0:\\right.nsh" "in: in: outer" "in: StdInProbe: 1 lines" "StdInProbe: 2 lines"
    ;;
  input-redirection)
    # Standard input from a Unicode file, an ASCII file, a variable, and the null file.
    copy_images ShellStdInProbe.efi
    printf '\xff\xfeo\0n\0e\0\r\0\n\0t\0w\0o\0\r\0\n\0' >"$fs0/u.txt"
    printf 'three\r\nfour\r\n' >"$fs0/a.txt"
    run 0 "{ESC}$probe < fs0:\\u.txt{ENTER}$probe <a fs0:\\a.txt{ENTER}echo five >v v{ENTER}$probe <v v{ENTER}$probe < NUL{ENTER}exit{ENTER}" -noversion -nomap
    row_after "Shell> $probe < fs0:\\u.txt" "in: one"
    row_after "in: one" "in: two"
    row_after "Shell> $probe <a fs0:\\a.txt" "in: three"
    row_after "in: three" "in: four"
    row_after "Shell> $probe <v v" "in: five"
    row_after "Shell> $probe < NUL" "StdInProbe: 0 lines"
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
echo "PASS ($case)"
