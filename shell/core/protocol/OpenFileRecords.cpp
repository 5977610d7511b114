// The command library's open-file records: the shell path (map names of the volume) of every
// file opened through the shell protocol, for file searches that print shell paths.
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/protocol/ShellProtocol.h"

namespace {

struct SHELL_FILE_RECORD {
  LIST_NODE Link;
  SHELL_FILE_HANDLE Handle;
  CHAR16 *Path;  // own copy
};

constinit LIST_NODE mFileRecords{&mFileRecords, &mFileRecords};

SHELL_FILE_RECORD *FindRecord(SHELL_FILE_HANDLE Handle) {
  for (SHELL_FILE_RECORD *Record : LIST_ITEMS(&mFileRecords, SHELL_FILE_RECORD, Link)) {
    if (Record->Handle == Handle) {
      return Record;
    }
  }
  return nullptr;
}

VOID FreeRecord(SHELL_FILE_RECORD *Record) {
  UnlinkListEntry(&Record->Link);
  if (Record->Path != nullptr) {
    PoolFree(Record->Path);
  }
  PoolFree(Record);
}

}  // namespace

extern "C" {

EFI_STATUS CmdLibRememberFileHandle(SHELL_FILE_HANDLE Handle, const CHAR16 *Path) {
  if (Handle == nullptr || Path == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Copy = (CHAR16 *)PoolAllocateCopy(StrSize(Path), Path);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SHELL_FILE_RECORD *Record = FindRecord(Handle);
  if (Record == nullptr) {
    Record = (SHELL_FILE_RECORD *)PoolAllocateZeroed(sizeof(SHELL_FILE_RECORD));
    if (Record == nullptr) {
      PoolFree(Copy);
      return EFI_OUT_OF_RESOURCES;
    }
    Record->Handle = Handle;
    AppendListEntry(&mFileRecords, &Record->Link);
  }
  if (Record->Path != nullptr) {
    PoolFree(Record->Path);
  }
  Record->Path = Copy;
  return EFI_SUCCESS;
}

VOID CmdLibForgetFileHandle(SHELL_FILE_HANDLE Handle) {
  SHELL_FILE_RECORD *Record = FindRecord(Handle);
  if (Record != nullptr) {
    FreeRecord(Record);
  }
}

EFIAPI const CHAR16 *CmdLibPathOfFileHandle(SHELL_FILE_HANDLE Handle) {
  SHELL_FILE_RECORD *Record = Handle != nullptr ? FindRecord(Handle) : nullptr;
  return Record != nullptr ? Record->Path : nullptr;
}

VOID CmdLibForgetAllFileHandles() {
  while (!IsListEmpty(&mFileRecords)) {
    FreeRecord(BASE_CR(GetFirstNode(&mFileRecords), SHELL_FILE_RECORD, Link));
  }
}

}  // extern "C"
