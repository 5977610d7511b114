// Any configuration space, header and extended space alike, is dumped and explained without a
// read outside the copy and without an endless walk. The text goes to a console that drops it.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Protocol/SimpleTextOut.h"
#include "library/globals/UefiGlobals.h"
#include "library/uefi/fakes/UefiFakes.h"
#include "shell/commands/debug-editors/debug1/PciInternal.h"

namespace {

EFI_SIMPLE_TEXT_OUTPUT_MODE mMode = {1, 0, 80, 0, 0, TRUE};

EFI_STATUS EFIAPI Accept(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI AcceptAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI AcceptPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN, UINTN) { return EFI_SUCCESS; }

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *DroppingConsole() {
  static EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Console = {};
  Console.OutputString = Accept;
  Console.SetAttribute = AcceptAttribute;
  Console.SetCursorPosition = AcceptPosition;
  Console.Mode = &mMode;
  return &Console;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static uefifake::FakeFirmware Firmware;
  gST->ConOut = DroppingConsole();
  static PCI_CONFIG_COPY Config;
  std::memset(&Config, 0, sizeof(Config));
  std::memcpy(Config.Bytes, Data, std::min(Size, sizeof(Config.Bytes)));
  Config.HasExtended = Size > 0x100;
  const uint16_t Only = Size >= 2 ? (uint16_t)(Data[0] | Data[1] << 8) : 0xFFFF;
  const UINTN Capability = FindPcieCapability(Config);
  ExplainPciHeader(Config);
  if (Capability != 0) {
    ExplainPcieCapability(Config, Capability);
    ExplainPcieExtendedCapabilities(Config, Capability, (Only & 1) != 0 ? 0xFFFF : Only);
  }
  return 0;
}
