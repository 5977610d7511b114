// fv: every firmware volume the platform serves, by its device path, and each of its files: the
// name, the file type (two hexadecimal digits) and, when it has one, its user-interface name.
//
//   fv Fv(B02691E0-9751-487D-BCCA-32946504DBF0)
//     A20F4E6D-214C-450B-88C6-65B0CBDCE790 type 07 UI FvProbeLate
#include "Protocol/FirmwareVolume2.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"
#include "tests/images/platform-probe/PlatformProbe.h"

namespace {

// Lists the contents of the firmware volumes through their protocol. ProbeFv collects the handles,
// SayVolume prints a volume's path and steps through its files, and SayFile prints one line per
// file. A file without a user-interface section gets the shorter format, and the buffer
// ReadSection allocated for the name is freed after printing.
VOID SayFile(EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume, const EFI_GUID &Name, EFI_FV_FILETYPE Type) {
  VOID *Ui = nullptr;
  UINTN Size = 0;
  UINT32 Authentication = 0;
  const BOOLEAN Named =
      Volume->ReadSection(Volume, &Name, EFI_SECTION_USER_INTERFACE, 0, &Ui, &Size, &Authentication) == EFI_SUCCESS;
  // The name as UEFI texts write GUIDs: upper case.
  ProbeSay(Named ? u"  %08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X type %02X UI %s\n"
                 : u"  %08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X type %02X\n",
           (UINTN)Name.Data1, (UINTN)Name.Data2, (UINTN)Name.Data3, (UINTN)Name.Data4[0], (UINTN)Name.Data4[1],
           (UINTN)Name.Data4[2], (UINTN)Name.Data4[3], (UINTN)Name.Data4[4], (UINTN)Name.Data4[5], (UINTN)Name.Data4[6],
           (UINTN)Name.Data4[7], (UINTN)Type, Named ? static_cast<const CHAR16 *>(Ui) : u"");
  if (Ui != nullptr) {
    gBS->FreePool(Ui);
  }
}

// Prints the heading even when the handle has no device path or the text cannot be made. Running
// out of memory for the search key ends this volume only; ProbeFv goes on with the next.
VOID SayVolume(EFI_HANDLE Handle, EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  CHAR16 *Text = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path)))) {
    Text = DevicePathToTextAlloc(Path, FALSE, FALSE);
  }
  ProbeSay(u"fv %s\n", Text != nullptr ? Text : u"(no device path)");
  if (Text != nullptr) {
    PoolFree(Text);
  }
  // GetNextFile keeps its position in this buffer, and all zeros means start at the first file.
  // The same buffer must therefore be passed on every round. A KeySize of 0 still allocates one
  // byte.
  VOID *Key = PoolAllocateZeroed(Volume->KeySize != 0 ? Volume->KeySize : 1);
  if (Key == nullptr) {
    return;
  }
  for (;;) {
    // Type is both filter and result: GetNextFile replaces it with the type of the file found.
    // Without the reset on each round, a first file of type 07 would limit the rest of the search
    // to type 07.
    EFI_FV_FILETYPE Type = EFI_FV_FILETYPE_ALL;
    EFI_GUID Name;
    EFI_FV_FILE_ATTRIBUTES Attributes = 0;
    UINTN Size = 0;
    if (Volume->GetNextFile(Volume, Key, &Type, &Name, &Attributes, &Size) != EFI_SUCCESS) {
      break;
    }
    SayFile(Volume, Name, Type);
  }
  PoolFree(Key);
}

}  // namespace

extern "C" EFI_STATUS ProbeFv(const PROBE_ARGUMENTS *Arguments) {
  if (Arguments->Count != 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  // Finding no volume at all is an error status here, so it is returned to the caller instead of
  // giving an empty list.
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiFirmwareVolume2ProtocolGuid,
                                       reinterpret_cast<VOID **>(&Volume)))) {
      SayVolume(Handles[Index], Volume);
    }
  }
  gBS->FreePool(Handles);
  return EFI_SUCCESS;
}
