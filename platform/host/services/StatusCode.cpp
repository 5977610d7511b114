// EFI_STATUS_CODE_PROTOCOL: every report becomes one debug-log line, "status code TYPE VALUE
// from GUID", followed by " data HEX" (the bytes behind the data header) when data is given.
#include <cstdio>
#include <string>

#include "platform/host/common/HostLog.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

// Extended data larger than this is logged up to here, then "...".
constexpr UINT16 kMaxLoggedDataBytes = 256;

std::string Hex32(UINT32 Value) {
  char Text[9];
  std::snprintf(Text, sizeof Text, "%08X", Value);
  return Text;
}

std::string GuidText(const EFI_GUID &Guid) {
  char Text[37];
  std::snprintf(Text, sizeof Text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

}  // namespace

std::string StatusCodeLine(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, const EFI_GUID *CallerId,
                           const EFI_STATUS_CODE_DATA *Data) {
  std::string Line =
      "status code " + Hex32(Type) + " " + Hex32(Value) + " from " + GuidText(CallerId ? *CallerId : EFI_GUID{});
  if (Data != nullptr) {
    static const char Digits[] = "0123456789ABCDEF";
    const auto *Bytes = reinterpret_cast<const UINT8 *>(Data) + Data->HeaderSize;
    const UINT16 Shown = Data->Size < kMaxLoggedDataBytes ? Data->Size : kMaxLoggedDataBytes;
    Line += " data ";
    for (UINT16 Index = 0; Index < Shown; ++Index) {
      Line += Digits[Bytes[Index] >> 4];
      Line += Digits[Bytes[Index] & 0xF];
    }
    if (Shown < Data->Size) {
      Line += "...";
    }
  }
  return Line;
}

EFI_STATUS EFIAPI ReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                   const EFI_GUID *CallerId, const EFI_STATUS_CODE_DATA *Data) {
  if (Data != nullptr && Data->HeaderSize < sizeof(EFI_STATUS_CODE_DATA)) {
    return EFI_INVALID_PARAMETER;
  }
  DebugLogWrite(StatusCodeLine(Type, Value, CallerId, Data) + "\n");
  return EFI_SUCCESS;
}

}  // namespace kapuhost::internal
