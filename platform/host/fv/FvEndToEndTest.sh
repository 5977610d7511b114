#!/usr/bin/env bash
# End-to-end runs of kapu-host's firmware volumes over the FvProbe volume of the firmware build:
# its two drivers start in dependency order and read their sections through the volume,
# PlatformProbe lists its files; a cut volume is refused in one line.
# Usage: FvEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
# A missing image ends a case as cmake/image-lookup.sh says: skipped on its own, failed under
# ./kapu test.
set -uo pipefail
. "$(dirname "$0")/../../../cmake/image-lookup.sh"
host=$1 images=$2/tests work=$3 case=$4
dir=$work/$case
rm -rf "$dir"
mkdir -p "$dir"
log=$dir/log screen=$dir/screen out=$dir/out err=$dir/err
volume=$images/FvProbe.fv smoke=$images/LibrarySmoke.efi probe=$images/PlatformProbe.efi

fail() {
  echo "FAIL ($case): $*"
  echo "--- stderr"; cat "$err" 2>/dev/null
  echo "--- debug log"; tr -d '\0' <"$log" 2>/dev/null | tail -40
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
# log_in_order A B ...: the lines appear in this order.
log_in_order() {
  local text
  text=$(tr -d '\0' <"$log")
  for line in "$@"; do
    case $text in *"$line"*) text=${text#*"$line"} ;; *) fail "debug log lacks '$line' (in order)" ;; esac
  done
}

need_file "$volume"
need_file "$smoke"
case $case in
  probe)
    run 0 --fv "$volume" "$smoke"
    log_in_order "FvProbe: FvProbeDriver from FvFile(3287E37B-AEC5-4E90-A673-D2D89DD50ED4) UI FvProbeDriver raw 16 bytes" \
      "FvProbe: FvProbeLate after FvProbeDriver" "LibrarySmoke ready 42"
    ! tr -d '\0' <"$log" | grep -q "not started" || fail "a driver did not start"
    ;;
  probe-lists)
    # PlatformProbe's fv command reads the volume back through the protocol: both files, in order.
    need_file "$probe"
    run 0 --fv "$volume" "$probe" fv
    log_in_order "fv Fv(B02691E0-9751-487D-BCCA-32946504DBF0)" \
      "  A20F4E6D-214C-450B-88C6-65B0CBDCE790 type 07 UI FvProbeLate" \
      "  3287E37B-AEC5-4E90-A673-D2D89DD50ED4 type 07 UI FvProbeDriver"
    ;;
  cut-volume)
    head -c 20000 "$volume" >"$dir/cut.fv"
    run 2 --fv "$dir/cut.fv" "$smoke"
    [ "$(grep -c . "$err")" -eq 1 ] || fail "not one line on stderr"
    grep -qF "kapu-host: $dir/cut.fv: not a firmware volume" "$err" || fail "stderr does not name the volume"
    ! tr -d '\0' <"$log" | grep -q "LibrarySmoke" || fail "the image ran"
    ;;
  same-volume-twice)
    run 2 --fv "$volume" --fv "$volume" "$smoke"
    grep -qF "a volume of the same name is served already" "$err" || fail "stderr does not say why"
    ;;
  *)
    echo "unknown case $case"
    exit 1
    ;;
esac
exit 0
