// dmpstore's save file: records of name size, data size, name, GUID, attributes, data and a CRC-32
// of all before it, back to back.
#include "Debug1Strings.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/debug-editors/debug1/VariableCommands.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

constexpr UINT64 kRecordOverhead = 32;  // the two sizes, GUID, attributes and CRC

VOID Put32(UINT8 *At, UINT32 Value) { MemCopy(At, &Value, sizeof(Value)); }

struct SAVED_VARIABLE {
  const CHAR16 *Name;
  const EFI_GUID *Guid;
  UINT32 Attributes;
  UINT32 DataSize;
  const UINT8 *Data;
};

// The record at Offset, checked against the bytes left, its name and its CRC. FALSE for a record
// that is damaged or would delete a variable (attributes or size 0, which dmpstore never writes).
BOOLEAN ReadRecord(const UINT8 *File, UINT64 FileSize, UINT64 Offset, SAVED_VARIABLE *Record, UINT64 *Next) {
  if (FileSize - Offset < 8) {
    return FALSE;
  }
  const UINT32 NameSize = UnalignedRead32(File + Offset);
  const UINT32 DataSize = UnalignedRead32(File + Offset + 4);
  const UINT64 RecordSize = (UINT64)NameSize + DataSize + kRecordOverhead;
  if (RecordSize > FileSize - Offset || NameSize < 2 || NameSize % 2 != 0 || DataSize == 0) {
    return FALSE;
  }
  const UINT8 *Start = File + Offset;
  UINT32 Crc = 0;
  if (EFI_ERROR(gBS->CalculateCrc32((VOID *)Start, (UINTN)(RecordSize - 4), &Crc)) ||
      Crc != UnalignedRead32(Start + RecordSize - 4)) {
    return FALSE;
  }
  if (UnalignedRead16(Start + 8 + NameSize - 2) != 0) {
    return FALSE;
  }
  Record->DataSize = DataSize;
  Record->Attributes = UnalignedRead32(Start + 24 + NameSize);
  Record->Data = Start + 28 + NameSize;
  Record->Guid = (const EFI_GUID *)(Start + 8 + NameSize);
  // The name is copied out by the caller: it may lie at an odd offset of the buffer.
  Record->Name = (const CHAR16 *)(Start + 8);
  *Next = Offset + RecordSize;
  return Record->Attributes != 0;
}

// A UTF-16 copy of an unaligned name.
CHAR16 *CopyName(const CHAR16 *Name) {
  UINTN Length = 0;
  while (UnalignedRead16((const UINT8 *)Name + 2 * Length) != 0) {
    Length++;
  }
  CHAR16 *Copy = (CHAR16 *)PoolAllocateZeroed((Length + 1) * sizeof(CHAR16));
  if (Copy != nullptr) {
    MemCopy(Copy, Name, Length * sizeof(CHAR16));
  }
  return Copy;
}

// Sets one checked record when it passes the filters.
VOID RestoreRecord(const SAVED_VARIABLE &Record, const CHAR16 *NameFilter, const EFI_GUID *GuidFilter, BOOLEAN *Found) {
  CHAR16 *Name = CopyName(Record.Name);
  EFI_GUID Guid;
  MemCopy(&Guid, Record.Guid, sizeof(Guid));
  if (Name == nullptr || (NameFilter != nullptr && !CmdLibMatchName(Name, NameFilter)) ||
      (GuidFilter != nullptr && !CompareGuid(&Guid, GuidFilter))) {
    FreeIfSet(Name);
    return;
  }
  CHAR16 *AttributeText = VariableAttributesText(Record.Attributes);
  CmdLibPrint(STR_DMPSTORE_HEADER_LINE, AttributeText, &Guid, Name, Record.DataSize);
  FreeIfSet(AttributeText);
  *Found = TRUE;
  const EFI_STATUS Status = gRT->SetVariable(Name, &Guid, Record.Attributes, Record.DataSize, (VOID *)Record.Data);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_DMPSTORE_LOAD_GEN_FAIL, u"dmpstore", Name, Status);
  }
  PoolFree(Name);
}

}  // namespace

EFI_STATUS WriteVariableRecord(SHELL_FILE_HANDLE File, const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes,
                               UINTN DataSize, const VOID *Data) {
  const UINTN NameSize = StrSize(Name);
  const UINTN RecordSize = NameSize + DataSize + (UINTN)kRecordOverhead;
  UINT8 *Record = (UINT8 *)PoolAllocateZeroed(RecordSize);
  if (Record == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Put32(Record, (UINT32)NameSize);
  Put32(Record + 4, (UINT32)DataSize);
  MemCopy(Record + 8, Name, NameSize);
  MemCopy(Record + 8 + NameSize, Guid, sizeof(EFI_GUID));
  Put32(Record + 24 + NameSize, Attributes);
  MemCopy(Record + 28 + NameSize, Data, DataSize);
  UINT32 Crc = 0;
  EFI_STATUS Status = gBS->CalculateCrc32(Record, RecordSize - 4, &Crc);
  if (!EFI_ERROR(Status)) {
    Put32(Record + RecordSize - 4, Crc);
    UINTN Written = RecordSize;
    Status = ShellLibWriteFile(File, &Written, Record);
    if (!EFI_ERROR(Status) && Written != RecordSize) {
      Status = EFI_DEVICE_ERROR;
    }
  }
  PoolFree(Record);
  return Status;
}

SHELL_STATUS RestoreVariableRecords(const UINT8 *Bytes, UINT64 Size, const CHAR16 *NameFilter,
                                    const EFI_GUID *GuidFilter, BOOLEAN *Found) {
  // Every record is checked before any variable is set.
  SAVED_VARIABLE Record;
  UINT64 Offset = 0;
  BOOLEAN Valid = TRUE;
  while (Valid && Offset < Size) {
    Valid = ReadRecord(Bytes, Size, Offset, &Record, &Offset);
  }
  if (!Valid) {
    CmdLibPrint(STR_DMPSTORE_LOAD_BAD_FILE, u"dmpstore");
    return SHELL_VOLUME_CORRUPTED;
  }
  for (Offset = 0; Offset < Size && ReadRecord(Bytes, Size, Offset, &Record, &Offset);) {
    RestoreRecord(Record, NameFilter, GuidFilter, Found);
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS LoadVariableFile(SHELL_FILE_HANDLE File, const CHAR16 *NameFilter, const EFI_GUID *GuidFilter,
                              BOOLEAN *Found) {
  UINT64 FileSize = 0;
  if (EFI_ERROR(ShellLibGetFileSize(File, &FileSize))) {
    return SHELL_DEVICE_ERROR;
  }
  UINT8 *Bytes = FileSize < (UINTN)-1 ? (UINT8 *)PoolAllocate((UINTN)FileSize + 1) : nullptr;
  if (Bytes == nullptr) {
    CmdLibPrint(STR_DMPSTORE_LOAD_BAD_FILE, u"dmpstore");
    return SHELL_OUT_OF_RESOURCES;
  }
  UINTN Read = (UINTN)FileSize;
  SHELL_STATUS Result;
  if (EFI_ERROR(ShellLibReadFile(File, &Read, Bytes)) || Read != FileSize) {
    CmdLibPrint(STR_DMPSTORE_LOAD_BAD_FILE, u"dmpstore");
    Result = SHELL_VOLUME_CORRUPTED;
  } else {
    Result = RestoreVariableRecords(Bytes, FileSize, NameFilter, GuidFilter, Found);
  }
  PoolFree(Bytes);
  return Result;
}
