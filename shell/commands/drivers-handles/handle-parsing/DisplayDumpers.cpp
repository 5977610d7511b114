// Dumpers of text output, graphics output and the EDID protocols.
// The definitions below are the dumpers themselves, not weak stand-ins.
#define HANDLE_PARSING_DUMPER

#include "HandleParsingStrings.h"
#include "Protocol/Edid.h"
#include "Protocol/GraphicsOutput.h"
#include "Protocol/SimpleTextOut.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/drivers-handles/handle-parsing/DumperSupport.h"
#include "shell/commands/drivers-handles/handle-parsing/ProtocolDumpers.h"

namespace {

// Describes the display side of a handle as text: the text console's modes, the graphics mode with
// its resolution list, and the EDID blocks of a monitor. The graphics and EDID dumpers give a
// short name without Verbose, while the text console dumper gives nothing then. Most texts grow
// through DumperAppend, but the console dumper prints into one buffer sized beforehand from the
// mode count. Both EDID dumpers go through EdidDump and differ only in GUID, formats and short
// name. Results are pool blocks that the caller frees, or NULL.
const CHAR16 *PixelFormatText(UINT32 Format) {
  static constexpr const CHAR16 *kNames[] = {u"PixelRedGreenBlueReserved8BitPerColor",
                                             u"PixelBlueGreenRedReserved8BitPerColor", u"PixelBitMask", u"PixelBltOnly",
                                             u"PixelFormatMax"};
  // Values 0 to 4 have a name; from 5 on the result is NULL instead of a read past the table.
  return Format < ARRAY_SIZE(kNames) ? kNames[Format] : nullptr;
}

CHAR16 *EdidDump(EFI_HANDLE Handle, BOOLEAN Verbose, const EFI_GUID *Guid, EFI_STRING_ID Main, EFI_STRING_ID Data,
                 const CHAR16 *Short) {
  // The discovered and the active EDID protocol have the same layout, a size followed by a data
  // pointer, so one type serves for both GUIDs.
  auto *Edid = (EFI_EDID_DISCOVERED_PROTOCOL *)DumperOpen(Handle, Guid, TRUE);
  if (Edid == nullptr) {
    return nullptr;
  }
  if (!Verbose) {
    return (CHAR16 *)PoolAllocateCopy(StrSize(Short), Short);
  }
  CHAR16 *Text = nullptr;
  if (!DumperAppend(&Text, Main, (UINTN)Edid->SizeOfEdid)) {
    return nullptr;
  }
  // A size of 0 or a missing block leaves just the size line. AppendHexDump takes over Text and
  // returns NULL when it fails, so its result can be returned as it is.
  if (Edid->SizeOfEdid != 0 && Edid->Edid != nullptr) {
    if (!DumperAppend(&Text, Data)) {
      return nullptr;
    }
    Text = AppendHexDump(Text, Edid->SizeOfEdid, Edid->Edid);
  }
  return Text;
}

}  // namespace

extern "C" {

CHAR16 *DumpTextOutInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  if (!Verbose) {
    return nullptr;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(TheHandle, &gEfiSimpleTextOutProtocolGuid, (VOID **)&Out)) || Out == nullptr ||
      Out->Mode == nullptr) {
    return nullptr;
  }
  // MaxMode is signed; a negative value is taken as 0 so that the size below can't wrap.
  const INT32 MaxMode = Out->Mode->MaxMode > 0 ? Out->Mode->MaxMode : 0;
  // Allows 80 bytes, or 40 characters, for the header and for each mode: three modes give 4 * 80 =
  // 320 bytes, 160 characters.
  const UINTN Size = ((UINTN)MaxMode + 1) * 80;
  CHAR16 *Header = DumperFormat(STR_TXT_OUT_DUMP_HEADER);
  CHAR16 *Line = DumperFormat(STR_TXT_OUT_DUMP_MODE);
  CHAR16 *Text = (CHAR16 *)PoolAllocateZeroed(Size);
  if (Header == nullptr || Line == nullptr || Text == nullptr) {
    // Any of the three allocations may have failed, so those that succeeded are freed here.
    CHAR16 *const Blocks[] = {Header, Line, Text};
    for (CHAR16 *Block : Blocks) {
      if (Block != nullptr) {
        PoolFree(Block);
      }
    }
    return nullptr;
  }
  UINTN Used = UnicodeBufferPrint(Text, Size, Header, Out, (UINTN)Out->Mode->Attribute);
  // Used counts characters while Size is in bytes. The loop ends early once there is room for the
  // terminator alone: with 320 bytes it still runs at Used 158 (318 < 320) but not at 159.
  for (INT32 Mode = 0; Mode < MaxMode && (Used + 1) * sizeof(CHAR16) < Size; Mode++) {
    UINTN Columns = 0, Rows = 0;
    // A mode number below MaxMode may still be unsupported; such a mode stays in the list with -1
    // for columns and rows.
    INTN ShownColumns = -1, ShownRows = -1;
    if (!EFI_ERROR(Out->QueryMode(Out, (UINTN)Mode, &Columns, &Rows))) {
      ShownColumns = (INTN)Columns;
      ShownRows = (INTN)Rows;
    }
    Used += UnicodeBufferPrint(Text + Used, Size - Used * sizeof(CHAR16), Line,
                               (UINTN)(Mode == Out->Mode->Mode ? u'*' : u' '), (UINTN)Mode, ShownColumns, ShownRows);
  }
  PoolFree(Header);
  PoolFree(Line);
  return Text;
}

CHAR16 *DumpGraphicsOutputInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  auto *Gop = (EFI_GRAPHICS_OUTPUT_PROTOCOL *)DumperOpen(TheHandle, &gEfiGraphicsOutputProtocolGuid);
  if (Gop == nullptr) {
    return nullptr;
  }
  if (!Verbose) {
    return (CHAR16 *)PoolAllocateCopy(sizeof(u"GraphicsOutput"), u"GraphicsOutput");
  }
  const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE *Mode = Gop->Mode;
  if (Mode == nullptr || Mode->Info == nullptr) {
    return nullptr;
  }
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = Mode->Info;
  // The masks have a meaning only for PixelBitMask; for the other formats zeros are shown in place
  // of whatever the fields hold.
  const BOOLEAN Masks = Info->PixelFormat == PixelBitMask;
  CHAR16 *Text = nullptr;
  if (!DumperAppend(&Text, STR_GOP_DUMP_MAIN, (UINTN)Mode->MaxMode, (UINTN)Mode->Mode, Mode->FrameBufferBase,
                    (UINT64)Mode->FrameBufferSize, (UINT64)Mode->SizeOfInfo, (UINTN)Info->Version,
                    (UINTN)Info->HorizontalResolution, (UINTN)Info->VerticalResolution,
                    PixelFormatText(Info->PixelFormat), (UINTN)Info->PixelsPerScanLine,
                    (UINTN)(Masks ? Info->PixelInformation.RedMask : 0),
                    (UINTN)(Masks ? Info->PixelInformation.GreenMask : 0),
                    (UINTN)(Masks ? Info->PixelInformation.BlueMask : 0)) ||
      !DumperAppend(&Text, STR_GOP_RES_LIST_MAIN)) {
    return nullptr;
  }
  for (UINT32 Number = 0; Number < Mode->MaxMode; Number++) {
    UINTN Size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Query = nullptr;
    // QueryMode allocates the information block for the caller. A mode it refuses is left out of
    // the list.
    if (EFI_ERROR(Gop->QueryMode(Gop, Number, &Size, &Query)) || Query == nullptr) {
      continue;
    }
    const BOOLEAN Done = DumperAppend(&Text, STR_GOP_RES_LIST_ENTRY, (UINTN)Number, (UINTN)Query->HorizontalResolution,
                                      (UINTN)Query->VerticalResolution);
    // Freed before Done is tested, so that the early return doesn't leak the block.
    gBS->FreePool(Query);
    if (!Done) {
      return nullptr;
    }
  }
  return Text;
}

CHAR16 *DumpEdidDiscoveredInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  // The main format must take the EDID size as its single argument and the data format none,
  // because EdidDump passes just that for either protocol.
  return EdidDump(TheHandle, Verbose, &gEfiEdidDiscoveredProtocolGuid, STR_EDID_DISCOVERED_MAIN,
                  STR_EDID_DISCOVERED_DATA, u"EDIDDiscovered");
}

CHAR16 *DumpEdidActiveInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  return EdidDump(TheHandle, Verbose, &gEfiEdidActiveProtocolGuid, STR_EDID_ACTIVE_MAIN, STR_EDID_ACTIVE_DATA,
                  u"EDIDActive");
}

// Named by the table of every dumper (DumperLinks.cpp), which links this file.
extern constinit const DUMP_PROTOCOL_INFO gDisplayDumpers[] = {DumpTextOutInfo, DumpGraphicsOutputInfo,
                                                               DumpEdidDiscoveredInfo, DumpEdidActiveInfo, nullptr};

}  // extern "C"
