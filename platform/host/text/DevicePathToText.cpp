// Device path to text, with the UEFI text forms of the nodes this system meets.
#include <cstdio>
#include <cstring>

#include "Protocol/SerialIo.h"
#include "Protocol/TerminalTypes.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/TextGrid.h"
#include "platform/host/text/DevicePathText.h"

namespace kapuhost {

namespace {

// Upper-case digits without padding, so 31 gives 0x1F and zero gives 0x0. The longest result, 18
// characters and a NUL, fits the buffer.
std::string Hex(uint64_t Value) {
  char Buffer[24];
  std::snprintf(Buffer, sizeof(Buffer), "0x%llX", (unsigned long long)Value);
  return Buffer;
}

// Two digits per byte in memory order, without a prefix or separators; no bytes give an empty
// string.
std::string HexBytes(const uint8_t *Data, size_t Size) {
  std::string Out;
  char Buffer[4];
  for (size_t I = 0; I < Size; I++) {
    std::snprintf(Buffer, sizeof(Buffer), "%02X", Data[I]);
    Out += Buffer;
  }
  return Out;
}

std::string Ipv4(const uint8_t *A) {
  char Buffer[20];
  std::snprintf(Buffer, sizeof(Buffer), "%u.%u.%u.%u", A[0], A[1], A[2], A[3]);
  return Buffer;
}

// RFC 5952 short form: lower case, leading zeros dropped, the longest run of zero groups as "::".
std::string Ipv6(const uint8_t *A) {
  uint16_t Groups[8];
  // Addresses are stored high byte first whatever the host order, so 0x20, 0x01 becomes group
  // 0x2001.
  for (int I = 0; I < 8; I++) Groups[I] = uint16_t((A[2 * I] << 8) | A[2 * I + 1]);
  int BestStart = -1, BestLength = 0;
  for (int I = 0; I < 8;) {
    if (Groups[I] != 0) {
      I++;
      continue;
    }
    int J = I;
    while (J < 8 && Groups[J] == 0) J++;
    // A strict comparison keeps the first of two equally long runs, and a single zero group is
    // never shortened. For 2001:db8::1 the run starts at group 2 and is 5 long.
    if (J - I > BestLength && J - I > 1) {
      BestStart = I;
      BestLength = J - I;
    }
    I = J;
  }
  std::string Out;
  char Buffer[8];
  for (int I = 0; I < 8; I++) {
    if (I == BestStart) {
      Out += "::";
      // With the loop's own increment this lands on the group after the run: start 2 and length 5
      // give 6, then 7.
      I += BestLength - 1;
      continue;
    }
    // No colon is added at the start or after "::", which already ends in one. Eight zero groups
    // therefore come out as just "::".
    if (!Out.empty() && Out.back() != ':') Out += ':';
    std::snprintf(Buffer, sizeof(Buffer), "%x", Groups[I]);  // RFC 5952: lower case
    Out += Buffer;
  }
  return Out;
}

// Copies the bytes because node fields often lie at unaligned offsets, where a direct read through
// a cast pointer would be undefined. It checks no bounds, so callers test the node size first, and
// the value is taken in host byte order.
template <typename T>
T At(const uint8_t *Data, size_t Offset) {
  T Value;
  std::memcpy(&Value, Data + Offset, sizeof(T));
  return Value;
}

// Null tells Generic that the type has no name and must be printed as a number.
const char *GenericTypeName(uint8_t Type) {
  switch (Type) {
    case HARDWARE_DEVICE_PATH:
      return "HardwarePath";
    case ACPI_DEVICE_PATH:
      return "AcpiPath";
    case MESSAGING_DEVICE_PATH:
      return "Msg";
    case MEDIA_DEVICE_PATH:
      return "MediaPath";
    case BBS_DEVICE_PATH:
      return "BbsPath";
    default:
      return nullptr;
  }
}

// The fallback for any node without a form of its own. Type and subtype are decimal and the data
// is raw hex, so media subtype 0x7E without data gives MediaPath(126), and unknown type 0x33 gives
// Path(51,68,0102).
std::string Generic(uint8_t Type, uint8_t SubType, const uint8_t *Data, size_t Size) {
  const char *Name = GenericTypeName(Type);
  std::string Out = Name ? std::string(Name) + "(" + std::to_string(SubType)
                         : "Path(" + std::to_string(Type) + "," + std::to_string(SubType);
  if (Size) Out += "," + HexBytes(Data, Size);
  return Out + ")";
}

// The low 16 bits pack three letters of five bits each, counted from '@', and the high 16 bits are
// the product number. 0x41D0 splits into 16, 14 and 16, which gives "PNP", so 0x0B0041D0 reads
// PNP0B00.
std::string EisaText(uint32_t Id) {
  char Buffer[12];
  uint16_t Vendor = uint16_t(Id & 0xFFFF);
  std::snprintf(Buffer, sizeof(Buffer), "%c%c%c%04X", '@' + ((Vendor >> 10) & 0x1F), '@' + ((Vendor >> 5) & 0x1F),
                '@' + (Vendor & 0x1F), unsigned(Id >> 16));
  return Buffer;
}

// A disk type GUID that has a node name; the name then stands in for the GUID in the text. Types
// not listed are shown as RamDisk with the GUID written out.
struct RamDiskKind {
  EFI_GUID Guid;
  const char *Name;
};
constexpr RamDiskKind kRamDiskKinds[] = {
    {{0x77AB535A, 0x45FC, 0x624B, {0x55, 0x60, 0xF7, 0xB2, 0x81, 0xD1, 0xF9, 0x6E}}, "VirtualDisk"},
    {{0x3D5ABD30, 0x4175, 0x87CE, {0x6D, 0x64, 0xD2, 0xAD, 0xE5, 0x23, 0xC4, 0xBB}}, "VirtualCD"},
    {{0x5CEA02C9, 0x4D07, 0x69D3, {0x26, 0x9F, 0x44, 0x96, 0xFB, 0xE0, 0x96, 0xF9}}, "PersistentVirtualDisk"},
    {{0x08018188, 0x42CD, 0xBB48, {0x10, 0x0F, 0x53, 0x87, 0xD5, 0x3D, 0xED, 0x3D}}, "PersistentVirtualCD"},
};

// Shared by the hardware, messaging and media vendor nodes: a 16-byte GUID, then whatever data
// follows it as one hex argument. The comma appears only if there is such data.
std::string Vendor(const char *Name, const uint8_t *Data, size_t Size) {
  if (Size < 16) return "";
  EFI_GUID Guid;
  std::memcpy(&Guid, Data, 16);
  std::string Out = std::string(Name) + "(" + GuidToText(Guid);
  if (Size > 16) Out += "," + HexBytes(Data + 16, Size - 16);
  return Out + ")";
}

// Terminal types have node names of their own (the plain TTY has none: it stays VenMsg).
struct TerminalKind {
  // Points to a GUID defined elsewhere; only its address is stored in the table.
  const EFI_GUID *Guid;
  const char *Name;
};
constexpr TerminalKind kTerminalKinds[] = {
    {&gEfiPcAnsiGuid, "VenPcAnsi"},
    {&gEfiVT100Guid, "VenVt100"},
    {&gEfiVT100PlusGuid, "VenVt100Plus"},
    {&gEfiVTUTF8Guid, "VenUtf8"},
};

std::string MessagingVendor(const uint8_t *Data, size_t Size) {
  // Only a bare GUID may use a terminal name, since those names take no arguments. The same GUID
  // with one data byte stays VenMsg(...,01), so the byte is not lost.
  if (Size == 16) {
    for (const TerminalKind &Kind : kTerminalKinds) {
      if (std::memcmp(Kind.Guid, Data, 16) == 0) return std::string(Kind.Name) + "()";
    }
  }
  return Vendor("VenMsg", Data, Size);
}

// USB classes with names of their own; the names of class 0xFE go by subclass and drop it.
struct UsbClassName {
  uint8_t Class;
  int SubClass;  // -1: any subclass, shown as an argument
  const char *Name;
};
// Searched from the top by UsbClassText. Class 0xFE has one row per named subclass, and its other
// subclasses match no row.
constexpr UsbClassName kUsbClassNames[] = {
    {0x01, -1, "UsbAudio"},
    {0x02, -1, "UsbCDCControl"},
    {0x03, -1, "UsbHID"},
    {0x06, -1, "UsbImage"},
    {0x07, -1, "UsbPrinter"},
    {0x08, -1, "UsbMassStorage"},
    {0x09, -1, "UsbHub"},
    {0x0A, -1, "UsbCDCData"},
    {0x0B, -1, "UsbSmartCard"},
    {0x0E, -1, "UsbVideo"},
    {0xDC, -1, "UsbDiagnostic"},
    {0xE0, -1, "UsbWireless"},
    {0xFE, 0x01, "UsbDeviceFirmwareUpdate"},
    {0xFE, 0x02, "UsbIrdaBridge"},
    {0xFE, 0x03, "UsbTestAndMeasurement"},
};

// Expects exactly seven bytes: vendor, product, class, subclass and protocol. A class name
// replaces the class argument, so class 8 gives UsbMassStorage(0x4B50,0x1,0x6,0x50).
std::string UsbClassText(const uint8_t *D) {
  std::string Ids = Hex(At<uint16_t>(D, 0)) + "," + Hex(At<uint16_t>(D, 2));
  uint8_t Class = D[4], SubClass = D[5], Protocol = D[6];
  for (const UsbClassName &Named : kUsbClassNames) {
    if (Named.Class != Class) continue;
    if (Named.SubClass < 0)
      return std::string(Named.Name) + "(" + Ids + "," + Hex(SubClass) + "," + Hex(Protocol) + ")";
    // Here the name implies the subclass as well, so only the protocol follows the ids. Class 0xFE
    // with subclass 9 finds no match and ends as UsbClass with all five values.
    if (Named.SubClass == SubClass) return std::string(Named.Name) + "(" + Ids + "," + Hex(Protocol) + ")";
  }
  return "UsbClass(" + Ids + "," + Hex(Class) + "," + Hex(SubClass) + "," + Hex(Protocol) + ")";
}

// A string argument in double quotes (device names and serial numbers may hold commas).
std::string Quoted(std::string_view Text) { return "\"" + std::string(Text) + "\""; }

// Expects 15 bytes: 4 reserved, the 64-bit baud rate at 4, then data bits, parity and stop bits at
// 12, 13 and 14. The reserved bytes are not shown.
std::string UartText(const uint8_t *D) {
  // The stored code is the index, so the order of both tables is fixed by the node format: parity
  // 2 is E, and stop-bit code 3 means 2 stop bits. Codes beyond the tables are printed in hex.
  static constexpr const char *kParity[] = {"D", "N", "E", "O", "M", "S"};
  static constexpr const char *kStopBits[] = {"D", "1", "1.5", "2"};
  uint8_t Parity = D[13], StopBits = D[14];
  return "Uart(" + std::to_string(At<uint64_t>(D, 4)) + "," + std::to_string(D[12]) + "," +
         (Parity < 6 ? std::string(kParity[Parity]) : Hex(Parity)) + "," +
         (StopBits < 4 ? std::string(kStopBits[StopBits]) : Hex(StopBits)) + ")";
}

std::string DnsText(const uint8_t *D, size_t Size) {
  // Needs the flag byte and at least one whole 16-byte slot, so 17 and 33 pass and 20 does not.
  // The empty result makes NodeText use the generic form.
  if (Size < 17 || (Size - 1) % 16 != 0 || D[0] > 1) return "";
  std::string Out = "Dns(";
  // Steps by 16 for both families; an IPv4 address uses only the first four bytes of its slot.
  for (size_t Offset = 1; Offset < Size; Offset += 16) {
    if (Offset > 1) Out += ",";
    Out += D[0] ? Ipv6(D + Offset) : Ipv4(D + Offset);
  }
  return Out + ")";
}

// Indexed by the stored type code, which starts at 1. The null at index 0 is kept from use by the
// range check in BbsText.
constexpr const char *kBbsTypes[] = {nullptr, "Floppy", "HD", "CDROM", "PCMCIA", "USB", "Network"};

// The caller has already checked that a NUL lies somewhere from offset 4 on.
std::string BbsText(const uint8_t *D, size_t Size, bool DisplayOnly) {
  uint16_t Type = At<uint16_t>(D, 0);
  std::string Description(reinterpret_cast<const char *>(D + 4), Size - 4);
  // Cuts the description at its first NUL, so any bytes after that do not reach the text.
  Description = Description.substr(0, Description.find('\0'));
  // The temporary string from Hex lives until the end of this statement, so its c_str() is still
  // valid when it is copied into Out.
  std::string Out =
      "BBS(" + std::string(Type >= 1 && Type <= 6 ? kBbsTypes[Type] : Hex(Type).c_str()) + "," + Quoted(Description);
  if (!DisplayOnly) Out += "," + Hex(At<uint16_t>(D, 2));
  return Out + ")";
}

// Each case checks the exact or smallest data size before it reads a field. If the subtype is
// unknown or the size does not fit, control breaks out to Generic at the end, so a damaged node is
// still shown in full.
std::string NodeText(const EFI_DEVICE_PATH_PROTOCOL *Node, bool DisplayOnly) {
  uint8_t Type = Node->Type, SubType = Node->SubType;
  // The length must be at least 4, or this subtraction wraps to a huge size. DeviceNodeToText
  // checks that itself, and DevicePathToText relies on PathSize.
  size_t Size = dp::NodeLength(Node) - 4;
  const uint8_t *D = reinterpret_cast<const uint8_t *>(Node) + 4;
  switch (Type) {
    case HARDWARE_DEVICE_PATH:
      // The node stores the function first, but the text puts the device first.
      if (SubType == HW_PCI_DP && Size == 2) return "Pci(" + Hex(D[1]) + "," + Hex(D[0]) + ")";
      if (SubType == HW_MEMMAP_DP && Size == 20)
        return "MemoryMapped(" + Hex(At<uint32_t>(D, 0)) + "," + Hex(At<uint64_t>(D, 4)) + "," +
               Hex(At<uint64_t>(D, 12)) + ")";
      if (SubType == HW_VENDOR_DP && Size >= 16) return Vendor("VenHw", D, Size);
      if (SubType == 0x05 && Size == 4) return "Ctrl(" + Hex(At<uint32_t>(D, 0)) + ")";
      break;
    case ACPI_DEVICE_PATH:
      if (SubType == ACPI_DP && Size == 8) {
        uint32_t Hid = At<uint32_t>(D, 0), Uid = At<uint32_t>(D, 4);
        // The low half 0x41D0 is the packed form of "PNP", and the high half then picks the name:
        // 0x0A0341D0 is PciRoot. Other ids fall through to Acpi, as PNP0B00 does.
        if ((Hid & 0xFFFF) == 0x41D0) {
          switch (Hid >> 16) {
            case 0x0A03:
              return "PciRoot(" + Hex(Uid) + ")";
            case 0x0A08:
              return "PcieRoot(" + Hex(Uid) + ")";
            case 0x0604:
              return "Floppy(" + Hex(Uid) + ")";
            case 0x0301:
              return "Keyboard(" + Hex(Uid) + ")";
            case 0x0501:
              return "Serial(" + Hex(Uid) + ")";
            case 0x0401:
              return "ParallelPort(" + Hex(Uid) + ")";
          }
        }
        return "Acpi(" + EisaText(Hid) + "," + Hex(Uid) + ")";
      }
      // One or more 32-bit addresses; the first is written with the name and the rest follow after
      // commas.
      if (SubType == 0x03 && Size >= 4 && Size % 4 == 0) {
        std::string Out = "AcpiAdr(" + Hex(At<uint32_t>(D, 0));
        for (size_t I = 4; I < Size; I += 4) Out += "," + Hex(At<uint32_t>(D, I));
        return Out + ")";
      }
      break;
    case MESSAGING_DEVICE_PATH:
      switch (SubType) {
        case 0x01:
          if (Size == 4) {
            if (DisplayOnly) return "Ata(" + Hex(At<uint16_t>(D, 2)) + ")";
            return std::string("Ata(") + (D[0] ? "Secondary" : "Primary") + "," + (D[1] ? "Slave" : "Master") + "," +
                   Hex(At<uint16_t>(D, 2)) + ")";
          }
          break;
        case MSG_SCSI_DP:
          if (Size == 4) return "Scsi(" + Hex(At<uint16_t>(D, 0)) + "," + Hex(At<uint16_t>(D, 2)) + ")";
          break;
        case MSG_USB_DP:
          if (Size == 2) return "USB(" + Hex(D[0]) + "," + Hex(D[1]) + ")";
          break;
        case MSG_MAC_ADDR_DP:
          if (Size == 33) {
            // The address field is always 32 bytes wide, but interface types 0 and 1 use only the
            // first six. For other types the true length is not known here, so the whole field is
            // printed.
            size_t Bytes = (D[32] == 0 || D[32] == 1) ? 6 : 32;
            return "MAC(" + HexBytes(D, Bytes) + "," + Hex(D[32]) + ")";
          }
          break;
        case MSG_IPv4_DP:
          if (Size == 23) {
            if (DisplayOnly) return "IPv4(" + Ipv4(D + 4) + ")";
            uint16_t Protocol = At<uint16_t>(D, 12);
            std::string Proto = Protocol == 6 ? "TCP" : Protocol == 17 ? "UDP" : Hex(Protocol);
            // The remote address, stored second at offset 4, leads the text, and the local one at
            // offset 0 comes fourth. The ports at offsets 8 to 11 have no place in this form.
            return "IPv4(" + Ipv4(D + 4) + "," + Proto + "," + (D[14] ? "Static" : "DHCP") + "," + Ipv4(D) + "," +
                   Ipv4(D + 15) + "," + Ipv4(D + 19) + ")";
          }
          break;
        case MSG_IPv6_DP:
          if (Size == 56) {
            if (DisplayOnly) return "IPv6(" + Ipv6(D + 16) + ")";
            uint16_t Protocol = At<uint16_t>(D, 36);
            std::string Proto = Protocol == 6 ? "TCP" : Protocol == 17 ? "UDP" : Hex(Protocol);
            // Only 0 and 1 are told apart; any larger value is shown as StatefulAutoConfigure.
            const char *Origin = D[38] == 0   ? "Static"
                                 : D[38] == 1 ? "StatelessAutoConfigure"
                                              : "StatefulAutoConfigure";
            return "IPv6(" + Ipv6(D + 16) + "," + Proto + "," + Origin + "," + Ipv6(D) + "," + Ipv6(D + 40) + "," +
                   std::to_string(D[39]) + ")";
          }
          break;
        case MSG_VLAN_DP:
          if (Size == 2) return "Vlan(" + std::to_string(At<uint16_t>(D, 0)) + ")";
          break;
        case MSG_URI_DP:
          // The node length alone bounds the URI, so no NUL is needed, and empty data gives Uri().
          return "Uri(" + std::string(reinterpret_cast<const char *>(D), Size) + ")";
        case MSG_ISCSI_DP:
          if (Size >= 14) {
            uint16_t Protocol = At<uint16_t>(D, 0), Login = At<uint16_t>(D, 2);
            std::string Name(reinterpret_cast<const char *>(D + 14), Size - 14);
            // Drops a NUL and what follows it. Without one, find returns npos and the whole name
            // is kept.
            Name = Name.substr(0, Name.find('\0'));
            // The order matters: bit 0x0800 wins over 0x1000, and CHAP_BI is what remains when
            // neither is set. Options of 0x1008 print as None,CRC32C,CHAP_UNI.
            const char *Auth = (Login & 0x0800) ? "None" : (Login & 0x1000) ? "CHAP_UNI" : "CHAP_BI";
            // The LUN is printed as eight bytes in stored order, not as a little-endian number, so
            // it always has 16 digits.
            return "iSCSI(" + Name + "," + Hex(At<uint16_t>(D, 12)) + ",0x" + HexBytes(D + 4, 8) + "," +
                   ((Login & 0x0002) ? "CRC32C" : "None") + "," + ((Login & 0x0008) ? "CRC32C" : "None") + "," + Auth +
                   "," + (Protocol == 0 ? "TCP" : Hex(Protocol)) + ")";
          }
          break;
        case 0x12:
          if (Size == 6)
            return "Sata(" + Hex(At<uint16_t>(D, 0)) + "," + Hex(At<uint16_t>(D, 2)) + "," + Hex(At<uint16_t>(D, 4)) +
                   ")";
          break;
        case MSG_VENDOR_DP:
          if (Size >= 16) return MessagingVendor(D, Size);
          break;
        case MSG_UART_DP:
          if (Size == 15) return UartText(D);
          break;
        case 0x0F:  // USB class
          if (Size == 7) return UsbClassText(D);
          break;
        case 0x10:  // USB WWID: interface, vendor, product, then the serial number (UTF-16, no NUL)
          // Six bytes are the fixed fields alone and give an empty serial in quotes. An odd size
          // would split a character, so it takes the generic form.
          if (Size >= 6 && Size % 2 == 0) {
            std::u16string Serial;
            for (size_t I = 6; I + 1 < Size; I += 2) Serial += char16_t(D[I] | (D[I + 1] << 8));
            return "UsbWwid(" + Hex(At<uint16_t>(D, 2)) + "," + Hex(At<uint16_t>(D, 4)) + "," +
                   Hex(At<uint16_t>(D, 0)) + "," + Quoted(Utf16ToUtf8(Serial)) + ")";
          }
          break;
        case 0x1F: {  // DNS servers
          std::string Text = DnsText(D, Size);
          if (!Text.empty()) return Text;
          break;
        }
      }
      break;
    case MEDIA_DEVICE_PATH:
      switch (SubType) {
        case MEDIA_HARDDRIVE_DP:
          if (Size == 38) {
            std::string Out = "HD(" + std::to_string(At<uint32_t>(D, 0)) + ",";
            // The signature type at offset 37 decides how the 16 signature bytes read. The
            // partition format in the byte before it is not consulted.
            if (D[37] == 1) {
              char Signature[16];
              // Padded to eight digits, unlike Hex, so 0xABCD becomes 0x0000ABCD.
              std::snprintf(Signature, sizeof(Signature), "0x%08X", At<uint32_t>(D, 20));
              Out += "MBR," + std::string(Signature) + ",";
            } else if (D[37] == 2) {
              EFI_GUID Guid;
              std::memcpy(&Guid, D + 20, 16);
              Out += "GPT," + GuidToText(Guid) + ",";
            } else {
              // Unknown signature types keep their code and all 16 raw bytes.
              Out += Hex(D[37]) + "," + HexBytes(D + 20, 16) + ",";
            }
            return Out + Hex(At<uint64_t>(D, 4)) + "," + Hex(At<uint64_t>(D, 12)) + ")";
          }
          break;
        case MEDIA_CDROM_DP:
          if (Size == 20)
            return "CDROM(" + Hex(At<uint32_t>(D, 0)) + "," + Hex(At<uint64_t>(D, 4)) + "," + Hex(At<uint64_t>(D, 12)) +
                   ")";
          break;
        case MEDIA_VENDOR_DP:
          if (Size >= 16) return Vendor("VenMedia", D, Size);
          break;
        case MEDIA_FILEPATH_DP: {
          std::u16string Text;
          // Ends at the first NUL or at the end of the data, whichever comes first. The path has
          // no node name around it, so the bare text stands for the node.
          for (size_t I = 0; I + 1 < Size; I += 2) {
            char16_t C = char16_t(D[I] | (D[I + 1] << 8));
            if (!C) break;
            Text += C;
          }
          return Utf16ToUtf8(Text);
        }
        case MEDIA_PROTOCOL_DP:
        case MEDIA_PIWG_FW_FILE_DP:
        case MEDIA_PIWG_FW_VOL_DP:
          // The three subtypes hold nothing but a GUID and differ only in the name.
          if (Size == 16) {
            EFI_GUID Guid;
            std::memcpy(&Guid, D, 16);
            const char *Name = SubType == MEDIA_PROTOCOL_DP       ? "Media"
                               : SubType == MEDIA_PIWG_FW_FILE_DP ? "FvFile"
                                                                  : "Fv";
            return std::string(Name) + "(" + GuidToText(Guid) + ")";
          }
          break;
        case 0x08:
          // The first four bytes are reserved and left out; the start and end offsets follow at 4
          // and 12.
          if (Size == 20) return "Offset(" + Hex(At<uint64_t>(D, 4)) + "," + Hex(At<uint64_t>(D, 12)) + ")";
          break;
        case MEDIA_RAM_DISK_DP:
          if (Size == 34) {
            EFI_GUID Guid;
            std::memcpy(&Guid, D + 16, 16);
            std::string Range =
                Hex(At<uint64_t>(D, 0)) + "," + Hex(At<uint64_t>(D, 8)) + "," + std::to_string(At<uint16_t>(D, 32));
            for (const RamDiskKind &Kind : kRamDiskKinds) {
              // A known type needs no GUID in the text. The instance number in Range is decimal,
              // unlike the two addresses before it.
              if (std::memcmp(&Kind.Guid, &Guid, 16) == 0) return std::string(Kind.Name) + "(" + Range + ")";
            }
            return "RamDisk(" + Range + "," + GuidToText(Guid) + ")";
          }
          break;
      }
      break;
    case BBS_DEVICE_PATH:
      // At least one byte must follow the two 16-bit fields, and a NUL must be among those bytes,
      // before BbsText may treat them as a string.
      if (SubType == 0x01 && Size >= 5 && std::memchr(D + 4, 0, Size - 4)) return BbsText(D, Size, DisplayOnly);
      break;
  }
  return Generic(Type, SubType, D, Size);
}

}  // namespace

std::string GuidToText(const EFI_GUID &G) {
  char Buffer[40];
  // Fixed 36 characters, all padded, with the eight bytes of Data4 split two and six.
  std::snprintf(Buffer, sizeof(Buffer), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", G.Data1, G.Data2, G.Data3,
                G.Data4[0], G.Data4[1], G.Data4[2], G.Data4[3], G.Data4[4], G.Data4[5], G.Data4[6], G.Data4[7]);
  return Buffer;
}

std::u16string DeviceNodeToText(const EFI_DEVICE_PATH_PROTOCOL *Node, bool DisplayOnly, bool AllowShortcuts) {
  // Catches null and a length below the header before NodeText subtracts 4 from it.
  if (!Node || dp::NodeLength(Node) < 4) return u"";
  return Utf8ToUtf16(NodeText(Node, DisplayOnly));
}

std::u16string DevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *Path, bool DisplayOnly, bool AllowShortcuts) {
  // The loop below trusts the node lengths and has no limit of its own, so a path that cannot be
  // measured must be turned away first.
  if (dp::PathSize(Path) == 0) return u"";
  std::string Out;
  bool NodeBefore = false;
  for (const EFI_DEVICE_PATH_PROTOCOL *N = Path; !dp::IsEndEntire(N); N = dp::NextNode(N)) {
    // Only the end of the entire path stops the loop; an end-of-instance node passes through here
    // and becomes a comma.
    if (dp::IsEndAny(N)) {
      Out += ",";  // the end of one instance
      // Keeps the first node of the next instance from getting a slash after the comma.
      NodeBefore = false;
      continue;
    }
    if (NodeBefore) Out += "/";
    Out += NodeText(N, DisplayOnly);
    NodeBefore = true;
  }
  return Utf8ToUtf16(Out);
}

}  // namespace kapuhost
