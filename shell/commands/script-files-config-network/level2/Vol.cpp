// vol [fs] [-n label] | [fs] [-d]: shows a volume's label, size and free space, and sets or
// deletes the label.
#include "Level2Strings.h"
#include "Protocol/SimpleFileSystem.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"

namespace {

constinit const SHELL_OPTION_ITEM mVolOptions[] = {{u"-d", OptionFlag}, {u"-n", OptionValue}, {nullptr, OptionEnd}};

constexpr CHAR16 kVol[] = u"vol";
constexpr UINTN kMaximumLabelLength = 11;
// The space is in the set too, so a label such as "MY DISK" is refused.
constexpr CHAR16 kForbiddenLabelCharacters[] = u"%^*+=[]|:;\"<>?/ ";

// Stops at the first character found in the set. An empty label has none and passes; ChangeLabel
// then writes the same empty text as for -d.
BOOLEAN IsForbiddenLabel(const CHAR16 *Label) {
  for (const CHAR16 *Char = Label; *Char != 0; Char++) {
    for (const CHAR16 *Forbidden = kForbiddenLabelCharacters; *Forbidden != 0; Forbidden++) {
      if (*Char == *Forbidden) {
        return TRUE;
      }
    }
  }
  return FALSE;
}

// Writes a new label (NULL: none) into the volume. SHELL_SUCCESS, or what went wrong (reported).
SHELL_STATUS ChangeLabel(SHELL_FILE_HANDLE Root, const CHAR16 *RootName, const CHAR16 *Label) {
  // Size is filled in by the read and is the base for the buffer arithmetic below.
  UINTN Size;
  EFI_FILE_SYSTEM_INFO *Info = Level2ReadVolumeInfo(Root, &Size);
  if (Info == nullptr) {
    CmdLibPrint(STR_GEN_FILE_AD, kVol, RootName);
    return SHELL_ACCESS_DENIED;
  }
  const CHAR16 *NewLabel = Label != nullptr ? Label : u"";
  // The label is the variable tail of the structure, so its bytes, terminator included, come on
  // top of the fixed part: "DATA" adds 10.
  UINTN Needed = SIZE_OF_EFI_FILE_SYSTEM_INFO + StrSize(NewLabel);
  // The buffer is taken to hold one CHAR16 more than Size. With Size at the fixed part plus 6
  // bytes, Held is the fixed part plus 8, so "DATA" (plus 10) makes the buffer grow.
  UINTN Held = Size + sizeof(CHAR16);
  if (Needed > Held) {
    // Kept in a second pointer, because after a failure the old buffer is still ours to free.
    EFI_FILE_SYSTEM_INFO *Grown = (EFI_FILE_SYSTEM_INFO *)PoolReallocate(Held, Needed, Info);
    if (Grown == nullptr) {
      PoolFree(Info);
      CmdLibPrint(STR_GEN_OUT_MEM, kVol);
      return SHELL_OUT_OF_RESOURCES;
    }
    Info = Grown;
  }
  MemCopy(Info->VolumeLabel, NewLabel, StrSize(NewLabel));
  // Must agree with the byte count given to SetInfo. After a shorter label it shrinks, which
  // leaves the rest of the old text out.
  Info->Size = Needed;
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (EFI_ERROR(Root->SetInfo(Root, &gEfiFileSystemInfoGuid, Needed, Info))) {
    CmdLibPrint(STR_GEN_FILE_AD, kVol, RootName);
    Result = SHELL_ACCESS_DENIED;
  }
  PoolFree(Info);
  return Result;
}

// A new pool string: the first Length characters of Volume, then ":\".
CHAR16 *RootOf(const CHAR16 *Volume, UINTN Length) {
  // Three extra characters: ':', '\' and the terminator, which the zeroed allocation supplies.
  // "fs0" with Length 3 takes six. The caller frees the string.
  CHAR16 *Root = (CHAR16 *)PoolAllocateZeroed((Length + 3) * sizeof(CHAR16));
  if (Root != nullptr) {
    MemCopy(Root, Volume, Length * sizeof(CHAR16));
    Root[Length] = u':';
    Root[Length + 1] = u'\\';
  }
  return Root;
}

SHELL_STATUS RunVol(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  const CHAR16 *Volume = ShellLibArgPositional(Package, 1);
  if (Volume == nullptr) {
    Volume = ShellLibGetCurDir(nullptr);
  }
  if (Volume == nullptr) {
    CmdLibPrint(STR_GEN_NO_CWD, kVol);
    return SHELL_NOT_FOUND;
  }
  // The volume's name is what comes before its ':' (or its first '\').
  UINTN NameLength = 0;
  // "fs0:\dir" and plain "fs0" both give 3, so a path or the current directory leads to the root
  // of its volume.
  while (Volume[NameLength] != 0 && Volume[NameLength] != u':' && Volume[NameLength] != u'\\') {
    NameLength++;
  }

  BOOLEAN Delete = ShellLibArgFlag(Package, u"-d");
  BOOLEAN Rename = ShellLibArgFlag(Package, u"-n");
  const CHAR16 *Label = ShellLibArgValue(Package, u"-n");
  if (Delete && Rename) {
    CmdLibPrint(STR_GEN_FLAG_CON, kVol, u"-d", u"-n");
    return SHELL_INVALID_PARAMETER;
  }
  // Has to come before the length and character checks, which read Label.
  if (Rename && Label == nullptr) {
    CmdLibPrint(STR_GEN_NO_VALUE, kVol, u"-n");
    return SHELL_INVALID_PARAMETER;
  }
  if (Rename && StrLen(Label) > kMaximumLabelLength) {
    CmdLibPrint(STR_GEN_PROBLEM_VAL, kVol, Label, u"-n");
    return SHELL_INVALID_PARAMETER;
  }
  if (Rename && IsForbiddenLabel(Label)) {
    CmdLibPrint(STR_GEN_PARAM_INV, kVol, Label);
    return SHELL_INVALID_PARAMETER;
  }

  CHAR16 *RootName = RootOf(Volume, NameLength);
  if (RootName == nullptr) {
    CmdLibPrint(STR_GEN_OUT_MEM, kVol);
    return SHELL_OUT_OF_RESOURCES;
  }
  SHELL_FILE_HANDLE Root = nullptr;
  // Write access is requested only for a change; just showing the volume opens it for reading.
  UINT64 Mode = Delete || Rename ? EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE : EFI_FILE_MODE_READ;
  if (EFI_ERROR(BoundShellProtocol->OpenFileByName(RootName, &Root, Mode)) || Root == nullptr) {
    CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kVol, RootName);
    PoolFree(RootName);
    return SHELL_ACCESS_DENIED;
  }

  SHELL_STATUS Result = SHELL_SUCCESS;
  if (Delete || Rename) {
    // The volume is shown below even when the change failed.
    Result = ChangeLabel(Root, RootName, Rename ? Label : nullptr);
  }
  UINTN Size;
  // Read afresh, since ChangeLabel freed its own copy, so the output shows the label the volume
  // now reports.
  EFI_FILE_SYSTEM_INFO *Info = Level2ReadVolumeInfo(Root, &Size);
  // Closed before Info is checked, so the failure path needs no close of its own.
  BoundShellProtocol->CloseFile(Root);
  if (Info == nullptr) {
    CmdLibPrint(STR_GEN_FILE_AD, kVol, RootName);
    PoolFree(RootName);
    return SHELL_ACCESS_DENIED;
  }
  CmdLibPrintAt(0, (INTN)gST->ConOut->Mode->CursorRow, STR_VOL_VOLINFO, Info->VolumeLabel,
                Info->ReadOnly ? u"r" : u"rw", Info->VolumeSize, Info->FreeSpace, (UINTN)Info->BlockSize);
  PoolFree(Info);
  PoolFree(RootName);
  // Still carries a failed label change, although the volume was shown.
  return Result;
}

}  // namespace

// At most one word, the volume; a new label arrives as the value of -n.
constinit const SHELL_COMMAND_DESCRIPTION gShellVolCommand = {
    kVol, mVolOptions, 0, 1, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel2Strings, RunVol};
