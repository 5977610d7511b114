#!/usr/bin/env bash
# End-to-end runs of Shell.efi under kapu-host with a key script and a screen dump.
# Usage: ShellEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
# Exits 77 (skipped) when Shell.efi is not built.
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
shell=$images/Shell.efi
dir=$work/$case
rm -rf "$dir"
mkdir -p "$dir/fs0"
log=$dir/log screen=$dir/screen keys=$dir/keys out=$dir/out err=$dir/err

[ -f "$shell" ] || { echo "SKIP: $shell is not built (the firmware build makes it: ./kapu build)"; exit 77; }

rows() { sed 's/ *$//' "$screen"; }
fail() {
  echo "FAIL ($case): $*"
  echo "--- stderr"; cat "$err" 2>/dev/null
  echo "--- debug log"; tr -d '\0' <"$log" 2>/dev/null | tail -40
  echo "--- screen"; sed 's/ *$//' "$screen" 2>/dev/null
  exit 1
}
# run STATUS KEYS ARGS...: runs the shell with FS0 = an empty folder, expecting kapu-host's exit STATUS.
# A run that types "exit" must end by itself: the time limit (status 124) is a failure.
run() {
  local expected=$1 script=$2
  shift 2
  printf '%s' "$script" >"$keys"
  "$host" --virtual-clock --fs "$dir/fs0" --keys "$keys" --log "$log" --screen "$screen" --timeout 5 \
    "$shell" "$@" >"$out" 2>"$err"
  local status=$?
  [ "$status" -ne 124 ] || fail "the run did not end by itself (time limit reached)"
  [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
  tr -d '\0' <"$log" | grep -q "ASSERT" && fail "an assertion was reported"
  return 0
}
has_row() { rows | grep -qxF -- "$1" || fail "screen lacks the row '$1'"; }
lacks_text() { ! rows | grep -qF -- "$1" || fail "screen shows '$1'"; }
# row_after ROW NEXT: the row right after the row ROW (the first one, both exact) is NEXT.
row_after() {
  local next
  next=$(rows | grep -A1 -m1 -xF -- "$1" | sed -n 2p)
  rows | grep -qxF -- "$1" || fail "screen lacks the row '$1'"
  [ "$next" = "$2" ] || fail "after '$1' comes '$next', expected '$2'"
}
# copy_images NAME...: copies these images of the images folder into FS0, or skips the case.
copy_images() {
  local name
  for name in "$@"; do
    [ -f "$images/$name" ] || { echo "SKIP: $images/$name is not built (./kapu build)"; exit 77; }
    cp "$images/$name" "$dir/fs0/"
  done
}
# rows_in_order A B C: rows matching these (fixed) texts appear in this order.
rows_in_order() {
  local text
  text=$(rows)
  for line in "$@"; do
    case $text in *"$line"*) text=${text#*"$line"} ;; *) fail "screen lacks '$line' (in order)" ;; esac
  done
}

countdown="Press ESC in 1 seconds to skip startup.nsh or any other key to continue."
case $case in
  cold-start)
    # Banner, map, the countdown rewritten on one row down to 1, then the prompt; "exit" ends it.
    run 0 "{WAIT 7000}exit{ENTER}"
    rows_in_order "UEFI Interactive Shell v2.2" "BRAVA" "UEFI v" "$countdown" "Shell> exit"
    has_row "$countdown"
    has_row "Shell> exit"
    # The initial "map" ran: its table, or its answer while the map command is not built.
    rows | grep -qE '^(FS0:|map: the command is not available)' || fail "no map output"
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
    # startup.nsh in the current directory's search is found after the countdown and run (or
    # refused with the runner's message while scripts are not supported); the prompt follows.
    printf 'echo from-startup\r\n' >"$dir/fs0/startup.nsh"
    run 0 "{WAIT 7000}exit{ENTER}" -nomap
    after=$(rows | grep -v '^$' | grep -A1 -xF "$countdown" | tail -n1)
    case $after in
      from-startup | "Command Error Status: Unsupported") ;;
      *) fail "startup.nsh did not run (next row: '$after')" ;;
    esac
    has_row "Shell> exit"
    ;;
  start-file-exit | start-file-noconsolein)
    # A start file instead of startup.nsh (no countdown), then no prompt loop.
    smoke=$images/LibrarySmoke.efi
    [ -f "$smoke" ] || { echo "SKIP: $smoke is not built (./kapu build)"; exit 77; }
    cp "$smoke" "$dir/fs0/"
    if [ "$case" = start-file-exit ]; then option=-exit; else option=-noconsolein; fi
    run 0 "" -nomap "$option" 'fs0:\LibrarySmoke.efi' "$option"
    rows_in_order "UEFI Interactive Shell v2.2" "LibrarySmoke ready 42"
    lacks_text "Press ESC"
    lacks_text "Shell>"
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
