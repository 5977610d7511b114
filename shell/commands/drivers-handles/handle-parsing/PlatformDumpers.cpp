// Dumpers of debug support, firmware management and adapter information.
// The definitions below are the dumpers themselves, not weak stand-ins.
#define HANDLE_PARSING_DUMPER

#include <stddef.h>

#include "HandleParsingStrings.h"
#include "Protocol/AdapterInformation.h"
#include "Protocol/DebugSupport.h"
#include "Protocol/FirmwareManagement.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/drivers-handles/handle-parsing/DumperSupport.h"
#include "shell/commands/drivers-handles/handle-parsing/ProtocolDumpers.h"

namespace {

// The dumpers' callers free what they get, so a constant text has to be copied into the pool.
// StrSize counts bytes and includes the NUL.
CHAR16 *CopyOf(const CHAR16 *Text) { return (CHAR16 *)PoolAllocateCopy(StrSize(Text), Text); }

// The bytes a descriptor of Version takes, when the buffer strides by version.
UINTN DescriptorStride(UINT32 Version) {
  // The structure grew at its end, so the offset of the first field a version lacks is the size of
  // that version's record. Version 3 takes the whole structure, as does any value not listed.
  switch (Version) {
    case 1:
      return offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, LowestSupportedImageVersion);
    case 2:
      return offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, LastAttemptVersion);
    default:
      return sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
  }
}

// Supported decides only whether the text is "None"; the names come from the bits in Setting. A
// Setting of 0x5 names bits 0 and 2: "( IMAGE_ATTRIBUTE_IMAGE_UPDATABLE
// IMAGE_ATTRIBUTE_AUTHENTICATION_REQUIRED )". A Setting of 0 gives "( )", and bits above 4 are not
// shown.
CHAR16 *AttributeText(UINT64 Supported, UINT64 Setting) {
  if (Supported == 0) {
    return CopyOf(u"None");
  }
  // The position in this table is the bit number, so the order must not change.
  static constexpr const CHAR16 *kBits[] = {u" IMAGE_ATTRIBUTE_IMAGE_UPDATABLE", u" IMAGE_ATTRIBUTE_RESET_REQUIRED",
                                            u" IMAGE_ATTRIBUTE_AUTHENTICATION_REQUIRED", u" IMAGE_ATTRIBUTE_IN_USE",
                                            u" IMAGE_ATTRIBUTE_UEFI_IMAGE"};
  CHAR16 *Text = StringAppendPrint(nullptr, u"(");
  // The loop must stop at a null Text: StringAppendPrint would take it as a request for a new
  // string, and the result would lack its beginning without any sign of failure.
  for (UINTN Bit = 0; Bit < ARRAY_SIZE(kBits) && Text != nullptr; Bit++) {
    if ((Setting & (1ULL << Bit)) != 0) {
      Text = StringAppendPrint(Text, u"%s", kBits[Bit]);
    }
  }
  return Text != nullptr ? StringAppendPrint(Text, u" )") : nullptr;
}

// Adds one block of text for each record, then a notice if image ids repeat. FALSE means an append
// failed; a walk cut short by the buffer's end still counts as success. Version indexes a table of
// four formats, so the caller must have limited it to 3.
BOOLEAN AppendDescriptors(CHAR16 **Text, const UINT8 *Buffer, UINTN BufferSize, UINT32 Version, UINT8 Count,
                          UINTN DescriptorSize) {
  // The records stride by the size of their version; a record that would reach past the buffer
  // ends the walk.
  const UINTN Record = DescriptorStride(Version);
  const UINTN Stride = Record;
  // Indexed by Version. Slot 0 uses the version 3 format, in step with DescriptorStride, which
  // gives version 0 the full size.
  static constexpr EFI_STRING_ID kFormats[] = {STR_FMP_IMAGE_DESCRIPTOR_INFO_V3, STR_FMP_IMAGE_DESCRIPTOR_INFO_V1,
                                               STR_FMP_IMAGE_DESCRIPTOR_INFO_V2, STR_FMP_IMAGE_DESCRIPTOR_INFO_V3};
  // Count is a UINT8, so at most 255 ids are stored.
  UINT64 Ids[256];
  UINTN Shown = 0;
  BOOLEAN AnyIndex = FALSE;
  // With a Count of 200 and a buffer of two records, Index 2 would need three records' worth of
  // bytes, so the loop ends after two.
  for (UINTN Index = 0; Index < Count && Index * Stride + Record <= BufferSize; Index++) {
    // Zeroed first, because a version 1 or 2 record fills only the front of the structure; the
    // later fields then read as 0. The copy also avoids reading the packed buffer at an unaligned
    // address.
    EFI_FIRMWARE_IMAGE_DESCRIPTOR D = {};
    MemCopy(&D, Buffer + Index * Stride, Record);
    CHAR16 *Attributes = AttributeText(D.AttributesSupported, D.AttributesSetting);
    // The same argument list goes to each version's format, so a new field has to be added in the
    // order that the formats share.
    const BOOLEAN Done =
        DumperAppend(Text, kFormats[Version], Index, (UINTN)D.ImageIndex, &D.ImageTypeId, D.ImageId,
                     D.ImageIdName != nullptr ? D.ImageIdName : u"", (UINTN)D.Version,
                     D.VersionName != nullptr ? D.VersionName : u"", (UINT64)D.Size, D.AttributesSupported,
                     Attributes != nullptr ? Attributes : u"", D.Compatibilities, (UINTN)D.LowestSupportedImageVersion,
                     (UINTN)D.LastAttemptVersion, (UINTN)D.LastAttemptStatus, (UINTN)D.HardwareInstance);
    if (Attributes != nullptr) {
      PoolFree(Attributes);
    }
    if (!Done) {
      return FALSE;
    }
    Ids[Shown++] = D.ImageId;
    // Remembers whether any record carries an index other than zero.
    AnyIndex |= D.ImageIndex != 0;
  }
  // When each index shown is zero, repeated ids are not reported.
  if (AnyIndex) {
    for (UINTN First = 0; First < Shown; First++) {
      for (UINTN Second = First + 1; Second < Shown; Second++) {
        if (Ids[First] == Ids[Second]) {
          // One notice covers the whole list, so the first equal pair ends the search.
          return DumperAppend(Text, STR_FMP_IMAGEID_NON_UNIQUE);
        }
      }
    }
  }
  return TRUE;
}

}  // namespace

extern "C" {

// Has a verbose form only. The instruction sets without a case of their own are shown by number.
CHAR16 *DumpDebugSupportInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  if (!Verbose) {
    return nullptr;
  }
  auto *Debug = (EFI_DEBUG_SUPPORT_PROTOCOL *)DumperOpen(TheHandle, &gEfiDebugSupportProtocolGuid);
  if (Debug == nullptr) {
    return nullptr;
  }
  CHAR16 *Text = nullptr;
  switch (Debug->Isa) {
    case IsaIa32:
      DumperAppend(&Text, STR_DEBUGSUPPORT_INFO, u"IA-32");
      break;
    case IsaIpf:
      DumperAppend(&Text, STR_DEBUGSUPPORT_INFO, u"IPF");
      break;
    case IsaEbc:
      DumperAppend(&Text, STR_DEBUGSUPPORT_INFO, u"EBC");
      break;
    default: {
      // Any other instruction set by its number, as the image's machine type writes it.
      CHAR16 Number[16];
      UnicodeBufferPrint(Number, sizeof(Number), u"0x%x", (UINTN)Debug->Isa);
      DumperAppend(&Text, STR_DEBUGSUPPORT_UNKNOWN, Number);
      break;
    }
  }
  return Text;
}

// Calls GetImageInfo twice: first to learn the size, then to fill a buffer of that size. The short
// form needs no more than the protocol being there. A failure on the way gives NULL, not half a
// text.
CHAR16 *DumpFirmwareManagementInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  auto *Fmp = (EFI_FIRMWARE_MANAGEMENT_PROTOCOL *)DumperOpen(TheHandle, &gEfiFirmwareManagementProtocolGuid, TRUE);
  if (Fmp == nullptr) {
    return nullptr;
  }
  if (!Verbose) {
    return CopyOf(u"FirmwareManagement");
  }
  // One byte and no buffer is meant to draw EFI_BUFFER_TOO_SMALL and the needed size. Any other
  // answer, success included, is treated as nothing to show.
  UINTN Size = 1;
  UINT32 Version = 0, PackageVersion = 0;
  UINT8 Count = 0;
  UINTN DescriptorSize = 0;
  CHAR16 *PackageName = nullptr;
  EFI_STATUS Status =
      Fmp->GetImageInfo(Fmp, &Size, nullptr, &Version, &Count, &DescriptorSize, &PackageVersion, &PackageName);
  if (Status != EFI_BUFFER_TOO_SMALL || Size == 0) {
    return nullptr;
  }
  // The first call may already hand over a name. It is released here because the second call can
  // overwrite the pointer, and the old string would then be lost.
  if (PackageName != nullptr) {
    gBS->FreePool(PackageName);
    PackageName = nullptr;
  }
  UINT8 *Buffer = (UINT8 *)PoolAllocateZeroed(Size);
  if (Buffer == nullptr) {
    return nullptr;
  }
  Status = Fmp->GetImageInfo(Fmp, &Size, (EFI_FIRMWARE_IMAGE_DESCRIPTOR *)Buffer, &Version, &Count, &DescriptorSize,
                             &PackageVersion, &PackageName);
  CHAR16 *Text = nullptr;
  // The version test must come before AppendDescriptors, which indexes its formats by it. The
  // chain stops at the first append that fails, and the else branch drops whatever text is there.
  if (!EFI_ERROR(Status) && Version <= 3 && DumperAppend(&Text, STR_FMP_IMAGEINFO_SIZE, (UINT64)Size) &&
      DumperAppend(&Text, STR_FMP_DESCRIPTOR_VERSION, (UINTN)Version) &&
      DumperAppend(&Text, STR_FMP_DESCRIPTOR_COUNT, (UINTN)Count) &&
      DumperAppend(&Text, STR_FMP_DESCRIPTOR_SIZE, (UINT64)DescriptorSize) &&
      DumperAppend(&Text, STR_FMP_PACKAGE_VERSION, (UINTN)PackageVersion) &&
      DumperAppend(&Text, STR_FMP_PACKAGE_VERSION_NAME, PackageName != nullptr ? PackageName : u"")) {
    if (!AppendDescriptors(&Text, Buffer, Size, Version, Count, DescriptorSize) && Text != nullptr) {
      PoolFree(Text);
      Text = nullptr;
    }
  } else if (Text != nullptr) {
    PoolFree(Text);
    Text = nullptr;
  }
  // Freed only now, since AppendDescriptors reads the records from it.
  PoolFree(Buffer);
  if (PackageName != nullptr) {
    gBS->FreePool(PackageName);
  }
  return Text;
}

// Lists each supported type with a number counted from 1, its GUID and a name, followed by the
// data GetInformation returns for it. Failures of the protocol become lines of the text, so one
// type that cannot be read does not hide the rest.
CHAR16 *DumpAdapterInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  auto *Aip = (EFI_ADAPTER_INFORMATION_PROTOCOL *)DumperOpen(TheHandle, &gEfiAdapterInformationProtocolGuid, TRUE);
  if (Aip == nullptr) {
    return nullptr;
  }
  if (!Verbose) {
    return CopyOf(u"AdapterInfo");
  }
  EFI_GUID *Types = nullptr;
  UINTN Count = 0;
  CHAR16 *Text = nullptr;
  EFI_STATUS Status = Aip->GetSupportedTypes(Aip, &Types, &Count);
  if (EFI_ERROR(Status)) {
    DumperAppend(&Text, STR_GET_SUPP_TYPES_FAILED, Status);
    return Text;
  }
  // Ok carries a failed append forward: the later appends are skipped and the loop condition ends
  // the walk.
  BOOLEAN Ok = DumperAppend(&Text, STR_GUID_AIP_SUPPORTED_TYPES);
  struct KNOWN {
    const EFI_GUID *Guid;
    const CHAR16 *Name;
  };
  // The branches below compare Known with the address of a given row, so rows must keep their
  // places; a new one belongs at the end.
  static constexpr KNOWN kKnown[] = {{&gEfiAdapterInfoMediaStateGuid, u"gEfiAdapterInfoMediaStateGuid"},
                                     {&gEfiAdapterInfoNetworkBootGuid, u"gEfiAdapterInfoNetworkBootGuid"},
                                     {&gEfiAdapterInfoSanMacAddressGuid, u"gEfiAdapterInfoSanMacAddressGuid"},
                                     {&gEfiAdapterInfoUndiIpv6SupportGuid, u"gEfiAdapterInfoUndiIpv6SupportGuid"}};
  for (UINTN Index = 0; Ok && Index < Count; Index++) {
    const EFI_GUID *Type = &Types[Index];
    Ok = DumperAppend(&Text, STR_GUID_AIP_INDEX, Index + 1, Type);
    const KNOWN *Known = nullptr;
    for (const KNOWN &Row : kKnown) {
      if (MemCompare(Row.Guid, Type, sizeof(EFI_GUID)) == 0) {
        Known = &Row;
      }
    }
    // The general name lookup is asked only when the table has no row for the type. Its result is
    // a pool string that must be freed, unlike the constant names in the table.
    CHAR16 *Name = Known == nullptr ? GuidToNameString(Type, nullptr) : nullptr;
    Ok = Ok && DumperAppend(&Text, STR_GUID_AIP_NAME,
                            Known != nullptr ? Known->Name : (Name != nullptr ? Name : u"UnknownInfoType"));
    // Noted before Name is freed, because the pointer must not be consulted after that.
    const BOOLEAN Named = Known != nullptr || Name != nullptr;
    if (Name != nullptr) {
      PoolFree(Name);
    }
    // A type without a name keeps its "UnknownInfoType" line, and its data is not requested. A
    // failed append also comes here, and the loop condition then stops the walk.
    if (!Ok || !Named) {
      continue;
    }
    VOID *Block = nullptr;
    UINTN BlockSize = 0;
    Status = Aip->GetInformation(Aip, Type, &Block, &BlockSize);
    // Each branch for a known type also requires a block large enough for the structure it reads.
    // A block that is too short, such as 5 bytes for a SAN MAC address, falls through to the
    // unknown type line.
    if (EFI_ERROR(Status)) {
      Ok = DumperAppend(&Text, STR_GET_INFO_FAILED, Status);
    } else if (Known == &kKnown[0] && BlockSize >= sizeof(EFI_ADAPTER_INFO_MEDIA_STATE)) {
      const EFI_STATUS State = ((EFI_ADAPTER_INFO_MEDIA_STATE *)Block)->MediaState;
      Ok = DumperAppend(&Text, STR_AIP_MEDIA_STATE, State, State);
    } else if (Known == &kKnown[1] && BlockSize >= sizeof(EFI_ADAPTER_INFO_NETWORK_BOOT)) {
      const auto *Boot = (EFI_ADAPTER_INFO_NETWORK_BOOT *)Block;
      Ok = DumperAppend(&Text, STR_AIP_NETWORK_BOOT, (UINTN)Boot->iScsiIpv4BootCapablity,
                        (UINTN)Boot->iScsiIpv6BootCapablity, (UINTN)Boot->FCoeBootCapablity,
                        (UINTN)Boot->OffloadCapability, (UINTN)Boot->iScsiMpioCapability, (UINTN)Boot->iScsiIpv4Boot,
                        (UINTN)Boot->iScsiIpv6Boot, (UINTN)Boot->FCoeBoot);
    } else if (Known == &kKnown[2] && BlockSize >= 6) {
      const UINT8 *Mac = ((EFI_ADAPTER_INFO_SAN_MAC_ADDRESS *)Block)->SanMacAddress;
      Ok = DumperAppend(&Text, STR_AIP_SAN_MAC, (UINTN)Mac[0], (UINTN)Mac[1], (UINTN)Mac[2], (UINTN)Mac[3],
                        (UINTN)Mac[4], (UINTN)Mac[5]);
    } else if (Known == &kKnown[3] && BlockSize >= sizeof(EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT)) {
      Ok = DumperAppend(&Text, STR_AIP_UNDI_IPV6, (UINTN)((EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT *)Block)->Ipv6Support);
    } else {
      Ok = DumperAppend(&Text, STR_AIP_UNKNOWN_TYPE, Type);
    }
    // Done after the branches, as they read from the block while formatting.
    if (Block != nullptr) {
      gBS->FreePool(Block);
    }
  }
  gBS->FreePool(Types);
  return Ok ? Text : nullptr;
}

// Named by the table of every dumper (DumperLinks.cpp), which links this file.
extern constinit const DUMP_PROTOCOL_INFO gPlatformDumpers[] = {DumpDebugSupportInfo, DumpFirmwareManagementInfo,
                                                                DumpAdapterInfo, nullptr};

}  // extern "C"
