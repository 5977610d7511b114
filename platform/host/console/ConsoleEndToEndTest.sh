#!/usr/bin/env bash
# End-to-end runs of kapu-host's console, pointer and serial ports over the Shell and PlatformProbe
# images of the firmware build: screen dumps during a run, the text mode's size, keys from a key
# script and from a terminal (tmux), the pointer, and serial ports over a pseudo-terminal (its
# settings as stty reads them), a FIFO nobody reads and a file.
# Usage: ConsoleEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
# A missing image or program ends a case as cmake/image-lookup.sh says: skipped on its own, failed
# under ./kapu test.
set -uo pipefail
. "$(dirname "$0")/../../../cmake/image-lookup.sh"
host=$1 images=$2 work=$3 case=$4
dir=$work/$case
rm -rf "$dir"
mkdir -p "$dir/fs0"
log=$dir/log screen=$dir/screen keys=$dir/keys out=$dir/out err=$dir/err
probe=$images/tests/PlatformProbe.efi shell=$images/Shell.efi

fail() {
  echo "FAIL ($case): $*"
  echo "--- stderr"; cat "$err" 2>/dev/null
  echo "--- debug log"; tr -d '\0' <"$log" 2>/dev/null | tail -40
  echo "--- screen"; sed 's/ *$//' "$screen" 2>/dev/null | grep -v '^$'
  exit 1
}
need() { need_file "$1"; }
need_program() {
  command -v "$1" >/dev/null || missing "program $1" "./kapu setup installs it"
}
# run STATUS KEYS ARGS...: kapu-host with the key script KEYS (none when empty), a log, a screen
# dump and a time limit, expecting STATUS.
run() {
  local expected=$1 script=$2
  shift 2
  local with_keys=()
  if [ -n "$script" ]; then
    printf '%s' "$script" >"$keys"
    with_keys=(--keys "$keys")
  fi
  "$host" "${with_keys[@]}" --log "$log" --screen "$screen" --timeout 20 "$@" >"$out" 2>"$err"
  local status=$?
  [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
}
rows_of() { sed 's/ *$//' "$1" | grep -v '^$'; }
has_row() { rows_of "${2:-$screen}" | grep -qxF -- "$1" || fail "${2:-$screen} lacks the row '$1'"; }
lacks_text() { ! grep -qF -- "$1" "${2:-$screen}" || fail "${2:-$screen} shows '$1'"; }
log_has() { tr -d '\0\r' <"$log" | grep -qxF -- "$1" || fail "debug log lacks the line '$1'"; }
err_is() { [ "$(grep -v '^==[0-9]*==' "$err")" = "$1" ] || fail "stderr is not '$1'"; }
# size_is FILE ROWS COLUMNS: FILE holds ROWS lines of COLUMNS characters each.
size_is() {
  [ -f "$1" ] || fail "no dump $1"
  [ "$(wc -l <"$1")" -eq "$2" ] || fail "$1 has $(wc -l <"$1") rows, expected $2"
  [ "$(awk '{ print length($0) }' "$1" | sort -u)" = "$3" ] || fail "$1 rows are not $3 characters wide"
}

case $case in
  dumps)
    # The screen after ver and after cls, each taken when the Shell next asks for a key.
    need "$shell"
    run 0 "ver{ENTER}{DUMP $dir/a.txt}cls{ENTER}{DUMP $dir/b.txt}exit{ENTER}" --virtual-clock --fs "$dir/fs0" \
      --screen-attributes "$shell" -nostartup
    size_is "$dir/a.txt" 25 80
    has_row "Shell> ver" "$dir/a.txt"
    has_row "UEFI v2.70 (Kapu, 0x00010000)" "$dir/a.txt"
    [ "$(rows_of "$dir/a.txt" | tail -n1)" = "Shell>" ] || fail "a.txt does not end with the next prompt"
    [ "$(rows_of "$dir/b.txt")" = "Shell>" ] || fail "b.txt is not the cleared screen with its prompt"
    size_is "$dir/a.txt.attr" 25 160
    # The prompt is yellow on black (0E), the command after it light grey (07).
    row=$(grep -n -m1 '^Shell> ver' "$dir/a.txt" | cut -d: -f1)
    [ "$(sed -n "${row}p" "$dir/a.txt.attr" | cut -c1-18)" = "0E0E0E0E0E0E0E0707" ] ||
      fail "the attributes of the row 'Shell> ver' are $(sed -n "${row}p" "$dir/a.txt.attr" | cut -c1-18)"
    size_is "$screen.attr" 25 160
    ;;
  small-screen)
    need "$shell"
    run 0 "ver{ENTER}{DUMP $dir/c.txt}exit{ENTER}" --virtual-clock --columns 40 --rows 12 --fs "$dir/fs0" \
      "$shell" -nostartup
    size_is "$dir/c.txt" 12 40
    size_is "$screen" 12 40
    has_row "Shell> ver" "$dir/c.txt"
    ;;
  keys)
    # The wait lets the probe register its Ctrl-S notification before the first key comes.
    need "$probe"
    run 0 "{WAIT 10}{CTRL-S}{U+0013}" --virtual-clock "$probe" keys 2
    has_row "key 1: scan 0x0000 char 0x0073 shift 0x80000008"
    has_row "key 2: scan 0x0000 char 0x0013 shift 0x80000000"
    has_row "keys: Ctrl-S notified 1 times"
    run 0 "{WAIT 10}{CTRL-S}{U+0013}" --virtual-clock "$probe" keys 2 -plain
    has_row "key 1: scan 0x0000 char 0x0013"
    has_row "key 2: scan 0x0000 char 0x0013"
    ;;
  terminal-keys)
    # Ctrl-S typed on a real terminal (tmux's C-s), read both ways.
    need "$probe"
    need_program tmux
    for form in "" -plain; do
      rm -f "$log" "$screen" "$dir/ended"
      socket=$dir/tmux$form.socket
      tmux -S "$socket" new-session -d -x 100 -y 30 \
        "$host --log $log --screen $screen --timeout 20 $probe keys 1 $form; echo \$? >$dir/ended"
      for _ in $(seq 100); do
        tr -d '\0' <"$log" 2>/dev/null | grep -qF "PlatformProbe: keys: reading 1" && break
        sleep 0.1
      done
      tr -d '\0' <"$log" | grep -qF "PlatformProbe: keys: reading 1" || fail "the probe did not start under tmux"
      tmux -S "$socket" send-keys C-s
      for _ in $(seq 200); do
        [ -s "$dir/ended" ] && break
        sleep 0.1
      done
      tmux -S "$socket" kill-session 2>/dev/null
      [ "$(cat "$dir/ended" 2>/dev/null)" = 0 ] || fail "the probe did not end well under tmux"
      if [ -z "$form" ]; then
        has_row "key 1: scan 0x0000 char 0x0073 shift 0x80000008"
        has_row "keys: Ctrl-S notified 1 times"
      else
        has_row "key 1: scan 0x0000 char 0x0013"
      fi
    done
    ;;
  pointer)
    # A cell is 248 * 50 / 80 = 155 counts wide and 248 * 50 / 25 = 496 high.
    need "$probe"
    run 0 "{MOUSE 3,0}{MOUSE-DOWN 0,1}{MOUSE-UP -1,0}" --virtual-clock --mouse "$probe" pointer 3
    has_row "pointer: resolution 248 248 0 buttons 1 1"
    has_row "pointer 1: x 465 y 0 z 0 left 0 right 0"
    has_row "pointer 2: x 0 y 496 z 0 left 1 right 0"
    has_row "pointer 3: x -155 y 0 z 0 left 0 right 0"
    # 310 counts by 1033 at 40 by 12 (the line is longer than the screen is wide: from the log).
    run 0 "{MOUSE 3,-2}" --virtual-clock --mouse --columns 40 --rows 12 "$probe" pointer 1
    log_has "PlatformProbe: pointer 1: x 930 y -2066 z 0 left 0 right 0"
    run 1 "" --virtual-clock "$probe" pointer 1  # without --mouse there is none
    has_row "pointer: none on the console input"
    grep -qF "PlatformProbe.efi returned EFI_NOT_FOUND" "$err" || fail "the probe did not end with EFI_NOT_FOUND"
    ;;
  serial-pty)
    # The probe sets 9600 baud, 7 bits, even parity, 2 stop bits and writes a line, then waits for
    # a byte from the far end; the test reads the line, the settings (stty) and answers.
    need "$probe"
    "$host" --serial pty --log "$log" --screen "$screen" --timeout 20 "$probe" serial 15 >"$out" 2>"$err" &
    pid=$!
    pty=
    for _ in $(seq 100); do
      pty=$(tr -d '\0' <"$log" 2>/dev/null | sed -n 's/^kapu-host: serial port 0 (.*) is \(\/dev\/pts\/[0-9]*\)$/\1/p')
      [ -n "$pty" ] && break
      sleep 0.1
    done
    [ -n "$pty" ] || { kill "$pid"; fail "no pseudo-terminal was logged"; }
    got=$(timeout 10 head -c 19 "$pty" | od -An -c -w64 | tr -s ' ')
    settings=$(stty -a -F "$pty")
    # Linux pseudo-terminals report 8 data bits and no parity whatever they are told; where the
    # kernel keeps them (stty itself tries), kapu-host's cs7 and parenb must be there.
    keeps_format=no
    if stty -F "$pty" cs7 parenb 2>/dev/null && stty -a -F "$pty" | grep -qw cs7; then keeps_format=yes; fi
    printf q >"$pty"
    wait "$pid"
    status=$?
    [ "$status" -eq 0 ] || fail "exit status $status"
    [ "$got" = " k a p u s e r i a l p r o b e \r \n" ] || fail "the far end read '$got'"
    for word in "speed 9600 baud" -parodd cstopb; do
      grep -qw -- "$word" <<<"$settings" || fail "stty does not show $word: $settings"
    done
    if [ $keeps_format = yes ]; then
      for word in cs7 parenb; do
        grep -qw -- "$word" <<<"$settings" || fail "stty does not show $word: $settings"
      done
    fi
    has_row "serial: PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(115200,8,N,1)"
    has_row "serial: 9600 7 even 2: Success"
    has_row "serial: mode 9600 baud, 7 bits, parity 2, stop bits 3, timeout 1000000"
    has_row "serial: PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(9600,7,E,2)"
    has_row "serial: wrote 19 bytes: Success"
    has_row "serial: read 0x71"
    ;;
  serial-fifo-and-file)
    need "$probe"
    mkfifo "$dir/fifo"
    run 0 "" --serial "$dir/fifo" --serial "$dir/out.txt" "$probe" serial
    has_row "serial: 2 ports"
    has_row "serial: wrote 19 bytes: Success"
    # The file is the second port: nothing written to it by the probe, but it is there, empty.
    [ -f "$dir/out.txt" ] && [ ! -s "$dir/out.txt" ] || fail "the second port's file is not there, empty"
    run 0 "" --serial "$dir/out.txt" "$probe" serial
    [ "$(od -An -c -w64 "$dir/out.txt" | tr -s ' ')" = " k a p u s e r i a l p r o b e \r \n" ] ||
      fail "the file holds '$(cat "$dir/out.txt")'"
    ;;
  options)
    need "$probe"
    "$host" --help >"$out" 2>"$err" || fail "--help failed"
    for listed in "--columns N" "--rows N" "--screen-attributes" "--mouse" "--serial PATH" "{CTRL-X}" "{U+XXXX}" \
                  "{DUMP FILE}" "{MOUSE dx,dy}" "{MOUSE-DOWN dx,dy}" "{MOUSE-UP dx,dy}"; do
      grep -qF -- "$listed" "$out" || fail "--help does not list $listed"
    done
    run 2 "" --columns 0 "$probe" keys 1
    err_is "kapu-host: --columns needs a whole number from 20 to 1000"
    run 2 "" --rows=many "$probe" keys 1
    err_is "kapu-host: --rows needs a whole number from 5 to 1000"
    run 2 "" --serial "$dir/x" --serial "$dir/x" "$probe" keys 1
    err_is "kapu-host: --serial $dir/x is named twice"
    run 2 "" --serial "$dir/no/such/folder" "$probe" keys 1
    err_is "kapu-host: cannot use $dir/no/such/folder as a serial port: No such file or directory"
    run 2 "" --fs "$dir/fs0@PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(115200,8,N,1)" --serial pty "$probe" keys 1
    grep -qxF "kapu-host: another device has the device path PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(115200,8,N,1)" \
      "$err" || fail "a port on a taken path is not refused"
    ;;
  *)
    echo "unknown case $case"
    exit 1
    ;;
esac
echo "PASS ($case)"
