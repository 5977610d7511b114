// A small UEFI application that links the base library: it formats a line, keeps it in a
// list and writes it to the console, so the hosted platform can run a real library image.
#include "Protocol/SimpleTextOut.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/runtime/ModuleEntry.h"
#include "library/string/StringLib.h"

namespace {
struct LINE {
  UINT32 Signature;
  LIST_NODE Link;
  CHAR8 Text[64];
};
constexpr UINT32 kLineSignature = SIGNATURE_32('l', 'i', 'n', 'e');
// A table of absolute addresses, as every protocol instance has: the image needs base relocations.
constinit const CHAR8 *mStates[] = {"starting", "ready"};
volatile UINTN mState = 1;
}  // namespace

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  LIST_NODE Lines;
  InitListHead(&Lines);
  LINE *Line = (LINE *)PoolAllocateZeroed(sizeof(LINE));
  if (Line == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Line->Signature = kLineSignature;
  AsciiBufferPrint(Line->Text, sizeof(Line->Text), "LibrarySmoke %a %u\n", mStates[mState], 42u);
  AppendListEntry(&Lines, &Line->Link);
  DEBUG((DEBUG_INFO, "%a", Line->Text));

  CHAR16 Wide[64];
  UINTN Index = 0;
  for (const CHAR8 *Text = CR(GetFirstNode(&Lines), LINE, Link, kLineSignature)->Text; *Text && Index < 63; Text++) {
    Wide[Index++] = (CHAR16)*Text;
  }
  Wide[Index] = 0;
  if (SystemTable->ConOut != nullptr) {
    SystemTable->ConOut->OutputString(SystemTable->ConOut, Wide);
  }
  UnlinkListEntry(&Line->Link);
  PoolFree(Line);
  return StrLen(Wide) == Index ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}
