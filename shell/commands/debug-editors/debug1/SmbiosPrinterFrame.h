// Shorthands of the structure printer's field lists (SmbiosPrinter*.cpp only): St is the
// structure, Level the show level of the function that uses them.
#pragma once

#include "shell/commands/debug-editors/debug1/SmbiosView.h"

#define FIELD_S(Offset, Label) SmbiosPrintString(St, Offset, Label)
#define FIELD_H8(Offset, Label) SmbiosPrintHex(St, Offset, 1, Label)
#define FIELD_H16(Offset, Label) SmbiosPrintHex(St, Offset, 2, Label)
#define FIELD_H32(Offset, Label) SmbiosPrintHex(St, Offset, 4, Label)
#define FIELD_H64(Offset, Label) SmbiosPrintHex(St, Offset, 8, Label)
#define FIELD_D8(Offset, Label) SmbiosPrintDecimal(St, Offset, 1, Label)
#define FIELD_D16(Offset, Label) SmbiosPrintDecimal(St, Offset, 2, Label)
#define FIELD_D32(Offset, Label) SmbiosPrintDecimal(St, Offset, 4, Label)
#define FIELD_DUMP(Label, Offset, Size) SmbiosPrintDump(St, Label, Offset, Size)
// An inline value decoder on the byte Value and a flag decoder on Value, with a table's name.
#define FIELD_V(Id, Value, Table) PrintSmbiosValue(Id, Value, g##Table, g##Table##Count, Level)
#define FIELD_F(Id, Value, Table) PrintSmbiosFlagField(Id, Value, g##Table, g##Table##Count, Level)
#define BYTE_AT(Offset) SmbiosRead8(St, Offset)
#define WORD_AT(Offset) SmbiosRead16(St, Offset)
#define DWORD_AT(Offset) SmbiosRead32(St, Offset)
#define QWORD_AT(Offset) SmbiosRead64(St, Offset)
#define VERSION_AT_LEAST(Major, Minor) SmbiosVersionAtLeast(St, Major, Minor)
#define LENGTH_ABOVE(Offset) (St->Length > (Offset))
#define RAW_LINE(Value) ShellLibPrintAt(-1, -1, u"0x%x\n", Value)
