// ver: the shell's version, its supplier and the firmware's UEFI revision.
#include "Level3Strings.h"
#include "Protocol/Shell.h"
#include "library/globals/UefiGlobals.h"
#include "shell/commands/script-files-config-network/level3/Level3Internal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

constinit SHELL_OPTION_ITEM mVerOptions[] = {
    {u"-s", OptionFlag}, {u"-terse", OptionFlag}, {u"-t", OptionFlag}, {u"-_pa", OptionFlag}, {nullptr, OptionEnd}};

// Moves the cursor to column 0 of its row, so the version line starts there.
VOID CursorToLineStart() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  if (ConOut != nullptr && ConOut->Mode != nullptr) {
    ConOut->SetCursorPosition(ConOut, 0, (UINTN)ConOut->Mode->CursorRow);
  }
}

}  // namespace

extern "C" SHELL_STATUS EFIAPI RunVerCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  SHELL_ARG_PACKAGE *Package;
  SHELL_STATUS Result;
  if (!Level3Start(u"ver", mVerOptions, TRUE, FALSE, FALSE, &Package, &Result)) {
    return Result;
  }
  if (ShellLibArgPositional(Package, 1) != nullptr) {
    Level3Print(STR_GEN_TOO_MANY, u"ver");
    ShellLibFreeArgs(Package);
    return SHELL_INVALID_PARAMETER;
  }
  UINT32 Major = BoundShellProtocol != nullptr ? BoundShellProtocol->MajorVersion : EFI_SHELL_MAJOR_VERSION;
  UINT32 Minor = BoundShellProtocol != nullptr ? BoundShellProtocol->MinorVersion : EFI_SHELL_MINOR_VERSION;
  BOOLEAN Terse = ShellLibArgFlag(Package, u"-terse") || ShellLibArgFlag(Package, u"-t");
  Result = SHELL_SUCCESS;
  if (ShellLibArgFlag(Package, u"-s")) {
    if (Terse) {
      Level3Print(STR_GEN_FLAG_CON, u"ver", u"-t or -terse", u"-s");
      Result = SHELL_INVALID_PARAMETER;
    } else {
      CursorToLineStart();
      Level3Print(STR_VER_OUTPUT_SIMPLE, Major, Minor);
    }
  } else {
    CursorToLineStart();
    Level3Print(STR_VER_OUTPUT_SHELL, u"Interactive", Major, Minor);
    if (!Terse) {
      Level3Print(STR_VER_OUTPUT_SUPPLIER, u"BRAVA");
      Level3Print(STR_VER_OUTPUT_UEFI, gST->Hdr.Revision >> 16, gST->Hdr.Revision & 0xFFFF,
                  gST->FirmwareVendor != nullptr ? gST->FirmwareVendor : u"", gST->FirmwareRevision);
    }
  }
  if (ShellLibArgFlag(Package, u"-_pa")) {
    ShellLibPrintAt(-1, -1, u"%d\r\n", 64);
  }
  ShellLibFreeArgs(Package);
  return Result;
}
