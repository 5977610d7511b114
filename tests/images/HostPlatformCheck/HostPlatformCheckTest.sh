#!/usr/bin/env bash
# Runs HostPlatformCheck.efi under kapu-host in a temporary folder, with a host folder as the file
# system (--fs), a variable store (--vars), a screen dump and a debug log, and checks what the runs
# leave: exit statuses, the screen, the log, the files and the variable from one run to the next.
# Usage: HostPlatformCheckTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE (WORK_DIR unused: each case
# works in a folder of its own)
# A missing kapu-host or image ends the case as cmake/image-lookup.sh says: skipped on its own,
# failed under ./kapu test.
set -uo pipefail
. "$(dirname "$0")/../../../cmake/image-lookup.sh"
host=$1 images=$2 case=$4

[ -x "$host" ] || missing "$host"
find_image image "$images" HostPlatformCheck.efi

work=$(mktemp -d "${TMPDIR:-/tmp}/host-platform-check.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
fs=$work/fs vars=$work/vars.bin
mkdir -p "$fs"
# A token of this test run only: nothing left by an earlier run can pass for it.
token=t$$-$RANDOM
note=$fs/HostPlatformCheck/note.txt
run_name=none

fail() {
  echo "FAIL ($case, $run_name run): $*"
  echo "--- stderr"; cat "$work/$run_name.err" 2>/dev/null
  echo "--- debug log"; tr -d '\0\r' <"$work/$run_name.log" 2>/dev/null
  echo "--- screen"; sed 's/ *$//' "$work/$run_name.screen" 2>/dev/null | grep -v '^$'
  exit 1
}
# run NAME STATUS ARGS...: one kapu-host run with its own log and screen dump, expecting STATUS.
run() {
  run_name=$1
  local expected=$2
  shift 2
  "$host" --log "$work/$run_name.log" --screen "$work/$run_name.screen" --timeout 20 "$@" \
    >"$work/$run_name.out" 2>"$work/$run_name.err"
  local status=$?
  [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
}
screen_lines() { sed 's/ *$//' "$work/$run_name.screen" | grep -v '^$'; }
# screen_is LINE...: the screen holds exactly these lines, in this order, and nothing else.
screen_is() {
  local expected
  expected=$(printf '%s\n' "$@")
  [ "$(screen_lines)" = "$expected" ] || fail "screen differs; expected:
$expected"
}
screen_has() { screen_lines | grep -qxF -- "$1" || fail "screen lacks the line '$1'"; }
log_has() { tr -d '\0\r' <"$work/$run_name.log" | grep -qxF -- "$1" || fail "debug log lacks the line '$1'"; }
# err_is LINE: kapu-host's own messages on stderr are exactly LINE (sanitizer notes aside).
err_is() { [ "$(grep -v '^==[0-9]*==' "$work/$run_name.err")" = "$1" ] || fail "stderr is not '$1'"; }
# file_is PATH TEXT: the host file holds exactly TEXT.
file_is() {
  [ -f "$1" ] || fail "$1 is missing"
  [ "$(cat "$1"; echo x)" = "$2"x ] || fail "$1 holds '$(cat "$1")', expected '$2'"
}

case $case in
  two-runs)
    # A file the host puts there shows in the image's listing.
    mkdir -p "$fs/HostPlatformCheck"
    printf 'from the host\n' >"$fs/HostPlatformCheck/host.txt"
    run first 0 --fs "$fs" --vars "$vars" "$image" first "$token"
    screen_is "HostPlatformCheck first run, token $token" \
      "console: 80 columns, 25 rows" \
      "protocol: installed, located, found on its handle, uninstalled" \
      "variable: HostPlatformCheckToken set to $token (new)" \
      "files: note.txt holds $(( 11 + ${#token} )) bytes" \
      "  host.txt 14 bytes" \
      "  note.txt $(( 11 + ${#token} )) bytes" \
      "files: 2 in \\HostPlatformCheck" \
      "HostPlatformCheck first run passed"
    log_has "HostPlatformCheck: variable: HostPlatformCheckToken set to $token (new)"
    log_has "HostPlatformCheck: HostPlatformCheck first run passed"
    file_is "$note" "first run $token
"
    [ ! -e "$fs/HostPlatformCheck/scratch.tmp" ] || fail "the deleted scratch file is still on the host"
    file_is "$fs/HostPlatformCheck/host.txt" "from the host
"
    [ -s "$vars" ] || fail "no variable store was written"

    run second 0 --fs "$fs" --vars "$vars" "$image" second "$token"
    screen_has "variable: HostPlatformCheckToken = $token (kept, now deleted)"
    screen_has "files: note.txt holds $(( 11 + 12 + 2 * ${#token} )) bytes"
    screen_has "HostPlatformCheck second run passed"
    log_has "HostPlatformCheck: HostPlatformCheck second run passed"
    file_is "$note" "first run $token
second run $token
"
    # The second run deleted the variable, in the store file too: a third run finds none.
    run third 1 --fs "$fs" --vars "$vars" "$image" second "$token"
    err_is "kapu-host: HostPlatformCheck.efi returned EFI_NOT_FOUND: variable HostPlatformCheckToken not found: no first run with this store"
    screen_has "FAILED: variable HostPlatformCheckToken not found: no first run with this store"
    log_has "HostPlatformCheck: FAILED: variable HostPlatformCheckToken not found: no first run with this store (Not Found)"
    file_is "$note" "first run $token
second run $token
"
    ;;
  second-run-alone)
    # The variable lives in the store file: another store has none, whatever the folder holds.
    run first 0 --fs "$fs" --vars "$vars" "$image" first "$token"
    run second 1 --fs "$fs" --vars "$work/other-vars.bin" "$image" second "$token"
    err_is "kapu-host: HostPlatformCheck.efi returned EFI_NOT_FOUND: variable HostPlatformCheckToken not found: no first run with this store"
    file_is "$note" "first run $token
"
    ;;
  token-mismatch)
    run first 0 --fs "$fs" --vars "$vars" "$image" first "$token"
    run second 1 --fs "$fs" --vars "$vars" "$image" second "other$token"
    err_is "kapu-host: HostPlatformCheck.efi returned EFI_COMPROMISED_DATA: HostPlatformCheckToken holds $token, not other$token"
    screen_has "FAILED: HostPlatformCheckToken holds $token, not other$token"
    ;;
  no-file-system)
    run first 1 --vars "$vars" "$image" first "$token"
    err_is "kapu-host: HostPlatformCheck.efi returned EFI_NOT_FOUND: no file system: Not Found"
    screen_has "variable: HostPlatformCheckToken set to $token (new)"
    screen_has "FAILED: no file system: Not Found"
    ;;
  bad-arguments)
    run none 1 --fs "$fs" --vars "$vars" "$image"
    err_is "kapu-host: HostPlatformCheck.efi returned EFI_INVALID_PARAMETER: usage: HostPlatformCheck.efi first|second TOKEN"
    run unknown 1 --fs "$fs" --vars "$vars" "$image" third "$token"
    err_is "kapu-host: HostPlatformCheck.efi returned EFI_INVALID_PARAMETER: unknown mode third"
    [ -z "$(ls -A "$fs")" ] || fail "a refused run wrote to the folder"
    ;;
  *)
    echo "unknown case $case"
    exit 1
    ;;
esac
echo "PASS ($case)"
