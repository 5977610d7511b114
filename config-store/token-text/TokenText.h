// The text of one configuration token, as the DXE-loader stand-in (PEI) and TokenList (DXE)
// print it: "token 8 = TRUE (gKapuTokenSpaceGuid.PcdSetNxForStack)", "token 1 = 0x29C0",
// pointers as "N bytes". Both phases' services have the same member slots, so one reader serves
// PCD_PPI and PCD_PROTOCOL.
//
//   EFI_PCD_INFO Info;
//   Names->GetInfo (8, &Info);
//   CHAR8 Line[160];
//   FormatTokenLine (Line, sizeof (Line), "token 8", Info.PcdType, Info.PcdSize,
//                    ReadTokenValue (Pcd, NULL, 8, Info.PcdType), Info.PcdName);
#pragma once

#include "Pi/PiPcd.h"

extern "C" {
// The token's value by its type (Guid NULL: Number is a system token number, else an ex number);
// a pointer token's value is 0 (its size is what gets printed).
UINT64 ReadTokenValue(const PCD_SERVICE_MEMBERS *Pcd, const EFI_GUID *Guid, UINTN Number, EFI_PCD_TYPE Type);
// "<Label> = <value>[ (<Name>)]" into Buffer; the characters written.
UINTN FormatTokenLine(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Label, EFI_PCD_TYPE Type, UINTN Size, UINT64 Value,
                      const CHAR8 *Name);
}
