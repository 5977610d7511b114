// bcfg boot|driver -opt # (file | "data" | KeyData ScanCode UnicodeChar...): replaces an option's
// optional data with a file's bytes or a quoted text, or makes a hot key (Key####) that starts a
// boot option.
#include "BcfgStrings.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/script-files-config-network/bcfg/BcfgInternal.h"
#include "shell/core/files/ShellFiles.h"

namespace {

// KeyData takes bytes 0 to 3, the CRC bytes 4 to 7 and the option number bytes 8 and 9; the key
// pairs start at byte 10.
constexpr UINTN kKeyOptionHeaderSize = 10;  // KeyData, BootOptionCrc, BootOption

const CHAR16 *SkipBlanks(const CHAR16 *Text) {
  while (*Text == u' ') {
    Text++;
  }
  return Text;
}

// Reads the number at the start of *Text (decimal unless "0x") up to the next blank, no larger
// than Maximum; with MoreFollows another word must come after it. *Text moves to that word.
BOOLEAN ReadValue(const CHAR16 **Text, UINT64 Maximum, BOOLEAN MoreFollows, UINT64 *Value) {
  // An empty word is refused before the conversion is tried. When this test fails *Text has not
  // moved.
  if (**Text == 0 || **Text == u' ' || EFI_ERROR(ShellLibStrToUint64(*Text, Value, FALSE, TRUE)) || *Value > Maximum) {
    return FALSE;
  }
  const CHAR16 *End = *Text;
  while (*End != 0 && *End != u' ') {
    End++;
  }
  *Text = SkipBlanks(End);
  // *Text has moved by now, even when the missing next word makes the call fail, so callers that
  // print the bad word save its start first. "3 data.bin" gives 3 and leaves *Text at "data.bin";
  // "3" alone fails if MoreFollows is set.
  return !MoreFollows || **Text != 0;
}

// The bytes of a file (a new pool buffer).
BOOLEAN ReadDataFile(const CHAR16 *FileName, UINT8 **Data, UINTN *Size, SHELL_STATUS *Result) {
  SHELL_FILE_HANDLE File = nullptr;
  UINT64 FileSize = 0;
  if (EFI_ERROR(ShellLibOpenFileByName(FileName, &File, EFI_FILE_MODE_READ, 0))) {
    CmdLibPrint(STR_BCFG_SET_FAILED, kBcfg, u"");
    *Result = SHELL_INVALID_PARAMETER;
    return FALSE;
  }
  BOOLEAN Read = FALSE;
  // The spare byte in the allocation keeps the request above zero for an empty file, which is
  // valid data of size 0.
  if (!EFI_ERROR(ShellLibGetFileSize(File, &FileSize)) && FileSize <= 0xFFFFFFFF) {
    *Size = (UINTN)FileSize;
    *Data = (UINT8 *)PoolAllocateZeroed(*Size + 1);
    if (*Data == nullptr) {
      CmdLibPrint(STR_BCFG_NO_MEMORY, kBcfg);
      ShellLibCloseFile(&File);
      *Result = SHELL_OUT_OF_RESOURCES;
      return FALSE;
    }
    UINTN Got = *Size;
    // A read that returns fewer bytes than the file's size counts as a failure, so half a file
    // never becomes optional data.
    Read = !EFI_ERROR(ShellLibReadFile(File, &Got, *Data)) && Got == *Size;
  }
  ShellLibCloseFile(&File);
  if (!Read) {
    // *Data is still the caller's null when the size could not be read or was too large, so
    // callers must pass it in as null.
    FreeIfSet(*Data);
    *Data = nullptr;
    CmdLibPrint(STR_BCFG_SET_FAILED, kBcfg, u"");
    *Result = SHELL_INVALID_PARAMETER;
  }
  return Read;
}

// Writes Data as the optional data of option Number, keeping its attributes, description and path.
SHELL_STATUS WriteOptionalData(const BCFG_REQUEST *Request, UINT16 Number, const UINT8 *Data, UINTN Size) {
  CHAR16 Name[kBcfgNameCharacters];
  BcfgOptionName(Name, Request->Target, Number);
  VOID *Old = nullptr;
  UINTN OldSize = 0;
  // The raw variable is read rather than a parsed option, so that everything before the optional
  // data can be copied byte for byte.
  if (EFI_ERROR(BcfgReadVariable(Name, &Old, &OldSize))) {
    CmdLibPrint(STR_BCFG_SET_FAILED, kBcfg, Name);
    return SHELL_INVALID_PARAMETER;
  }
  BCFG_LOAD_OPTION_VIEW View;
  if (!BcfgViewLoadOption((const UINT8 *)Old, OldSize, TRUE, &View)) {
    CmdLibPrint(STR_BCFG_CORRUPT, kBcfg, Name);
    FreeIfSet(Old);
    return SHELL_INVALID_PARAMETER;
  }
  // Kept is where the optional data begins: the 6 bytes of attributes and path list length, then
  // the description and the path list. A DescriptionSize of 6 and a FilePathListLength of 20 give
  // 32, so 4 bytes of new data make a variable of 36 bytes. Old optional data lies past Kept and
  // is not copied.
  UINTN Kept = 6 + View.DescriptionSize + View.FilePathListLength;
  UINT8 *New = (UINT8 *)PoolAllocateZeroed(Kept + Size);
  // Set beforehand so that a failed allocation takes the same error exit as a failed write.
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  if (New != nullptr) {
    MemCopy(New, Old, Kept);
    MemCopy(New + Kept, Data, Size);
    Status = BcfgWriteVariable(Name, Kept + Size, New);
    FreeIfSet(New);
  }
  FreeIfSet(Old);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_BCFG_SET_FAILED, kBcfg, Name);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

// A hot key for boot option Number: KeyData, then ScanCode and UnicodeChar per key.
SHELL_STATUS WriteHotKey(const BCFG_REQUEST *Request, UINT16 Number, const CHAR16 *Text) {
  if (Request->Target != BcfgBoot) {
    CmdLibPrint(STR_BCFG_BOOT_ONLY, kBcfg);
    return SHELL_INVALID_PARAMETER;
  }
  UINT64 KeyData = 0;
  // Word advances through the numbers while Text stays at the first one for the error message.
  const CHAR16 *Word = Text;
  if (!ReadValue(&Word, 0xFFFFFFFF, TRUE, &KeyData)) {
    CmdLibPrint(STR_BCFG_INVALID, kBcfg, Text);
    return SHELL_INVALID_PARAMETER;
  }
  // The top two bits of KeyData hold the number of keys, 0 to 3. 0x80000000 gives 2, and so a
  // record of 10 + 4 * 2 = 18 bytes.
  UINTN KeyCount = (UINTN)((KeyData >> 30) & 0x3);
  UINTN Size = kKeyOptionHeaderSize + 4 * KeyCount;
  UINT8 *Key = (UINT8 *)PoolAllocateZeroed(Size);
  if (Key == nullptr) {
    CmdLibPrint(STR_BCFG_NO_MEMORY, kBcfg);
    return SHELL_OUT_OF_RESOURCES;
  }
  UINT32 KeyWord = (UINT32)KeyData;
  MemCopy(Key, &KeyWord, sizeof(KeyWord));
  // Bytes 4 to 7 stay zero until the CRC is known, after the keys have been read.
  MemCopy(Key + 8, &Number, sizeof(Number));
  for (UINTN Index = 0; Index < KeyCount; Index++) {
    UINT64 ScanCode = 0, UnicodeChar = 0;
    const CHAR16 *ScanWord = Word;
    if (!ReadValue(&Word, 0xFFFF, TRUE, &ScanCode)) {
      CmdLibPrint(STR_BCFG_INVALID, kBcfg, ScanWord);
      FreeIfSet(Key);
      return SHELL_INVALID_PARAMETER;
    }
    const CHAR16 *CharWord = Word;
    // A further word is demanded only while keys remain. With two keys the first UnicodeChar must
    // be followed by a ScanCode, and the second may end the text.
    if (!ReadValue(&Word, 0xFFFF, Index + 1 < KeyCount, &UnicodeChar)) {
      CmdLibPrint(STR_BCFG_INVALID, kBcfg, CharWord);
      FreeIfSet(Key);
      return SHELL_INVALID_PARAMETER;
    }
    UINT16 Pair[2] = {(UINT16)ScanCode, (UINT16)UnicodeChar};
    MemCopy(Key + kKeyOptionHeaderSize + 4 * Index, Pair, sizeof(Pair));
  }
  // The key names its option by the CRC of the option's whole contents: an option that cannot be
  // read would make a key that never matches, so none is written.
  CHAR16 Name[kBcfgNameCharacters];
  BcfgOptionName(Name, BcfgBoot, Number);
  VOID *Option = nullptr;
  UINTN OptionSize = 0;
  UINT32 Crc = 0;
  // The CRC covers the variable exactly as stored, its optional data included, so it has to be
  // read afresh here and not rebuilt from parsed fields.
  if (EFI_ERROR(BcfgReadVariable(Name, &Option, &OptionSize)) ||
      EFI_ERROR(gBS->CalculateCrc32(Option, OptionSize, &Crc))) {
    FreeIfSet(Option);
    FreeIfSet(Key);
    CmdLibPrint(STR_BCFG_READ_FAILED, kBcfg, Name);
    return SHELL_INVALID_PARAMETER;
  }
  FreeIfSet(Option);
  MemCopy(Key + 4, &Crc, sizeof(Crc));
  SHELL_STATUS Result = SHELL_SUCCESS;
  UINT32 KeyNumber = 0;
  // Takes the lowest free number: with Key0000 and Key0001 present the new key is Key0002. Only
  // EFI_NOT_FOUND counts as free; a name whose read fails in another way is passed over, so it is
  // not overwritten. The counter is wider than 16 bits so that it can reach 0x10000 and end the
  // loop.
  for (; KeyNumber <= 0xFFFF; KeyNumber++) {
    UnicodeBufferPrint(Name, sizeof(Name), u"Key%04x", KeyNumber);
    VOID *Existing = nullptr;
    EFI_STATUS Status = VariableReadAlloc(Name, &gEfiGlobalVariableGuid, &Existing, nullptr);
    FreeIfSet(Existing);
    if (Status == EFI_NOT_FOUND) {
      break;
    }
  }
  if (KeyNumber > 0xFFFF) {
    CmdLibPrint(STR_BCFG_KEYS_USED, kBcfg);
    Result = SHELL_INVALID_PARAMETER;
  } else if (EFI_ERROR(BcfgWriteVariable(Name, Size, Key))) {
    CmdLibPrint(STR_BCFG_SET_FAILED, kBcfg, Name);
    Result = SHELL_INVALID_PARAMETER;
  }
  FreeIfSet(Key);
  return Result;
}

}  // namespace

SHELL_STATUS BcfgSetOptionalData(const BCFG_REQUEST *Request) {
  const CHAR16 *Text = SkipBlanks(Request->OptData);
  UINT64 Index = 0;
  // The first word is a position in the order list, not an option number: with the order {5, 2},
  // "1 data.bin" changes option 2. Requiring another word means Text is not empty below.
  if (!ReadValue(&Text, 0xFFFF, TRUE, &Index) || Index >= Request->OrderCount) {
    CmdLibPrint(STR_BCFG_INVALID, kBcfg, u"Option Index");
    return SHELL_INVALID_PARAMETER;
  }
  UINT16 Number = Request->Order[Index];
  UINT8 *Data = nullptr;
  UINTN Size = 0;
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (*Text == u'"') {
    const CHAR16 *Close = Text + 1;
    while (*Close != 0 && *Close != u'"') {
      Close++;
    }
    // The closing quote must be the last character, so text or even a blank after it is refused.
    if (*Close == 0 || Close[1] != 0) {
      CmdLibPrint(STR_BCFG_INVALID, kBcfg, Text);
      return SHELL_INVALID_PARAMETER;
    }
    // For "abc" in quotes this is 3; the buffer holds 4 characters and its zeroed last one ends
    // the string.
    UINTN Characters = (UINTN)(Close - Text - 1);
    CHAR16 *Inner = (CHAR16 *)PoolAllocateZeroed((Characters + 1) * sizeof(CHAR16));
    if (Inner == nullptr) {
      CmdLibPrint(STR_BCFG_ALLOCATION, kBcfg);
      return SHELL_OUT_OF_RESOURCES;
    }
    MemCopy(Inner, Text + 1, Characters * sizeof(CHAR16));
    // A quoted word that names an existing file means that file's bytes; otherwise the text itself
    // is the data. The check gets the word with its quotes still on.
    if (!EFI_ERROR(ShellLibFileExists(Text))) {
      FreeIfSet(Inner);
      if (!ReadDataFile(Text, &Data, &Size, &Result)) {
        return Result;
      }
    } else {
      Data = (UINT8 *)Inner;
      // The terminator is stored too: abc becomes 8 bytes.
      Size = StrSize(Inner);
    }
  } else {
    const CHAR16 *End = Text;
    while (*End != 0 && *End != u' ') {
      End++;
    }
    // Without quotes, a second word decides the form: "data.bin" alone is a file, while
    // "0x40000000 0 0x41" goes to WriteHotKey. A file name with a blank in it therefore has to be
    // quoted.
    if (*SkipBlanks(End) != 0) {
      return WriteHotKey(Request, Number, Text);
    }
    if (EFI_ERROR(ShellLibFileExists(Text))) {
      CmdLibPrint(STR_BCFG_FILE_NOT_FOUND, kBcfg, Text);
      return SHELL_INVALID_PARAMETER;
    }
    if (!ReadDataFile(Text, &Data, &Size, &Result)) {
      return Result;
    }
  }
  // Whichever branch filled Data, it is a pool buffer owned here, and it is freed whether or not
  // the write succeeds.
  Result = WriteOptionalData(Request, Number, Data, Size);
  FreeIfSet(Data);
  return Result;
}
