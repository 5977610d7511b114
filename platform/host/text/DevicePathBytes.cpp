// Device-path construction helpers.
#include "platform/host/text/DevicePathBytes.h"

#include <cstring>
#include <string>

namespace kapuhost::dp {

// Builds device paths as byte vectors and measures existing ones. A single builder writes the
// 4-byte header of type, subtype and little-endian total length, and the typed helpers lay out
// their data and pass it through there. Finished nodes are then joined and closed with an end
// node, and whole paths can be chained as instances of one.
Bytes Node(uint8_t Type, uint8_t SubType, const void *Data, size_t Size) {
  Bytes B(4 + Size);
  B[0] = Type;
  B[1] = SubType;
  B[2] = uint8_t((4 + Size) & 0xFF);
  B[3] = uint8_t((4 + Size) >> 8);
  if (Size) {
    std::memcpy(B.data() + 4, Data, Size);
  }
  return B;
}

Bytes VendorHardware(const EFI_GUID &Guid) { return Node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, &Guid, sizeof(Guid)); }

Bytes Vendor(uint8_t Type, uint8_t SubType, const EFI_GUID &Guid) { return Node(Type, SubType, &Guid, sizeof(Guid)); }

Bytes Serial(uint32_t Uid) {
  uint32_t Data[2] = {0x050141D0, Uid};  // EISA "PNP0501"
  return Node(ACPI_DEVICE_PATH, ACPI_DP, Data, sizeof(Data));
}

Bytes Uart(uint64_t BaudRate, uint8_t DataBits, uint8_t Parity, uint8_t StopBits) {
  // The first four bytes stay zero as the reserved field, which puts the baud rate at offset 4.
  uint8_t Data[15] = {};
  std::memcpy(&Data[4], &BaudRate, 8);
  Data[12] = DataBits;
  Data[13] = Parity;
  Data[14] = StopBits;
  return Node(MESSAGING_DEVICE_PATH, 0x0E, Data, sizeof(Data));
}

Bytes PciRoot(uint32_t Uid) {
  uint32_t Data[2] = {0x0A0341D0, Uid};  // EISA "PNP0A03"
  return Node(ACPI_DEVICE_PATH, ACPI_DP, Data, sizeof(Data));
}

Bytes Pci(uint8_t Device, uint8_t Function) {
  // Function is stored before device, the reverse of the parameter order.
  uint8_t Data[2] = {Function, Device};
  return Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, Data, sizeof(Data));
}

Bytes HardDrive(uint32_t Number, uint64_t Start, uint64_t Size, const uint8_t Signature[16], uint8_t MbrType,
                uint8_t SignatureType) {
  // Filled by offset because the fields are packed: a plain struct would pad after the 4-byte
  // partition number.
  uint8_t Data[38];
  std::memcpy(Data, &Number, 4);
  std::memcpy(Data + 4, &Start, 8);
  std::memcpy(Data + 12, &Size, 8);
  std::memcpy(Data + 20, Signature, 16);
  Data[36] = MbrType;
  Data[37] = SignatureType;
  return Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, Data, sizeof(Data));
}

Bytes FilePath(std::u16string_view Path) {
  std::u16string Text(Path);
  // Counts bytes, including the terminating zero character: "ab" gives (2 + 1) * 2 = 6.
  return Node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, Text.c_str(), (Text.size() + 1) * 2);
}

Bytes Path(std::initializer_list<Bytes> Nodes) {
  Bytes B;
  for (const Bytes &N : Nodes) {
    B.insert(B.end(), N.begin(), N.end());
  }
  Bytes End = Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE);
  B.insert(B.end(), End.begin(), End.end());
  return B;
}

Bytes Instances(const std::vector<Bytes> &Paths) {
  Bytes All;
  for (const Bytes &Instance : Paths) {
    if (Instance.size() < END_DEVICE_PATH_LENGTH) continue;
    // Turns the previous path's final end node into an instance separator by changing its subtype
    // byte. With 10 bytes so far that is byte 10 - 4 + 1 = 7.
    if (!All.empty()) All[All.size() - END_DEVICE_PATH_LENGTH + 1] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
    All.insert(All.end(), Instance.begin(), Instance.end());
  }
  return All;
}

size_t PathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t Limit) {
  if (!Path) {
    return 0;
  }
  size_t Size = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *N = Path;; N = NextNode(N)) {
    // Must precede reading the header. Size never exceeds Limit here, so the subtraction cannot
    // wrap.
    if (Limit - Size < END_DEVICE_PATH_LENGTH) {
      return 0;  // no room left for another node header
    }
    uint16_t Length = NodeLength(N);
    // A length of 0 would otherwise keep the walk on the same node forever.
    if (Length < 4 || Size + Length > Limit) {
      return 0;
    }
    Size += Length;
    if (IsEndEntire(N)) {
      return Size;
    }
  }
}

}  // namespace kapuhost::dp
