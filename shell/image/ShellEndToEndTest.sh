#!/usr/bin/env bash
# End-to-end runs of Shell.efi under kapu-host with a key script and a screen dump.
# Usage: ShellEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/ShellEndToEndLib.sh"

countdown="Press ESC in 1 seconds to skip startup.nsh or any other key to continue."
case $case in
  cold-start)
    # Banner, map, the countdown rewritten on one row down to 1, then the prompt; "exit" ends it.
    run 0 "{WAIT 7000}exit{ENTER}"
    rows_in_order "UEFI Interactive Shell v2.2" "BRAVA" "UEFI v" "$countdown" "Shell> exit"
    has_row "$countdown"
    has_row "Shell> exit"
    # The initial "map" ran: its table follows the banner.
    rows_in_order "UEFI v" "Mapping table" "      FS0: Alias(s):F0:" "          VenHw(" "$countdown"
    lacks_text "Press ESC in 5 seconds"
    ;;
  no-banner-no-map)
    run 0 "{WAIT 7000}exit{ENTER}" -noversion -nomap
    lacks_text "UEFI Interactive Shell"
    lacks_text "FS0:"
    lacks_text "map:"
    rows_in_order "$countdown" "Shell> exit"
    ;;
  esc-skips-countdown)
    run 0 "{ESC}exit{ENTER}" -nomap
    has_row "Press ESC in 5 seconds to skip startup.nsh or any other key to continue."
    lacks_text "Press ESC in 4 seconds"
    has_row "Shell> exit"
    ;;
  startup-script)
    # startup.nsh in the current directory's search is found after the countdown and run, its
    # line echoed after the prompt; the prompt follows.
    printf 'echo from-startup\r\n' >"$dir/fs0/startup.nsh"
    run 0 "{WAIT 7000}exit{ENTER}" -nomap
    row_after "$countdown" "Shell> echo from-startup"
    row_after "Shell> echo from-startup" "from-startup"
    row_after "from-startup" "Shell> exit"
    ;;
  start-file-exit | start-file-noconsolein)
    # A start file instead of startup.nsh (no countdown), then no prompt loop. The start file is
    # a script that gets the option repeated after its name as %1 and then runs an image.
    copy_images LibrarySmoke.efi
    if [ "$case" = start-file-exit ]; then option=-exit; else option=-noconsolein; fi
    printf 'echo from-startup\r\n' >"$dir/fs0/startup.nsh"
    printf 'echo [%%1]\r\nfs0:\\LibrarySmoke.efi\r\n' >"$dir/fs0/job.nsh"
    run 0 "" -nomap "$option" 'fs0:\job.nsh' "$option"
    rows_in_order "UEFI Interactive Shell v2.2" "Shell> echo [$option]" "[$option]" 'Shell> fs0:\LibrarySmoke.efi' \
      "LibrarySmoke ready 42"
    row_after "Shell> echo [$option]" "[$option]"
    lacks_text "Press ESC"
    lacks_text "from-startup"
    last=$(rows | grep -v '^$' | tail -n1)
    [ "$last" = "LibrarySmoke ready 42" ] || fail "the shell went on after the start file (last row: '$last')"
    ;;
  exit-command)
    # exit at the prompt ends the shell with status 0; stall runs at the prompt before it.
    run 0 "{ESC}stall abc{ENTER}stall 0x10{ENTER}exit{ENTER}" -nomap
    rows_in_order "Shell> stall abc" "stall: Invalid argument - 'abc'" "Shell> stall 0x10" "Shell> exit"
    lacks_text "not available"
    ;;
  exit-code)
    # exit 3: the shell returns 3, which kapu-host reports as an error status (1).
    run 1 "{ESC}exit 3{ENTER}" -nomap
    has_row "Shell> exit 3"
    lacks_text "not available"
    ;;
  bad-option)
    # EFI_INVALID_PARAMETER: kapu-host reports an error status.
    run 1 "" -bogus
    has_row "The argument '-bogus' is incorrect."
    lacks_text "Shell>"
    ;;
  image-arguments)
    # An application sees its map-relative path and the split arguments (quotes removed), its
    # exit status becomes lasterror, and a driver image is refused.
    copy_images ShellArgsProbe.efi HostTrapsDriver.efi
    run 0 '{ESC}fs0:\ShellArgsProbe.efi one "two words" 5{ENTER}echo %lasterror%{ENTER}fs0:\HostTrapsDriver.efi{ENTER}exit{ENTER}' -nomap
    row_after 'Shell> fs0:\ShellArgsProbe.efi one "two words" 5' "Argc=4"
    row_after "Argc=4" 'Argv[0]=FS0:\ShellArgsProbe.efi'
    row_after 'Argv[0]=FS0:\ShellArgsProbe.efi' "Argv[1]=one"
    row_after "Argv[1]=one" "Argv[2]=two words"
    row_after "Argv[2]=two words" "Argv[3]=5"
    row_after "Argv[3]=5" "Shell> echo %lasterror%"
    row_after "Shell> echo %lasterror%" "0x5"
    row_after 'Shell> fs0:\HostTrapsDriver.efi' "The image is not an application."
    lacks_text "Argc=0"
    ;;
  unresolved-variable)
    # An unknown variable reference is removed from the line; escaped percent signs are kept.
    # "echo %nosuchvar%" leaves echo without arguments, which reports the echo state; the quoted
    # reference leaves one empty argument, which prints an empty line.
    run 0 '{ESC}echo %nosuchvar%{ENTER}echo "%nosuchvar%"{ENTER}echo %nosuchvar%y{ENTER}echo ^%nosuchvar^%{ENTER}exit{ENTER}' -nomap
    row_after "Shell> echo %nosuchvar%" "Echo is on."
    row_after 'Shell> echo "%nosuchvar%"' ""
    row_after "Shell> echo %nosuchvar%y" "y"
    row_after "Shell> echo ^%nosuchvar^%" "%nosuchvar%"
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
echo "PASS ($case)"
