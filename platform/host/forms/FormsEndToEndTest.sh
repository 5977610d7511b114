#!/usr/bin/env bash
# End-to-end runs of the form browser: kapu-host --form over FormSample.efi, drawn by FormPainter,
# with key scripts, screen dumps during the run and the variable store file read back.
# Usage: FormsEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
# A missing image ends a case as cmake/image-lookup.sh says: skipped on its own, failed under
# ./kapu test.
set -uo pipefail
# Columns count characters (the frame is drawn with box characters of several bytes each).
export LC_ALL=C.UTF-8
. "$(dirname "$0")/../../../cmake/image-lookup.sh"
host=$1 images=$2 work=$3 case=$4
dir=$work/$case
rm -rf "$dir"
mkdir -p "$dir"
log=$dir/log screen=$dir/screen keys=$dir/keys out=$dir/out err=$dir/err vars=$dir/variables
painter=$images/FormPainter.efi sample=$images/FormSample.efi
sample_guid=32FE04D2-E9F2-4F41-AEBE-17BBED26EAB6

fail() {
  echo "FAIL ($case): $*"
  echo "--- stderr"; cat "$err" 2>/dev/null
  echo "--- debug log"; tr -d '\0' <"$log" 2>/dev/null | tail -40
  echo "--- screen"; sed 's/ *$//' "$screen" 2>/dev/null | grep -v '^$'
  exit 1
}
# run STATUS KEYS ARGS...: kapu-host with the key script KEYS, a log, a screen dump, the
# variable file and a time limit ($limit seconds, 20 when unset), expecting STATUS; no run may
# report an assertion.
run() {
  local expected=$1 script=$2
  shift 2
  printf '%s' "$script" >"$keys"
  "$host" --keys "$keys" --log "$log" --screen "$screen" --screen-attributes --vars "$vars" --virtual-clock \
    --timeout "${limit:-20}" "$@" >"$out" 2>"$err"
  local status=$?
  [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
  ! tr -d '\0' <"$log" | grep -q ASSERT || fail "the debug log reports an assertion"
}
forms() { run "$1" "$2" --driver "$painter" --driver "$sample" --form "$sample_guid"; }
row() { sed -n "$(($2 + 1))p" "$1"; }
row_has() { row "$1" "$2" | grep -qF -- "$3" || fail "$1 row $2 lacks '$3': '$(row "$1" "$2")'"; }
shows() { grep -qF -- "$2" "$1" || fail "$1 does not show '$2'"; }
lacks() { ! grep -qF -- "$2" "$1" || fail "$1 shows '$2'"; }
# at FILE ROW COLUMN TEXT: TEXT starts at that cell (columns from 0).
at() {
  local line
  line=$(row "$1" "$2")
  [ "${line:$3:${#4}}" = "$4" ] || fail "$1 row $2 column $3 is not '$4': '$line'"
}
# attribute FILE ROW COLUMN: the two hexadecimal digits of that cell in FILE.attr.
attribute() { row "$1.attr" "$2" | cut -c$((2 * $3 + 1))-$((2 * $3 + 2)); }
# stored_byte OFFSET: byte OFFSET of the variable FormSampleData in the store file.
# down N: N Down keys.
down() { local n; for ((n = 0; n < $1; n++)); do printf '{DOWN}'; done; }
stored_byte() {
  local name='F\x00o\x00r\x00m\x00S\x00a\x00m\x00p\x00l\x00e\x00D\x00a\x00t\x00a\x00\x00\x00' at
  at=$(LC_ALL=C grep -obUaP "$name" "$vars" | head -n1 | cut -d: -f1)
  [ -n "$at" ] || fail "the store file holds no FormSampleData"
  od -An -tu1 -j $((at + 30 + $1)) -N1 "$vars" | tr -d ' '
}

case $case in
  no-display)
    # Without a form display the browser says why and the run fails.
    need_file "$sample"
    run 1 "" --driver "$sample" --form "$sample_guid"
    grep -qF "no form display" "$err" || fail "stderr does not say that no form display is there"
    ;;
  missing-form-set)
    need_file "$painter"
    need_file "$sample"
    run 1 "" --driver "$painter" --driver "$sample" --form 0D1E2F30-4152-4637-8899-AABBCCDDEE01
    grep -qF "no package list holds the form set" "$err" || fail "stderr does not name the missing form set"
    ;;
  first-screen)
    need_file "$painter"
    need_file "$sample"
    forms 0 "{DUMP $dir/a}{ESC}"
    at "$dir/a" 0 0 "┌"
    row_has "$dir/a" 1 "Kapu Form Sample"
    # Centred, white on blue.
    at "$dir/a" 1 32 "Kapu Form Sample"
    [ "$(attribute "$dir/a" 1 32)" = 1F ] || fail "the title is not white on blue"
    at "$dir/a" 21 52 "F10=Save"
    at "$dir/a" 21 26 "F9=Reset to Defaults"
    row_has "$dir/a" 22 "↑↓=Move Highlight"
    row_has "$dir/a" 22 "<Spacebar>Toggle Checkbox"
    row_has "$dir/a" 22 "Esc=Exit"
    for value in "[ ]" "[10]" "[-1]" "<Safe>"; do shows "$dir/a" "$value"; done
    ;;
  save-and-defaults)
    need_file "$painter"
    need_file "$sample"
    forms 0 "{SPACE}{DUMP $dir/b}{F10}{DUMP $dir/c}y{DUMP $dir/d}{F9}{DUMP $dir/e}y{DUMP $dir/f}{ESC}{WAIT 100}{DUMP $dir/g}n"
    shows "$dir/b" "[X]"
    at "$dir/b" 24 52 "Configuration changed"
    [ "$(attribute "$dir/b" 24 52)" = 0E ] || fail "the changes mark is not yellow on black"
    shows "$dir/c" "Save configuration changes?"
    shows "$dir/c" "Press 'Y' to confirm, 'N'/'ESC' to ignore."
    lacks "$dir/d" "Configuration changed"
    shows "$dir/d" "[X]"
    shows "$dir/e" "Load default configuration?"
    shows "$dir/f" "[ ]"
    shows "$dir/g" "Changes have not saved. Save Changes and exit?"
    # Saved once with Enabled = 1; the defaults were discarded on the way out.
    [ "$(stored_byte 0)" = 1 ] || fail "FormSampleData byte 0 is $(stored_byte 0), not 1"
    [ "$(stored_byte 2)" = 10 ] || fail "FormSampleData byte 2 (Count) is $(stored_byte 2), not 10"
    ;;
  numbers)
    need_file "$painter"
    need_file "$sample"
    forms 0 "{DOWN}+{DUMP $dir/h}{ENTER}{DUMP $dir/i}1000{ENTER}+{DUMP $dir/j}{ENTER}555{DUMP $dir/k}5{DUMP $dir/l}{ENTER}{DUMP $dir/m}{DOWN}{DOWN}{ENTER}ff{ENTER}{DUMP $dir/n}{ESC}{WAIT 100}n"
    shows "$dir/h" "[11]"
    shows "$dir/i" "[     ]"
    shows "$dir/i" "0123456789 are valid input"
    shows "$dir/i" "<Enter>=Complete Entry"
    shows "$dir/i" "Esc=Exit Entry"
    lacks "$dir/i" "F10=Save"
    shows "$dir/j" "[0]"
    lacks "$dir/k" "!!"
    at "$dir/l" 24 26 "!!"
    shows "$dir/m" "[555]"
    shows "$dir/m" "[-1]"
    shows "$dir/n" "[FF]"
    ;;
  popup)
    # "Show popup": the driver's callback asks through the HII popup; 'n' answers No and the
    # form shows the answer.
    need_file "$painter"
    need_file "$sample"
    forms 0 "$(down 11){ENTER}{WAIT 100}{DUMP $dir/p}{RIGHT}{WAIT 100}n{WAIT 100}{DUMP $dir/q}{ESC}"
    shows "$dir/p" "WARNING"
    shows "$dir/p" "[ Yes ]"
    shows "$dir/p" "[ No ]"
    shows "$dir/q" "Show popup (answered No)"
    lacks "$dir/q" "WARNING"
    ;;
  leave-without-saving)
    # A change, then Esc on form 1: the save-changes question; Esc stays, 'n' ends the run and
    # the store file keeps what it had.
    need_file "$painter"
    need_file "$sample"
    forms 0 "{SPACE}{F10}{WAIT 100}y{DOWN}+{ESC}{WAIT 100}{DUMP $dir/r}{ESC}{WAIT 100}{DUMP $dir/s}{ESC}{WAIT 100}n"
    shows "$dir/r" "Changes have not saved. Save Changes and exit?"
    shows "$dir/r" "Press 'Y' to save and exit, 'N' to discard and exit, 'ESC' to cancel."
    lacks "$dir/s" "Changes have not saved."
    shows "$dir/s" "[11]"
    [ "$(stored_byte 0)" = 1 ] || fail "FormSampleData byte 0 is $(stored_byte 0), not 1"
    [ "$(stored_byte 2)" = 10 ] || fail "the discarded count was stored: $(stored_byte 2)"
    ;;
  uptime)
    # The uptime text follows the clock while the highlight stays where it is.
    need_file "$painter"
    need_file "$sample"
    forms 0 "{DOWN}{WAIT 1500}{DUMP $dir/t}{WAIT 1000}{DUMP $dir/u}{ESC}"
    shows "$dir/t" "Uptime                     1 s"
    shows "$dir/u" "Uptime                     2 s"
    shows "$dir/u" "A number from 0 to"  # Count's help: still highlighted
    ;;
  form-two)
    # Form 2: an inconsistent value is refused, a REF to a missing form set is reported, the
    # modal form ignores Esc, and leaving with a NO_SUBMIT_IF that fails is refused.
    need_file "$painter"
    need_file "$sample"
    more="$(down 12){ENTER}"
    forms 0 "$more$(down 3){ENTER}13{ENTER}{WAIT 100}{DUMP $dir/v}{ENTER}{WAIT 100}{DUMP $dir/w}\\
{DOWN}{ENTER}{WAIT 100}{DUMP $dir/x}{ENTER}{DOWN}{DOWN}{ENTER}{WAIT 100}{ESC}{WAIT 100}{DUMP $dir/y}{DOWN}{ENTER}\\
{WAIT 100}{ESC}{ESC}"
    forms 0 "$more$(down 3){ENTER}99{ENTER}{ESC}{ESC}{WAIT 100}y{WAIT 100}{DUMP $dir/z}d"
    shows "$dir/v" "13 is not a count this sample takes."
    shows "$dir/v" "Press ENTER to continue"
    shows "$dir/w" "Checked count              [10]"
    shows "$dir/x" "Form not found, return!"
    shows "$dir/y" "Esc does nothing here; choose Close."
    shows "$dir/z" "NO_SUBMIT_IF check fail."
    shows "$dir/z" "Press D(d) to discard changes for this form, Press C(c) to check the error"
    ;;
  dates-strings-lists)
    # Values that are not plain numbers, stored through the browser: a date whose day follows its
    # month (January 31 to February gives 28 in 2026; '3' after '1' in the month is refused), the
    # order of a list changed in its popup, and a typed name.
    need_file "$painter"
    need_file "$sample"
    forms 0 "$(down 8){RIGHT}{ENTER}31{ENTER}{LEFT}+{WAIT 100}{DUMP $dir/a}{ENTER}1{WAIT 100}3{WAIT 100}{DUMP $dir/b}\\
{ENTER}{WAIT 100}{DUMP $dir/c}{UP}{UP}{ENTER}{WAIT 100}kapu{ENTER}{UP}{ENTER}{WAIT 100}{DOWN}-{ENTER}\\
{F10}{WAIT 100}y{WAIT 100}{ESC}"
    shows "$dir/a" "[02/28/2026]"
    at "$dir/b" 24 26 "!!"
    shows "$dir/c" "[01/28/2026]"
    [ "$(stored_byte 16)/$(stored_byte 17)/$(stored_byte 14)" = "1/28/234" ] ||
      fail "the stored date is $(stored_byte 16)/$(stored_byte 17)/$(stored_byte 14)"
    [ "$(stored_byte 10)$(stored_byte 11)$(stored_byte 12)$(stored_byte 13)" = 1324 ] || fail "the order was not stored"
    [ "$(stored_byte 22) $(stored_byte 24) $(stored_byte 26) $(stored_byte 28) $(stored_byte 30)" = "107 97 112 117 0" ] ||
      fail "the name was not stored"
    ;;
  failed-save-and-warning)
    # An owner whose RouteConfig fails (the name "fail") gives "Failed to Save" and nothing is
    # stored; a WARNING_IF with a 3-second time-out closes by itself.
    need_file "$painter"
    need_file "$sample"
    forms 0 "$(down 6){ENTER}{WAIT 100}fail{ENTER}{F10}{WAIT 100}y{WAIT 100}{DUMP $dir/a}g{WAIT 100}\\
$(down 6){ENTER}{WAIT 100}$(down 3){ENTER}50{ENTER}{WAIT 100}{DUMP $dir/b}{WAIT 4000}{DUMP $dir/c}{ESC}{ESC}{WAIT 100}n"
    shows "$dir/a" "Failed to Save"
    shows "$dir/a" "Press D(d) to discard changes for this form, Press G(g) to go to this form"
    shows "$dir/b" "50 is a lot."
    lacks "$dir/c" "50 is a lot."
    shows "$dir/c" "Checked count              [50]"
    ! LC_ALL=C grep -qaP 'f\x00a\x00i\x00l\x00' "$vars" 2>/dev/null || fail "the refused name was stored"
    ;;
  password)
    # The admin password through the browser's password check and the driver's callback: too
    # short, two that differ, one set, then a wrong old one.
    need_file "$painter"
    need_file "$sample"
    forms 0 "$(down 7){ENTER}{WAIT 100}ab{WAIT 100}{DUMP $dir/a}{ENTER}{WAIT 100}{DUMP $dir/b}{ENTER}{WAIT 100}\\
{ENTER}{WAIT 100}abc{ENTER}{WAIT 100}abd{ENTER}{WAIT 100}{DUMP $dir/c}{ENTER}{WAIT 100}\\
{ENTER}{WAIT 100}abc{ENTER}{WAIT 100}abc{ENTER}{WAIT 100}{ENTER}{WAIT 100}{DUMP $dir/d}xyz{ENTER}{WAIT 100}{DUMP $dir/e}\\
{ENTER}{WAIT 100}{ESC}"
    shows "$dir/a" "Please type in your new password"
    shows "$dir/a" "**"
    shows "$dir/b" "Please enter enough characters"
    shows "$dir/c" "Passwords are not the same"
    shows "$dir/d" "Please type in your password"
    shows "$dir/e" "Incorrect password"
    ;;
  help-pages)
    # Form 2's long help pages with 'd' and 'u'; Page Down continues the tall prompt where the
    # screen ended.
    need_file "$painter"
    need_file "$sample"
    forms 0 "$(down 12){ENTER}{WAIT 100}{DUMP $dir/a}d{WAIT 100}{DUMP $dir/b}u{WAIT 100}{DUMP $dir/c}\\
{PGDN}{WAIT 100}{DUMP $dir/d}{ESC}{ESC}"
    shows "$dir/a" "More (D/d)"
    lacks "$dir/a" "More (U/u)"
    shows "$dir/b" "More (U/u)"
    shows "$dir/b" "11 of a long help"
    cmp -s "$dir/a" "$dir/c" || fail "'u' did not bring the first help page back"
    row_has "$dir/a" 18 "sixty-three sixty-four sixty-five sixty-six"
    row_has "$dir/d" 4 "sixty-seven sixty-eight sixty-nine seventy. The end"
    ;;
  banner)
    # A front-page form set: no title box, the banner strings at their lines and alignments, and
    # Esc does nothing (the run ends at its time limit).
    need_file "$painter"
    need_file "$images/FormSampleBanner.efi"
    limit=2 run 124 "{DUMP $dir/a}{ESC}{WAIT 100}{DUMP $dir/b}" --driver "$painter" \
      --driver "$images/FormSampleBanner.efi" --form 5C7D1E2A-4B3F-4E6A-9D21-6F0C8B3A7215
    lacks "$dir/a" "┌"
    at "$dir/a" 1 1 "Left banner"
    at "$dir/a" 1 26 "Centre banner"
    at "$dir/a" 1 53 "Right banner"
    at "$dir/a" 5 1 "Line five"
    cmp -s "$dir/a" "$dir/b" || fail "Esc changed the front page"
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
exit 0
