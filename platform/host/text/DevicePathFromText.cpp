// Text to device path: the forms DevicePathToText writes, plus the generic Path()/HardwarePath()... forms.
#include <cctype>
#include <cstring>
#include <vector>

#include "Protocol/SerialIo.h"
#include "Protocol/TerminalTypes.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/TextGrid.h"
#include "platform/host/text/DevicePathText.h"

namespace kapuhost {

namespace {

// Parses device-path text into binary nodes. A path is cut at '/' and ',' outside parentheses,
// each piece becomes one node, and the nodes are joined with an instance end after each ',' and
// the final end node last. A piece shaped like Name(arguments) has its arguments cut at commas and
// goes through a long chain of name tests, while other pieces become file-path nodes. An empty
// byte vector means failure, which is unambiguous because a built node has at least its 4-byte
// header, and one failed piece fails the whole path.
bool Number(std::string_view Text, uint64_t &Value) {
  Value = 0;
  if (Text.empty()) return false;
  // A bare "0x" is too short to count as hexadecimal, so it is read as decimal and fails at the
  // 'x'.
  bool HexDigits = Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  if (HexDigits) Text.remove_prefix(2);
  for (char C : Text) {
    unsigned Digit;
    if (C >= '0' && C <= '9')
      Digit = unsigned(C - '0');
    else if (HexDigits && C >= 'a' && C <= 'f')
      Digit = unsigned(C - 'a' + 10);
    else if (HexDigits && C >= 'A' && C <= 'F')
      Digit = unsigned(C - 'A' + 10);
    else
      return false;
    uint64_t Base = HexDigits ? 16 : 10;
    // Tests before multiplying so the value cannot wrap. After 1844674407370955161, a decimal
    // digit 5 still fits and gives UINT64_MAX, while a 6 is rejected.
    if (Value > (UINT64_MAX - Digit) / Base) return false;
    Value = Value * Base + Digit;
  }
  return true;
}

// Range-checked Number for a narrower type. T must be unsigned, because the limit is taken from
// all bits set: 255 for uint8_t. Value is left untouched on failure.
template <typename T>
bool Small(std::string_view Text, T &Value) {
  uint64_t Wide;
  if (!Number(Text, Wide) || Wide > uint64_t(T(~T(0)))) return false;
  Value = T(Wide);
  return true;
}

// Reads two digits per byte without a "0x" prefix. Empty text succeeds with no bytes, and Out may
// hold the leading bytes after a failure.
bool HexString(std::string_view Text, std::vector<uint8_t> &Out) {
  if (Text.size() % 2) return false;
  Out.clear();
  for (size_t I = 0; I < Text.size(); I += 2) {
    uint64_t Byte;
    // The added prefix forces hexadecimal, so "10" becomes 16 and not 10.
    if (!Number("0x" + std::string(Text.substr(I, 2)), Byte)) return false;
    Out.push_back(uint8_t(Byte));
  }
  return true;
}

bool Ipv4(std::string_view Text, uint8_t *Out) {
  unsigned Parts = 0;
  size_t Start = 0;
  for (size_t I = 0; I <= Text.size(); I++) {
    if (I == Text.size() || Text[I] == '.') {
      uint8_t Byte;
      std::string_view Part = Text.substr(Start, I - Start);
      // The count is tested before the store, so a fifth part cannot write past the four bytes of
      // Out. Refusing a leading zero also keeps out "0x1", which Small would accept as
      // hexadecimal.
      if (Parts == 4 || Part.empty() || Part.size() > 3 || (Part.size() > 1 && Part[0] == '0') || !Small(Part, Byte))
        return false;
      Out[Parts++] = Byte;
      Start = I + 1;
    }
  }
  return Parts == 4;
}

// Collects the groups before "::" in Head and those after it in Tail, then fills the middle with
// zeros. Out is written only once the whole address has been accepted, as 16 bytes with the high
// byte of each group first.
bool Ipv6(std::string_view Text, uint8_t *Out) {
  std::vector<uint16_t> Head, Tail;
  bool Gap = false;
  size_t Start = 0;
  std::vector<uint16_t> *Into = &Head;
  if (Text.substr(0, 2) == "::") {
    Gap = true;
    Into = &Tail;
    Start = 2;
    if (Text.size() == 2) {
      std::memset(Out, 0, 16);
      return true;
    }
  }
  for (size_t I = Start; I <= Text.size(); I++) {
    if (I == Text.size() || Text[I] == ':') {
      std::string_view Part = Text.substr(Start, I - Start);
      if (Part.empty()) {
        if (Gap || I != Start || I == Text.size()) {
          if (!(I == Text.size() && Gap && Into == &Tail && Tail.empty())) return false;
          break;
        }
      }
      uint16_t Group;
      // The length limit guarantees that a group fits 16 bits, and the prefix makes its digits
      // hexadecimal.
      if (Part.empty() || Part.size() > 4 || !Small("0x" + std::string(Part), Group)) return false;
      Into->push_back(Group);
      Start = I + 1;
      if (I + 1 < Text.size() && Text[I + 1] == ':') {
        if (Gap) return false;
        Gap = true;
        Into = &Tail;
        Start = I + 2;
        I++;
        if (Start == Text.size()) break;
      }
    }
  }
  size_t Total = Head.size() + Tail.size();
  // "::" has to stand for at least one group, hence at most 7 written ones; without it all 8 are
  // needed.
  if ((Gap && Total > 7) || (!Gap && Total != 8)) return false;
  std::vector<uint16_t> All = Head;
  // For "fe80::1", Head has one group and Tail one, so Head grows to 7 with zeros and Tail
  // supplies the eighth.
  All.resize(8 - Tail.size(), 0);
  All.insert(All.end(), Tail.begin(), Tail.end());
  for (int I = 0; I < 8; I++) {
    Out[2 * I] = uint8_t(All[I] >> 8);
    Out[2 * I + 1] = uint8_t(All[I]);
  }
  return true;
}

// Arguments at each ',' outside double quotes (a quoted string may hold commas and parentheses).
std::vector<std::string> SplitArguments(std::string_view Text) {
  std::vector<std::string> Out;
  size_t Start = 0;
  bool Quoted = false;
  for (size_t I = 0; I <= Text.size(); I++) {
    if (I < Text.size() && Text[I] == '"') Quoted = !Quoted;
    if (I == Text.size() || (Text[I] == ',' && !Quoted)) {
      // Quotes stay in the pieces and are removed later by Unquoted. Empty text still yields one
      // empty piece, so a form with empty parentheses arrives with a count of 1, not 0.
      Out.emplace_back(Text.substr(Start, I - Start));
      Start = I + 1;
    }
  }
  return Out;
}

// Copies a field into a node already at full size. Offset counts from the start of the node, so
// the data begins at 4, and Offset plus the size of T must stay within B.
template <typename T>
void Put(dp::Bytes &B, size_t Offset, T Value) {
  std::memcpy(B.data() + Offset, &Value, sizeof(T));
}

// Makes a node with zeroed data for callers that fill it with Put; fields they do not write stay
// zero.
dp::Bytes Sized(uint8_t Type, uint8_t SubType, size_t DataSize) {
  std::vector<uint8_t> Zero(DataSize, 0);
  return dp::Node(Type, SubType, Zero.data(), DataSize);
}

// Takes a GUID and optional hex data, which is appended directly after the 16 GUID bytes.
dp::Bytes VendorNode(uint8_t Type, uint8_t SubType, const std::vector<std::string> &A) {
  EFI_GUID Guid;
  std::vector<uint8_t> Data;
  if (A.empty() || A.size() > 2 || !TextToGuid(A[0], Guid) || (A.size() == 2 && !HexString(A[1], Data))) return {};
  std::vector<uint8_t> All(16);
  std::memcpy(All.data(), &Guid, 16);
  All.insert(All.end(), Data.begin(), Data.end());
  return dp::Node(Type, SubType, All.data(), All.size());
}

dp::Bytes GuidNode(uint8_t Type, uint8_t SubType, const std::vector<std::string> &A) {
  EFI_GUID Guid;
  if (A.size() != 1 || !TextToGuid(A[0], Guid)) return {};
  return dp::Node(Type, SubType, &Guid, 16);
}

// The low half is the packed "PNP" vendor code and the high half the product: 0x0A03 gives
// 0x0A0341D0. A missing or empty argument means Uid 0.
dp::Bytes AcpiNode(uint32_t Pnp, const std::vector<std::string> &A) {
  uint32_t Uid = 0;
  if (A.size() > 1 || (A.size() == 1 && !A[0].empty() && !Small(A[0], Uid))) return {};
  uint32_t Data[2] = {0x41D0 | (Pnp << 16), Uid};
  return dp::Node(ACPI_DEVICE_PATH, ACPI_DP, Data, 8);
}

uint16_t ProtocolNumber(const std::string &Text, bool &Ok) {
  if (Text == "TCP") return 6;
  if (Text == "UDP") return 17;
  uint16_t Value = 0;
  Ok = Small(Text, Value);
  return Value;
}

// A string argument: its text without the double quotes around it (they are optional).
std::string Unquoted(const std::string &Text) {
  if (Text.size() >= 2 && Text.front() == '"' && Text.back() == '"') return Text.substr(1, Text.size() - 2);
  return Text;
}

// An optional number: an empty or missing argument is Missing.
template <typename T>
bool Optional(const std::vector<std::string> &A, size_t Index, T Missing, T &Value) {
  // Only an absent or empty argument gets the default; one that is present but malformed still
  // fails.
  if (Index >= A.size() || A[Index].empty()) {
    Value = Missing;
    return true;
  }
  return Small(A[Index], Value);
}

// UsbClass(VID,PID,Class,SubClass,Protocol); a missing number matches any (0xFFFF, 0xFF).
dp::Bytes UsbClassNode(uint16_t Vendor, uint16_t Product, uint8_t Class, uint8_t SubClass, uint8_t Protocol) {
  // Both 16-bit numbers are split by hand, low byte first, which keeps the seven bytes packed.
  uint8_t Data[7] = {uint8_t(Vendor), uint8_t(Vendor >> 8), uint8_t(Product), uint8_t(Product >> 8), Class, SubClass,
                     Protocol};
  return dp::Node(MESSAGING_DEVICE_PATH, 0x0F, Data, sizeof(Data));
}

struct UsbClassForm {
  const char *Name;
  uint8_t Class;
  int SubClass;  // -1: given as an argument
};
// Names that imply a class, and for some also a subclass. A form with -1 takes vendor, product,
// subclass and protocol, the others take only vendor, product and protocol.
constexpr UsbClassForm kUsbClassForms[] = {
    {"UsbAudio", 0x01, -1},
    {"UsbCDCControl", 0x02, -1},
    {"UsbHID", 0x03, -1},
    {"UsbImage", 0x06, -1},
    {"UsbPrinter", 0x07, -1},
    {"UsbMassStorage", 0x08, -1},
    {"UsbHub", 0x09, -1},
    {"UsbCDCData", 0x0A, -1},
    {"UsbSmartCard", 0x0B, -1},
    {"UsbVideo", 0x0E, -1},
    {"UsbDiagnostic", 0xDC, -1},
    {"UsbWireless", 0xE0, -1},
    {"UsbDeviceFirmwareUpdate", 0xFE, 0x01},
    {"UsbIrdaBridge", 0xFE, 0x02},
    {"UsbTestAndMeasurement", 0xFE, 0x03},
};

// The USB class forms, or empty when Name is none of them.
dp::Bytes UsbClassFromText(const std::string &Name, const std::vector<std::string> &A, bool &Known) {
  // Known separates the two reasons for an empty result: a name that is not a USB class form, and
  // a matching name with bad arguments. The caller goes on to other names only for the first.
  Known = true;
  uint16_t Vendor, Product;
  uint8_t Class, SubClass, Protocol;
  if (Name == "UsbClass") {
    if (A.size() > 5 || !Optional<uint16_t>(A, 0, 0xFFFF, Vendor) || !Optional<uint16_t>(A, 1, 0xFFFF, Product) ||
        !Optional<uint8_t>(A, 2, 0xFF, Class) || !Optional<uint8_t>(A, 3, 0xFF, SubClass) ||
        !Optional<uint8_t>(A, 4, 0xFF, Protocol))
      return {};
    return UsbClassNode(Vendor, Product, Class, SubClass, Protocol);
  }
  for (const UsbClassForm &Form : kUsbClassForms) {
    if (Name != Form.Name) continue;
    // A fixed subclass shifts the protocol one place left. UsbIrdaBridge(,,1) thus reads protocol
    // 1 from index 2 and gives vendor and product 0xFFFF, class 0xFE and subclass 2.
    size_t ProtocolAt = Form.SubClass < 0 ? 3 : 2;
    if (A.size() > ProtocolAt + 1 || !Optional<uint16_t>(A, 0, 0xFFFF, Vendor) ||
        !Optional<uint16_t>(A, 1, 0xFFFF, Product) || !Optional<uint8_t>(A, ProtocolAt, 0xFF, Protocol))
      return {};
    if (Form.SubClass < 0) {
      if (!Optional<uint8_t>(A, 2, 0xFF, SubClass)) return {};
    } else {
      SubClass = uint8_t(Form.SubClass);
    }
    return UsbClassNode(Vendor, Product, Form.Class, SubClass, Protocol);
  }
  Known = false;
  return {};
}

dp::Bytes UsbWwidNode(const std::vector<std::string> &A) {
  uint16_t Vendor, Product, Interface;
  if (A.size() != 4 || !Small(A[0], Vendor) || !Small(A[1], Product) || !Small(A[2], Interface)) return {};
  std::u16string Serial = Utf8ToUtf16(Unquoted(A[3]));
  std::vector<uint8_t> Data(6 + Serial.size() * 2);
  // The interface number comes first in the node although it is third in the text.
  std::memcpy(&Data[0], &Interface, 2);
  std::memcpy(&Data[2], &Vendor, 2);
  std::memcpy(&Data[4], &Product, 2);
  // With an empty serial number Data has just 6 bytes, and &Data[6] would index past its end.
  if (!Serial.empty()) std::memcpy(&Data[6], Serial.data(), Serial.size() * 2);
  return dp::Node(MESSAGING_DEVICE_PATH, 0x10, Data.data(), Data.size());
}

dp::Bytes UartNode(const std::vector<std::string> &A) {
  if (A.size() != 4) return {};
  uint64_t Baud;
  uint8_t DataBits;
  if (!Number(A[0], Baud) || !Small(A[1], DataBits)) return {};
  static constexpr const char *kParity[] = {"D", "N", "E", "O", "M", "S"};
  static constexpr const char *kStopBits[] = {"D", "1", "1.5", "2"};
  // The table index is the stored value, so the order of both tables matters. "N" gives parity 1,
  // and "1.5" gives stop bits 2.
  int Parity = -1, StopBits = -1;
  for (int I = 0; I < 6; I++)
    if (A[2] == kParity[I]) Parity = I;
  for (int I = 0; I < 4; I++)
    if (A[3] == kStopBits[I]) StopBits = I;
  if (Parity < 0 || StopBits < 0) return {};
  return dp::Uart(Baud, DataBits, uint8_t(Parity), uint8_t(StopBits));
}

// Dns(IP,IP...): all IPv4 or all IPv6 addresses.
dp::Bytes DnsNode(const std::vector<std::string> &A) {
  if (A.empty()) return {};
  bool Six = A[0].find(':') != std::string::npos;
  // One flag byte, then a 16-byte slot per address. An IPv4 address uses the first 4 bytes of its
  // slot and leaves the rest zero.
  std::vector<uint8_t> Data(1 + 16 * A.size(), 0);
  Data[0] = Six;
  for (size_t I = 0; I < A.size(); I++) {
    // The first address picks the parser for the whole list, so a mixed list fails here.
    if (!(Six ? Ipv6(A[I], &Data[1 + 16 * I]) : Ipv4(A[I], &Data[1 + 16 * I]))) return {};
  }
  return dp::Node(MESSAGING_DEVICE_PATH, 0x1F, Data.data(), Data.size());
}

dp::Bytes BbsNode(const std::vector<std::string> &A) {
  static constexpr const char *kTypes[] = {"Floppy", "HD", "CDROM", "PCMCIA", "USB", "Network"};
  if (A.size() < 2 || A.size() > 3) return {};
  uint16_t Type = 0, Flags = 0;
  // Named types are numbered from 1 in table order, which leaves 0 free to mean that no name
  // matched. The argument is then tried as a number.
  for (uint16_t I = 0; I < 6; I++)
    if (A[0] == kTypes[I]) Type = uint16_t(I + 1);
  if (Type == 0 && !Small(A[0], Type)) return {};
  if (A.size() == 3 && !Small(A[2], Flags)) return {};
  std::string Description = Unquoted(A[1]);
  std::vector<uint8_t> Data(4);
  std::memcpy(&Data[0], &Type, 2);
  std::memcpy(&Data[2], &Flags, 2);
  Data.insert(Data.end(), Description.begin(), Description.end());
  // The description is stored as single bytes with a terminating zero, after the flags, although
  // the text gives it before them.
  Data.push_back(0);
  return dp::Node(BBS_DEVICE_PATH, 0x01, Data.data(), Data.size());
}

// Ties a name to a vendor GUID by address; the GUID itself is read when a node is built.
struct TerminalForm {
  const char *Name;
  const EFI_GUID *Guid;
};
constexpr TerminalForm kTerminalForms[] = {
    {"VenPcAnsi", &gEfiPcAnsiGuid},
    {"VenVt100", &gEfiVT100Guid},
    {"VenVt100Plus", &gEfiVT100PlusGuid},
    {"VenUtf8", &gEfiVTUTF8Guid},
};

// Tries the names in turn, matching case exactly. A name that needs a set number of arguments is
// tested together with that count, so a wrong count falls through the remaining tests and ends in
// the empty result at the bottom. Arguments arrive with any quotes still on them.
dp::Bytes ParseNode(const std::string &Name, const std::vector<std::string> &A) {
  auto Count = [&](size_t N) { return A.size() == N; };
  if (Name == "PciRoot") return AcpiNode(0x0A03, A);
  if (Name == "PcieRoot") return AcpiNode(0x0A08, A);
  if (Name == "Floppy") return AcpiNode(0x0604, A);
  if (Name == "Keyboard") return AcpiNode(0x0301, A);
  if (Name == "Serial") return AcpiNode(0x0501, A);
  if (Name == "ParallelPort") return AcpiNode(0x0401, A);
  if (Name == "Acpi" && Count(2) && A[0].size() == 7) {
    const std::string &H = A[0];
    uint16_t Product;
    uint32_t Uid;
    if (!Small("0x" + H.substr(3), Product) || !Small(A[1], Uid)) return {};
    uint32_t Vendor = 0;
    for (int I = 0; I < 3; I++) {
      if (H[I] < 'A' || H[I] > 'Z') return {};
      // Packs each letter into 5 bits with 'A' as 1. "PNP" is 16, 14, 16, which gives 0x4000 +
      // 0x1C0 + 0x10 = 0x41D0, the constant used in AcpiNode.
      Vendor = (Vendor << 5) | uint32_t(H[I] - '@');
    }
    uint32_t Data[2] = {Vendor | (uint32_t(Product) << 16), Uid};
    return dp::Node(ACPI_DEVICE_PATH, ACPI_DP, Data, 8);
  }
  if (Name == "AcpiAdr" && !A.empty()) {
    std::vector<uint32_t> Adr;
    for (const std::string &Arg : A) {
      uint32_t Value;
      if (!Small(Arg, Value)) return {};
      Adr.push_back(Value);
    }
    return dp::Node(ACPI_DEVICE_PATH, 0x03, Adr.data(), Adr.size() * 4);
  }
  if (Name == "Pci" && Count(2)) {
    uint8_t Device, Function;
    if (!Small(A[0], Device) || !Small(A[1], Function)) return {};
    return dp::Pci(Device, Function);
  }
  if (Name == "MemoryMapped" && Count(3)) {
    dp::Bytes B = Sized(HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, 20);
    uint32_t Type;
    uint64_t Start, End;
    if (!Small(A[0], Type) || !Number(A[1], Start) || !Number(A[2], End)) return {};
    // Offsets include the 4-byte header: 4 for the type, 8 and 16 for the range, ending at 24, the
    // size of the header plus 20 data bytes.
    Put(B, 4, Type), Put(B, 8, Start), Put(B, 16, End);
    return B;
  }
  if (Name == "VenHw") return VendorNode(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, A);
  if (Name == "VenMsg") return VendorNode(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, A);
  if (Name == "VenMedia") return VendorNode(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, A);
  for (const TerminalForm &Form : kTerminalForms) {
    // Written with empty parentheses, which split into one empty argument.
    if (Name != Form.Name) continue;
    if (!Count(1) || !A[0].empty()) return {};
    return dp::Vendor(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, *Form.Guid);
  }
  if (Name == "Ctrl" && Count(1)) {
    uint32_t Controller;
    if (!Small(A[0], Controller)) return {};
    return dp::Node(HARDWARE_DEVICE_PATH, 0x05, &Controller, 4);
  }
  if (Name == "Uart") return UartNode(A);
  if (Name == "UsbWwid") return UsbWwidNode(A);
  if (Name == "Dns") return DnsNode(A);
  if (Name == "BBS") return BbsNode(A);
  bool UsbClassKnown = false;
  dp::Bytes UsbClass = UsbClassFromText(Name, A, UsbClassKnown);
  if (UsbClassKnown) return UsbClass;
  if (Name == "Ata" && Count(3)) {
    uint16_t Lun;
    bool Primary = A[0] == "Primary", Secondary = A[0] == "Secondary";
    bool Master = A[1] == "Master", Slave = A[1] == "Slave";
    if (!(Primary || Secondary) || !(Master || Slave) || !Small(A[2], Lun)) return {};
    // The first value of each pair, Primary and Master, is stored as 0 and the other as 1.
    uint8_t Data[4] = {uint8_t(Secondary), uint8_t(Slave), uint8_t(Lun), uint8_t(Lun >> 8)};
    return dp::Node(MESSAGING_DEVICE_PATH, 0x01, Data, 4);
  }
  if (Name == "Scsi" && Count(2)) {
    uint16_t Pun, Lun;
    if (!Small(A[0], Pun) || !Small(A[1], Lun)) return {};
    uint16_t Data[2] = {Pun, Lun};
    return dp::Node(MESSAGING_DEVICE_PATH, MSG_SCSI_DP, Data, 4);
  }
  if (Name == "Sata" && Count(3)) {
    uint16_t Data[3];
    for (int I = 0; I < 3; I++)
      if (!Small(A[I], Data[I])) return {};
    return dp::Node(MESSAGING_DEVICE_PATH, 0x12, Data, 6);
  }
  if (Name == "USB" && Count(2)) {
    uint8_t Data[2];
    if (!Small(A[0], Data[0]) || !Small(A[1], Data[1])) return {};
    return dp::Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, Data, 2);
  }
  if (Name == "MAC" && (Count(1) || Count(2))) {
    std::vector<uint8_t> Mac;
    uint8_t IfType = 0;
    if (!HexString(A[0], Mac) || Mac.size() > 32 || (A.size() == 2 && !Small(A[1], IfType))) return {};
    // The address field has a fixed 32 bytes and is followed by the interface type, at 4 + 32 =
    // 36. A 6-byte address leaves 26 zero bytes behind it.
    dp::Bytes B = Sized(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, 33);
    std::memcpy(B.data() + 4, Mac.data(), Mac.size());
    B[36] = IfType;
    return B;
  }
  if (Name == "IPv4" && !A.empty() && A.size() <= 6) {
    dp::Bytes B = Sized(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 23);
    // D skips the header, whereas Put counts from the node start, so Put at 16 equals D + 12. The
    // text starts with the remote address, stored at D + 4, and the local one, fourth in the text,
    // goes to D. The port fields between the addresses and the protocol have no place in the text
    // and stay zero.
    uint8_t *D = B.data() + 4;
    bool Ok = Ipv4(A[0], D + 4);
    if (A.size() > 1) Put(B, 16, ProtocolNumber(A[1], Ok));
    if (A.size() > 2) {
      Ok &= A[2] == "Static" || A[2] == "DHCP";
      D[14] = A[2] == "Static";
    }
    if (A.size() > 3) Ok &= Ipv4(A[3], D);
    if (A.size() > 4) Ok &= Ipv4(A[4], D + 15);
    if (A.size() > 5) Ok &= Ipv4(A[5], D + 19);
    return Ok ? B : dp::Bytes();
  }
  if (Name == "IPv6" && !A.empty() && A.size() <= 6) {
    dp::Bytes B = Sized(MESSAGING_DEVICE_PATH, MSG_IPv6_DP, 56);
    // Same scheme as IPv4 with 16-byte addresses: local at D, remote at D + 16, gateway at D + 40.
    // The prefix length sits at D + 39, ahead of the gateway, although it comes last in the text.
    uint8_t *D = B.data() + 4;
    bool Ok = Ipv6(A[0], D + 16);
    if (A.size() > 1) Put(B, 40, ProtocolNumber(A[1], Ok));
    if (A.size() > 2) {
      const std::string &O = A[2];
      Ok &= O == "Static" || O == "StatelessAutoConfigure" || O == "StatefulAutoConfigure";
      D[38] = O == "Static" ? 0 : O == "StatelessAutoConfigure" ? 1 : 2;
    }
    if (A.size() > 3) Ok &= Ipv6(A[3], D);
    if (A.size() > 4) Ok &= Ipv6(A[4], D + 40);
    if (A.size() > 5) Ok &= Small(A[5], D[39]);
    return Ok ? B : dp::Bytes();
  }
  if (Name == "Vlan" && Count(1)) {
    uint16_t Id;
    // 4095 is reserved as a VLAN identifier, so 4094 is the highest one accepted.
    if (!Small(A[0], Id) || Id > 4094) return {};
    return dp::Node(MESSAGING_DEVICE_PATH, MSG_VLAN_DP, &Id, 2);
  }
  if (Name == "iSCSI" && Count(7)) {
    uint16_t Tpgt, Login = 0, Protocol = 0;
    std::vector<uint8_t> Lun;
    // Eighteen characters are "0x" plus 16 digits, so Lun is exactly the 8 bytes copied below.
    if (!Small(A[1], Tpgt) || A[2].size() != 18 || A[2].substr(0, 2) != "0x" || !HexString(A[2].substr(2), Lun))
      return {};
    // Login collects bits from three arguments. CRC32C, None, CHAP_UNI gives 0x0002 + 0x1000 =
    // 0x1002, while None and CHAP_BI add nothing in their places, except that None as the fifth
    // option sets 0x0800.
    if (A[3] == "CRC32C")
      Login |= 0x0002;
    else if (A[3] != "None")
      return {};
    if (A[4] == "CRC32C")
      Login |= 0x0008;
    else if (A[4] != "None")
      return {};
    if (A[5] == "None")
      Login |= 0x0800;
    else if (A[5] == "CHAP_UNI")
      Login |= 0x1000;
    else if (A[5] != "CHAP_BI")
      return {};
    if (A[6] != "TCP") return {};
    std::vector<uint8_t> Data(14);
    std::memcpy(&Data[0], &Protocol, 2);
    std::memcpy(&Data[2], &Login, 2);
    std::memcpy(&Data[4], Lun.data(), 8);
    std::memcpy(&Data[12], &Tpgt, 2);
    // The target name comes first in the text but last in the node, without a terminator; its
    // length follows from the node length.
    Data.insert(Data.end(), A[0].begin(), A[0].end());
    return dp::Node(MESSAGING_DEVICE_PATH, MSG_ISCSI_DP, Data.data(), Data.size());
  }
  if (Name == "HD" && Count(5)) {
    uint32_t Partition;
    uint64_t Start, Size;
    uint8_t Signature[16] = {};
    uint8_t MbrType, SignatureType;
    if (!Small(A[0], Partition) || !Number(A[3], Start) || !Number(A[4], Size)) return {};
    if (A[1] == "MBR") {
      uint32_t Value;
      if (!Small(A[2], Value)) return {};
      // An MBR signature fills only 4 of the 16 bytes, and the rest keep the zeros from the
      // initializer.
      std::memcpy(Signature, &Value, 4);
      MbrType = 1, SignatureType = 1;
    } else if (A[1] == "GPT") {
      EFI_GUID Guid;
      if (!TextToGuid(A[2], Guid)) return {};
      std::memcpy(Signature, &Guid, 16);
      MbrType = 2, SignatureType = 2;
    } else {
      return {};
    }
    return dp::HardDrive(Partition, Start, Size, Signature, MbrType, SignatureType);
  }
  if (Name == "CDROM" && Count(3)) {
    dp::Bytes B = Sized(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, 20);
    uint32_t Entry;
    uint64_t Start, Size;
    if (!Small(A[0], Entry) || !Number(A[1], Start) || !Number(A[2], Size)) return {};
    Put(B, 4, Entry), Put(B, 8, Start), Put(B, 16, Size);
    return B;
  }
  if (Name == "Media") return GuidNode(MEDIA_DEVICE_PATH, MEDIA_PROTOCOL_DP, A);
  if (Name == "FvFile") return GuidNode(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, A);
  if (Name == "Fv") return GuidNode(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, A);
  if (Name == "Offset" && Count(2)) {
    dp::Bytes B = Sized(MEDIA_DEVICE_PATH, 0x08, 20);
    uint64_t Start, End;
    if (!Number(A[0], Start) || !Number(A[1], End)) return {};
    // Writing starts at 8 because the four bytes after the header are left as zero.
    Put(B, 8, Start), Put(B, 16, End);
    return B;
  }
  static const struct {
    const char *Name;
    EFI_GUID Guid;
  } kRamDisks[] = {
      {"VirtualDisk", {0x77AB535A, 0x45FC, 0x624B, {0x55, 0x60, 0xF7, 0xB2, 0x81, 0xD1, 0xF9, 0x6E}}},
      {"VirtualCD", {0x3D5ABD30, 0x4175, 0x87CE, {0x6D, 0x64, 0xD2, 0xAD, 0xE5, 0x23, 0xC4, 0xBB}}},
      {"PersistentVirtualDisk", {0x5CEA02C9, 0x4D07, 0x69D3, {0x26, 0x9F, 0x44, 0x96, 0xFB, 0xE0, 0x96, 0xF9}}},
      {"PersistentVirtualCD", {0x08018188, 0x42CD, 0xBB48, {0x10, 0x0F, 0x53, 0x87, 0xD5, 0x3D, 0xED, 0x3D}}},
  };
  bool RamDisk = Name == "RamDisk" && Count(4);
  EFI_GUID RamGuid{};
  for (const auto &Kind : kRamDisks) {
    // These names stand for RamDisk with the GUID already filled in, so they take three arguments
    // where RamDisk takes four.
    if (Name == Kind.Name && Count(3)) {
      RamDisk = true;
      RamGuid = Kind.Guid;
    }
  }
  if (RamDisk) {
    uint64_t Start, End;
    uint16_t Instance;
    if (!Number(A[0], Start) || !Number(A[1], End) || !Small(A[2], Instance)) return {};
    if (A.size() == 4 && !TextToGuid(A[3], RamGuid)) return {};
    dp::Bytes B = Sized(MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP, 34);
    // The fields are packed without padding: 8 + 8 + 16 + 2 = 34 data bytes, with the instance
    // number at 36.
    Put(B, 4, Start), Put(B, 12, End), Put(B, 20, RamGuid), Put(B, 36, Instance);
    return B;
  }
  if (Name == "Uri") {
    std::string Joined;
    // The text was already cut at its commas, so they are put back: "a,b" arrives as two arguments
    // and becomes one string again.
    for (size_t I = 0; I < A.size(); I++) Joined += (I ? "," : "") + A[I];
    return dp::Node(MESSAGING_DEVICE_PATH, MSG_URI_DP, Joined.data(), Joined.size());
  }
  // Generic forms.
  static const struct {
    const char *Name;
    uint8_t Type;
  } kGeneric[] = {{"HardwarePath", HARDWARE_DEVICE_PATH},
                  {"AcpiPath", ACPI_DEVICE_PATH},
                  {"Msg", MESSAGING_DEVICE_PATH},
                  {"MediaPath", MEDIA_DEVICE_PATH},
                  {"BbsPath", BBS_DEVICE_PATH}};
  std::vector<std::string> Rest = A;
  // -1 means that no generic form matched. An int is used so that the marker cannot collide with a
  // type byte.
  int Type = -1;
  for (const auto &G : kGeneric) {
    if (Name == G.Name) Type = G.Type;
  }
  if (Name == "Path" && !Rest.empty()) {
    uint8_t T;
    if (!Small(Rest[0], T)) return {};
    Type = T;
    // Dropping the type leaves subtype and data, the same layout as the named generic forms.
    // Path(4,3,aabb) becomes type 4, subtype 3 and two data bytes, a node of 6 bytes.
    Rest.erase(Rest.begin());
  }
  if (Type >= 0 && (Rest.size() == 1 || Rest.size() == 2)) {
    uint8_t SubType;
    std::vector<uint8_t> Data;
    // The node length field has 16 bits and includes the header: 0xFFFB + 4 = 0xFFFF is the
    // largest that fits.
    if (!Small(Rest[0], SubType) || (Rest.size() == 2 && !HexString(Rest[1], Data)) || Data.size() > 0xFFFB) return {};
    return dp::Node(uint8_t(Type), SubType, Data.data(), Data.size());
  }
  return {};
}

// Splits at top-level separators (outside parentheses).
std::vector<std::pair<std::string, char>> SplitNodes(const std::string &Text) {
  std::vector<std::pair<std::string, char>> Out;
  int Depth = 0;
  size_t Start = 0;
  bool Quoted = false;
  for (size_t I = 0; I <= Text.size(); I++) {
    char C = I < Text.size() ? Text[I] : '\0';
    // Quotes count only inside parentheses, so one in a plain file name does not hide the
    // separators after it.
    if (C == '"' && Depth > 0) Quoted = !Quoted;
    if (Quoted) continue;
    if (C == '(') Depth++;
    if (C == ')') Depth--;
    // Each piece keeps the separator that ended it, with '\0' for the last.
    // "PciRoot(0)/Pci(1,0),a" gives PciRoot(0) with '/', Pci(1,0) with ',' and a with '\0'; the
    // comma inside the parentheses does not split.
    if (C == '\0' || (Depth == 0 && (C == '/' || C == ','))) {
      Out.emplace_back(Text.substr(Start, I - Start), C);
      Start = I + 1;
    }
  }
  return Out;
}

}  // namespace

bool TextToGuid(std::string_view Text, EFI_GUID &Guid) {
  // The length is tested first, which makes the fixed positions valid to read. Guid is not written
  // until every character has been checked.
  if (Text.size() != 36 || Text[8] != '-' || Text[13] != '-' || Text[18] != '-' || Text[23] != '-') return false;
  std::string Digits;
  for (size_t I = 0; I < Text.size(); I++) {
    if (I == 8 || I == 13 || I == 18 || I == 23) continue;
    if (!std::isxdigit(uint8_t(Text[I]))) return false;
    Digits += Text[I];
  }
  // The results of Number can be ignored here: the digits are known to be hexadecimal and at most
  // 8 are taken at a time. With the dashes gone, the fields start at digits 0, 8, 12 and 16.
  uint64_t V;
  Number("0x" + Digits.substr(0, 8), V), Guid.Data1 = uint32_t(V);
  Number("0x" + Digits.substr(8, 4), V), Guid.Data2 = uint16_t(V);
  Number("0x" + Digits.substr(12, 4), V), Guid.Data3 = uint16_t(V);
  for (int I = 0; I < 8; I++) Number("0x" + Digits.substr(16 + 2 * I, 2), V), Guid.Data4[I] = uint8_t(V);
  return true;
}

// Decides between a named node and a file name. The name ends at the first '(' and the text must
// end with ')', so arguments may contain further parentheses.
dp::Bytes TextToDeviceNode(std::u16string_view Text16) {
  std::string Text = Utf16ToUtf8(Text16);
  size_t Open = Text.find('(');
  if (Open != std::string::npos && !Text.empty() && Text.back() == ')') {
    std::string Name = Text.substr(0, Open);
    // Only letters and digits make a node name. "my file(1)" has a space and becomes a file path,
    // but "file(1)" goes to ParseNode, where the unknown name fails instead of being taken as a
    // file.
    bool Plain = !Name.empty();
    for (char C : Name) Plain &= std::isalnum(uint8_t(C)) != 0;
    if (Plain) return ParseNode(Name, SplitArguments(std::string_view(Text).substr(Open + 1, Text.size() - Open - 2)));
  }
  if (Text.empty()) return {};
  return dp::FilePath(Text16);  // anything else names a file
}

dp::Bytes TextToDevicePath(std::u16string_view Text16) {
  std::string Text = Utf16ToUtf8(Text16);
  dp::Bytes Path;
  for (auto &[Node, Separator] : SplitNodes(Text)) {
    // Empty pieces are tolerated only before the first node. A doubled '/' later on, or a trailing
    // '/' or ',', makes the whole text invalid.
    if (Node.empty()) {
      if (Separator == '/' && Path.empty()) continue;  // a leading '/'
      return {};
    }
    dp::Bytes B = TextToDeviceNode(Utf8ToUtf16(Node));
    if (B.empty()) return {};
    Path.insert(Path.end(), B.begin(), B.end());
    // A comma starts a new instance, so the nodes so far are closed with an instance end and the
    // path goes on. The next piece must not be empty, so a '/' straight after the comma fails.
    if (Separator == ',') {
      dp::Bytes End = dp::Node(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE);
      Path.insert(Path.end(), End.begin(), End.end());
    }
  }
  if (Path.empty()) return {};
  // Closes the last instance and the path together. "PciRoot(0)/Pci(1,0)" comes to 12 + 6 + 4 = 22
  // bytes.
  dp::Bytes End = dp::Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE);
  Path.insert(Path.end(), End.begin(), End.end());
  return Path;
}

}  // namespace kapuhost
