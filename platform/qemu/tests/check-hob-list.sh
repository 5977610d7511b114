#!/usr/bin/env bash
# check-hob-list.sh RUN_QEMU IMAGE WORK KAPU_HOST SHELL: boots IMAGE with --hob-list and checks
# the file: it starts with the hand-off HOB (type 1, length 0x38), its length is the one the
# stand-in reported, its last eight bytes are the end HOB (type 0xFFFF, length 8), and kapu-host
# takes it as the HOB list of a run (the Shell, started and left at once).
set -uo pipefail
run=$1 image=$2 work=$3 host=$4 shell=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../../../cmake/image-lookup.sh"
need_file "$shell"
mkdir -p "$work"
"$run" --image "$image" --log "$work/boot.log" --hob-list "$work/hobs.bin" --timeout 30
status=$?
[ $status -eq 77 ] && exit 77
fail() {
  printf 'check-hob-list: %s\n' "$*" >&2
  exit 1
}
[ $status -eq 0 ] || fail "the boot failed (log $work/boot.log)"
size=$(stat -c %s "$work/hobs.bin")
reported=$(sed -n 's/^DXE loader stand-in: HOB list to port 0x403, 0x\([0-9A-Fa-f]*\) bytes.*/\1/p' "$work/boot.log")
[ -n "$reported" ] || fail "the stand-in did not report the HOB list"
[ "$size" -eq $((16#$reported)) ] || fail "the file holds $size bytes, the stand-in wrote 0x$reported"
first=$(od -An -tx1 -N4 "$work/hobs.bin" | tr -d ' \n')
last=$(od -An -tx1 -j $((size - 8)) -N4 "$work/hobs.bin" | tr -d ' \n')
[ "$first" = "01003800" ] || fail "the list starts with $first, not the hand-off HOB"
[ "$last" = "ffff0800" ] || fail "the list ends with $last, not the end HOB"
"$host" --hob-list "$work/hobs.bin" "$shell" -nostartup -exit </dev/null >"$work/host.out" 2>&1 ||
  fail "kapu-host refused the HOB list: $(tail -c 300 "$work/host.out")"
