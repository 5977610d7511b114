// Any save file is either refused whole or restored record by record; each variable set lies
// inside the file and would neither delete nor be a nameless record.
#include <cstdint>
#include <cstdlib>

#include "library/globals/UefiGlobals.h"
#include "shell/commands/debug-editors/debug1/FuzzConsole.h"
#include "shell/commands/debug-editors/debug1/VariableCommands.h"

namespace {

const uint8_t *mFile = nullptr;
size_t mFileSize = 0;

EFI_STATUS EFIAPI Crc32(VOID *Data, UINTN Size, UINT32 *Crc) {
  uint32_t Value = 0xFFFFFFFF;
  for (UINTN Index = 0; Index < Size; Index++) {
    Value ^= ((const uint8_t *)Data)[Index];
    for (int Bit = 0; Bit < 8; Bit++) Value = Value & 1 ? (Value >> 1) ^ 0xEDB88320 : Value >> 1;
  }
  *Crc = ~Value;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CheckedSetVariable(CHAR16 *Name, const EFI_GUID *, UINT32 Attributes, UINTN Size, VOID *Data) {
  const uint8_t *Bytes = (const uint8_t *)Data;
  if (Name == nullptr) std::abort();
  if (Attributes == 0 || Size == 0 || Bytes < mFile || Bytes + Size > mFile + mFileSize) std::abort();
  return EFI_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  debug1fuzz::Firmware();
  gBS->CalculateCrc32 = Crc32;
  gRT->SetVariable = CheckedSetVariable;
  mFile = Data;
  mFileSize = Size;
  BOOLEAN Found = FALSE;
  RestoreVariableRecords(Data, Size, nullptr, nullptr, &Found);
  return 0;
}
