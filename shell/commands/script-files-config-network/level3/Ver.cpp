// ver: the shell's version, its supplier and the firmware's UEFI revision.
#include "Level3Strings.h"
#include "Protocol/Shell.h"
#include "library/globals/UefiGlobals.h"
#include "shell/commands/script-files-config-network/level3/Level3Internal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Picks between a simple version, a version line alone and the full report from the option flags,
// moving the cursor to column 0 before whichever version form is printed.
constinit const SHELL_OPTION_ITEM mVerOptions[] = {
    {u"-s", OptionFlag}, {u"-terse", OptionFlag}, {u"-t", OptionFlag}, {u"-_pa", OptionFlag}, {nullptr, OptionEnd}};

// Moves the cursor to column 0 of its row, so the version line starts there.
VOID CursorToLineStart() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  if (ConOut != nullptr && ConOut->Mode != nullptr) {
    ConOut->SetCursorPosition(ConOut, 0, (UINTN)ConOut->Mode->CursorRow);
  }
}

SHELL_STATUS RunVer(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  // Without a bound shell protocol the compiled-in constants stand in, so a version can still be
  // printed.
  UINT32 Major = BoundShellProtocol != nullptr ? BoundShellProtocol->MajorVersion : EFI_SHELL_MAJOR_VERSION;
  UINT32 Minor = BoundShellProtocol != nullptr ? BoundShellProtocol->MinorVersion : EFI_SHELL_MINOR_VERSION;
  BOOLEAN Terse = ShellLibArgFlag(Package, u"-terse") || ShellLibArgFlag(Package, u"-t");
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (ShellLibArgFlag(Package, u"-s")) {
    if (Terse) {
      CmdLibPrint(STR_GEN_FLAG_CON, u"ver", u"-t or -terse", u"-s");
      Result = SHELL_INVALID_PARAMETER;
    } else {
      CursorToLineStart();
      CmdLibPrint(STR_VER_OUTPUT_SIMPLE, Major, Minor);
    }
  } else {
    CursorToLineStart();
    CmdLibPrint(STR_VER_OUTPUT_SHELL, u"Interactive", Major, Minor);
    if (!Terse) {
      CmdLibPrint(STR_VER_OUTPUT_SUPPLIER, u"BRAVA");
      // The UEFI revision holds the major number in its upper 16 bits and the minor in its lower
      // 16: 0x00020046 is passed on as 2 and 70. A null vendor becomes an empty string, so the
      // message gets a valid pointer.
      CmdLibPrint(STR_VER_OUTPUT_UEFI, gST->Hdr.Revision >> 16, gST->Hdr.Revision & 0xFFFF,
                  gST->FirmwareVendor != nullptr ? gST->FirmwareVendor : u"", gST->FirmwareRevision);
    }
  }
  // Reached from each branch above, even after the -s conflict, and it leaves Result unchanged.
  if (ShellLibArgFlag(Package, u"-_pa")) {
    ShellLibPrintAt(-1, -1, u"%d\r\n", 64);
  }
  return Result;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellVerCommand = {
    u"ver", mVerOptions, 0, 0, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel3Strings, RunVer};
