#!/usr/bin/env bash
# End-to-end runs of ls (and its other name dir) in Shell.efi under kapu-host, over FS0 = the
# case's fs0 folder. Host times are shown in local time, so every run is in UTC and every file
# and folder gets a fixed modification time.
# Usage: LsEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/../../../../shell/image/ShellEndToEndLib.sh"
export TZ=UTC

fs0=$dir/fs0
# put PATH BYTES STAMP: a host file in FS0 with these bytes, modified at STAMP (UTC).
put() {
  mkdir -p "$(dirname "$fs0/$1")"
  printf '%s' "$2" >"$fs0/$1"
  touch -d "$3" "$fs0/$1"
}
# folder PATH STAMP: a host folder in FS0 modified at STAMP (after its contents are in place).
folder() {
  mkdir -p "$fs0/$1"
  touch -d "$2" "$fs0/$1"
}
# entry TIME KIND READONLY SIZE NAME: an entry row as ls shows it (trailing blanks removed).
entry() { printf '%s %5s %s %11s  %s' "$1" "$2" "$3" "$4" "$5" | sed 's/ *$//'; }
# totals FILES BYTES DIRS: the two rows after each directory.
totals() { printf '%11s File(s) %11s bytes\n%11s Dir(s)' "$1" "$2" "$3"; }
rows_text() { rows | tr '\n' '\001'; }
# The screen as one text: every row is as wide as the screen, so a record that wraps at the
# right edge reads on unbroken.
screen_text() { tr -d '\n' <"$screen"; }
# has_block TEXT: the screen holds these rows one after another.
has_block() {
  case $(rows_text) in
    *"$(printf '%s' "$1" | tr '\n' '\001')"*) ;;
    *) fail "screen lacks the rows:"$'\n'"$1" ;;
  esac
}

# The tree most cases list.
tree() {
  put readme.txt hello "2024-03-04 05:06:07"
  put run.nsh "echo hi" "2024-02-29 23:59:00"
  put tool.EFI MZ "2023-12-31 00:00:00"
  put ab 12 "2025-01-02 03:04:00"
  put sub/inner.txt 1234 "2024-07-08 09:10:00"
  put sub/deep/low.txt 123 "2024-07-08 09:11:00"
  folder sub/deep "2024-07-08 09:12:00"
  folder sub "2024-07-08 09:13:00"
  chmod 444 "$fs0/readme.txt"
  folder . "2024-07-09 10:00:00"  # what ".." of sub shows
}

case $case in
  listing)
    # The current directory: time, kind, read-only mark, size and name, then the totals.
    tree
    run 0 "{ESC}fs0:{ENTER}ls{ENTER}exit{ENTER}" -nomap
    has_block "FS0:\\> ls
Directory of: FS0:\\
$(entry "01/02/2025  03:04" "" " " 2 ab)
$(entry "03/04/2024  05:06" "" r 5 readme.txt)
$(entry "02/29/2024  23:59" "" " " 7 run.nsh)
$(entry "07/08/2024  09:13" "<DIR>" " " 0 sub)
$(entry "12/31/2023  00:00" "" " " 2 tool.EFI)
$(totals 4 16 1)
FS0:\\> exit"
    ;;
  recursive)
    # -r lists each directory below with its own header and totals; "." and ".." are listed
    # in a subdirectory but not walked into.
    tree
    run 0 "{ESC}fs0:{ENTER}ls -r sub{ENTER}exit{ENTER}" -nomap
    has_block "FS0:\\> ls -r sub
Directory of: FS0:\\sub\\
$(entry "07/08/2024  09:13" "<DIR>" " " 0 .)
$(entry "07/09/2024  10:00" "<DIR>" " " 0 ..)
$(entry "07/08/2024  09:12" "<DIR>" " " 0 deep)
$(entry "07/08/2024  09:10" "" " " 4 inner.txt)
$(totals 1 4 3)
Directory of: FS0:\\sub\\deep\\
$(entry "07/08/2024  09:12" "<DIR>" " " 0 .)
$(entry "07/08/2024  09:13" "<DIR>" " " 0 ..)
$(entry "07/08/2024  09:11" "" " " 3 low.txt)
$(totals 1 3 2)
FS0:\\> exit"
    ;;
  wildcards)
    # A pattern in the current directory, a pattern below it with -r, a file by name in another
    # folder, and a volume by its name alone.
    tree
    run 0 "{ESC}fs0:{ENTER}ls *.txt{ENTER}ls -r low.*{ENTER}ls fs0:\\sub\\inner.txt{ENTER}exit{ENTER}" -nomap
    has_block "FS0:\\> ls *.txt
Directory of: FS0:\\
$(entry "03/04/2024  05:06" "" r 5 readme.txt)
$(totals 1 5 0)
FS0:\\> ls -r low.*
Directory of: FS0:\\sub\\deep\\
$(entry "07/08/2024  09:11" "" " " 3 low.txt)
$(totals 1 3 0)
FS0:\\> ls fs0:\\sub\\inner.txt
Directory of: fs0:\\sub\\
$(entry "07/08/2024  09:10" "" " " 4 inner.txt)
$(totals 1 4 0)
FS0:\\> exit"
    ;;
  attributes)
    # -ar: only read-only entries; -ad: only directories; a bad letter is refused.
    tree
    run 0 "{ESC}fs0:{ENTER}ls -ar{ENTER}ls -ad{ENTER}ls -arq{ENTER}echo %lasterror%{ENTER}exit{ENTER}" -nomap
    has_block "FS0:\\> ls -ar
Directory of: FS0:\\
$(entry "03/04/2024  05:06" "" r 5 readme.txt)
$(totals 1 5 0)
FS0:\\> ls -ad
Directory of: FS0:\\
$(entry "07/08/2024  09:13" "<DIR>" " " 0 sub)
$(totals 0 0 1)
FS0:\\> ls -arq
ls: Invalid argument - '-arq'
FS0:\\> echo %lasterror%
0x2"
    ;;
  sfo)
    # Standard-format records: the command, the volume (its label is the folder's name) and
    # one record per entry, with attributes and the three times.
    tree
    run 0 "{ESC}fs0:{ENTER}ls -sfo readme.txt{ENTER}exit{ENTER}" -nomap
    row_after "FS0:\\> ls -sfo readme.txt" 'ShellCommand,"ls"'
    rows | grep -qE '^VolumeInfo,"fs0","[0-9]+","FALSE","[0-9]+","[0-9]+"$' || fail "no VolumeInfo record"
    screen_text | grep -qE 'FileInfo,"FS0:\\readme.txt","5","[0-9]+","ar","[0-9:]{8}","[0-9.]{10}","05:06:07","04.03.2024","05:06:07","04.03.2024" *FS0:\\> exit' ||
      fail "no FileInfo record for readme.txt"
    lacks_text "Directory of:"
    lacks_text "File(s)"
    ;;
  dir-alias)
    # dir is ls by another name.
    tree
    run 0 "{ESC}fs0:{ENTER}dir sub\\deep{ENTER}exit{ENTER}" -nomap
    has_block "FS0:\\> dir sub\\deep
Directory of: FS0:\\sub\\deep\\
$(entry "07/08/2024  09:12" "<DIR>" " " 0 .)
$(entry "07/08/2024  09:13" "<DIR>" " " 0 ..)
$(entry "07/08/2024  09:11" "" " " 3 low.txt)
$(totals 1 3 2)"
    # Its help is that of ls.
    run 0 "{ESC}dir -?{ENTER}exit{ENTER}" -nomap
    row_after "Shell> dir -?" "Lists the contents of a directory or file information."
    has_row "LS [-r] [-a[attrib]][-sfo][file]"
    ;;
  errors)
    # No current directory, nothing matching, too many arguments, an unknown flag; each sets
    # lasterror.
    tree
    run 0 "{ESC}ls{ENTER}echo %lasterror%{ENTER}fs0:{ENTER}ls *.xyz{ENTER}echo %lasterror%{ENTER}ls a b{ENTER}ls -k{ENTER}ls fs0:\\none\\x{ENTER}exit{ENTER}" -nomap
    row_after "Shell> ls" "ls: Current directory not specified."
    row_after "Shell> echo %lasterror%" "0xE"
    row_after "FS0:\\> ls *.xyz" "ls: File Not Found - 'FS0:\\'"
    row_after "ls: File Not Found - 'FS0:\\'" "FS0:\\> echo %lasterror%"
    rows_in_order "FS0:\\> echo %lasterror%" "0xE" "FS0:\\> ls a b"
    row_after "FS0:\\> ls a b" "ls: Too many arguments."
    row_after "FS0:\\> ls -k" "ls: Unknown flag - '-k'"
    row_after "FS0:\\> ls fs0:\\none\\x" "ls: File Not Found - 'fs0:\\none\\'"
    ;;
  pipe-parse | pipe-parse-ascii)
    # The records through a pipe (a Unicode memory file, or with |a an ASCII one) into parse:
    # the volume's label, and a field of one file's record.
    tree
    if [ "$case" = pipe-parse ]; then bar="|"; else bar="|a"; fi
    run 0 "{ESC}fs0:{ENTER}ls -sfo $bar parse VolumeInfo 2{ENTER}ls -sfo readme.txt $bar parse FileInfo 3{ENTER}exit{ENTER}" -nomap
    row_after "FS0:\\> ls -sfo $bar parse VolumeInfo 2" "fs0"
    row_after "FS0:\\> ls -sfo readme.txt $bar parse FileInfo 3" "5"
    ;;
  *)
    fail "unknown case"
    ;;
esac
exit 0
