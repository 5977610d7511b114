#!/usr/bin/env bash
# Boots a Kapu flash image in QEMU (TCG) with the debug console on port 0x402 and isa-debug-exit on
# port 0xF4, under a time limit. Exit status: 0 when the firmware ended the run with the success
# value (QEMU status 33), 1 otherwise, 2 for a bad option (with the usage line); when QEMU or the
# image is missing, 77 (skipped), or 1 under ./kapu test (cmake/image-lookup.sh).
#
#   run-qemu.sh --image FILE [--smp N] [--mem SIZE] [--machine q35|pc] [--log FILE]
#               [--timeout SECONDS] [--smbios-dump FILE] [--hob-list FILE] [--serial FILE]
#               [--quiet] [--] [extra QEMU args...]
#
# The DXE-loader stand-in reports what DXE would see (HOB summary and checks, tokens, MTRRs)
# unless --quiet; then the run ends at the DXE hand-off.
# --smbios-dump FILE: the DXE-loader stand-in writes QEMU's SMBIOS tables to FILE in the layout
# of `dmidecode --dump-bin` (through a debug console at port 0x404).
# --hob-list FILE: the stand-in writes the HOB list's bytes (hand-off to end HOB) to FILE, through
# a debug console at port 0x403; `./kapu host --hob-list FILE` hands that list to DXE images.
# --serial FILE: the first serial port (COM1) goes to FILE.
#
# Without --log the debug log is printed to the terminal once the run ends.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../../cmake/image-lookup.sh"
image=
smp=1
mem=512M
machine=q35
log=
limit=60
dump=
hobs=
serial=
quiet=0
extra=()

fail() {
  printf 'run-qemu: %s\n' "$*" >&2
  exit 1
}

usage() {
  printf 'run-qemu: %s\n' "$*" >&2
  printf 'usage: run-qemu.sh --image FILE [--smp N] [--mem SIZE] [--machine q35|pc] [--log FILE] [--timeout SECONDS] [--smbios-dump FILE] [--hob-list FILE] [--serial FILE] [--quiet] [--] [QEMU args...]\n' >&2
  exit 2
}

# value OPTION ARGUMENTS...: the option's value, or the usage line when there is none.
value() {
  [ $# -ge 2 ] && [ -n "$2" ] || usage "$1 needs a value"
  printf '%s' "$2"
}

while [ $# -gt 0 ]; do
  case "$1" in
    --image) image=$(value "$@") || exit 2; shift 2 ;;
    --smp) smp=$(value "$@") || exit 2; shift 2 ;;
    --mem) mem=$(value "$@") || exit 2; shift 2 ;;
    --machine) machine=$(value "$@") || exit 2; shift 2 ;;
    --log) log=$(value "$@") || exit 2; shift 2 ;;
    --timeout) limit=$(value "$@") || exit 2; shift 2 ;;
    --smbios-dump) dump=$(value "$@") || exit 2; shift 2 ;;
    --hob-list) hobs=$(value "$@") || exit 2; shift 2 ;;
    --serial) serial=$(value "$@") || exit 2; shift 2 ;;
    --quiet) quiet=1; shift ;;
    --) shift; extra+=("$@"); break ;;
    *) extra+=("$1"); shift ;;
  esac
done

case "$machine" in
  q35 | pc) ;;
  *) usage "unknown machine '$machine' (q35 or pc)" ;;
esac
[[ "$smp" =~ ^[1-9][0-9]*$ ]] || usage "--smp needs a number of processors, not '$smp'"
[[ "$mem" =~ ^[1-9][0-9]*[MG]?$ ]] || usage "--mem needs a size such as 512M or 5G, not '$mem'"
[[ "$limit" =~ ^[1-9][0-9]*$ ]] || usage "--timeout needs seconds, not '$limit'"
[ -n "$image" ] || usage "--image FILE is required (./kapu qemu boots kapu.fd)"

command -v qemu-system-x86_64 >/dev/null 2>&1 || missing qemu-system-x86_64 "./kapu setup installs it"
need_file "$image"

print_log=0
if [ -z "$log" ]; then
  log=$(mktemp /tmp/kapu-qemu-log.XXXXXX)
  print_log=1
fi
: >"$log"
if [ $quiet -eq 0 ]; then
  extra+=(-fw_cfg name=opt/kapu/stand-in/report,string=1)
fi
if [ -n "$hobs" ]; then
  : >"$hobs" || fail "cannot write $hobs"
  extra+=(-fw_cfg name=opt/kapu/stand-in/hob-list,string=1 -chardev "file,id=kapuhobs,path=$hobs"
          -device isa-debugcon,iobase=0x403,chardev=kapuhobs)
fi
if [ -n "$serial" ]; then
  : >"$serial" || fail "cannot write $serial"
  extra+=(-chardev "file,id=kapucom1,path=$serial" -serial chardev:kapucom1)
fi
if [ -n "$dump" ]; then
  : >"$dump" || fail "cannot write $dump"
  extra+=(-fw_cfg name=opt/kapu/stand-in/smbios,string=1 -chardev "file,id=kapusmbios,path=$dump"
          -device isa-debugcon,iobase=0x404,chardev=kapusmbios)
fi

timeout --kill-after=5 "$limit" qemu-system-x86_64 -nodefaults -nographic -no-reboot \
  -machine "$machine",accel=tcg -smp "$smp" -m "$mem" -bios "$image" \
  -debugcon file:"$log" -global isa-debugcon.iobase=0x402 \
  -device isa-debug-exit,iobase=0xf4,iosize=4 "${extra[@]}" </dev/null
status=$?

if [ $print_log -eq 1 ]; then
  cat "$log"
  rm -f "$log"
fi

case $status in
  33) exit 0 ;;
  124 | 137) fail "no result within $limit s (the firmware hung or looped)" ;;
  0) fail "QEMU stopped without a result (a triple fault or a reset ends the run this way)" ;;
  3) fail "the firmware reported a failure through isa-debug-exit" ;;
  *) fail "QEMU exited with status $status" ;;
esac
