// The text of a class code: base class, subclass and (optionally) programming interface.
#include "shell/commands/debug-editors/debug1/PciInternal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Turns the three class code bytes into text by descending nested tables, and pads labels to a
// column. FindRow serves each level; it accepts a null table and stops at a null name, so code 0
// stays usable.
const PCI_CLASS_NAME_ROW *FindRow(const PCI_CLASS_NAME_ROW *Rows, UINT8 Code) {
  for (; Rows != nullptr && Rows->Name != nullptr; Rows++) {
    if (Rows->Code == Code) {
      return Rows;
    }
  }
  return nullptr;
}

}  // namespace

// The bytes run interface, subclass, base. A level without a row leaves those below it UNDEFINED
// as well.
VOID PrintPciClassCode(const UINT8 *ClassCode, BOOLEAN IncludeProgrammingInterface) {
  static constexpr CHAR16 kUndefined[] = u"UNDEFINED";
  const PCI_CLASS_NAME_ROW *Base = FindRow(PciClassNameTable, ClassCode[2]);
  const PCI_CLASS_NAME_ROW *Sub = Base != nullptr ? FindRow(Base->Lower, ClassCode[1]) : nullptr;
  const PCI_CLASS_NAME_ROW *Interface = Sub != nullptr ? FindRow(Sub->Lower, ClassCode[0]) : nullptr;
  const CHAR16 *BaseName = Base != nullptr ? Base->Name : kUndefined;
  const CHAR16 *SubName = Sub != nullptr ? Sub->Name : kUndefined;
  if (IncludeProgrammingInterface) {
    ShellLibPrintAt(-1, -1, u"%s - %s - %s", BaseName, SubName, Interface != nullptr ? Interface->Name : kUndefined);
  } else {
    ShellLibPrintAt(-1, -1, u"%s - %s", BaseName, SubName);
  }
}

// Label "Status" with Column 20 takes 9 characters with indent and colon, then 11 spaces.
VOID PrintPciFieldLabel(UINTN Column, const CHAR16 *Label) {
  CHAR16 Line[96];
  UINTN Length = 0;
  Line[Length++] = u' ';
  Line[Length++] = u' ';
  // Stopping at 92 leaves room for the colon and the final null; longer labels are cut.
  for (const CHAR16 *Char = Label; *Char != 0 && Length < 92; Char++) {
    Line[Length++] = *Char;
  }
  Line[Length++] = u':';
  while (Length < Column && Length < 95) {
    Line[Length++] = u' ';
  }
  Line[Length] = 0;
  ShellLibPrintAt(-1, -1, u"%s", Line);
}
