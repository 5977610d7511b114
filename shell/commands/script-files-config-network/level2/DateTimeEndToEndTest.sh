#!/usr/bin/env bash
# End-to-end runs of date, time and timezone in Shell.efi under kapu-host: on the host's clock,
# with the zone and the clock's offset kept in the variable store between runs, and on the
# virtual clock (which starts at 01/01/1970 plus the stored offset).
# Usage: DateTimeEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/../../../../shell/image/ShellEndToEndLib.sh"

store=$dir/variables
# run_clock CLOCK KEYS: one shell run (60 rows, so timezone -l fits) over the case's store, on
# the host's clock ("host") or the virtual one ("virtual").
run_clock() {
  local clock=() status
  [ "$1" = virtual ] && clock=(--virtual-clock)
  printf '%s' "$2" >"$keys"
  "$host" "${clock[@]}" --vars "$store" --fs "$dir/fs0" --keys "$keys" --log "$log" --screen "$screen" \
    --rows 60 --timeout 5 "$shell" -nomap >"$out" 2>"$err"
  status=$?
  [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
  tr -d '\0' <"$log" | grep -q "ASSERT" && fail "an assertion was reported"
  return 0
}
# The store's time zone (INT16 at byte 40 of its header) and daylight byte (at 42), as hex bytes.
stored_zone() { od -An -tx1 -j40 -N3 "$store" | tr -d ' \n'; }
# The row after the prompt line of COMMAND.
answer() { rows | grep -A1 -m1 -xF -- "Shell> $1" | sed -n 2p; }

case $case in
  host-clock)
    # On the host's clock with no zone stored: date is today's UTC date (the run may cross
    # midnight), the record form puts the day first, time is the host's time in local time.
    before=$(date -u +%m/%d/%Y)
    run_clock host "{ESC}date{ENTER}date -sfo{ENTER}time{ENTER}exit{ENTER}"
    after=$(date -u +%m/%d/%Y)
    shown=$(answer date)
    [ "$shown" = "$before" ] || [ "$shown" = "$after" ] || fail "date shows '$shown', the host says $before"
    day=${shown:3:2} month=${shown:0:2} year=${shown:6:4}
    row_after 'Shell> date -sfo' 'ShellCommand,"date"'
    has_row "Date,\"$day\",\"$month\",\"$year\""
    now=$(date -u +%s)
    shown=$(answer time)
    [[ $shown =~ ^([0-9]{2}):([0-9]{2}):([0-9]{2})\ \(LOCAL\)$ ]] || fail "time shows '$shown'"
    seconds=$((10#${BASH_REMATCH[1]} * 3600 + 10#${BASH_REMATCH[2]} * 60 + 10#${BASH_REMATCH[3]}))
    gap=$(((now % 86400 - seconds + 86400) % 86400))
    [ "$gap" -le 10 ] || fail "time shows '$shown', $gap s away from the host's clock"
    ;;
  zone-store)
    # The zone and daylight flag go to the store (UEFI sign: -tz 60 is -60, C4 FF) and the next
    # run shows them; timezone sets only zones of its table.
    run_clock host "{ESC}time -tz 60 -d 1{ENTER}exit{ENTER}"
    [ "$(stored_zone)" = c4ff01 ] || fail "the store holds zone and daylight $(stored_zone), expected c4ff01"
    run_clock host "{ESC}time -d{ENTER}timezone -s -05:00{ENTER}timezone{ENTER}timezone -f{ENTER}timezone -s 05:15{ENTER}exit{ENTER}"
    [[ $(answer 'time -d') =~ ^[0-9]{2}:[0-9]{2}:[0-9]{2}\ \(UTC\+01:00\)\ DST:\ Affected$ ]] ||
      fail "time -d shows '$(answer 'time -d')'"
    row_after 'Shell> timezone' 'UTC-05:00'
    row_after 'Shell> timezone -f' 'UTC-05:00, Bogota, Lima, Quito, Eastern Time(US & Canada)'
    row_after 'Shell> timezone -s 05:15' "timezone: Invalid argument - '05:15'"
    [ "$(stored_zone)" = 2c0101 ] || fail "the store holds zone and daylight $(stored_zone), expected 2c0101"
    run_clock host "{ESC}timezone -l{ENTER}exit{ENTER}"
    listing=$(rows | sed -n '/^Shell> timezone -l$/,/^Shell> exit$/p' | sed '1d;$d')
    [ "$(wc -l <<<"$listing")" -eq 36 ] || fail "timezone -l shows $(wc -l <<<"$listing") lines, expected 36"
    [ "$(tail -1 <<<"$listing")" = "LOCAL    , Local Time" ] || fail "timezone -l ends with '$(tail -1 <<<"$listing")'"
    ;;
  virtual-clock)
    # On the virtual clock the date set is kept as the store's offset: the next run starts from it.
    run_clock virtual "{ESC}date 8/4/98{ENTER}date{ENTER}date 8/4/97{ENTER}date{ENTER}date 2/30/2024{ENTER}time 17:04{ENTER}time{ENTER}exit{ENTER}"
    rows_in_order 'Shell> date 8/4/98' 'Shell> date' '08/04/1998' 'Shell> date 8/4/97' 'Shell> date' '08/04/2097'
    row_after 'Shell> date 2/30/2024' "date: Invalid argument - '2/30/2024'"
    row_after 'Shell> time' '17:04:00 (LOCAL)'
    run_clock virtual "{ESC}date{ENTER}exit{ENTER}"
    row_after 'Shell> date' '08/04/2097'
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
echo "PASS ($case)"
