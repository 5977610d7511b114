#!/usr/bin/env bash
# End-to-end runs of the console logger in Shell.efi under kapu-host (80 x 25 console): page
# break, the Ctrl-S pause, scroll-back and Ctrl-C, with ShellOutputProbe.efi standing in for a
# long-running command (it prints "line 1" ... "line N" and checks the shell's break event).
# Usage: ConsoleEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/../../image/ShellEndToEndLib.sh"

probe='fs0:\ShellOutputProbe.efi'
pause="Press ENTER to continue or 'Q' break:"

# run_until_time_limit KEYS ARGS...: a run that is meant to be cut off by the time limit, so the
# screen dump shows the screen as the keys left it (for states such as a scrolled-back screen
# that the next key would end).
run_until_time_limit() {
  printf '%s' "$1" >"$keys"
  shift
  "$host" --virtual-clock --fs "$dir/fs0" --keys "$keys" --log "$log" --screen "$screen" --timeout 2 \
    "$shell" "$@" >"$out" 2>"$err"
  local status=$?
  [ "$status" -eq 124 ] || fail "exit status $status, expected the time limit (124)"
  tr -d '\0' <"$log" | grep -q "ASSERT" && fail "an assertion was reported"
  return 0
}
screen_row() { rows | sed -n "$1p"; }
count_rows() { rows | grep -cxF -- "$1"; }
log_has() { tr -d '\0' <"$log" | grep -qF -- "$1" || fail "debug log lacks '$1'"; }
log_lacks() { ! tr -d '\0' <"$log" | grep -qF -- "$1" || fail "debug log shows '$1'"; }

copy_images ShellOutputProbe.efi
case $case in
  page-break-keys)
    # "-b" on the probe's command line (read by the shell's argument parser) turns page break
    # on: after 24 rows the prompt; Enter and then any other key each give 24 more rows.
    run 0 "{ESC}$probe 60 -b{ENTER}{WAIT 100}{ENTER}{WAIT 100}x{WAIT 100}echo %lasterror%{ENTER}exit{ENTER}" -nomap
    row_after "line 48" "${pause}x"
    row_after "${pause}x" "line 49"
    row_after "line 60" "Shell> echo %lasterror%"
    row_after "Shell> echo %lasterror%" "0x0"
    [ "$(count_rows "$pause")" -le 1 ] || fail "more page breaks than expected"
    log_has "ShellOutputProbe: 60 lines, no break"
    ;;
  page-break-stdout)
    # The same through the standard output the shell gave the probe; the first prompt comes
    # right after the 24th row.
    run 0 "{ESC}$probe 30 -b -stdout{ENTER}{WAIT 100}{ENTER}{WAIT 100}exit{ENTER}" -nomap
    row_after "line 24" "$pause"
    row_after "$pause" "line 25"
    row_after "line 30" "Shell> exit"
    [ "$(count_rows "$pause")" -eq 1 ] || fail "expected exactly one page break"
    ;;
  page-break-quit)
    # Q stops the output: the write that ended at the prompt (line 24) fails, the probe sees the
    # break event before line 25 and ends with SHELL_ABORTED (lasterror 0x15). Its "break seen"
    # never reaches the screen, because output stays off until the next prompt line; the debug
    # log has it. The next line runs normally.
    run 0 "{ESC}$probe 60 -b{ENTER}{WAIT 100}Q{WAIT 100}echo %lasterror%{ENTER}$probe 3{ENTER}exit{ENTER}" -nomap
    row_after "line 24" "${pause}Q"
    row_after "${pause}Q" "Shell> echo %lasterror%"
    row_after "Shell> echo %lasterror%" "0x15"
    rows_in_order "0x15" "Shell> $probe 3" "line 1" "line 2" "line 3" "Shell> exit"
    lacks_text "line 25"
    lacks_text "break seen"
    log_has "ShellOutputProbe: line 24 refused: Device Error"
    log_has "ShellOutputProbe: break seen before line 25"
    log_has "ShellOutputProbe: 3 lines, no break"
    ;;
  page-break-quit-in-script)
    # After Q the output stays off until the next prompt line, so in a script the lines after
    # the one that paged still run, but silently: the second probe runs with its output refused
    # and the closing echo never shows.
    printf '%s\r\n' "$probe 60 -b" "$probe 2" "echo end of script" >"$dir/fs0/paged.nsh"
    run 0 "{ESC}fs0:\\paged.nsh{ENTER}{WAIT 100}Q{WAIT 100}echo back{ENTER}exit{ENTER}" -nomap
    row_after "${pause}Q" "Shell> echo back"
    row_after "Shell> echo back" "back"
    lacks_text "end of script"
    log_has "ShellOutputProbe: break seen before line 25"
    log_has "ShellOutputProbe: line 1 refused: Device Error"
    log_has "ShellOutputProbe: 2 lines, no break"
    ;;
  ctrl-s-pause)
    # Ctrl-S halts the output, a second Ctrl-S keeps it halted and the x resumes it and is
    # consumed: had the output gone on, the probe would have ended long before the x came, and
    # the x would have landed on the next command line.
    run 0 "{ESC}$probe 100 -stall 1000{ENTER}{WAIT 20}{CTRL-S}{WAIT 500}{CTRL-S}{WAIT 500}x{WAIT 1000}echo done{ENTER}exit{ENTER}" -nomap
    row_after "line 100" "Shell> echo done"
    row_after "Shell> echo done" "done"
    lacks_text "xecho"
    log_has "ShellOutputProbe: 100 lines, no break"
    ;;
  scroll-back)
    # Page Up goes half a screen (12 rows) back per key, Page Down half a screen forward; the
    # prompt row of the live screen is then off the screen. Live: lines 37-60 and the prompt.
    run_until_time_limit "{ESC}$probe 60{ENTER}{PGUP}{PGUP}{PGDN}" -nomap
    [ "$(screen_row 1)" = "line 25" ] || fail "top row '$(screen_row 1)', expected 'line 25'"
    [ "$(screen_row 25)" = "line 49" ] || fail "bottom row '$(screen_row 25)', expected 'line 49'"
    lacks_text "Shell>"
    ;;
  scroll-back-oldest)
    # Page Up at the oldest history row does nothing more; the oldest rows are the start of the
    # shell's output.
    run_until_time_limit "{ESC}$probe 40{ENTER}{PGUP}{PGUP}{PGUP}{PGUP}{PGUP}{PGUP}{PGUP}{PGUP}" -nomap
    [ "$(screen_row 1)" = "UEFI Interactive Shell v2.2" ] || fail "top row '$(screen_row 1)', expected the banner"
    lacks_text "line 24"
    ;;
  scroll-back-key-returns)
    # Any other key returns to the live screen and is then typed as usual.
    run 0 "{ESC}$probe 60{ENTER}{PGUP}{PGUP}exit{ENTER}" -nomap
    row_after "line 60" "Shell> exit"
    [ "$(screen_row 1)" = "line 38" ] || fail "top row '$(screen_row 1)', expected 'line 38'"
    ;;
  echo-b)
    # echo has no "-b" row, yet the parser takes "-b" (it is neither printed nor refused) and
    # turns page break on for the rest of that command line: the next line pages no more.
    run 0 "{ESC}echo a -b{ENTER}exit{ENTER}" -nomap
    row_after "Shell> echo a -b" "a"
    lacks_text "Unknown flag"
    run 0 "{ESC}echo a -b{ENTER}$probe 30{ENTER}exit{ENTER}" -nomap
    row_after "line 30" "Shell> exit"
    lacks_text "Press ENTER"
    ;;
  echo-b-long)
    # echo's own output longer than a screen (316 words, 1895 characters: 24 rows of 79 for
    # page break) stops with the prompt.
    words=$(seq -f 'w%04g' 1 316 | tr '\n' ' ' | sed 's/ $//')
    run 0 "{ESC}echo $words -b{ENTER}{WAIT 100}{ENTER}{WAIT 100}exit{ENTER}" -nomap
    row_after "$pause" "Shell> exit"
    rows | tr -d '\n' | grep -qF "w0315 w0316" || fail "the echoed text is not on the screen"
    lacks_text "-b"
    ;;
  ctrl-c)
    # Ctrl-C during long output: the probe sees the break event, prints "break seen" and ends
    # with SHELL_ABORTED (lasterror 0x15); the prompt returns and the next line runs normally.
    run 0 "{ESC}$probe 1000 -stall 1000{ENTER}{WAIT 50}{CTRL-C}{WAIT 10}echo %lasterror%{ENTER}$probe 3{ENTER}exit{ENTER}" -nomap
    rows_in_order "break seen" "Shell> echo %lasterror%" "0x15" "Shell> $probe 3" "line 1" "line 2" "line 3" "Shell> exit"
    [ "$(count_rows "break seen")" -eq 1 ] || fail "the second run saw a break as well"
    lacks_text "line 1000"
    log_has "ShellOutputProbe: break seen before line"
    log_has "ShellOutputProbe: 3 lines, no break"
    ;;
  ctrl-c-before-line)
    # A Ctrl-C typed at the prompt is forgotten before the line runs.
    run 0 "{ESC}{CTRL-C}$probe 3{ENTER}echo %lasterror%{ENTER}exit{ENTER}" -nomap
    rows_in_order "Shell> $probe 3" "line 1" "line 2" "line 3" "Shell> echo %lasterror%" "0x0"
    lacks_text "break seen"
    log_lacks "ShellOutputProbe: break seen"
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
echo "PASS ($case)"
