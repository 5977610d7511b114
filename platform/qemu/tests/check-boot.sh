#!/usr/bin/env bash
# check-boot.sh RUN_QEMU IMAGE LOG MACHINE MEM SMP LINE... [-- QEMU_ARGUMENT...]: boots IMAGE
# (extra QEMU arguments after --) and checks that the run succeeded and that the debug log holds
# every LINE (fixed strings); a LINE that starts with "!" must not be in the log. A "{" in a LINE
# stands for "[" (CMake lists break at an unmatched "["). Exit 77 (skipped: QEMU or the image is
# missing) passes on.
set -uo pipefail
run=$1 image=$2 log=$3 machine=$4 mem=$5 smp=$6
shift 6
lines=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  lines+=("$1")
  shift
done
[ $# -gt 0 ] && shift
"$run" --image "$image" --log "$log" --machine "$machine" --mem "$mem" --smp "$smp" --timeout 30 -- "$@"
status=$?
if [ $status -eq 77 ]; then
  exit 77
fi
missing=0
for line in "${lines[@]}"; do
  line=${line//\{/[}
  if [ "${line:0:1}" = "!" ]; then
    if grep -qF -- "${line:1}" "$log"; then
      printf 'check-boot: in the debug log, but must not be: %s\n' "${line:1}" >&2
      missing=1
    fi
  elif ! grep -qF -- "$line" "$log"; then
    printf 'check-boot: missing from the debug log: %s\n' "$line" >&2
    missing=1
  fi
done
if [ $status -ne 0 ] || [ $missing -ne 0 ]; then
  printf 'check-boot: %s -m %s -smp %s failed; debug log %s:\n' "$machine" "$mem" "$smp" "$log" >&2
  tail -n 60 "$log" >&2
  exit 1
fi
