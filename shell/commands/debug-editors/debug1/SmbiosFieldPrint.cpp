// The structure printer's field lines.
#include "Debug1Strings.h"
#include "shell/commands/debug-editors/debug1/SmbiosView.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {

// The field holds a string number, not text: the number is read at Offset and looked up among the
// structure's strings. A lookup that gives null prints an empty value, so the label still shows.
VOID SmbiosPrintString(const SMBIOS_VIEW_STRUCTURE *Structure, UINTN Offset, const CHAR8 *Label) {
  const CHAR8 *Text = SmbiosStringByNumber(Structure, SmbiosRead8(Structure, Offset));
  ShellLibPrintAt(-1, -1, u"%a: %a\n", Label, Text != nullptr ? Text : "");
}

// Width counts bytes. Anything but 1, 2 or 4 is read as 8 bytes, and that case needs %lx for its
// 64-bit argument.
VOID SmbiosPrintHex(const SMBIOS_VIEW_STRUCTURE *Structure, UINTN Offset, UINTN Width, const CHAR8 *Label) {
  switch (Width) {
    case 1:
      ShellLibPrintAt(-1, -1, u"%a: 0x%x\n", Label, SmbiosRead8(Structure, Offset));
      break;
    case 2:
      ShellLibPrintAt(-1, -1, u"%a: 0x%x\n", Label, SmbiosRead16(Structure, Offset));
      break;
    case 4:
      ShellLibPrintAt(-1, -1, u"%a: 0x%x\n", Label, SmbiosRead32(Structure, Offset));
      break;
    default:
      ShellLibPrintAt(-1, -1, u"%a: 0x%lx\n", Label, SmbiosRead64(Structure, Offset));
      break;
  }
}

VOID SmbiosPrintDecimal(const SMBIOS_VIEW_STRUCTURE *Structure, UINTN Offset, UINTN Width, const CHAR8 *Label) {
  // Any width other than 1 or 2 reads 4 bytes; unlike SmbiosPrintHex there is no 8-byte case.
  const UINT32 Value = Width == 1   ? SmbiosRead8(Structure, Offset)
                       : Width == 2 ? SmbiosRead16(Structure, Offset)
                                    : SmbiosRead32(Structure, Offset);
  ShellLibPrintAt(-1, -1, u"%a: %d\n", Label, Value);
}

VOID SmbiosPrintDump(const SMBIOS_VIEW_STRUCTURE *Structure, const CHAR8 *Label, UINTN Offset, UINTN Size) {
  // Only bytes of the formatted area are shown: a short structure's dump gets shorter.
  const UINTN Inside = Offset < Structure->Length ? Structure->Length - Offset : 0;
  // With Length 0x14, Offset 0x08 and Size 16, Inside is 12, so 12 bytes are dumped.
  if (Size > Inside) {
    Size = Inside;
  }
  CmdLibPrint(STR_SMBIOS_7D);
  ShellLibPrintAt(-1, -1, u"%a", Label);
  CmdLibPrint(STR_SMBIOS_7E, Size);
  // With nothing to dump, Offset may lie past the data, so the pointer stays at its start.
  PrintHexDump(0, 0, Size, Structure->Data + (Size != 0 ? Offset : 0));
}

BOOLEAN SmbiosVersionAtLeast(const SMBIOS_VIEW_STRUCTURE *Structure, UINT8 Major, UINT8 Minor) {
  // Minor counts only when the majors match: 3.0 passes a test for 2.7.
  return Structure->Major > Major || (Structure->Major == Major && Structure->Minor >= Minor);
}

}  // extern "C"
