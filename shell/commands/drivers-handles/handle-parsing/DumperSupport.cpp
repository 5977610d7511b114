// What the protocol dumpers share: formats, memory-type names, hex dumps and image names.
#include "shell/commands/drivers-handles/handle-parsing/DumperSupport.h"

#include "HandleParsingStrings.h"
#include "Pi/PiFirmwareFile.h"
#include "Protocol/FirmwareVolume2.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/drivers-handles/handle-parsing/ProtocolDumpers.h"

// Provides the shared steps from which the protocol dumpers build their texts: fetching formats,
// appending to a growing pool string, opening a protocol, and naming memory types and images.
// DumperAppend and StringAppendPrint both build a longer copy and free the old one, so a pointer
// handed to them must not be used again. They differ in how they report: the first updates the
// caller's pointer and returns a flag, the second returns the new string. AppendHexDump builds on
// the second and so follows the same ownership rule.
CHAR16 *DumperFormat(EFI_STRING_ID Id) {
  InitHandleParsingStrings();
  return mHandleParsingHiiHandle != nullptr ? HiiStringFetch(mHandleParsingHiiHandle, Id, nullptr) : nullptr;
}

// Id is a UINTN although string IDs are 16 bits wide: the last named parameter before variable
// arguments must not be of a type that default promotion changes.
EFIAPI BOOLEAN DumperAppend(CHAR16 **Text, UINTN Id, ...) {
  CHAR16 *Format = DumperFormat((EFI_STRING_ID)Id);
  if (Format == nullptr) {
    if (*Text != nullptr) {
      PoolFree(*Text);
      *Text = nullptr;
    }
    return FALSE;
  }
  PRINT_VA_LIST Arguments;
  PRINT_VA_START(Arguments, Id);
  // The longer text is a new block made from the old one, so the old one may be freed only after
  // this call. It goes even when the call returned NULL, which is why a caller can simply return
  // on FALSE.
  CHAR16 *Longer = PoolAppendVPrint(*Text, Format, Arguments);
  PRINT_VA_END(Arguments);
  PoolFree(Format);
  if (*Text != nullptr) {
    PoolFree(*Text);
  }
  *Text = Longer;
  return Longer != nullptr;
}

VOID *DumperOpen(EFI_HANDLE Handle, const EFI_GUID *Guid, BOOLEAN NoAgent) {
  VOID *Interface = nullptr;
  // An open with GET_PROTOCOL needs no matching CloseProtocol, so callers just use the interface
  // and drop it.
  if (EFI_ERROR(gBS->OpenProtocol(Handle, Guid, &Interface, NoAgent ? nullptr : gImageHandle, nullptr,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return nullptr;
  }
  return Interface;
}

extern "C" {

// Takes over String: it is freed on success and on failure alike, so callers write Text =
// StringAppendPrint(Text, ...). A NULL String starts a new text.
EFIAPI CHAR16 *StringAppendPrint(CHAR16 *String, const CHAR16 *Format, ...) {
  PRINT_VA_LIST Arguments;
  PRINT_VA_START(Arguments, Format);
  CHAR16 *Longer = PoolAppendVPrint(String, Format, Arguments);
  PRINT_VA_END(Arguments);
  if (String != nullptr) {
    PoolFree(String);
  }
  return Longer;
}

CHAR16 *MemoryTypeText(UINT32 Type) {
  static constexpr const CHAR16 *kNames[] = {u"EfiReservedMemoryType",
                                             u"EfiLoaderCode",
                                             u"EfiLoaderData",
                                             u"EfiBootServicesCode",
                                             u"EfiBootServicesData",
                                             u"EfiRuntimeServicesCode",
                                             u"EfiRuntimeServicesData",
                                             u"EfiConventionalMemory",
                                             u"EfiUnusableMemory",
                                             u"EfiACPIReclaimMemory",
                                             u"EfiACPIMemoryNVS",
                                             u"EfiMemoryMappedIO",
                                             u"EfiMemoryMappedIOPortSpace",
                                             u"EfiPalCode"};
  const CHAR16 *Name = Type < ARRAY_SIZE(kNames) ? kNames[Type] : (Type == 15 ? u"EfiMaxMemoryType" : nullptr);
  if (Name == nullptr) {
    ASSERT_TEXT(FALSE, "unknown memory type");
    return nullptr;
  }
  // A copy and not the table's literal, so the caller can free the result like any other text.
  return (CHAR16 *)PoolAllocateCopy(StrSize(Name), Name);
}

// Adds one row for each 16 bytes, and the last row may be shorter: 20 bytes give a row of 16 and a
// row of 4. With DataSize 0, String comes back unchanged. On failure the result is NULL and String
// is already freed.
CHAR16 *AppendHexDump(CHAR16 *String, UINTN DataSize, const VOID *Data) {
  const UINT8 *Bytes = (const UINT8 *)Data;
  for (UINTN Offset = 0; Offset < DataSize; Offset += 16) {
    // Each byte takes three characters, two digits and a separator, plus one terminator for the
    // row. Zeroing both arrays ends a short row right after its last byte.
    CHAR8 Hex[16 * 3 + 1] = {};
    CHAR8 Characters[17] = {};
    const UINTN Count = DataSize - Offset < 16 ? DataSize - Offset : 16;
    for (UINTN Index = 0; Index < Count; Index++) {
      static constexpr CHAR8 kDigits[] = "0123456789ABCDEF";
      const UINT8 Byte = Bytes[Offset + Index];
      Hex[Index * 3] = kDigits[Byte >> 4];
      Hex[Index * 3 + 1] = kDigits[Byte & 0xF];
      Hex[Index * 3 + 2] = Index == 7 ? '-' : ' ';
      // Only 0x20 to 0x7A, blank to 'z', are shown as they are; '{' (0x7B) already becomes a dot.
      Characters[Index] = Byte >= 0x20 && Byte <= 0x7A ? (CHAR8)Byte : '.';
    }
    // The empty string at width 4 makes the indent. Padding the hex part to 48 keeps the character
    // column in place: a row of 4 bytes has 12 characters of hex and gets 36 blanks.
    String = StringAppendPrint(String, u"%*a%08X: %-48a *%a*\r\n", (UINTN)4, "", Offset, Hex, Characters);
    if (String == nullptr) {
      return nullptr;
    }
  }
  return String;
}

CHAR16 *LoadedImageUserInterfaceName(const EFI_LOADED_IMAGE_PROTOCOL *Image) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  if (Image == nullptr || Image->FilePath == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(Image->DeviceHandle, &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&Volume))) {
    return nullptr;
  }
  // A node is at least its 4-byte header. Stopping at a smaller length keeps a damaged path from
  // holding the loop on the same node forever.
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Image->FilePath;
       !DevicePathNodeIsEndType(Node) && DevicePathNodeSize(Node) >= 4; Node = DevicePathNodeNext(Node)) {
    const EFI_GUID *File = FvFileNodeNameGuid(Node);
    if (File == nullptr) {
      continue;
    }
    // Must be NULL going in: that tells ReadSection to allocate the buffer itself, which is why it
    // is freed through the boot services below.
    VOID *Section = nullptr;
    UINTN Size = 0;
    UINT32 Authentication = 0;
    if (!EFI_ERROR(
            Volume->ReadSection(Volume, File, EFI_SECTION_USER_INTERFACE, 0, &Section, &Size, &Authentication)) &&
        Section != nullptr) {
      // The section's string, ended within the section whatever it holds.
      const UINTN Characters = Size / sizeof(CHAR16);
      // An odd last byte is dropped and one zeroed character added: a 9-byte section gives 4
      // characters in a 10-byte block.
      CHAR16 *Name = (CHAR16 *)PoolAllocateZeroed((Characters + 1) * sizeof(CHAR16));
      if (Name != nullptr) {
        MemCopy(Name, Section, Characters * sizeof(CHAR16));
      }
      // Runs even if the name could not be allocated; the function then returns NULL without
      // trying later nodes.
      gBS->FreePool(Section);
      return Name;
    }
  }
  return nullptr;
}

}  // extern "C"
