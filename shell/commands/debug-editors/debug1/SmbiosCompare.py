#!/usr/bin/env python3
"""Compares smbiosview's output with dmidecode's decoding of the same SMBIOS dump.

Usage: SmbiosCompare.py DUMP STATISTICS ALL DMIDECODE [--strict]
  DUMP        the `dmidecode --dump-bin` file kapu-host published
  STATISTICS  `smbiosview -s` output, ALL `smbiosview -a` output (ASCII)
  DMIDECODE   `dmidecode --from-dump DUMP` output
  --strict    the table is whole: every structure dmidecode lists must be shown, in order
Prints one line per difference and exits 1 when there is any.
"""
import re
import struct
import sys

# (type, smbiosview label, dmidecode label, kind): kind "s" a string (string 0 and a bad number
# are empty on smbiosview's side), "d" a decimal number dmidecode prints first in its value, "e"
# an enumeration whose words both tools print (compared without case, blanks and punctuation).
FIELDS = [
    (0, "Vendor", "Vendor", "s"), (0, "BiosVersion", "Version", "s"), (0, "BiosReleaseDate", "Release Date", "s"),
    (1, "Manufacturer", "Manufacturer", "s"), (1, "ProductName", "Product Name", "s"), (1, "Version", "Version", "s"),
    (1, "SerialNumber", "Serial Number", "s"), (1, "SKUNumber", "SKU Number", "s"), (1, "Family", "Family", "s"),
    (1, "System Wakeup Type", "Wake-up Type", "e"),
    (2, "Manufacturer", "Manufacturer", "s"), (2, "ProductName", "Product Name", "s"), (2, "Version", "Version", "s"),
    (2, "SerialNumber", "Serial Number", "s"), (2, "AssetTag", "Asset Tag", "s"),
    (2, "LocationInChassis", "Location In Chassis", "s"),
    (3, "Manufacturer", "Manufacturer", "s"), (3, "Version", "Version", "s"), (3, "SerialNumber", "Serial Number", "s"),
    (3, "AssetTag", "Asset Tag", "s"), (3, "SKUNumber", "SKU Number", "s"), (3, "Height", "Height", "d"),
    (3, "NumberofPowerCords", "Number Of Power Cords", "d"),
    (4, "SocketDesignation", "Socket Designation", "s"), (4, "ProcessorManufacture", "Manufacturer", "s"),
    (4, "ProcessorVersion", "Version", "s"), (4, "SerialNumber", "Serial Number", "s"),
    (4, "AssetTag", "Asset Tag", "s"), (4, "PartNumber", "Part Number", "s"),
    (4, "ExternalClock", "External Clock", "d"), (4, "MaxSpeed", "Max Speed", "d"),
    (4, "CurrentSpeed", "Current Speed", "d"), (4, "Processor Family", "Family", "e"),
    (4, "Processor Type", "Type", "e"),
    (6, "SocketDesignation", "Socket Designation", "s"), (6, "CurrentSpeed", "Current Speed", "d"),
    (7, "SocketDesignation", "Socket Designation", "s"), (7, "Cache System Cache Type", "System Type", "e"),
    (7, "Cache Error Correcting Type", "Error Correction Type", "e"),
    (8, "InternalReferenceDesignator", "Internal Reference Designator", "s"),
    (8, "ExternalReferenceDesignator", "External Reference Designator", "s"),
    (9, "SlotDesignation", "Designation", "s"), (9, "System Slot Current Usage", "Current Usage", "e"),
    (13, "InstallableLanguages", "Installable Languages", "d"), (13, "CurrentLanguages", "Currently Installed Language", "s"),
    (14, "GroupName", "Name", "s"),
    (16, "Physical Memory Array Use", "Use", "e"), (16, "NumberOfMemoryDevices", "Number Of Devices", "x"),
    (17, "DeviceLocator", "Locator", "s"), (17, "BankLocator", "Bank Locator", "s"),
    (17, "Manufacturer", "Manufacturer", "s"), (17, "SerialNumber", "Serial Number", "s"),
    (17, "AssetTag", "Asset Tag", "s"), (17, "PartNumber", "Part Number", "s"),
    (17, "TotalWidth", "Total Width", "d"), (17, "DataWidth", "Data Width", "d"),
    (17, "Memory Device - Form Factor", "Form Factor", "e"), (17, "Memory Device - Type", "Type", "e"),
    (21, "NumberOfButtons", "Buttons", "d"),
    (22, "Location", "Location", "s"), (22, "Manufacturer", "Manufacturer", "s"), (22, "DeviceName", "Name", "s"),
    (22, "SerialNumber", "Serial Number", "s"), (22, "SBDSVersionNumber", "SBDS Version", "s"),
    (26, "Description", "Description", "s"), (27, "Description", "Description", "s"),
    (28, "Description", "Description", "s"), (29, "Description", "Description", "s"),
    (30, "ManufacturerName", "Manufacturer Name", "s"),
    (34, "Description", "Description", "s"), (35, "Description", "Description", "s"),
    (39, "Location", "Location", "s"), (39, "DeviceName", "Name", "s"), (39, "Manufacturer", "Manufacturer", "s"),
    (39, "SerialNumber", "Serial Number", "s"), (39, "AssetTagNumber", "Asset Tag", "s"),
    (39, "ModelPartNumber", "Model Part Number", "s"), (39, "RevisionLevel", "Revision", "s"),
    (41, "ReferenceDesignation", "Reference Designation", "s"),
    (43, "Description", "Description", "s"),
]

EMPTY_STRINGS = {"Not Specified", "<BAD INDEX>", "<OUT OF SPEC>"}
errors = []
compared = [0]


def fail(text):
    errors.append(text)


def table_bytes(dump):
    """The structure tables kapu-host publishes from the dump: (bytes, is 3.0)."""
    if dump[:5] == b"_SM3_":
        size, address = struct.unpack_from("<IQ", dump, 0x0C)
        return dump[address:address + size]
    length, address = struct.unpack_from("<HI", dump, 0x16)
    return dump[address:address + length]


def dmidecode_structures(text):
    """[(handle, type, formatted length, {label: value})] in dmidecode's order."""
    result = []
    for block in re.split(r"\n(?=Handle 0x)", text):
        m = re.match(r"Handle 0x([0-9A-F]{4}), DMI type (\d+), (\d+) bytes\n", block)
        if not m:
            continue
        fields = {}
        for line in block.split("\n")[2:]:
            f = re.match(r"\t([^\t:][^:]*): (.*)$", line)
            if f and f.group(1) not in fields:
                fields[f.group(1)] = f.group(2)
        result.append((int(m.group(1), 16), int(m.group(2)), int(m.group(3)), fields))
    return result


def view_structures(text):
    """[(type, handle, hex dump bytes, format part length, {label: value})] of every view."""
    result = []
    for block in text.split("Dump Structure as:")[1:]:
        head = text  # the header line comes right before the split point
        lines = block.replace("\r", "").split("\n")
        data = bytearray()
        fields = {}
        length = None
        for line in lines[1:]:
            if line.startswith("====="):
                break
            h = re.match(r"^[0-9A-F]{8}: ((?:[0-9A-F]{2}[ -]){1,16})", line + " ")
            if h and not fields and length is None:
                data += bytes(int(x, 16) for x in re.findall(r"[0-9A-F]{2}", h.group(1)))
                continue
            m = re.match(r"Format part Len : (\d+)$", line)
            if m:
                length = int(m.group(1))
                continue
            f = re.match(r"^([^:]+): ?(.*)$", line)
            if f and length is not None and f.group(1) not in fields:
                fields[f.group(1)] = f.group(2)
        result.append((data[0] if data else None, data[2] | data[3] << 8 if len(data) >= 4 else None, bytes(data),
                       length, fields))
    return result


def normal(text):
    return re.sub(r"[^a-z0-9]", "", text.lower())


def compare_fields(dmi, view):
    for kind_type, view_label, dmi_label, kind in FIELDS:
        if dmi[1] != kind_type or dmi_label not in dmi[3]:
            continue
        want = dmi[3][dmi_label]
        got = view[4].get(view_label)
        where = "handle 0x%04X type %d %s" % (dmi[0], dmi[1], view_label)
        if got is None:
            fail("%s: smbiosview shows no value (dmidecode: %r)" % (where, want))
            continue
        got = got.strip()
        compared[0] += 1
        if kind == "s":
            expected = "" if want in EMPTY_STRINGS else want.strip()
            if got != expected:
                fail("%s: %r, dmidecode %r" % (where, got, want))
        elif kind in ("d", "x"):
            m = re.match(r"(\d+)", want)
            if not m:
                continue  # "Unknown", "None": dmidecode's words for special values
            value = int(got, 16) if kind == "x" else int(got)
            if value != int(m.group(1)):
                fail("%s: %s, dmidecode %r" % (where, got, want))
        else:
            if want == "<OUT OF SPEC>":
                if "Undefined" not in got:
                    fail("%s: %r for a value dmidecode calls out of spec" % (where, got))
            elif normal(got) != normal(want):
                fail("%s: %r, dmidecode %r" % (where, got, want))


def main():
    dump_path, stats_path, all_path, dmi_path = sys.argv[1:5]
    strict = "--strict" in sys.argv
    dump = open(dump_path, "rb").read()
    table = table_bytes(dump)
    stats = open(stats_path, encoding="latin-1").read().replace("\r", "")
    view = open(all_path, encoding="latin-1").read()
    dmi = dmidecode_structures(open(dmi_path, encoding="latin-1").read())
    views = view_structures(view)
    # Every view's hex dumps are the table's bytes, structure after structure; only the address
    # of a memory-mapped event log differs (kapu-host places the log and points at it).
    parts = view.count("Query Structure, conditions are:")
    if parts == 0:
        fail("no view")
    offset = 0
    for v in views[:len(views) // max(parts, 1)]:
        expected = bytearray(table[offset:offset + len(v[2])])
        shown = bytearray(v[2])
        if len(shown) > 0x14 and shown[0] == 15 and shown[1] >= 0x14 and shown[0x0A] == 3:
            expected[0x10:0x14] = shown[0x10:0x14]
        if shown != expected:
            fail("the hex dump at table offset 0x%X is not the table's bytes" % offset)
        offset += len(v[2])
    records = re.findall(r"Index=(\d{4})   Type=(\d{3})   Handle=0x([0-9A-F]{4})   Offset=0x([0-9A-F]+)   "
                         r"Length=0x([0-9A-F]+)", stats)
    if strict:
        first = [(int(r[1]), int(r[2], 16)) for r in records][:len(dmi)]
        if first != [(d[1], d[0]) for d in dmi]:
            fail("statistics %s, dmidecode %s" % (first, [(d[1], d[0]) for d in dmi]))
        offset = 0
        for r in records[:len(dmi)]:
            if int(r[3], 16) != offset:
                fail("statistics offset %s, expected 0x%X" % (r[3], offset))
            offset += int(r[4], 16)
        first_view = views[:len(dmi)]
        for r, v in zip(records, first_view):
            if int(r[4], 16) != len(v[2]):
                fail("statistics length 0x%s of handle 0x%s, the hex dump has %d bytes" % (r[4], r[2], len(v[2])))
        if [(v[0], v[1]) for v in first_view] != [(d[1], d[0]) for d in dmi]:
            fail("the view's structures differ from dmidecode's")
        for d, v in zip(dmi, first_view):
            if v[3] != d[2]:
                fail("handle 0x%04X: Format part Len : %s, dmidecode %d bytes" % (d[0], v[3], d[2]))
            compare_fields(d, v)
    for line in errors:
        print("DIFFERENCE: " + line)
    print("%d structures, %d fields compared, %d differences" % (len(dmi), compared[0], len(errors)))
    if strict and dmi and compared[0] == 0:
        print("DIFFERENCE: no field compared")
        sys.exit(1)
    sys.exit(1 if errors else 0)


main()
