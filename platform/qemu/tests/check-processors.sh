#!/usr/bin/env bash
# check-processors.sh RUN_QEMU IMAGE LOGDIR CASE: boots IMAGE (the stand-in reports) and checks
# what DXE would see of the processors and of the status-code ring, or (CASE ud) the exception
# report on COM1. Exit 77 (skipped: QEMU or the image is missing) passes on.
#
#   one       q35, 1 CPU: the single-processor answers and the ring's order
#   four      q35, 4 CPUs: every MP services line
#   sixteen   q35, 16 CPUs: counts and one APICID/BIST line per processor
#   topology  pc, -smp 4,sockets=1,cores=2,threads=2: the locations
#   vendor    q35, 4 CPUs, -cpu qemu64,vendor=KapuTestCPU0 (two SIPIs): every AP starts
#   ud        a UD2 in the stand-in: the report on COM1, then the run ends on its time limit
set -uo pipefail
run=$1 image=$2 logs=$3 case=$4
log=$logs/processors-$case.log
serial=$logs/processors-$case.serial
mkdir -p "$logs"
failed=0

fail() {
  printf 'check-processors %s: %s\n' "$case" "$*" >&2
  failed=1
}

# boot MACHINE SMP EXPECTED_STATUS QEMU_ARGS...
boot() {
  local machine=$1 smp=$2 expected=$3
  shift 3
  "$run" --image "$image" --log "$log" --machine "$machine" --mem 512M --smp "$smp" --timeout "${limit:-60}" "$@"
  local status=$?
  [ $status -eq 77 ] && exit 77
  [ $status -eq "$expected" ] || fail "the run ended with status $status, not $expected"
}

has() {
  grep -qF -- "$1" "$log" || fail "missing from the debug log: $1"
}

# The ring: SignalSinkEarly's own end code first (its begin code came before it registered), then
# a begin/end pair for every module dispatched after it.
check_ring() {
  local records
  mapfile -t records < <(sed -n '/^status codes: /,/^[^ ]/p' "$log" | grep '^  type ' | tr -d '\r')
  local header
  header=$(grep -m1 '^status codes: ' "$log" | tr -d '\r')
  [ -n "$header" ] || { fail "no ring report"; return; }
  local later
  later=$(grep -cE '^Loading PEIM [0-9A-F-]{36}' "$log")
  # The two status-code modules and the foundation's own reload record nothing of their own here.
  later=$((later - 2 - $(grep -cE '^Loading PEIM 52C05B14-0B98-496C-BC3B-04B50211D680' "$log")))
  local expected=$((1 + 2 * later))
  [ "$header" = "status codes: $expected recorded, wrap count 0" ] || fail "ring header '$header', expected $expected records"
  [ "${records[0]:-}" = "  type 0x1 value 0x3020003 instance 0x0" ] || fail "first record '${records[0]:-}'"
  local index
  for ((index = 1; index < ${#records[@]}; index += 2)); do
    [ "${records[index]}" = "  type 0x1 value 0x3020002 instance 0x0" ] || fail "record $index: '${records[index]}'"
    [ "${records[index + 1]:-}" = "  type 0x1 value 0x3020003 instance 0x0" ] || fail "record $((index + 1)): '${records[index + 1]:-}'"
  done
}

# MP lines every multiprocessor run shows, for N processors with APIC IDs 0 .. N-1.
check_mp() {
  local n=$1 index aps=""
  has "MpInitLib: Find $n processors in system."
  has "MP: $n processors, $n enabled"
  for ((index = 0; index < n; index++)); do
    has "$(printf '  APICID - 0x%08X, BIST - 0x00000000' "$index")"
    [ $index -gt 0 ] && aps="$aps $index"
  done
  has "MP: StartupAllAPs: Success, ran on$aps"
  has "MP: StartupAllAPs one at a time: Success, order$aps"
  has "MP: StartupThisAP(2): Success, ran on 2"
  has "MP: GetNumberOfProcessors on an AP: Device Error"
  has "MP: StartupThisAP(1) with a 20 ms limit: Time out"
  has "MP: StartupThisAP(1) after the time-out: Success, ran on 1"
  has "MP: EnableDisableAP($((n - 1)), FALSE): $n processors, $((n - 1)) enabled"
  has "MP: EnableDisableAP($((n - 1)), TRUE): $n processors, $n enabled"
  has "MP: EnableDisableAP(0, FALSE): Invalid Parameter"
  has "MP: SwitchBSP(1): Unsupported"
  has "MTRR: every AP matches the BSP"
  has "DXE loader stand-in: success"
}

case $case in
  one)
    boot q35 1 0
    has "MP: 1 processors, 1 enabled"
    has "MP: CPU 0 APIC ID 0x0 status 0x7 package 0 core 0 thread 0"
    has "MP: StartupAllAPs: Not started"
    has "MTRR: every AP matches the BSP"
    has "  APICID - 0x00000000, BIST - 0x00000000"
    check_ring
    ;;
  four)
    boot q35 4 0
    check_mp 4
    has "MP: StartupAllAPs with CPU 3 disabled: Success, ran on 1 2"
    check_ring
    ;;
  sixteen)
    boot q35 16 0
    check_mp 16
    ;;
  topology)
    boot pc 4 0 -- -smp 4,sockets=1,cores=2,threads=2
    check_mp 4
    has "MP: CPU 0 APIC ID 0x0 status 0x7 package 0 core 0 thread 0"
    has "MP: CPU 1 APIC ID 0x1 status 0x6 package 0 core 0 thread 1"
    has "MP: CPU 2 APIC ID 0x2 status 0x6 package 0 core 1 thread 0"
    has "MP: CPU 3 APIC ID 0x3 status 0x6 package 0 core 1 thread 1"
    ;;
  vendor)
    boot q35 4 0 -- -cpu qemu64,vendor=KapuTestCPU0
    check_mp 4
    ;;
  ud)
    : >"$serial"
    limit=10 boot q35 1 1 --serial "$serial" -- -fw_cfg name=opt/kapu/stand-in/fault,string=ud
    grep -qF "DXE loader stand-in: success" "$log" && fail "the run went on past the UD2"
    for line in "!!!! X64 Exception Type - 06(#UD - Invalid Opcode)  CPU Apic ID - 00000000 !!!!" \
      "RIP  - " "RAX  - " "CR0  - " "GDTR - " "IDTR - " "FXSAVE_STATE - " "!!!! Find image based on IP(0x" \
      "(No PDB)  (ImageBase="; do
      grep -qF -- "$line" "$serial" || fail "missing from COM1: $line"
    done
    ;;
  *)
    printf 'check-processors: unknown case %s\n' "$case" >&2
    exit 2
    ;;
esac

if [ $failed -ne 0 ]; then
  printf 'check-processors %s: debug log %s:\n' "$case" "$log" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
