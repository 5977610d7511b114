#!/bin/sh
# make-flash.sh OUTPUT PEI_VOLUME DXE_USED SEC_BLOCK: writes the 2 MiB flash image
#   [PEI volume at 0][DXE volume's used part at 0xE0000][erased][SEC block against the top].
# The volumes are built for their RAM addresses; SEC copies them there.
set -eu
out=$1 pei=$2 dxe=$3 sec=$4
flash=2097152 dxe_offset=917504
size() { wc -c <"$1" | tr -d ' '; }
erased() { head -c "$1" /dev/zero | tr '\000' '\377'; }
pei_size=$(size "$pei") dxe_size=$(size "$dxe") sec_size=$(size "$sec")
if [ "$pei_size" -gt "$dxe_offset" ]; then
  echo "make-flash: the PEI volume ($pei_size bytes) is larger than its 0xE0000-byte space" >&2
  exit 1
fi
if [ $((dxe_offset + dxe_size + sec_size)) -gt "$flash" ]; then
  echo "make-flash: the DXE volume's used part ($dxe_size bytes) does not fit below the SEC block" >&2
  exit 1
fi
{
  cat "$pei"
  erased $((dxe_offset - pei_size))
  cat "$dxe"
  erased $((flash - dxe_offset - dxe_size - sec_size))
  cat "$sec"
} >"$out.tmp"
mv "$out.tmp" "$out"
