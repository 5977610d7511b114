#!/usr/bin/env bash
# End-to-end runs of the driver commands in Shell.efi under kapu-host against the test drivers:
# TestLegacyDriver (loaded first), TestBusDriver and TestDeviceDriver from FS0, the three from
# TestDrivers.fv, and TestBusDriverMany. Configuration, diagnostics, HII export and import,
# console connects, reconnects and unloads, checked on the screen, in redirected output files and
# in the drivers' Start and Stop lines of the debug log.
# Usage: DriverFixturesEndToEndTest.sh KAPU_HOST IMAGES_DIR WORK_DIR CASE
set -uo pipefail
host=$1 images=$2 work=$3 case=$4
. "$(dirname "$0")/../../../../shell/image/ShellEndToEndLib.sh"

for tool in iconv python3; do
  command -v "$tool" >/dev/null || missing "$tool" "./kapu setup installs it"
done

start='{ESC}cls{ENTER}'
copy_images TestLegacyDriver.efi TestBusDriver.efi TestDeviceDriver.efi
fixtures=(--driver "$dir/fs0/TestLegacyDriver.efi" --driver "$dir/fs0/TestBusDriver.efi"
  --driver "$dir/fs0/TestDeviceDriver.efi")
host_options=("${fixtures[@]}" --rows 80 --columns 200)

# ctrl_of NAME: the handle number devtree shows for the controller NAME.
ctrl_of() { rows | grep -m1 -E "^ *Ctrl\[[0-9A-F]+\] $1\$" | sed 's/^ *Ctrl\[\([0-9A-F]*\)\].*/\1/'; }
# driver_of NAME: the handle number, in two digits at least, of the driver NAME in drivers' table.
driver_of() {
  local number
  number=$(rows | grep -m1 -E "^ *[0-9A-F]+ [0-9A-F]{8} . . . .* $1( |\$)" | grep -oE '^ *[0-9A-F]+' | tr -d ' ')
  [ ${#number} -eq 1 ] && number=0$number
  printf '%s' "$number"
}
# debug_lines PATTERN: the drivers' log lines matching PATTERN, in order.
debug_lines() { tr -d '\0\r' <"$log" | grep -aE -- "$1"; }
# tree_shape: devtree's rows with the handle numbers taken out.
tree_shape() { rows | sed -n '/^Shell> devtree$/,/^Shell> /p' | sed 's/Ctrl\[[0-9A-F]*\]/Ctrl[]/'; }

# The handle numbers of this machine: the same in every run of the same options.
run 0 "${start}drivers{ENTER}devtree{ENTER}exit{ENTER}"
legacy=$(driver_of 'Kapu Test Legacy Driver') device=$(driver_of 'Kapu Test Device Driver')
bus=$(driver_of 'Kapu Test Bus Driver')
a=$(ctrl_of 'Kapu Test Bus A') a1=$(ctrl_of 'Kapu Test Device A1') a2=$(ctrl_of 'Kapu Test Device A2')
b1=$(ctrl_of 'Kapu Test Device B1')
initial_tree=$(tree_shape)
for number in "$legacy" "$device" "$bus" "$a" "$a1" "$a2" "$b1"; do
  [ -n "$number" ] || fail "a test driver or device is missing from drivers or devtree"
done

case $case in
  listing)
    # The three drivers' rows: versions, types, configuration and diagnostics of either version,
    # the devices they manage; the opens of A1 and A2 name the device driver.
    has_match "^ *${legacy#0} 00000005 D X X  1  - Kapu Test Legacy Driver +\\\\TestLegacyDriver\.efi$"
    has_match "^ *${device#0} 00000020 D X X  2  - Kapu Test Device Driver +\\\\TestDeviceDriver\.efi$"
    has_match "^ *${bus#0} 00000010 B - -  2  3 Kapu Test Bus Driver +\\\\TestBusDriver\.efi$"
    run 0 "${start}drivers -sfo{ENTER}openinfo $a1{ENTER}openinfo $a2{ENTER}dh -d $b1{ENTER}dh $legacy -v{ENTER}exit{ENTER}"
    has_match "^DriversInfo,\"${device#0}\",\"20\",\"D\",\"Y\",\"Y\",\"2\",\"0\",\"Kapu Test Device Driver\",\"FS0:.TestDeviceDriver\.efi\"$"
    has_match "^DriversInfo,\"${legacy#0}\",\"5\",\"D\",\"Y\",\"Y\",\"1\",\"0\",\"Kapu Test Legacy Driver\","
    has_match "^  Drv\[$device\] Ctrl\[$a1\] Cnt\(01\) Driver    Image\(Kapu Test Device Driver\)$"
    has_match "^  Drv\[$device\] Ctrl\[$a2\] Cnt\(01\) DriverEx  Image\(Kapu Test Device Driver\)$"
    has_row '   Controller Name    : Kapu Test Device B1'
    has_row "   Managed by         :"
    has_row "     Drv[$legacy]          : Kapu Test Legacy Driver"
    has_row '  PdbFileName...: TestLegacyDriver.pdb'
    ;;
  drvcfg)
    # The configuration walk over both versions, and the actions the device driver asks for:
    # none, stop (A1 stopped), restart (A2 stopped and started again with that driver).
    run 0 "${start}drvcfg{ENTER}drvcfg -f 0 $device $a1{ENTER}drvcfg -v{ENTER}drvcfg -l eng -f 0 $legacy{ENTER}\
drvcfg -f 5 $device $a1{ENTER}echo %lasterror%{ENTER}drvcfg -f 0 -v{ENTER}drvcfg -f 0 zz{ENTER}\
drvcfg -f 2 $device $a2{ENTER}{ENTER}drvcfg -f 1 $device $a1{ENTER}{ENTER}dh -d $a1{ENTER}exit{ENTER}"
    rows_in_order "Shell> drvcfg" "Handle[$a1]                        HII Config Access" \
      "Handle[$a2]                        HII Config Access" \
      "Driver[$legacy]  Ctrl[$b1]  Lang[eng]    Driver Configuration" \
      "Driver[$device]  Ctrl[$a1]  Lang[en-US]    Driver Configuration" \
      "Driver[$device]  Ctrl[$a2]  Lang[en-US]    Driver Configuration"
    row_after "Shell> drvcfg -f 0 $device $a1" 'Force Default Configuration to DefaultType 00000000'
    has_row "Driver[$device]  Ctrl[$a1]  Lang[en-US]    Driver Configuration - Defaults forced.  Action Required is None"
    rows_in_order "Shell> drvcfg -v" 'Validate Configuration Options' \
      "Driver[$legacy]  Ctrl[$b1]  Lang[eng]    Driver Configuration - Options valid" \
      "Driver[$device]  Ctrl[$a1]  Lang[en-US]    Driver Configuration - Options valid"
    has_row "Driver[$legacy]  Ctrl[$b1]  Lang[eng]    Driver Configuration - Defaults forced.  Action Required is None"
    has_row "Driver[$device]  Ctrl[$a1]  Lang[en-US]    Driver Configuration - Force of defaults failed.  Status = Unsupported"
    row_after 'Shell> echo %lasterror%' '0x7'
    row_after 'Shell> drvcfg -f 0 -v' "drvcfg: Flags conflict with - '-v' and '-f'"
    row_after 'Shell> drvcfg -f 0 zz' "drvcfg: Handle - 'zz' not found"
    rows_in_order "Shell> drvcfg -f 2 $device $a2" \
      "Driver[$device]  Ctrl[$a2]  Lang[en-US]    Driver Configuration - Defaults forced.  Action Required is Restart controller" \
      'Press [ENTER] to restart controller' 'Controller restarted' \
      "Shell> drvcfg -f 1 $device $a1" \
      "Driver[$device]  Ctrl[$a1]  Lang[en-US]    Driver Configuration - Defaults forced.  Action Required is Stop Controller" \
      'Press [ENTER] to stop controller' 'Controller stopped'
    # A2 was stopped and started again; A1 stopped for good: no driver manages it any more.
    [ "$(debug_lines '^TestDeviceDriver: (Start|Stop)' | tail -3)" = "TestDeviceDriver: Stop Kapu Test Device A2
TestDeviceDriver: Start Kapu Test Device A2
TestDeviceDriver: Stop Kapu Test Device A1" ] || fail "the restart and the stop did not reach the driver"
    has_row '   Managed by         : <None>'
    ;;
  drvcfg-set)
    # SetOptions clears the screen around the driver's own dialogue, then restarts the
    # controller it asks for.
    run 0 "${start}drvcfg -s $device $a2{ENTER}{ENTER}exit{ENTER}"
    rows_in_order "Driver[$device]  Ctrl[$a2]  Lang[en-US]    Driver Configuration - Options set.  Action Required is Restart controller" \
      'Press [ENTER] to restart controller' 'Controller restarted'
    [ "$(debug_lines '^TestDeviceDriver: (SetOptions|Start|Stop)' | tail -3)" = "TestDeviceDriver: SetOptions
TestDeviceDriver: Stop Kapu Test Device A2
TestDeviceDriver: Start Kapu Test Device A2" ] || fail "SetOptions did not restart A2"
    ;;
  drvcfg-reset)
    # A platform restart after Enter: a cold reset ends kapu-host.
    run 0 "${start}drvcfg -f 3 $device $a1{ENTER}{ENTER}echo after{ENTER}exit{ENTER}"
    rows_in_order "Driver[$device]  Ctrl[$a1]  Lang[en-US]    Driver Configuration - Defaults forced.  Action Required is Restart platform" \
      'Press [ENTER] to restart platform'
    grep -qF 'the image reset the system (type 0' "$err" || fail "no cold reset"
    lacks_text 'Shell> echo after'
    ;;
  drvcfg-files)
    # Export one device's package list and every list; import them back by their device paths,
    # with a path the database lacks skipped and damaged files refused before anything changes.
    run 0 "${start}drvcfg $a1 -o fs0:\\hii.bin{ENTER}drvcfg $a1 -o fs0:\\hii.bin{ENTER}drvcfg -o fs0:\\all.bin{ENTER}exit{ENTER}"
    row_after "Shell> drvcfg $a1 -o fs0:\\hii.bin" 'DrvCfg - operation complete.'
    has_row "drvcfg: File already exists - 'fs0:\\hii.bin'"
    # The list: its GUID, its whole length, a device-path package (type 8) of A1's path, the end.
    python3 - "$dir/fs0" <<'EOF' || fail "the exported package lists are not A1's and A2's"
import struct, sys
folder = sys.argv[1]
vendor = bytes.fromhex('5B3C1D7E8F9A6E4B8D2C1B0AF9E8D7C6')
def path(number):
    return bytes([1, 4, 21, 0]) + vendor + b'\0' + bytes([1, 5, 8, 0]) + struct.pack('<I', number) + bytes([0x7F, 0xFF, 4, 0])
def lists(data):
    found = []
    while data:
        length = struct.unpack_from('<I', data, 16)[0]
        found.append(data[:length])
        data = data[length:]
    return found
def device_list(listing, number):
    body = struct.pack('<I', (8 << 24) | (4 + len(path(number)))) + path(number) + struct.pack('<I', 0xDF << 24 | 4)
    return listing[20:] == body and struct.unpack_from('<I', listing, 16)[0] == 20 + len(body)
one = open(folder + '/hii.bin', 'rb').read()
assert len(lists(one)) == 1 and device_list(one, 0)
every = lists(open(folder + '/all.bin', 'rb').read())
assert any(device_list(l, 0) for l in every) and any(device_list(l, 1) for l in every)
# Files to import: A1's list with a GUID package added; the same with Ctrl(7), which no list
# has; and the added list followed by a cut one.
guid_package = struct.pack('<I', (1 << 24) | 20) + bytes(range(16))
grown = one[:20] + guid_package + one[20:]
grown = grown[:16] + struct.pack('<I', len(grown)) + grown[20:]
open(folder + '/grown.bin', 'wb').write(grown)
other = bytearray(one)
other[20 + 4 + 25] = 7
open(folder + '/other.bin', 'wb').write(bytes(other))
open(folder + '/cut.bin', 'wb').write(grown + one[:30])
EOF
    run 0 "${start}drvcfg -i fs0:\\hii.bin{ENTER}drvcfg -i fs0:\\other.bin{ENTER}drvcfg -i fs0:\\cut.bin{ENTER}\
drvcfg $a1 -i fs0:\\cut.bin{ENTER}drvcfg $a1 -o fs0:\\after-cut.bin{ENTER}drvcfg -i fs0:\\grown.bin{ENTER}\
drvcfg $a1 -o fs0:\\after-grown.bin{ENTER}exit{ENTER}"
    rows_in_order 'Shell> drvcfg -i fs0:\hii.bin' "Handle[$a1] successfully updated from file." 'DrvCfg - operation complete.'
    rows_in_order 'Shell> drvcfg -i fs0:\other.bin' \
      "DevicePath 'VenHw(7E1D3C5B-9A8F-4B6E-8D2C-1B0AF9E8D7C6,00)/Ctrl(0x7)' from file not found in HII DB. Skipped." \
      'DrvCfg - operation complete.'
    row_after 'Shell> drvcfg -i fs0:\cut.bin' "drvcfg: Read file error - 'fs0:\\cut.bin'"
    row_after "Shell> drvcfg $a1 -i fs0:\\cut.bin" "drvcfg: Read file error - 'fs0:\\cut.bin'"
    rows_in_order 'Shell> drvcfg -i fs0:\grown.bin' "Handle[$a1] successfully updated from file."
    # The cut file changed nothing; the whole one added its GUID package.
    cmp -s "$dir/fs0/hii.bin" "$dir/fs0/after-cut.bin" || fail "a refused import changed A1's package list"
    python3 - "$dir/fs0" <<'EOF' || fail "the import did not add the GUID package"
import sys
folder = sys.argv[1]
after = open(folder + '/after-grown.bin', 'rb').read()
assert len(after) == len(open(folder + '/grown.bin', 'rb').read()) and bytes(range(16)) in after
EOF
    ;;
  drvdiag)
    # A Shell script on FS0 with its output redirected: the list, the three modes, and the
    # language choosing the protocol version (eng the first, en-US the second).
    printf '%s\r\n' "drvdiag > fs0:\\list.txt" "drvdiag -s $device $a1 > fs0:\\modes.txt" \
      "drvdiag -e $device $a1 >> fs0:\\modes.txt" "drvdiag -m $device $a2 >> fs0:\\modes.txt" \
      "drvdiag -l eng -s > fs0:\\eng.txt" "drvdiag -l en-US -s > fs0:\\en-us.txt" \
      "drvdiag -s -e > fs0:\\conflict.txt" >"$dir/fs0/diag.nsh"
    run 0 "${start}fs0:\\diag.nsh{ENTER}exit{ENTER}"
    [ "$(fs0_text list.txt)" = "Available Diagnostics.
Driver [$legacy]:
  Drv[$legacy] Ctrl[$b1] Child[00]
Driver [$device]:
  Drv[$device] Ctrl[$a1] Child[00]
  Drv[$device] Ctrl[$a2] Child[00]" ] || fail "drvdiag lists: $(fs0_text list.txt)"
    [ "$(fs0_text modes.txt)" = "DrvDiag - ($device,$a1,00) Result Success.
DrvDiag - ($device,$a1,00) Result Device Error.
DrvDiag - ($device,$a2,00) Result Unsupported." ] || fail "drvdiag modes: $(fs0_text modes.txt)"
    [ "$(fs0_text eng.txt)" = "DrvDiag - ($legacy,$b1,00) Result Success.
DrvDiag - ($device,$a1,00) Result Unsupported.
DrvDiag - ($device,$a2,00) Result Unsupported." ] || fail "drvdiag -l eng: $(fs0_text eng.txt)"
    [ "$(fs0_text en-us.txt)" = "DrvDiag - ($legacy,$b1,00) Result Unsupported.
DrvDiag - ($device,$a1,00) Result Success.
DrvDiag - ($device,$a2,00) Result Success." ] || fail "drvdiag -l en-US: $(fs0_text en-us.txt)"
    [ "$(fs0_text conflict.txt)" = "drvdiag: Too many arguments" ] || fail "drvdiag -s -e: $(fs0_text conflict.txt)"
    ;;
  connect)
    # A device disconnected and connected again by hand. With ConOut naming A1 alone, a console
    # connect after a full disconnect makes only A1 (the bus driver's remaining path); reconnect -r
    # brings back the whole tree.
    run 0 "${start}disconnect $a1{ENTER}connect $a1 $device{ENTER}connect -c -r{ENTER}exit{ENTER}"
    row_after "Shell> disconnect $a1" "Disconnect - ($a1,00,00) Result Success."
    row_after "Shell> connect $a1 $device" "Connect - Handle [$a1] Result Success."
    row_after 'Shell> connect -c -r' 'connect: Too many arguments'
    [ "$(debug_lines '^TestDeviceDriver: (Start|Stop) Kapu Test Device A1' | tail -2)" = "TestDeviceDriver: Stop Kapu Test Device A1
TestDeviceDriver: Start Kapu Test Device A1" ] || fail "A1 was not stopped and started again"
    run 0 "${start}setvar ConOut =PVenHw(7E1D3C5B-9A8F-4B6E-8D2C-1B0AF9E8D7C6,00)/Ctrl(0x0){ENTER}\
disconnect -r -nc{ENTER}cls{ENTER}connect -c{ENTER}devtree{ENTER}exit{ENTER}"
    [ "$(tree_shape)" = "Shell> devtree
Ctrl[] VenHw(6B8E3C1A-2F4D-4E7B-9A31-5C0D7E224101)
Ctrl[] VenHw(6B8E3C1A-2F4D-4E7B-9A31-5C0D7E224102)
Ctrl[] VenHw(3C9A7F12-8B45-4D0E-A61F-2790C45B1103,00000000)
Ctrl[] PciRoot(0x0)
Ctrl[] Kapu Test Bus A
  Ctrl[] Kapu Test Device A1
Ctrl[] VenHw(7E1D3C5B-9A8F-4B6E-8D2C-1B0AF9E8D7C6,01)
Shell> exit" ] || fail "connect -c did not make A1 alone: $(tree_shape)"
    run 0 "${start}reconnect -r{ENTER}cls{ENTER}devtree{ENTER}exit{ENTER}"
    [ "$(tree_shape)" = "$initial_tree" ] || fail "reconnect -r changed the tree: $(tree_shape)"
    ;;
  unload)
    # The legacy driver, loaded first, asks before it goes and leaves the buses in place.
    run 0 "${start}unload $legacy{ENTER}n{ENTER}unload -n $legacy{ENTER}drivers{ENTER}devtree{ENTER}exit{ENTER}"
    row_after "Shell> unload $legacy" "Unload - Handle [$legacy].  [y/n]?"
    row_after "Shell> unload -n $legacy" "Unload - Handle [$legacy] Result Success."
    debug_lines '^TestLegacyDriver: Stop Kapu Test Device B1$' >/dev/null || fail "the unload did not stop B1"
    lacks_text 'Kapu Test Legacy Driver'
    rows_in_order 'Shell> devtree' 'Kapu Test Bus A' 'Kapu Test Device A1' 'Kapu Test Device A2' 'Kapu Test Bus B' \
      'Kapu Test Device B1'
    ;;
  volume)
    # The three drivers from TestDrivers.fv: their images are named by the volume's
    # user-interface sections, and the legacy driver's diagnostics still answer in "eng".
    find_image volume "$images" TestDrivers.fv
    host_options=(--fv "$volume" --rows 80 --columns 200)
    run 0 "${start}drivers{ENTER}drvdiag -l eng -s{ENTER}exit{ENTER}"
    has_match '^ *[0-9A-F]+ 00000010 B - -  2  3 Kapu Test Bus Driver +TestBusDriver$'
    has_match '^ *[0-9A-F]+ 00000020 D X X  2  - Kapu Test Device Driver +TestDeviceDriver$'
    has_match '^ *[0-9A-F]+ 00000005 D X X  1  - Kapu Test Legacy Driver +TestLegacyDriver$'
    has_match "^DrvDiag - \($(driver_of 'Kapu Test Legacy Driver'),[0-9A-F]+,00\) Result Success\.$"
    ;;
  bcfg-addh)
    # A driver option made from the handle of TestDeviceDriver as load started it from FS0 holds
    # the image's whole path: the volume's device path, then the file.
    host_options=(--rows 80 --columns 200)
    run 0 "${start}load fs0:\\TestDeviceDriver.efi{ENTER}dh -p loadedimage{ENTER}exit{ENTER}"
    image=$(number_of 'LoadedImage(\TestDeviceDriver.efi)')
    [ -n "$image" ] || fail "load did not start TestDeviceDriver"
    run 0 "${start}load fs0:\\TestDeviceDriver.efi{ENTER}bcfg driver addh 0 $image drv{ENTER}bcfg driver dump -v{ENTER}exit{ENTER}"
    row_after "Shell> bcfg driver addh 0 $image drv" 'Target = 0000.'
    has_row '  Desc    - drv'
    has_match '^  DevPath - VenHw\([0-9A-F-]+,00000000\)/\\TestDeviceDriver\.efi$'
    ;;
  many)
    # 250 children on each bus, in the tree and in the driver's count.
    copy_images TestBusDriverMany.efi
    host_options=(--driver "$dir/fs0/TestBusDriverMany.efi")
    run_seconds=30
    run 0 "${start}drivers > fs0:\\drivers.txt{ENTER}devtree > fs0:\\tree.txt{ENTER}exit{ENTER}"
    fs0_text drivers.txt | grep -qE '^ *[0-9A-F]+ 00000010 B - -  2 500 Kapu Test Bus Driver +\\TestBusDriverMany\.efi$' ||
      fail "drivers does not count 500 children: $(fs0_text drivers.txt)"
    [ "$(fs0_text tree.txt | grep -cE '^  Ctrl\[[0-9A-F]+\] Kapu Test Device [AB][0-9]+$')" -eq 500 ] ||
      fail "devtree does not show 500 devices"
    fs0_text tree.txt | sed -n '/Kapu Test Bus B$/,$p' | grep -qE '^  Ctrl\[[0-9A-F]+\] Kapu Test Device B250$' ||
      fail "B250 is not below bus B"
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
echo "PASS ($case)"
