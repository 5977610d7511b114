#!/usr/bin/env bash
# check-refused.sh RUN_QEMU IMAGE LOG MACHINE MEM LINE: boots IMAGE on a machine BoardEarly
# cannot use and checks that the run does not succeed and that the debug log names why (LINE).
# The module stops at its assertion, so the run ends on its time limit.
set -uo pipefail
run=$1 image=$2 log=$3 machine=$4 mem=$5 line=$6
"$run" --image "$image" --log "$log" --machine "$machine" --mem "$mem" --timeout 6 2>/dev/null
status=$?
[ $status -eq 77 ] && exit 77
if [ $status -eq 0 ] || ! grep -qF -- "$line" "$log"; then
  printf 'check-refused: %s -m %s gave status %s; debug log %s:\n' "$machine" "$mem" "$status" "$log" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
