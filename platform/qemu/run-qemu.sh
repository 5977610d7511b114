#!/usr/bin/env bash
# Boots a Kapu flash image in QEMU (TCG) with the debug console on port 0x402 and isa-debug-exit on
# port 0xF4, under a time limit. Exit status: 0 when the firmware ended the run with the success
# value (QEMU status 33), 1 otherwise; when QEMU or the image is missing, 77 (skipped), or 1
# under ./kapu test (cmake/image-lookup.sh).
#
#   run-qemu.sh --image FILE [--smp N] [--mem SIZE] [--machine q35|pc] [--log FILE]
#               [--timeout SECONDS] [--smbios-dump FILE] [--] [extra QEMU args...]
#
# --smbios-dump FILE: the DXE-loader stand-in writes QEMU's SMBIOS tables to FILE in the layout
# of `dmidecode --dump-bin` (through a debug console at port 0x404).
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
extra=()

fail() {
  printf 'run-qemu: %s\n' "$*" >&2
  exit 1
}

while [ $# -gt 0 ]; do
  case "$1" in
    --image) image=${2:?--image needs a file}; shift 2 ;;
    --smp) smp=${2:?--smp needs a count}; shift 2 ;;
    --mem) mem=${2:?--mem needs a size}; shift 2 ;;
    --machine) machine=${2:?--machine needs q35 or pc}; shift 2 ;;
    --log) log=${2:?--log needs a file}; shift 2 ;;
    --timeout) limit=${2:?--timeout needs seconds}; shift 2 ;;
    --smbios-dump) dump=${2:?--smbios-dump needs a file}; shift 2 ;;
    --) shift; extra+=("$@"); break ;;
    *) extra+=("$1"); shift ;;
  esac
done

case "$machine" in
  q35 | pc) ;;
  *) fail "unknown machine '$machine' (q35 or pc)" ;;
esac
[[ "$smp" =~ ^[0-9]+$ ]] || fail "--smp needs a number, not '$smp'"
[ -n "$image" ] || fail "--image FILE is required (./kapu qemu boots kapu.fd)"

command -v qemu-system-x86_64 >/dev/null 2>&1 || missing qemu-system-x86_64 "./kapu setup installs it"
need_file "$image"

print_log=0
if [ -z "$log" ]; then
  log=$(mktemp /tmp/kapu-qemu-log.XXXXXX)
  print_log=1
fi
: >"$log"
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
