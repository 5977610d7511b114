// TokenList: a test application over PCD_PROTOCOL and GET_PCD_INFO_PROTOCOL.
//
//   TokenList.efi                 every token: the numbered ones in GetNextToken order, then the
//                                 ex tokens of each token space ("ex token 0x30004 = ...")
//   TokenList.efi 1 8 15          those tokens, one line each ("token 8 = TRUE (Space.Name)")
//   TokenList.efi set 24 7        sets token 24 with its own width: "token 24 set: Success"
//
// Returns EFI_SUCCESS, or the first failing status (EFI_INVALID_PARAMETER for bad arguments).
#include "Protocol/LoadedImage.h"
#include "Protocol/Pcd.h"
#include "config-store/token-text/TokenText.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/runtime/ModuleEntry.h"
#include "library/string/StringLib.h"

namespace {

// The image name takes one of these places, which leaves 15 for arguments; words beyond that are
// ignored.
constexpr UINTN kMaxWords = 16;

struct TOKEN_SERVICES {
  PCD_PROTOCOL *Pcd;
  GET_PCD_INFO_PROTOCOL *Info;
};

// Takes over Info.PcdName and frees it after printing, so the caller must not use the name
// afterwards. A null Guid means that Number is a system token number.
VOID PrintLine(const CHAR8 *Label, const TOKEN_SERVICES &Services, const EFI_GUID *Guid, UINTN Number,
               const EFI_PCD_INFO &Info) {
  CHAR8 Line[200];
  FormatTokenLine(Line, sizeof(Line), Label, Info.PcdType, Info.PcdSize,
                  ReadTokenValue(Services.Pcd, Guid, Number, Info.PcdType), Info.PcdName);
  ConsolePrint(u"%a\r\n", Line);
  if (Info.PcdName != nullptr) {
    PoolFree(Info.PcdName);
  }
}

EFI_STATUS ShowToken(const TOKEN_SERVICES &Services, UINTN Number) {
  EFI_PCD_INFO Info = {};
  EFI_STATUS Status = Services.Info->GetInfo(Number, &Info);
  if (EFI_ERROR(Status)) {
    ConsolePrint(u"token %lu: %r\r\n", UINT64(Number), Status);
    return Status;
  }
  CHAR8 Label[32];
  AsciiBufferPrint(Label, sizeof(Label), "token %lu", UINT64(Number));
  PrintLine(Label, Services, nullptr, Number, Info);
  return EFI_SUCCESS;
}

EFI_STATUS ShowAll(const TOKEN_SERVICES &Services) {
  // Number 0 both starts the walk and, when it comes back, ends it.
  UINTN Number = 0;
  while (!EFI_ERROR(Services.Pcd->GetNextToken(nullptr, &Number)) && Number != 0) {
    ShowToken(Services, Number);
  }
  const EFI_GUID *Space = nullptr;
  while (!EFI_ERROR(Services.Pcd->GetNextTokenSpace(&Space)) && Space != nullptr) {
    UINTN ExNumber = 0;
    while (!EFI_ERROR(Services.Pcd->GetNextToken(Space, &ExNumber)) && ExNumber != 0) {
      EFI_PCD_INFO Info = {};
      if (EFI_ERROR(Services.Info->GetInfoEx(Space, ExNumber, &Info))) {
        // GetNextToken has already moved ExNumber on, so skipping a token without information
        // cannot repeat it.
        continue;
      }
      CHAR8 Label[32];
      AsciiBufferPrint(Label, sizeof(Label), "ex token 0x%lX", UINT64(ExNumber));
      PrintLine(Label, Services, Space, ExNumber, Info);
    }
  }
  return EFI_SUCCESS;
}

// The whole word must be a number: "8" and "0x1F" (31) pass, while "8x" fails because End stops at
// the x. Value is written even when the result is FALSE, so callers must test the result first.
BOOLEAN ParseNumber(const CHAR16 *Text, UINT64 *Value) {
  CHAR16 *End = nullptr;
  UINTN Parsed = 0;
  BOOLEAN Hex = Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X');
  EFI_STATUS Status = Hex ? ParseHexStr(Text, &End, &Parsed) : ParseDecimalStr(Text, &End, &Parsed);
  *Value = Parsed;
  return Text[0] != 0 && !EFI_ERROR(Status) && End != nullptr && End != Text && *End == 0;
}

EFI_STATUS SetToken(const TOKEN_SERVICES &Services, const CHAR16 *NumberText, const CHAR16 *ValueText) {
  UINT64 Number = 0, Value = 0;
  // Only these exact upper-case words count as booleans; other text must parse as a number.
  BOOLEAN IsBool = StrCompare(ValueText, u"TRUE") == 0 || StrCompare(ValueText, u"FALSE") == 0;
  if (!ParseNumber(NumberText, &Number) || (!IsBool && !ParseNumber(ValueText, &Value))) {
    ConsolePrint(u"usage: TokenList.efi [NUMBER...] | set NUMBER VALUE\r\n");
    return EFI_INVALID_PARAMETER;
  }
  if (IsBool) {
    Value = StrCompare(ValueText, u"TRUE") == 0 ? 1 : 0;
  }
  EFI_PCD_INFO Info = {};
  EFI_STATUS Status = Services.Info->GetInfo(Number, &Info);
  if (!EFI_ERROR(Status)) {
    // Only the type and size are needed here, so the name is released before any of the later
    // exits.
    if (Info.PcdName != nullptr) {
      PoolFree(Info.PcdName);
    }
    // Width 0 lets a pointer token pass the range test and reach the default case, which answers
    // EFI_UNSUPPORTED.
    UINTN Width = Info.PcdType == EFI_PCD_TYPE_PTR ? 0 : Info.PcdSize;
    // Refuses a value that the casts below would cut short: for a 1-byte token, 300 >> 8 is 1 and
    // fails, while 255 >> 8 is 0 and passes. Width 8 is left out because shifting a 64-bit value
    // by 64 is undefined.
    if (Width < 8 && Width != 0 && (Value >> (8 * Width)) != 0) {
      Status = EFI_INVALID_PARAMETER;
    } else {
      switch (Info.PcdType) {
        case EFI_PCD_TYPE_8:
          Status = Services.Pcd->Set8(Number, UINT8(Value));
          break;
        case EFI_PCD_TYPE_16:
          Status = Services.Pcd->Set16(Number, UINT16(Value));
          break;
        case EFI_PCD_TYPE_32:
          Status = Services.Pcd->Set32(Number, UINT32(Value));
          break;
        case EFI_PCD_TYPE_64:
          Status = Services.Pcd->Set64(Number, Value);
          break;
        case EFI_PCD_TYPE_BOOL:
          // A boolean needs its own limit, since 2 fits in one byte and passes the width test.
          Status = Value > 1 ? EFI_INVALID_PARAMETER : Services.Pcd->SetBool(Number, BOOLEAN(Value));
          break;
        default:
          Status = EFI_UNSUPPORTED;  // a buffer token has no single value to set
          break;
      }
    }
  }
  ConsolePrint(u"token %lu set: %r\r\n", Number, Status);
  return Status;
}

// The load options split at blanks, the image name first.
UINTN SplitOptions(CHAR16 *Options, UINTN Characters, CHAR16 **Words) {
  // Words point into Options, which is cut up in place, so the buffer must outlive their use.
  UINTN Count = 0;
  UINTN Index = 0;
  while (Index < Characters && Options[Index] != 0 && Count < kMaxWords) {
    while (Index < Characters && Options[Index] == u' ') {
      // Each blank becomes the end of the word before it, and runs of blanks give no empty words:
      // "a  8" yields "a" and "8".
      Options[Index++] = 0;
    }
    if (Index >= Characters || Options[Index] == 0) {
      break;
    }
    Words[Count++] = &Options[Index];
    while (Index < Characters && Options[Index] != 0 && Options[Index] != u' ') {
      Index++;
    }
  }
  // When the word limit ends the loop, the blank after the last word has not been replaced yet;
  // without this the last word would run on into the ignored text.
  if (Index < Characters) {
    Options[Index] = Options[Index] == u' ' ? 0 : Options[Index];
  }
  return Count;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  TOKEN_SERVICES Services = {};
  if (EFI_ERROR(gBS->LocateProtocol(&gPcdProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Services.Pcd))) ||
      EFI_ERROR(gBS->LocateProtocol(&gGetPcdInfoProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Services.Info)))) {
    ConsolePrint(u"TokenList: no configuration-token service\r\n");
    return EFI_NOT_FOUND;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  CHAR16 *Words[kMaxWords] = {};
  UINTN Count = 0;
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded))) &&
      Loaded->LoadOptions != nullptr && Loaded->LoadOptionsSize >= sizeof(CHAR16)) {
    UINTN Characters = Loaded->LoadOptionsSize / sizeof(CHAR16);
    // LoadOptionsSize counts bytes, so 10 bytes are 5 characters. The extra zeroed one ends the
    // last word even if the options have no terminator, and the copy leaves the loaded image's own
    // options unchanged.
    auto *Options = static_cast<CHAR16 *>(PoolAllocateZeroed((Characters + 1) * sizeof(CHAR16)));
    if (Options == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    MemCopy(Options, Loaded->LoadOptions, Characters * sizeof(CHAR16));
    Count = SplitOptions(Options, Characters, Words);
  }
  // Words[0] is the image name, so a count of 1 means no arguments, and 0 means no usable load
  // options.
  if (Count <= 1) {
    return ShowAll(Services);
  }
  if (StrCompare(Words[1], u"set") == 0) {
    if (Count != 4) {
      ConsolePrint(u"usage: TokenList.efi [NUMBER...] | set NUMBER VALUE\r\n");
      return EFI_INVALID_PARAMETER;
    }
    return SetToken(Services, Words[2], Words[3]);
  }
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = 1; Index < Count; Index++) {
    UINT64 Number = 0;
    // A malformed number ends the run here, after the tokens before it have been printed.
    if (!ParseNumber(Words[Index], &Number)) {
      ConsolePrint(u"usage: TokenList.efi [NUMBER...] | set NUMBER VALUE\r\n");
      return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS Status = ShowToken(Services, Number);
    // Keeps the first failure while the remaining tokens are still shown.
    Result = EFI_ERROR(Result) ? Result : Status;
  }
  return Result;
}
