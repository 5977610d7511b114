// The console variables written before the image: every console device there is, and the consoles
// in use when nothing chose them yet.
#include "Uefi/GlobalVariable.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/HostConsole.h"
#include "platform/host/console/serial/HostSerial.h"
#include "platform/host/console/serial/SerialDevices.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost {

namespace {

// Device lists describe what is present now, so they carry no non-volatile bit; the ConIn, ConOut
// and ErrOut choices add it through kNonVolatile.
constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kNonVolatile = EFI_VARIABLE_NON_VOLATILE | kVolatile;

void Write(EFI_RUNTIME_SERVICES *Rt, const char16_t *Name, UINT32 Attributes, const dp::Bytes &Path) {
  // By the UEFI rules a SetVariable call with no data deletes the variable, so an empty path must
  // not get that far.
  if (Path.empty()) return;
  EFI_STATUS Status = Rt->SetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, Attributes, Path.size(),
                                      const_cast<uint8_t *>(Path.data()));
  if (EFI_ERROR(Status)) devices::Note("cannot write the console variable " + Utf16ToUtf8(Name));
}

// Asks with a zero size and no buffer: an existing variable answers EFI_BUFFER_TOO_SMALL, so only
// EFI_NOT_FOUND leads to a write and a choice made earlier stays.
void WriteWhenAbsent(EFI_RUNTIME_SERVICES *Rt, const char16_t *Name, const dp::Bytes &Path) {
  UINTN Size = 0;
  EFI_STATUS Status = Rt->GetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, nullptr, &Size, nullptr);
  if (Status == EFI_NOT_FOUND) Write(Rt, Name, kNonVolatile, Path);
}

}  // namespace

void WriteConsoleVariables() {
  EFI_SYSTEM_TABLE *St = devices::Tables();
  if (!St || !St->RuntimeServices) return;
  dp::Bytes Console = ConsoleDevicePath(), Error = StandardErrorDevicePath();
  std::vector<dp::Bytes> Terminals = TerminalDevicePaths();
  // With two terminals T0 and T1, Inputs becomes Console, T0, T1 and Errors becomes Error, T0, T1.
  // Terminals connected after this call are not in the lists.
  std::vector<dp::Bytes> Inputs = {Console}, Errors = {Error};
  Inputs.insert(Inputs.end(), Terminals.begin(), Terminals.end());
  Errors.insert(Errors.end(), Terminals.begin(), Terminals.end());
  EFI_RUNTIME_SERVICES *Rt = St->RuntimeServices;
  Write(Rt, u"ConInDev", kVolatile, dp::Instances(Inputs));
  Write(Rt, u"ConOutDev", kVolatile, dp::Instances(Inputs));
  Write(Rt, u"ErrOutDev", kVolatile, dp::Instances(Errors));
  WriteWhenAbsent(Rt, u"ConIn", Console);
  WriteWhenAbsent(Rt, u"ConOut", Console);
  WriteWhenAbsent(Rt, u"ErrOut", Error);
}

}  // namespace kapuhost
