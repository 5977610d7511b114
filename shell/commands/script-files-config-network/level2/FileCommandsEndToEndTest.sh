#!/usr/bin/env bash
# End-to-end runs of cd, mkdir and attrib in Shell.efi under kapu-host, with FS0 = the case's fs0
# folder, and of the built-in aliases that lead to cd and mkdir.
# Usage: FileCommandsEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/../../../../shell/image/ShellEndToEndLib.sh"

fs0=$dir/fs0
# Every run starts on a clear screen at FS0's root.
start='{ESC}fs0:{ENTER}cls{ENTER}'

case $case in
  cd)
    # cd shows and changes the current directory of FS0, the prompt follows; another map's name
    # (here one that does not exist) is reported as no mapping and is no failure; a missing
    # directory is refused; both leave it where it was.
    mkdir -p "$fs0/efi/boot" "$fs0/my dir"
    : >"$fs0/a.txt"
    run 0 "${start}cd efi{ENTER}cd{ENTER}cd boot{ENTER}cd ..\\..\\\"my dir\"{ENTER}cd \\efi\\boot{ENTER}cd fs1:\\x{ENTER}echo %lasterror%{ENTER}cd nosuch{ENTER}cd \\a.txt{ENTER}cd -x{ENTER}cd fs0:{ENTER}exit{ENTER}"
    row_after 'FS0:\> cd efi' 'FS0:\efi\> cd'
    row_after 'FS0:\efi\> cd' 'FS0:\efi'
    row_after 'FS0:\efi\> cd boot' 'FS0:\efi\boot\> cd ..\..\"my dir"'
    row_after 'FS0:\efi\boot\> cd ..\..\"my dir"' 'FS0:\my dir\> cd \efi\boot'
    row_after 'FS0:\efi\boot\> cd fs1:\x' 'cd: No mapping found.'
    row_after 'FS0:\efi\boot\> echo %lasterror%' '0x0'
    row_after 'FS0:\efi\boot\> cd nosuch' "cd: 'FS0:\\efi\\boot\\nosuch' is not a directory."
    row_after 'FS0:\efi\boot\> cd \a.txt' "cd: 'FS0:\\a.txt' is not a directory."
    row_after 'FS0:\efi\boot\> cd -x' "cd: Unknown flag - '-x'"
    row_after "cd: Unknown flag - '-x'" 'FS0:\efi\boot'
    row_after 'FS0:\efi\boot\> cd fs0:' 'FS0:\efi\boot\> exit'
    ;;
  mkdir)
    # mkdir makes the missing parents too; an existing name is reported and the next one made;
    # a file in the way stops it.
    mkdir -p "$fs0/old"
    echo text >"$fs0/f.txt"
    run 0 "${start}mkdir a\\b\\c{ENTER}mkdir old new{ENTER}echo %lasterror%{ENTER}mkdir f.txt\\sub later{ENTER}echo %lasterror%{ENTER}mkdir{ENTER}exit{ENTER}"
    for folder in a a/b a/b/c new; do [ -d "$fs0/$folder" ] || fail "mkdir did not make $folder"; done
    [ -e "$fs0/later" ] && fail "mkdir went on after a failure"
    row_after 'FS0:\> mkdir a\b\c' 'FS0:\> mkdir old new'
    row_after 'FS0:\> mkdir old new' "Directory 'old' already exists."
    row_after 'FS0:\> echo %lasterror%' '0x2'
    row_after 'FS0:\> mkdir f.txt\sub later' "Directory 'f.txt\\sub' unable to create."
    rows_in_order "Directory 'f.txt\\sub' unable to create." '0xF'
    row_after 'FS0:\> mkdir' 'mkdir: Too few arguments.'
    ;;
  attrib)
    # attrib lists the current directory's entries with their letters, and sets and clears
    # attributes; read-only is the host file's write permission.
    mkdir -p "$fs0/dir"
    echo a >"$fs0/a.txt"
    run 0 "${start}attrib{ENTER}attrib +r +h a.txt{ENTER}attrib a.txt{ENTER}attrib +r -r a.txt{ENTER}exit{ENTER}"
    rows_in_order 'FS0:\> attrib' 'Attrib:  A    a.txt' 'FS0:\> attrib +r +h a.txt'
    rows_in_order 'FS0:\> attrib' 'Attrib: D     dir' 'FS0:\> attrib +r +h a.txt'
    row_after 'FS0:\> attrib a.txt' 'Attrib:  A HR a.txt'
    row_after 'FS0:\> attrib +r -r a.txt' 'attrib: Parameters conflict.'
    [ "$(stat -c %A "$fs0/a.txt" | cut -c3)" = - ] || fail "a.txt is still writable on the host"
    run 0 "${start}attrib -r -h a.txt{ENTER}attrib a.txt{ENTER}exit{ENTER}"
    row_after 'FS0:\> attrib a.txt' 'Attrib:  A    a.txt'
    [ "$(stat -c %A "$fs0/a.txt" | cut -c3)" = w ] || fail "a.txt is still read-only on the host"
    ;;
  aliases)
    # The built-in aliases cd.., cd\ and md reach cd and mkdir.
    run 0 "${start}md x{ENTER}cd x{ENTER}md y{ENTER}cd y{ENTER}cd..{ENTER}cd y{ENTER}cd\\{ENTER}exit{ENTER}"
    [ -d "$fs0/x/y" ] || fail "md did not make x\\y"
    row_after 'FS0:\> md x' 'FS0:\> cd x'
    row_after 'FS0:\x\> cd y' 'FS0:\x\y\> cd..'
    row_after 'FS0:\x\y\> cd..' 'FS0:\x\> cd y'
    row_after 'FS0:\x\y\> cd\' 'FS0:\> exit'
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
echo "PASS ($case)"
