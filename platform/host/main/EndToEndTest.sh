#!/usr/bin/env bash
# End-to-end runs of kapu-host over real images built by the firmware build.
# Usage: EndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
# The images are test images (the tests/ folder of the images folder); a missing one ends the case
# as cmake/image-lookup.sh says: skipped on its own, failed under ./kapu test.
set -uo pipefail
. "$(dirname "$0")/../../../cmake/image-lookup.sh"
host=$1 images=$2/tests work=$3 case=$4
mkdir -p "$work"
log=$work/$case.log screen=$work/$case.screen out=$work/$case.out err=$work/$case.err
rm -f "$log" "$screen" "$out" "$err"
probe=$images/HostTraps.efi driver=$images/HostTrapsDriver.efi smoke=$images/LibrarySmoke.efi

fail() {
  echo "FAIL ($case): $*"
  echo "--- stderr"; cat "$err" 2>/dev/null
  echo "--- debug log"; tr -d '\0' <"$log" 2>/dev/null
  echo "--- screen"; sed 's/ *$//' "$screen" 2>/dev/null | grep -v '^$'
  exit 1
}
need() { need_file "$1"; }
# run STATUS ARGS...: runs kapu-host with a log, a screen dump and a time limit, expecting STATUS.
run() {
  local expected=$1
  shift
  "$host" --log "$log" --screen "$screen" --timeout 20 "$@" >"$out" 2>"$err"
  local status=$?
  [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
}
log_has() { tr -d '\0' <"$log" | grep -qF -- "$1" || fail "debug log lacks '$1'"; }
log_lacks() { ! tr -d '\0' <"$log" | grep -qF -- "$1" || fail "debug log has '$1'"; }
err_has() { grep -qF -- "$1" "$err" || fail "stderr lacks '$1'"; }
first_screen_line() { [ "$(head -n1 "$screen" | sed 's/ *$//')" = "$1" ] || fail "screen does not start with '$1'"; }
# log_in_order A B C: the lines appear in this order.
log_in_order() {
  local text
  text=$(tr -d '\0' <"$log")
  for line in "$@"; do
    case $text in *"$line"*) text=${text#*"$line"} ;; *) fail "debug log lacks '$line' (in order)" ;; esac
  done
}

case $case in
  library-smoke)
    need "$smoke"
    run 0 "$smoke"
    log_has "LibrarySmoke ready 42"
    first_screen_line "LibrarySmoke ready 42"
    ;;
  library-smoke-without-debug-console)
    need "$smoke"
    run 0 --no-debug-console "$smoke"
    log_lacks "LibrarySmoke"
    first_screen_line "LibrarySmoke ready 42"
    ;;
  library-smoke-from-file-system)
    need "$smoke"
    run 0 --fs "$images" "$smoke"
    first_screen_line "LibrarySmoke ready 42"
    ;;
  image-device)
    need "$probe"
    run 0 --fs "$images" "$probe" device
    log_has 'device=present file=\HostTraps.efi'
    run 0 "$probe" device
    log_has 'device=none file=HostTraps.efi'
    ;;
  placed-volume)
    # A folder volume at a chosen device path: the image is loaded from it; a bad path ends the run.
    need "$probe"
    run 0 --fs "$images@PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x1,0x800,0x8000)" "$probe" device
    log_has 'device=present file=\HostTraps.efi'
    run 2 --fs "$images@PciRoot(0x0)/Pcie(0x1)" "$probe" device
    err_has "not a device path for the volume $images: PciRoot(0x0)/Pcie(0x1)"
    err_has "kapu-host: cannot use folder $images as a file system"
    ;;
  driver-first)
    need "$probe"
    need "$driver"
    run 0 --driver "$driver" "$probe" ports
    log_in_order "driver started" "console=present"
    ;;
  port-io)
    need "$probe"
    run 0 "$probe" ports
    log_in_order "console=present" "one rep outsb line" "O"
    ;;
  port-io-without-debug-console)
    need "$probe"
    run 0 --no-debug-console "$probe" ports
    log_has "console=absent"
    ;;
  load-options)
    need "$probe"
    run 0 "$probe" options "two words" --fs x
    log_has 'options=[HostTraps.efi options "two words" --fs x]'
    ;;
  breakpoint-continues)
    need "$probe"
    run 0 "$probe" int3
    log_in_order "before" "kapu-host: breakpoint in HostTraps.efi at +0x" "after"
    ;;
  sev-msr)
    need "$probe"
    run 0 "$probe" msr
    log_has "sev=0x0000000000000000"
    ;;
  exit-with-data)
    need "$probe"
    run 1 "$probe" exit
    err_has "kapu-host: HostTraps.efi returned EFI_ABORTED: probe exit"
    log_lacks "not reached"
    ;;
  error-status)
    need "$probe"
    run 1 "$probe" status
    err_has "kapu-host: HostTraps.efi returned EFI_NOT_FOUND"
    ;;
  console-output)
    need "$probe"
    run 0 "$probe" screen
    first_screen_line "probe on screen"
    ;;
  fault-report)
    need "$probe"
    run 3 "$probe" fault
    err_has "kapu-host: fault in HostTraps.efi at +0x"
    err_has "(signal SIGSEGV, address 0x8)"
    log_has "faulting"
    # Constant data is mapped read-only.
    run 3 "$probe" write-guid
    err_has "kapu-host: fault in HostTraps.efi at +0x"
    log_has "writing a GUID"
    log_lacks "GUID written"
    ;;
  open-bus)
    need "$probe"
    # Off by default: the wild read ends the run.
    run 3 "$probe" open-bus
    err_has "(signal SIGSEGV, address 0x2a5a5a5a5040)"
    log_lacks "open bus read"
    run 3 --open-bus "$probe" open-bus
    log_in_order "kapu-host: open bus at 0x2a5a5a5a5000 for HostTraps.efi at +0x" "open bus read 0x00000000ffffffff" \
      "page 0 read"
    err_has "(signal SIGSEGV, address 0x10, page 0 stays unmapped)"
    log_lacks "not reached"
    ;;
  time-limit)
    need "$probe"
    run 124 --timeout 1 "$probe" hang
    err_has "kapu-host: time limit of 1 s reached"
    [ -f "$screen" ] || fail "no screen dump after the time limit"
    # Ended from the boot services the image is waiting in.
    run 124 --timeout 1 "$probe" wait
    log_has "waiting"
    err_has "kapu-host: time limit of 1 s reached"
    ;;
  help)
    "$host" --help >"$out" 2>"$err" || fail "--help failed"
    grep -qF -- "--timeout SECONDS" "$out" || fail "--help does not list --timeout"
    ;;
  bad-command-line)
    run 2 --bogus "$probe"
    err_has "kapu-host: unknown option --bogus"
    ;;
  hob-list)
    # A HOB list file: a good one is published, a damaged one refused in one line naming the offset.
    need "$smoke"
    hob() { printf "$@" >"$work/hob.bin"; }
    # hand-off HOB (type 1, 56 bytes, version 9), then the end HOB (0xFFFF, 8 bytes)
    handoff='\x01\x00\x38\x00\x00\x00\x00\x00\x09\x00\x00\x00\x00\x00\x00\x00'
    handoff=$handoff$(printf '\\x00%.0s' $(seq 40))
    hob "$handoff"'\xff\xff\x08\x00\x00\x00\x00\x00'
    run 0 --hob-list "$work/hob.bin" "$smoke"
    first_screen_line "LibrarySmoke ready 42"
    hob "$handoff"'\xff\xff\x0c\x00\x00\x00\x00\x00'
    run 2 --hob-list "$work/hob.bin" "$smoke"
    err_has "kapu-host: $work/hob.bin: HOB list: a HOB length of 12 (not a multiple of 8 from 8) at offset 0x38"
    [ "$(wc -l <"$err")" -eq 1 ] || fail "more than one line on stderr"
    run 2 --hob-list "$work/none.bin" "$smoke"
    err_has "kapu-host: cannot read the HOB list $work/none.bin"
    ;;
  memory-options)
    # The budget and the extra memory map: a bad map file is refused in one line.
    need "$smoke"
    run 0 --memory 64M --boot-mode 0x11 "$smoke"
    printf '7 0x1000 1 0\n7 0x1800 1 0\n' >"$work/map.txt"
    run 2 --memory-map "$work/map.txt" "$smoke"
    err_has "kapu-host: $work/map.txt: memory map line 2: the start is not page-aligned"
    [ "$(wc -l <"$err")" -eq 1 ] || fail "more than one line on stderr"
    printf '0xB 0xFEC00000 1 0x8000000000000001\n' >"$work/map.txt"
    run 0 --memory-map "$work/map.txt" "$smoke"
    run 2 --memory 1K "$smoke"
    err_has "kapu-host: --memory needs a size from 1M to 1T"
    ;;
  missing-image)
    run 2 "$work/Nothing.efi"
    err_has "kapu-host: cannot read $work/Nothing.efi"
    ;;
  not-an-image)
    head -c 300 /dev/zero | tr '\0' 'x' >"$work/Text.efi"
    run 2 "$work/Text.efi"
    err_has "kapu-host: cannot load Text.efi: no MZ signature"
    ;;
  *)
    echo "unknown case $case"
    exit 1
    ;;
esac
echo "PASS ($case)"
