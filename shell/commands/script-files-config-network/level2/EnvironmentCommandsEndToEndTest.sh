#!/usr/bin/env bash
# End-to-end runs of set, alias, parse, reset and load in Shell.efi under kapu-host, with FS0 =
# the case's fs0 folder.
# Usage: EnvironmentCommandsEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/../../../../shell/image/ShellEndToEndLib.sh"

# logged TEXT: kapu-host's debug log holds TEXT.
logged() { tr -d '\0' <"$log" | grep -qF -- "$1" || fail "the log lacks '$1'"; }
not_logged() { ! tr -d '\0' <"$log" | grep -qF -- "$1" || fail "the log shows '$1'"; }

# Two commands' records as -sfo writes them (ASCII, CR LF).
records() {
  printf '%s\r\n' 'ShellCommand,"ls"' 'VolumeInfo,"DATA","1000","FALSE","500","512"' \
    'FileInfo,"FS0:\a.txt","10","512"' 'FileInfo,"FS0:\b^^c.txt","20","512"' \
    'ShellCommand,"ls"' 'VolumeInfo,"OTHER","2000","TRUE","0","512"' 'FileInfo,"FS0:\second.txt","5","512"'
}

case $case in
  set)
    # Volatile and non-volatile variables are set, shown and deleted; the shell's own refused, and so
    # is the delete of a variable that is not there.
    run 0 "{ESC}set -v greeting hello{ENTER}set greeting{ENTER}set keep yes{ENTER}set keep{ENTER}set -d greeting{ENTER}set greeting{ENTER}set -d keep{ENTER}set keep{ENTER}set lasterror 1{ENTER}set -d foo bar{ENTER}set -d keep{ENTER}exit{ENTER}" -nomap
    row_after "Shell> set greeting" "greeting = hello"
    row_after "Shell> set keep" "    keep = yes"
    rows_in_order "Shell> set -d greeting" "Shell> set greeting" "set: Environment Variable 'greeting' not defined."
    rows_in_order "Shell> set -d keep" "Shell> set keep" "set: Environment Variable 'keep' not defined."
    row_after "Shell> set lasterror 1" "set: Unable to set lasterror"
    row_after "Shell> set -d foo bar" "set: Too many arguments."
    # keep is gone: a second delete fails.
    rows_in_order "Shell> set -d foo bar" "Shell> set -d keep" "set: Environment Variable 'keep' could not be deleted."
    ;;
  set-listing)
    run 0 "{ESC}set -v a 1{ENTER}set{ENTER}exit{ENTER}" -nomap
    # The shell's own variables first, then the new one.
    rows_in_order "Shell> set" '    path = FS0:\efi\tools\;FS0:\efi\boot\;FS0:\' "uefishellversion = 2.2" "       a = 1" "Shell> exit"
    ;;
  alias)
    # A built-in alias, a volatile and a non-volatile one made, shown, listed and deleted.
    run 0 "{ESC}alias dir{ENTER}alias -v lr \"ls -r\"{ENTER}alias lr{ENTER}alias keep echo{ENTER}alias keep{ENTER}alias -d lr{ENTER}alias lr{ENTER}alias -d keep{ENTER}alias -d nosuch{ENTER}alias -v x{ENTER}exit{ENTER}" -nomap
    row_after "Shell> alias dir" "         dir:ls"
    row_after "Shell> alias lr" "*         lr:ls -r"
    row_after "Shell> alias keep" "        keep:echo"
    rows_in_order "Shell> alias -d lr" "Shell> alias lr" "alias: Invalid argument - 'lr'"
    row_after "Shell> alias -d nosuch" "alias: 'nosuch' does not exist."
    row_after "Shell> alias -v x" "alias: Too few arguments"
    ;;
  alias-listing)
    run 0 "{ESC}alias -v lr \"ls -r\"{ENTER}alias{ENTER}exit{ENTER}" -nomap
    has_row "*         lr:ls -r"
    has_row "          md:mkdir"
    ;;
  parse)
    # A file of records: every instance, one instance, the second command, a column too far.
    records >"$dir/fs0/records.txt"
    run 0 "{ESC}parse fs0:\\records.txt FileInfo 2{ENTER}parse fs0:\\records.txt FileInfo 2 -i 2{ENTER}parse fs0:\\records.txt VolumeInfo 2 -s 2{ENTER}parse fs0:\\records.txt VolumeInfo 7{ENTER}parse fs0:\\nosuch.txt FileInfo 2{ENTER}exit{ENTER}" -nomap
    rows_in_order "Shell> parse fs0:\\records.txt FileInfo 2" "FS0:\\a.txt" "FS0:\\b^c.txt" "Shell> parse fs0:\\records.txt FileInfo 2 -i 2"
    row_after "Shell> parse fs0:\\records.txt FileInfo 2 -i 2" "FS0:\\b^c.txt"
    row_after "Shell> parse fs0:\\records.txt VolumeInfo 2 -s 2" "OTHER"
    row_after "Shell> parse fs0:\\records.txt VolumeInfo 7" "parse: Missing argument for flag - 'Column Index'"
    row_after "Shell> parse fs0:\\nosuch.txt FileInfo 2" "parse: Cannot open file - 'fs0:\\nosuch.txt'"
    ;;
  parse-input)
    # Records on standard input: the file name is left out.
    records >"$dir/fs0/records.txt"
    run 0 "{ESC}parse VolumeInfo 2 < fs0:\\records.txt{ENTER}parse FileInfo 3 -s 2 < fs0:\\records.txt{ENTER}exit{ENTER}" -nomap
    row_after "Shell> parse VolumeInfo 2 < fs0:\\records.txt" "DATA"
    row_after "Shell> parse FileInfo 3 -s 2 < fs0:\\records.txt" "5"
    ;;
  parse-pipe)
    # ls's own records through a pipe, UTF-16 and ASCII; the volume label is the folder's name.
    echo hi >"$dir/fs0/a.txt"
    run 0 "{ESC}fs0:{ENTER}ls -sfo | parse FileInfo 2{ENTER}ls -sfo |a parse VolumeInfo 2{ENTER}exit{ENTER}" -nomap
    row_after 'FS0:\> ls -sfo | parse FileInfo 2' 'FS0:\a.txt'
    row_after 'FS0:\> ls -sfo |a parse VolumeInfo 2' 'fs0'
    ;;
  reset)
    # The shutdown ends the run: the exit typed after it never runs.
    run 0 "{ESC}reset -w -s{ENTER}reset -s bye{ENTER}echo not-reached{ENTER}exit{ENTER}" -nomap
    row_after "Shell> reset -w -s" "reset: Too many arguments."
    has_row "Shell> reset -s bye"
    rows | grep -qF "Reset with bye (8 bytes)" || fail "screen lacks the shutdown's text"
    lacks_text "not-reached"
    logged 'ResetSystem ("bye"): EfiResetShutdown, status 0x0'
    ;;
  reset-cold)
    run 0 "{ESC}reset{ENTER}exit{ENTER}" -nomap
    logged "ResetSystem: EfiResetCold, status 0x0"
    lacks_text "Shell> exit"
    ;;
  load)
    # A driver is loaded and started (it says so on the debug port), an application refused.
    copy_images HostTrapsDriver.efi HostTraps.efi
    run 0 "{ESC}load fs0:\\HostTrapsDriver.efi{ENTER}echo %lasterror%{ENTER}load fs0:\\HostTraps.efi{ENTER}echo %lasterror%{ENTER}load fs0:\\nosuch.efi{ENTER}echo %lasterror%{ENTER}exit{ENTER}" -nomap
    rows | grep -qE "^Image 'FS0:\\\\HostTrapsDriver.efi' loaded at [0-9A-F]+ - Success$" || fail "screen lacks the driver's load"
    row_after "Shell> echo %lasterror%" "0x0"
    row_after "Shell> load fs0:\\HostTraps.efi" "Image 'FS0:\\HostTraps.efi' is not a driver."
    rows_in_order "Image 'FS0:\\HostTraps.efi' is not a driver." "Shell> echo %lasterror%" "0x7"
    row_after "Shell> load fs0:\\nosuch.efi" "load: File not found - 'fs0:\\nosuch.efi'"
    rows_in_order "load: File not found" "Shell> echo %lasterror%" "0xE"
    logged "driver started"
    ;;
  load-no-connect)
    copy_images HostTrapsDriver.efi
    run 0 "{ESC}load -nc fs0:\\HostTrapsDriver.efi{ENTER}exit{ENTER}" -nomap
    rows | grep -qE "^Image 'FS0:\\\\HostTrapsDriver.efi' loaded at [0-9A-F]+ - Success$" || fail "screen lacks the driver's load"
    logged "driver started"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS ($case)"
