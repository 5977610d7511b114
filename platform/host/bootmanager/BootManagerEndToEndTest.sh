#!/usr/bin/env bash
# End-to-end runs of kapu-host with no image: the Shell's boot option on a fresh variable file,
# BootFront from a volume before it, the boot order over options that fail to load before one
# that starts, and no option at all.
# Usage: BootManagerEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
# A missing image ends a case as cmake/image-lookup.sh says: skipped on its own, failed under
# ./kapu test.
set -uo pipefail
. "$(dirname "$0")/../../../cmake/image-lookup.sh"
host=$1 images=$2 work=$3 case=$4
vars_tool=$(dirname "$0")/VariableFile.py
dir=$work/$case
rm -rf "$dir"
mkdir -p "$dir"
log=$dir/log screen=$dir/screen out=$dir/out err=$dir/err vars=$dir/vars keys=$dir/keys
volume=$images/HostDxe.fv shell=$images/Shell.efi smoke=$images/tests/LibrarySmoke.efi

fail() {
  echo "FAIL ($case): $*"
  echo "--- stderr"; cat "$err" 2>/dev/null
  echo "--- screen"; cat "$screen" 2>/dev/null
  echo "--- debug log"; tr -d '\0' <"$log" 2>/dev/null | tail -40
  exit 1
}
# run STATUS ARGS...: kapu-host with a log, a screen dump, the variable file and a time limit.
run() {
  local expected=$1
  shift
  "$host" --log "$log" --screen "$screen" --vars "$vars" --timeout 20 "$@" </dev/null >"$out" 2>"$err"
  local status=$?
  [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
}
log_has() { tr -d '\0' <"$log" | grep -qF -- "$1" || fail "debug log lacks '$1'"; }
log_lacks() { ! tr -d '\0' <"$log" | grep -qF -- "$1" || fail "debug log has '$1'"; }
# log_in_order A B ...: the lines appear in this order.
log_in_order() {
  local text
  text=$(tr -d '\0' <"$log")
  for line in "$@"; do
    case $text in *"$line"*) text=${text#*"$line"} ;; *) fail "debug log lacks '$line' (in order)" ;; esac
  done
}
variable() { python3 "$vars_tool" show "$vars" | awk -v name="$1" '$1 == name { print $2, $3 }'; }
# VenHw(57D2F4E8-8C03-476D-B302-B10C70830EFE), then a file node for NAME.
shell_volume_file() {
  local name=$1 hex
  hex=$(printf '%s\0' "$name" | iconv -f utf-8 -t utf-16le | xxd -p | tr -d '\n')
  printf '01041400e8f4d257038c6d47b302b10c70830efe0404%02x00%s' $((4 + ${#hex} / 2)) "$hex"
}
# A folder of its own holding the volume (and, when given, FILE as NAME): the Shell's folder.
firmware_folder() {
  mkdir -p "$dir/fw"
  cp "$volume" "$dir/fw/HostDxe.fv"
  [ $# -eq 0 ] || cp "$1" "$dir/fw/$2"
}

need_file "$volume"
for tool in python3 iconv xxd; do
  command -v "$tool" >/dev/null || missing "program $tool" "install it (python3, libc-bin, xxd)"
done
case $case in
  shell-option)
    need_file "$shell"
    printf '{ESC}exit\n' >"$keys"
    run 0 --keys "$keys"
    log_in_order "kapu-host: no BootFront in the firmware volumes" "kapu-host: booting Boot0000 (Kapu Shell)"
    grep -qF "UEFI Interactive Shell" "$screen" || fail "no Shell banner on the screen"
    grep -qF "VenHw(57D2F4E8-8C03-476D-B302-B10C70830EFE)" "$screen" || fail "the Shell did not map its volume"
    expected_option=$(python3 "$vars_tool" option "Kapu Shell" "$(shell_volume_file '\Shell.efi')")
    [ "$(variable Boot0000)" = "7 $expected_option" ] || fail "Boot0000 is '$(variable Boot0000)'"
    [ "$(variable BootOrder)" = "7 0000" ] || fail "BootOrder is '$(variable BootOrder)'"
    [ -n "$(variable ConOut)" ] || fail "no ConOut in the variable file"
    # The next boot keeps the option and boots it again; the Shell's volume maps after --fs ones.
    mkdir -p "$dir/data"
    run 0 --fs "$dir/data" --keys "$keys"
    log_has "kapu-host: booting Boot0000 (Kapu Shell)"
    [ "$(variable Boot0000)" = "7 $expected_option" ] || fail "Boot0000 changed"
    grep -A1 "FS1:" "$screen" | grep -qF "VenHw(57D2F4E8-8C03-476D-B302-B10C70830EFE)" ||
      fail "the Shell's volume is not FS1 behind the --fs volume"
    ;;
  boot-order)
    # BootNext fails to load and is gone; BootOrder: a missing variable, a missing image, then
    # the test image, whose optional data becomes its load options.
    need_file "$smoke"
    firmware_folder "$smoke" Smoke.efi
    python3 "$vars_tool" write "$vars" \
      "Boot0001=$(python3 "$vars_tool" option Missing "$(shell_volume_file '\Missing.efi')")" \
      "Boot0002=$(python3 "$vars_tool" option Smoke "$(shell_volume_file '\Smoke.efi')")" \
      "Boot0003=$(python3 "$vars_tool" option Later "$(shell_volume_file '\Smoke.efi')")" \
      "BootNext=0100" "BootOrder=0700010002000300" || fail "cannot write the variable file"
    run 0 --fv "$dir/fw/HostDxe.fv"
    log_in_order "kapu-host: cannot load Boot0001 (Missing): EFI_NOT_FOUND" "kapu-host: Boot0007 does not exist" \
      "kapu-host: cannot load Boot0001 (Missing): EFI_NOT_FOUND" "kapu-host: booting Boot0002 (Smoke)" \
      "LibrarySmoke ready 42"
    log_lacks "Boot0003"
    [ -z "$(variable BootNext)" ] || fail "BootNext is still there"
    ;;
  boot-front)
    # A volume holding a test image as BootFront: it runs and returns, then the Shell boots.
    packer=$(dirname "$host")/../../../tools/fv/kapu-fv-pack
    [ -x "$packer" ] || missing "program $packer" "the host build makes it"
    need_file "$smoke"
    need_file "$shell"
    mkdir -p "$dir/fw"
    cp "$shell" "$dir/fw/Shell.efi"
    printf '%s\n' "volume FRONT" "  fv-name 0B5E7C11-2D4A-4F83-9E61-7A2C5D8B3F04" \
      "  file application 462CAA21-7614-4503-836E-8AB6F4662331 $smoke" '    ui "BootFront"' >"$dir/front.fvd"
    "$packer" -o "$dir/fw/Front.fv" "$dir/front.fvd" >"$out" 2>"$err" || fail "cannot pack the volume"
    printf '{ESC}exit\n' >"$keys"
    run 0 --fv "$dir/fw/Front.fv" --keys "$keys"
    log_in_order "kapu-host: starting BootFront" "LibrarySmoke ready 42" "kapu-host: BootFront returned EFI_SUCCESS" \
      "kapu-host: booting Boot0000 (Kapu Shell)"
    log_lacks "no BootFront in the firmware volumes"
    grep -qF "UEFI Interactive Shell" "$screen" || fail "no Shell banner on the screen"
    ;;
  no-option)
    # The Shell's folder has no Shell.efi: Boot0000 is added but cannot load.
    firmware_folder
    run 2 --fv "$dir/fw/HostDxe.fv"
    log_in_order "kapu-host: cannot load Boot0000 (Kapu Shell)" "kapu-host: no boot option could be started"
    [ "$(variable BootOrder)" = "7 0000" ] || fail "BootOrder is '$(variable BootOrder)'"
    ;;
  *)
    echo "unknown case $case"
    exit 1
    ;;
esac
exit 0
