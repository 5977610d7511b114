#!/usr/bin/env python3
"""Reads and writes kapu-host's variable file for the boot end-to-end runs.

  VariableFile.py show FILE             one line per variable: NAME ATTRIBUTES HEX-DATA
  VariableFile.py write FILE NAME=HEX   a file holding these global variables (attributes 7)
  VariableFile.py option DESCRIPTION PATH-NODES-HEX [DATA-HEX]   an EFI_LOAD_OPTION, as hex

Layout: "KAPUVARS", version 1, header size 48, body size, count, monotonic count, time offset,
time zone, daylight, reserved; per variable name bytes, data size, attributes, reserved, GUID,
UCS-2 name, data; a CRC-32 of everything before it.
"""
import struct
import sys
import uuid
import zlib

GLOBAL = uuid.UUID("8BE4DF61-93CA-11D2-AA0D-00E098032B8C")
HEADER = 48


def read(path):
    data = open(path, "rb").read()
    if data[:8] != b"KAPUVARS" or zlib.crc32(data[:-4]) != struct.unpack_from("<I", data, len(data) - 4)[0]:
        raise SystemExit(f"{path}: not a whole variable file")
    count = struct.unpack_from("<I", data, 24)[0]
    at, out = HEADER, []
    for _ in range(count):
        name_bytes, size, attributes, _reserved = struct.unpack_from("<IIII", data, at)
        guid = uuid.UUID(bytes_le=data[at + 16:at + 32])
        name = data[at + 32:at + 32 + name_bytes].decode("utf-16-le").rstrip("\0")
        value = data[at + 32 + name_bytes:at + 32 + name_bytes + size]
        out.append((name, guid, attributes, value))
        at += 32 + name_bytes + size
    return out


def write(path, variables):
    body = b""
    for name, value in variables:
        encoded = (name + "\0").encode("utf-16-le")
        body += struct.pack("<IIII", len(encoded), len(value), 7, 0) + GLOBAL.bytes_le + encoded + value
    header = b"KAPUVARS" + struct.pack("<IIQIIqhBBI", 1, HEADER, len(body), len(variables), 0, 0, 2047, 0, 0, 0)
    data = header + body
    open(path, "wb").write(data + struct.pack("<I", zlib.crc32(data)))


def option(description, nodes, extra=""):
    paths = bytes.fromhex(nodes) + bytes.fromhex("7fff0400")
    text = (description + "\0").encode("utf-16-le")
    return struct.pack("<IH", 1, len(paths)) + text + paths + bytes.fromhex(extra)


def main():
    command = sys.argv[1]
    if command == "show":
        for name, guid, attributes, value in read(sys.argv[2]):
            if guid == GLOBAL:
                print(name, attributes, value.hex())
    elif command == "write":
        write(sys.argv[2], [(item.split("=")[0], bytes.fromhex(item.split("=")[1])) for item in sys.argv[3:]])
    elif command == "option":
        print(option(*sys.argv[2:]).hex())


main()
