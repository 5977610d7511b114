#!/usr/bin/env bash
# Checks a PE32+ image made by the firmware build: x86-64 machine, PE32+ magic, the expected
# subsystem, base relocations when the image needs them, and no import table.
# Usage: check-pe-image.sh IMAGE SUBSYSTEM NEEDS_RELOCATIONS(0|1)
set -euo pipefail
image=$1 subsystem=$2 needs_relocs=$3
readobj=$(command -v llvm-readobj || command -v llvm-readobj-14)
headers=$("$readobj" --file-headers "$image")
fail() { echo "check-pe-image: $image: $*" >&2; exit 1; }

machine=$(grep -o 'Machine: [A-Z_0-9]* (0x[0-9A-Fa-f]*)' <<<"$headers" | grep -o '0x[0-9A-Fa-f]*' || true)
[ "$machine" = "0x8664" ] || fail "machine is '$machine', expected 0x8664"
magic=$(grep -o 'Magic: 0x[0-9A-Fa-f]*' <<<"$headers" | tail -n1 | cut -d' ' -f2)
[ "$magic" = "0x20B" ] || fail "optional-header magic is '$magic', expected 0x20B (PE32+)"
sub=$(grep -o 'Subsystem: [A-Z_]* (0x[0-9A-Fa-f]*)' <<<"$headers" | grep -o '0x[0-9A-Fa-f]*' || true)
[ $((sub)) -eq $((subsystem)) ] || fail "subsystem is '$sub', expected $subsystem"
import_size=$(awk '$1 == "ImportTableSize:" { print $2 }' <<<"$headers")
[ $((import_size)) -eq 0 ] || fail "has an import table ($import_size bytes)"
reloc_size=$(awk '$1 == "BaseRelocationTableSize:" { print $2 }' <<<"$headers")
if [ "$needs_relocs" = 1 ]; then
  [ $((reloc_size)) -gt 0 ] || fail "has no base relocations"
fi
if grep -q 'IMAGE_FILE_RELOCS_STRIPPED' <<<"$headers"; then
  fail "relocations are stripped"
fi
exit 0
