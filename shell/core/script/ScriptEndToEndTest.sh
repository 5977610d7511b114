#!/usr/bin/env bash
# End-to-end runs of scripts in Shell.efi under kapu-host: startup.nsh and its countdown, start
# files with -exit and -noconsolein, arguments, labels, echo control, error lines, nesting, exit
# and Ctrl-C.
# Usage: ScriptEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/../../image/ShellEndToEndLib.sh"

fs0=$dir/fs0
# nsh NAME LINE...: a script in FS0 with CR LF line ends.
nsh() {
  local name=$1
  shift
  mkdir -p "$(dirname "$fs0/$name")"
  printf '%s\r\n' "$@" >"$fs0/$name"
}
countdown() { echo "Press ESC in $1 seconds to skip startup.nsh or any other key to continue."; }
# log_has TEXT: kapu-host's log (and notes) holds TEXT.
log_has() { tr -d '\0' <"$log" | grep -qF -- "$1" || fail "the log lacks '$1'"; }

case $case in
  startup-esc)
    # Esc in the first second of the countdown: the script does not run.
    nsh startup.nsh "echo hello"
    run 0 "{ESC}exit{ENTER}" -nomap
    has_row "$(countdown 5)"
    lacks_text "hello"
    row_after "$(countdown 5)" "Shell> exit"
    ;;
  startup-any-key)
    # Any other key ends the countdown at once and the script runs, its line echoed first.
    nsh startup.nsh "echo hello" "fs0:" "echo %0 [%1]"
    run 0 "xexit{ENTER}" -nomap
    row_after "$(countdown 5)" "Shell> echo hello"
    row_after "Shell> echo hello" "hello"
    # Once the script has changed the current directory the echo shows it; %0 is the script's
    # own path, %1 is a pair of quotes (no arguments).
    row_after "Shell> fs0:" 'FS0:\> echo FS0:\startup.nsh [""]'
    row_after 'FS0:\> echo FS0:\startup.nsh [""]' 'FS0:\startup.nsh []'
    row_after 'FS0:\startup.nsh []' 'FS0:\> exit'
    lacks_text "$(countdown 4)"
    ;;
  startup-beside-image)
    # The shell loaded from FS0:\efi\boot runs the startup.nsh next to it, even though one in
    # FS0:\efi\tools comes first along "path"; "homefilesystem" names the image's volume.
    mkdir -p "$fs0/efi/boot"
    cp "$shell" "$fs0/efi/boot/Shell.efi"
    shell=$fs0/efi/boot/Shell.efi
    nsh efi/boot/startup.nsh "echo beside"
    nsh efi/tools/startup.nsh "echo tools"
    run 0 "xecho %homefilesystem%{ENTER}exit{ENTER}" -nomap
    row_after 'Shell> echo beside' "beside"
    lacks_text "tools"
    row_after "Shell> echo %homefilesystem%" "FS0:"
    ;;
  startup-name-with-blank)
    # A startup.nsh whose path holds a blank still gets no arguments: %0 is the whole path.
    mkdir -p "$fs0/my tools"
    cp "$shell" "$fs0/my tools/Shell.efi"
    shell="$fs0/my tools/Shell.efi"
    nsh "my tools/startup.nsh" "echo [%0] [%1]"
    run 0 "xexit{ENTER}" -nomap
    row_after 'Shell> echo [FS0:\my tools\startup.nsh] [""]' '[FS0:\my tools\startup.nsh] []'
    ;;
  startup-found-along-path)
    # Without one beside the image, startup.nsh is searched along "path".
    nsh efi/tools/startup.nsh "echo tools"
    run 0 "xexit{ENTER}" -nomap
    row_after "Shell> echo tools" "tools"
    ;;
  nostartup)
    nsh startup.nsh "echo hello"
    run 0 "exit{ENTER}" -nomap -nostartup
    lacks_text "Press ESC"
    lacks_text "hello"
    has_row "Shell> exit"
    ;;
  delay-2)
    # The countdown starts at 2: a key in the first second shows it; left alone it runs out
    # after two rewrites and the script runs.
    nsh startup.nsh "echo hello"
    run 0 "{ESC}exit{ENTER}" -nomap -delay 2
    has_row "$(countdown 2)"
    lacks_text "hello"
    run 0 "{WAIT 4000}exit{ENTER}" -nomap -delay 2
    row_after "$(countdown 1)" "Shell> echo hello"
    row_after "Shell> echo hello" "hello"
    ;;
  nointerrupt-delay-10)
    # No countdown at all, and the script runs at once.
    nsh startup.nsh "echo hello"
    run 0 "exit{ENTER}" -nomap -nointerrupt -delay 10
    lacks_text "Press ESC"
    rows_in_order "UEFI Interactive Shell v2.2" "Shell> echo hello" "hello" "Shell> exit"
    ;;
  exit-start-file)
    # -exit with a script and its arguments: %1 and %2 are the words after it, "-exit" after the
    # file name included; then the shell ends without a prompt and without startup.nsh.
    nsh startup.nsh "echo startup-ran"
    nsh job.nsh "echo %1/%2/%3"
    run 0 "" -nomap -exit 'fs0:\job.nsh' a -exit
    row_after "Shell> echo a/-exit/\"\"" "a/-exit/"
    lacks_text "startup-ran"
    lacks_text "Press ESC"
    [ "$(rows | grep -c '^Shell>')" -eq 1 ] || fail "a prompt was shown after the start file"
    ;;
  exit-start-file-code)
    # A start file that ends with "exit 4": the shell returns 4 (a warning status for kapu-host).
    nsh job.nsh "echo ending" "exit 4" "echo never"
    run 1 "" -nomap -exit 'fs0:\job.nsh'
    row_after "Shell> echo ending" "ending"
    lacks_text "never"
    log_has "Shell.efi returned EFI_WARN_BUFFER_TOO_SMALL"
    ;;
  noconsolein-start-file)
    # -noconsolein: the start file runs, then the shell ends (no prompt loop, no key read).
    nsh job.nsh "echo %1" "echo done"
    run 0 "" -nomap -noconsolein 'fs0:\job.nsh' first
    row_after "Shell> echo first" "first"
    row_after "Shell> echo done" "done"
    [ "$(rows | grep -c '^Shell>')" -eq 2 ] || fail "a prompt was shown after the start file"
    ;;
  arguments-labels-error)
    # The issue's t.nsh with a fifth line that fails: a file that is not an image. Blank and '#'
    # lines count for the line number; the '@' line is not echoed; the label is not run; the
    # failing line ends the script.
    nsh t.nsh "# comment" "echo %1 and %2" "@echo quiet" ":here" 'fs0:\bad.efi' "echo never"
    printf 'MZ this is not an image\r\n' >"$fs0/bad.efi"
    run 0 'fs0:{ENTER}fs0:\t.nsh a b{ENTER}echo %lasterror%{ENTER}exit{ENTER}' -nomap -nostartup
    row_after 'FS0:\> fs0:\t.nsh a b' 'FS0:\> echo a and b'
    row_after 'FS0:\> echo a and b' "a and b"
    row_after "a and b" "quiet"
    row_after "quiet" 'FS0:\> fs0:\bad.efi'
    row_after 'FS0:\> fs0:\bad.efi' "Script Error Status: Load Error (line number 5)"
    row_after "Script Error Status: Load Error (line number 5)" 'FS0:\> echo %lasterror%'
    row_after 'FS0:\> echo %lasterror%' "0x1"
    lacks_text "here"
    lacks_text "never"
    ;;
  redirection-in-script)
    # Script lines redirect like typed ones; a redirection error is the failing line, reported
    # with its number.
    nsh r.nsh "echo hi > NUL" "echo %1 >v myvar" "echo [%myvar%]" "" "echo x > fs0:\\c.txt > fs0:\\d.txt" "echo never"
    run 0 'fs0:\r.nsh val{ENTER}exit{ENTER}' -nomap -nostartup
    row_after "Shell> echo hi > NUL" "Shell> echo val >v myvar"
    row_after "Shell> echo [%myvar%]" "[val]"
    row_after 'Shell> echo x > fs0:\c.txt > fs0:\d.txt' "Redundant redirection specified."
    row_after "Redundant redirection specified." "Script Error Status: Not Found (line number 5)"
    lacks_text "never"
    ;;
  line-too-long)
    # A line that outgrows the line buffer once %1 is substituted is reported, not cut and run.
    nsh long.nsh "echo first" "#" "echo %1%1%1%1%1" "echo never"
    run 0 "" -nomap -exit 'fs0:\long.nsh' "$(printf 'x%.0s' $(seq 1700))"
    row_after "first" "Script Error Status: Buffer Too Small (line number 3)"
    lacks_text "never"
    ;;
  echo-off-nested)
    # "@echo -off" hides the lines of this script and of the scripts it runs; echo is back at
    # the prompt once the outermost script has ended.
    nsh outer.nsh "@echo -off" "echo one" 'fs0:\inner.nsh' "echo three"
    nsh inner.nsh "echo two"
    nsh at.nsh "@echo hidden" "echo shown"
    run 0 'fs0:\outer.nsh{ENTER}echo{ENTER}fs0:\at.nsh{ENTER}exit{ENTER}' -nomap -nostartup
    row_after 'Shell> fs0:\outer.nsh' "one"
    row_after "one" "two"
    row_after "two" "three"
    row_after "three" "Shell> echo"
    row_after "Shell> echo" "Echo is on."
    row_after 'Shell> fs0:\at.nsh' "hidden"
    row_after "hidden" "Shell> echo shown"
    lacks_text "Shell> echo one"
    lacks_text "Shell> echo two"
    ;;
  nested-exit)
    # A failing line ends only its own script; "exit /b 6" ends only the inner script and sets
    # lasterror; a plain exit in a nested script ends the shell.
    nsh outer.nsh "@echo -off" 'fs0:\fails.nsh' "echo after-fails" 'fs0:\leaves.nsh' "echo after-leaves %lasterror%" \
      'fs0:\ends.nsh' "echo never"
    nsh fails.nsh 'fs0:\bad.efi' "echo never"
    nsh leaves.nsh "exit /b 6" "echo never"
    nsh ends.nsh "exit" "echo never"
    printf 'MZ this is not an image\r\n' >"$fs0/bad.efi"
    run 0 'fs0:\outer.nsh{ENTER}' -nomap -nostartup
    row_after 'Shell> fs0:\outer.nsh' "Script Error Status: Load Error (line number 1)"
    row_after "Script Error Status: Load Error (line number 1)" "after-fails"
    row_after "after-fails" "after-leaves 0x6"
    lacks_text "never"
    ;;
  ctrl-c)
    # Ctrl-C during a line of a nested script ends every script after that line; the prompt
    # takes the next line.
    nsh outer.nsh 'fs0:\long.nsh' "echo outer-after"
    nsh long.nsh "echo one" "stall 2000000" "echo two"
    run 0 'fs0:\outer.nsh{ENTER}{WAIT 1000}{CTRL-C}{WAIT 3000}echo next{ENTER}exit{ENTER}' -nomap -nostartup
    row_after "Shell> echo one" "one"
    row_after "one" "Shell> stall 2000000"
    row_after "Shell> stall 2000000" "Shell> echo next"
    lacks_text "two"
    lacks_text "outer-after"
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
echo "PASS ($case)"
