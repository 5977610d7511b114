#!/usr/bin/env bash
# check-failure.sh RUN_QEMU WORK: boots a flash image whose reset vector triple-faults (it loads an
# empty interrupt table and raises int3; QEMU, with -no-reboot, then exits 0) and checks that
# run-qemu reports a failure, not success.
set -uo pipefail
run=$1 work=$2
mkdir -p "$work"
{
  head -c 2097136 /dev/zero | tr '\000' '\377'
  # lidt [0xFFF8] (zeroed RAM: limit 0); int3; hlt padding
  printf '\017\001\036\370\377\314\364\364\364\364\364\364\364\364\364\364'
} >"$work/faulting.fd"
"$run" --image "$work/faulting.fd" --log "$work/faulting.log" --timeout 20 2>"$work/faulting.err"
status=$?
[ $status -eq 77 ] && exit 77
if [ $status -ne 1 ] || ! grep -q "stopped without a result" "$work/faulting.err"; then
  printf 'check-failure: run-qemu gave status %s for a faulting image:\n' "$status" >&2
  cat "$work/faulting.err" >&2
  exit 1
fi
