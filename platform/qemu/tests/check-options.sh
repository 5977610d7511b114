#!/usr/bin/env bash
# check-options.sh RUN_QEMU: each bad value gets the usage line and status 2.
set -uo pipefail
run=$1
failed=0
for args in "--machine q99" "--smp 0" "--smp four" "--mem lots" "--timeout -1" "--log" "--hob-list"; do
  # shellcheck disable=SC2086
  err=$("$run" --image /nonexistent $args 2>&1 >/dev/null)
  status=$?
  if [ $status -ne 2 ] || ! grep -q '^usage: run-qemu.sh' <<<"$err"; then
    printf 'check-options: %s gave status %s:\n%s\n' "$args" "$status" "$err" >&2
    failed=1
  fi
done
exit $failed
