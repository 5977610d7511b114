#!/usr/bin/env bash
# End-to-end runs of ConfigStoreLate (from the DXE volume KapuDxe.fv) and TokenList.efi under
# kapu-host. The HOB list a QEMU boot would hand over is written here: a hand-off HOB, the PEI
# working database (the build's pei.db with values set as the PEI modules would) and the end HOB.
# Usage: TokenListEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
. "$(dirname "$0")/../../cmake/image-lookup.sh"
host=$1 images=$2 work=$3 case=$4
dir=$work/$case
rm -rf "$dir"
mkdir -p "$dir"
log=$dir/log screen=$dir/screen out=$dir/out err=$dir/err
volume=$images/KapuDxe.fv list=$images/TokenList.efi
pei_db=$work/../../generated/pei.db

fail() {
  echo "FAIL ($case): $*"
  echo "--- screen"; cat "$screen" 2>/dev/null
  echo "--- stderr"; cat "$err" 2>/dev/null
  echo "--- debug log"; tr -d '\0' <"$log" 2>/dev/null | tail -30
  exit 1
}
# run STATUS ARGS...: kapu-host with a log, a screen dump and a time limit, expecting STATUS.
run() {
  local expected=$1
  shift
  "$host" --log "$log" --screen "$screen" --timeout 20 "$@" >"$out" 2>"$err"
  local status=$?
  [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
}
screen_has() {
  local line
  for line in "$@"; do
    grep -qF -- "$line" "$screen" || fail "screen lacks '$line'"
  done
}

# le VALUE BYTES: VALUE as BYTES little-endian bytes.
le() {
  local value=$1 count=$2 index
  for ((index = 0; index < count; index++)); do
    printf "\\x$(printf %02x $(((value >> (8 * index)) & 0xFF)))"
  done
}
u32_at() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
# set_token FILE NUMBER VALUE WIDTH: stores VALUE at token NUMBER's place in a working database.
set_token() {
  local descriptor offset
  descriptor=$(u32_at "$1" $((80 + 4 * ($2 - 1))))
  offset=$((descriptor & 0xEFFFF))
  le "$3" "$4" | dd of="$1" bs=1 seek="$offset" conv=notrunc status=none
}
# write_hob_list FILE: the HOB list of a PEI phase that set tokens 1, 8 and 15.
write_hob_list() {
  local db=$dir/working.db length tail size
  length=$(u32_at "$pei_db" 20)
  tail=$(u32_at "$pei_db" 36)
  head -c "$length" "$pei_db" >"$db"
  head -c "$tail" /dev/zero >>"$db"
  set_token "$db" 1 $((0x29C0)) 2
  set_token "$db" 8 1 1
  set_token "$db" 15 4 4
  size=$(((length + tail + 7) / 8 * 8))
  head -c $((size - length - tail)) /dev/zero >>"$db"
  {
    # Hand-off HOB: version 9, boot mode 0, memory bounds, end of the list.
    le 1 2; le 56 2; le 0 4; le 9 4; le 0 4
    le $((0x20000000)) 8; le $((0x1C000000)) 8; le $((0x1FFE0000)) 8; le $((0x1C100000)) 8
    le $((0x1C000000 + 56 + 24 + size)) 8
    # The database HOB: gPcdDatabaseHobGuid EA296D92-0B69-423C-8C28-33B4E0A91268.
    le 4 2; le $((24 + size)) 2; le 0 4
    printf '\x92\x6d\x29\xea\x69\x0b\x3c\x42\x8c\x28\x33\xb4\xe0\xa9\x12\x68'
    cat "$db"
    le $((0xFFFF)) 2; le 8 2; le 0 4
  } >"$1"
}

need_file "$volume"
need_file "$list"
case $case in
  no-hob-list)
    # Without a PEI database the DXE tokens are numbered from 1.
    run 0 --fv "$volume" "$list" 1 4 12
    screen_has "token 1 = 0x0 (gKapuTokenSpaceGuid.PcdDxeSpare21)" \
      "token 4 = 0x5 (gKapuTokenSpaceGuid.PcdPlatformBootTimeOut)" "token 12 = FALSE (gKapuTokenSpaceGuid.PcdTestKeyUsed)"
    ;;
  tokens-from-pei)
    need_file "$pei_db"
    write_hob_list "$dir/hobs"
    run 0 --hob-list "$dir/hobs" --fv "$volume" "$list" 1 8 15 2 24
    screen_has "token 1 = 0x29C0 (gKapuTokenSpaceGuid.PcdPciHostBridgeId)" \
      "token 8 = TRUE (gKapuTokenSpaceGuid.PcdSetNxForStack)" \
      "token 15 = 0x4 (gKapuTokenSpaceGuid.PcdCpuMaxProcessorCount)" \
      "token 2 = 0x800000000 (gKapuTokenSpaceGuid.PcdPciMmio64Size)" \
      "token 24 = 0x5 (gKapuTokenSpaceGuid.PcdPlatformBootTimeOut)"
    ;;
  every-token)
    need_file "$pei_db"
    write_hob_list "$dir/hobs"
    run 0 --hob-list "$dir/hobs" --fv "$volume" "$list"
    screen_has "token 17 = FALSE (gKapuTokenSpaceGuid.PcdXenDetected)" \
      "token 21 = 0x0 (gKapuTokenSpaceGuid.PcdDxeSpare21)" "token 36 = 0x0 (gKapuTokenSpaceGuid.PcdVideoVerticalResolution)" \
      "ex token 0x30004 = 0x0 (gKapuTokenSpaceGuid.PcdDefaultStoreId)" \
      "ex token 0x30005 = 1 bytes (gKapuTokenSpaceGuid.PcdDefaultStoreBuffer)" \
      "ex token 0x30006 = 0x0 (gKapuTokenSpaceGuid.PcdVpdBase)"
    # The walk goes from the last PEI token outside a space straight to the first DXE one.
    grep -A1 -F "token 17 =" "$screen" | grep -qF "token 21 =" || fail "token 21 does not follow token 17"
    ;;
  timeout-variable)
    # Token 24 lives in the variable "Timeout": set once, read back in a second run.
    need_file "$pei_db"
    write_hob_list "$dir/hobs"
    run 0 --hob-list "$dir/hobs" --vars "$dir/vars" --fv "$volume" "$list" set 24 7
    screen_has "token 24 set: Success"
    run 0 --hob-list "$dir/hobs" --vars "$dir/vars" --fv "$volume" "$list" 24
    screen_has "token 24 = 0x7 (gKapuTokenSpaceGuid.PcdPlatformBootTimeOut)"
    # A set of the wrong width is refused and changes nothing.
    run 1 --hob-list "$dir/hobs" --vars "$dir/vars" --fv "$volume" "$list" set 24 0x10000
    screen_has "token 24 set: Invalid Parameter"
    run 0 --hob-list "$dir/hobs" --vars "$dir/vars" --fv "$volume" "$list" 24
    screen_has "token 24 = 0x7 (gKapuTokenSpaceGuid.PcdPlatformBootTimeOut)"
    ;;
  truncated-hob-list)
    need_file "$pei_db"
    write_hob_list "$dir/hobs"
    head -c 300 "$dir/hobs" >"$dir/cut"
    run 2 --hob-list "$dir/cut" --fv "$volume" "$list" 1
    grep -qF "at offset 0x38" "$err" || fail "stderr does not name the offset"
    ;;
  qemu-hob-list)
    # The very HOB list a QEMU boot's PEI phase wrote (BoardEarly set the tokens; the fw_cfg file
    # sets token 8), handed to ConfigStoreLate.
    need_file "$images/kapu.fd"
    "$(dirname "$0")/../../platform/qemu/run-qemu.sh" --image "$images/kapu.fd" --machine q35 --smp 4 \
      --hob-list "$dir/hobs" --log "$dir/qemu.log" --quiet --timeout 60 \
      -fw_cfg name=opt/kapu/PcdSetNxForStack,string=y >"$dir/qemu.out" 2>&1
    status=$?
    [ $status -eq 77 ] && exit 77
    [ $status -eq 0 ] || fail "QEMU boot: status $status ($(tail -3 "$dir/qemu.out"))"
    run 0 --hob-list "$dir/hobs" --fv "$volume" "$list" 1 8 15
    screen_has "token 1 = 0x29C0 (gKapuTokenSpaceGuid.PcdPciHostBridgeId)" \
      "token 8 = TRUE (gKapuTokenSpaceGuid.PcdSetNxForStack)" \
      "token 15 = 0x4 (gKapuTokenSpaceGuid.PcdCpuMaxProcessorCount)"
    run 0 --hob-list "$dir/hobs" --vars "$dir/vars" --fv "$volume" "$list" set 24 7
    run 0 --hob-list "$dir/hobs" --vars "$dir/vars" --fv "$volume" "$list" 24
    screen_has "token 24 = 0x7 (gKapuTokenSpaceGuid.PcdPlatformBootTimeOut)"
    head -c 1000 "$dir/hobs" >"$dir/cut"
    run 2 --hob-list "$dir/cut" --fv "$volume" "$list" 1
    grep -qF "at offset 0x" "$err" || fail "stderr does not name the offset"
    ;;
  *)
    echo "unknown case $case"
    exit 1
    ;;
esac
echo "PASS ($case)"
