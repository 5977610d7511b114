// System event logs (15): every access method, with and without a log header, and logs reached
// by memory address whose areas follow the table in the dump file.
#include "tools/smbios/TypeVariants.h"

namespace kapu::smbios {
namespace {

constexpr uint8_t kHeaderType1 = 1;
constexpr uint16_t kHeaderLength = 16;

// A type-1 log header and three records: a single-bit ECC error, a POST error with its data, and
// an OEM record; then the end-of-log record (0xFF).
Bytes LogArea(bool WithHeader) {
  Bytes Area;
  if (WithHeader) {
    Area = {0, 0, 0, 0, 0, 5, 3, 0x70, 0x00, 0x40, 0x50, 0x0E, 0, 0, 0, 1};
  }
  const Bytes Records[] = {
      {0x01, 8, 0x23, 0x01, 0x02, 0x03, 0x04, 0x05},
      {0x08, 16, 0x23, 0x01, 0x02, 0x03, 0x04, 0x06, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00},
      {0xE0, 8, 0x23, 0x12, 0x31, 0x23, 0x59, 0x59},
      {0xFF, 2},
  };
  for (const Bytes &Record : Records) Area.insert(Area.end(), Record.begin(), Record.end());
  return Area;
}

struct LogCase {
  uint8_t Method;
  bool Header;
  uint8_t Status;
  uint8_t HeaderFormat;
  uint8_t Descriptors;
};

void EventLog(TableWriter &W, const LogCase &Case) {
  const uint8_t DescriptorLength = 2;
  auto S = W.New(15, static_cast<uint8_t>(0x17 + Case.Descriptors * DescriptorLength));
  const Bytes Area = LogArea(Case.Header);
  S.Word(0x04, static_cast<uint16_t>(Area.size()));
  S.Word(0x06, 0).Word(0x08, Case.Header ? kHeaderLength : 0);
  S.Byte(0x0A, Case.Method).Byte(0x0B, Case.Status).Dword(0x0C, 0x00000042);
  switch (Case.Method) {
    case 0:
    case 1:
    case 2:
      S.Word(0x10, 0x0070).Word(0x12, 0x0071);  // index and data ports
      break;
    case 4:
      S.Word(0x10, 0x0001);  // a GPNV handle
      break;
    default:
      S.Dword(0x10, 0xFEDC0000);  // set to the file offset for memory-mapped logs
      break;
  }
  S.Byte(0x14, Case.HeaderFormat).Byte(0x15, Case.Descriptors).Byte(0x16, DescriptorLength);
  const Bytes Types[] = {{0x01, 0x00}, {0x08, 0x02}, {0x10, 0x04}, {0x16, 0x07}, {0xE0, 0x80}, {0x7F, 0x09}};
  for (uint8_t Index = 0; Index < Case.Descriptors; Index++) S.Raw(0x17 + Index * DescriptorLength, Types[Index % 6]);
  if (Case.Method == 3) {
    W.AddWithLog(S, Area);
  } else {
    W.Add(S);
  }
}

}  // namespace

void AddEventLogs(TableWriter &W) {
  const LogCase Cases[] = {
      {3, true, 0x01, kHeaderType1, 6},  // memory-mapped, valid, type-1 header, every data format
      {3, false, 0x03, 0, 0},            // memory-mapped, full, no header, no descriptors
      {0, false, 0x01, 0, 2},            // 8-bit index and data ports
      {1, false, 0x00, 0, 1},            // two 8-bit index ports
      {2, false, 0x01, 0, 1},            // a 16-bit index port
      {4, false, 0x01, 0x80, 1},         // GPNV, OEM header format
      {0x80, false, 0x01, 0x05, 1},      // an OEM access method, a header format out of range
  };
  for (const LogCase &Case : Cases) EventLog(W, Case);
}

}  // namespace kapu::smbios
