#!/usr/bin/env bash
# The script-flow commands in scripts that Shell.efi runs under kapu-host. Each case is a small
# script flow-scripts/CASE.nsh, run at the "FS0:\>" prompt with the whole folder as FS0 (the
# data files and the helper setstatus.nsh with it). The script holds its expectations in comment
# lines at its end, where they do not move the line numbers of the lines before them:
#   #> ROW    the screen rows between the line that runs the script and the next prompt, in order
#   #$ ARGS   the arguments the script is run with
# Usage: ScriptFlowEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../image/ShellEndToEndLib.sh"

script=$here/flow-scripts/$case.nsh
[ -f "$script" ] || fail "no script $script"
cp -r "$here/flow-scripts/." "$dir/fs0/"

args=$(sed -n 's/^#\$ *//p' "$script" | tr -d '\r' | head -n1)
command="fs0:\\$case.nsh${args:+ $args}"
run 0 "{ESC}fs0:{ENTER}$command{ENTER}exit{ENTER}" -nomap

expected=$(sed -n 's/^#>//p' "$script" | tr -d '\r' | sed 's/^ //')
actual=$(rows | START="FS0:\\> $command" STOP="FS0:\\> exit" \
  awk 'on && $0 == ENVIRON["STOP"] { exit } on { print } $0 == ENVIRON["START"] { on = 1 }')
rows | grep -qxF -- "FS0:\\> $command" || fail "screen lacks the row 'FS0:\\> $command'"
[ "$actual" = "$expected" ] ||
  fail "the rows after '$command' differ (expected, then shown):
$expected
---
$actual"
exit 0
