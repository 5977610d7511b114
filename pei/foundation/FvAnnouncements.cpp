// Volumes announced through FV-info PPIs (also in formats whose FV PPI comes later) and volumes
// opened from firmware-volume image files.
#include "Foundation.h"
#include "GrowTable.h"
#include "Ppi/FirmwareVolumeInfo.h"
#include "library/debug/DebugLib.h"
#include "library/formats/FormatsLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace {

EFI_STATUS EFIAPI FvPpiAppearedNotify(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor,
                                      VOID *Ppi);

// After a volume joins the table: open its volume-image files whose expressions hold.
VOID OpenVolumeImageFiles(FOUNDATION_INSTANCE *Record, UINTN FvIndex) {
  // A null handle starts the search at the first file; afterwards File holds the last hit and the
  // search continues behind it.
  EFI_PEI_FILE_HANDLE File = nullptr;
  for (;;) {
    // Looked up again in each round, because processing a file can announce further volumes, and
    // adding those may move the table and leave an earlier pointer dangling.
    CORE_FV_ENTRY *Fv = CoreFvAtIndex(Record, FvIndex);
    if (Fv == nullptr || EFI_ERROR(Fv->VolumePpi->FindFileByType(Fv->VolumePpi, EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE,
                                                                 Fv->FvHandle, &File))) {
      return;
    }
    // A file whose expression does not hold yet is passed over, and the search goes on with the
    // next one.
    if (DepexHolds(Record, File)) {
      DEBUG((DEBUG_INFO, "Found firmware volume Image File %p in FV[%d] %p\n", File, FvIndex, Fv->FvHandle));
      ProcessFvFile(Record, Fv, File);
    }
  }
}

// Parks a volume whose format has no PPI yet and registers a callback on the format GUID, which
// doubles as the GUID of the PPI that can process it. FvPpiAppearedNotify later takes the volume
// out of the table again.
EFI_STATUS AddWaitingFormat(FOUNDATION_INSTANCE *Record, const EFI_GUID *Format, VOID *FvInfo, UINT32 FvInfoSize,
                            UINT32 AuthenticationStatus) {
  // Remembered to find out whether GrowTable moved the array; the embedded GUID pointers need
  // repair only then.
  const WAITING_FORMAT_FV *Before = Record->WaitingFormatFvs;
  if (!GrowTable(Record, Record->WaitingFormatFvs, Record->WaitingFormatFvCapacity, Record->WaitingFormatFvCount,
                 WAITING_FORMAT_FV_STEP, nullptr)) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Registered notify descriptors point into the old array; those stay valid (pool is never
  // freed) and the old entries keep their data, so the moved copies name their own format.
  if (Record->WaitingFormatFvs != Before) {
    for (UINTN Index = 0; Index < Record->WaitingFormatFvCount; Index++) {
      Record->WaitingFormatFvs[Index].NotifyDescriptor.Guid = &Record->WaitingFormatFvs[Index].FvFormat;
    }
  }
  WAITING_FORMAT_FV *Entry = &Record->WaitingFormatFvs[Record->WaitingFormatFvCount++];
  GuidCopy(&Entry->FvFormat, Format);
  Entry->FvInfo = FvInfo;
  Entry->FvInfoSize = FvInfoSize;
  Entry->AuthenticationStatus = AuthenticationStatus;
  // The notify descriptor is a pool copy so that later growth of the array cannot move it.
  auto *Notify =
      (EFI_PEI_NOTIFY_DESCRIPTOR *)AllocateFoundationPool(Record, sizeof(EFI_PEI_NOTIFY_DESCRIPTOR) + sizeof(EFI_GUID));
  if (Notify == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The GUID sits directly behind the descriptor in the same allocation. The descriptor holds a
  // pointer to it, so a GUID inside the growing array would not do.
  auto *GuidCopyInPool = (EFI_GUID *)(Notify + 1);
  GuidCopy(GuidCopyInPool, Format);
  // The terminate flag makes this single descriptor a complete list for RegisterPpiNotifyList.
  Notify->Flags = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  Notify->Guid = GuidCopyInPool;
  Notify->Notify = FvPpiAppearedNotify;
  Entry->NotifyDescriptor = *Notify;
  return RegisterPpiNotifyList(Record, Notify, TRUE);
}

// Runs when a PPI for an awaited format is installed and drains the waiting volumes of that
// format, not just the one that registered this callback. Further callbacks for the same format
// then find nothing and return success at once.
EFI_STATUS EFIAPI FvPpiAppearedNotify(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor,
                                      VOID *Ppi) {
  FOUNDATION_INSTANCE *Record = FoundationFromServices((const EFI_PEI_SERVICES **)PeiServices);
  auto *FvPpi = (EFI_PEI_FIRMWARE_VOLUME_PPI *)Ppi;
  for (;;) {
    // The scan restarts at zero in each round, since removing an entry shifts the rest and opening
    // a volume can add new ones.
    UINTN Index = 0;
    while (Index < Record->WaitingFormatFvCount &&
           !CompareGuid(&Record->WaitingFormatFvs[Index].FvFormat, NotifyDescriptor->Guid)) {
      Index++;
    }
    if (Index == Record->WaitingFormatFvCount) {
      return EFI_SUCCESS;
    }
    // Taken by value, because the shift below overwrites this slot.
    WAITING_FORMAT_FV Waiting = Record->WaitingFormatFvs[Index];
    // Closes the gap. With four entries and Index 1, the two entries behind it move down one
    // place; for the last entry the length is zero.
    MemCopy(&Record->WaitingFormatFvs[Index], &Record->WaitingFormatFvs[Index + 1],
            (Record->WaitingFormatFvCount - Index - 1) * sizeof(WAITING_FORMAT_FV));
    // The entry is gone before its volume is processed, so a volume that fails is dropped instead
    // of being tried again, and the loop makes progress in each round.
    Record->WaitingFormatFvCount--;
    EFI_PEI_FV_HANDLE Handle = nullptr;
    if (EFI_ERROR(FvPpi->ProcessVolume(FvPpi, Waiting.FvInfo, Waiting.FvInfoSize, &Handle))) {
      DEBUG((DEBUG_ERROR, "Fail to process the FV 0x%p, FV may be corrupted!\n", Waiting.FvInfo));
      continue;
    }
    // The same volume may have been announced more than once, and a second table entry would have
    // its files searched twice.
    if (FindCoreFvByHandle(Record, Handle) != nullptr) {
      DEBUG((DEBUG_INFO, "The Fv %p has already been processed!\n", Waiting.FvInfo));
      continue;
    }
    if (!EFI_ERROR(AddCoreFv(Record, (EFI_FIRMWARE_VOLUME_HEADER *)Waiting.FvInfo, FvPpi, Handle,
                             Waiting.AuthenticationStatus))) {
      // AddCoreFv appends, so the new volume has the last index.
      OpenVolumeImageFiles(Record, Record->FvTableCount - 1);
    }
  }
}

constexpr UINT32 kMinimumFvAlignment = 8;

// The attribute field holds the alignment as a power of two: 16 means 0x10000, while 2 would mean
// 4 and is raised to 8. The result stays a power of two, which the callers' masks with Alignment -
// 1 depend on.
UINT64 VolumeAlignment(const EFI_FIRMWARE_VOLUME_HEADER *Volume) {
  UINT64 Alignment = ShiftLeft64(1, (Volume->Attributes & EFI_FVB2_ALIGNMENT) >> EFI_FVB2_ALIGNMENT_SHIFT);
  return Alignment < kMinimumFvAlignment ? kMinimumFvAlignment : Alignment;
}

BOOLEAN WarnUnalignedFvImage(const EFI_FIRMWARE_VOLUME_HEADER *Volume) {
  // A weakly aligned volume may lie at an address that does not meet its stated alignment, so the
  // test is skipped.
  if ((Volume->Attributes & EFI_FVB2_WEAK_ALIGNMENT) != 0) {
    return TRUE;
  }
  UINT64 Alignment = VolumeAlignment(Volume);
  // An address ending in 0x010 with an alignment of 0x1000 leaves 0x10 under the mask and is
  // refused.
  if (((UINTN)Volume & (Alignment - 1)) != 0) {
    DEBUG((DEBUG_ERROR, "Unaligned FvImage found at 0x%lx:0x%lx, the required alignment is 0x%x\n", Volume,
           Volume->FvLength, (UINT32)Alignment));
    return FALSE;
  }
  return TRUE;
}

// The used size the volume announces in its extension header (0 when it does not, or when its
// extension header is damaged).
UINT64 VolumeUsedSize(const EFI_FIRMWARE_VOLUME_HEADER *Volume) {
  const auto *Base = (const UINT8 *)Volume;
  EFI_FIRMWARE_VOLUME_EXT_HEADER Ext;
  BYTE_RANGE Range;
  UINT32 Used = 0;
  BYTE_RANGE Bad;
  // The order matters: Range is filled in by FvReadExtHeader and is then the input of
  // FvReadUsedSize. The 0 returned on failure makes CopyAligned copy the full length.
  if (Volume->ExtHeaderOffset == 0 ||
      FvReadExtHeader(Base, Volume->FvLength, Volume->ExtHeaderOffset, &Ext, &Range) != EFI_SUCCESS ||
      FvReadUsedSize(Base, Range, &Used, &Bad) != EFI_SUCCESS) {
    return 0;
  }
  return Used;
}

// ProcessFvFile stores the file name in the FV2 HOB it creates, so a match means the file was
// opened before.
BOOLEAN Fv2HobNamesFile(FOUNDATION_INSTANCE *Record, const EFI_GUID *FileName) {
  for (auto *Hob = (EFI_HOB_FIRMWARE_VOLUME2 *)NextHobOfType(EFI_HOB_TYPE_FV2, Record->HobList); Hob != nullptr;
       Hob = (EFI_HOB_FIRMWARE_VOLUME2 *)NextHobOfType(EFI_HOB_TYPE_FV2, (UINT8 *)Hob + Hob->Header.HobLength)) {
    if (CompareGuid(&Hob->FileName, FileName)) {
      return TRUE;
    }
  }
  return FALSE;
}

// A copy of the inner volume at its alignment; NULL when pages are short.
EFI_FIRMWARE_VOLUME_HEADER *CopyAligned(FOUNDATION_INSTANCE *Record, const EFI_FIRMWARE_VOLUME_HEADER *Volume,
                                        UINT64 Alignment) {
  const EFI_PEI_SERVICES **Services = ServicesOf(Record);
  UINT64 Length = Volume->FvLength;
  UINTN Pages = (UINTN)EFI_SIZE_TO_PAGES(Length);
  // Page allocation guarantees 4 KiB alignment. For more, a whole alignment's worth of extra pages
  // is requested, so that an aligned start is sure to fall inside the block.
  UINTN ExtraPages = Alignment > EFI_PAGE_SIZE ? (UINTN)EFI_SIZE_TO_PAGES(Alignment) : 0;
  EFI_PHYSICAL_ADDRESS Address = 0;
  if (EFI_ERROR(PeiAllocatePages(Services, EfiBootServicesData, Pages + ExtraPages, &Address))) {
    return nullptr;
  }
  EFI_PHYSICAL_ADDRESS Aligned = ALIGN_VALUE(Address, Alignment);
  if (ExtraPages != 0) {
    // For example, a length of 0x3000 at alignment 0x10000 requests 3 + 16 = 19 pages. If they
    // start at 0x7F005000, the aligned start is 0x7F010000, so 11 head pages and 5 tail pages are
    // given back and 3 are kept.
    UINTN Head = (UINTN)EFI_SIZE_TO_PAGES(Aligned - Address);
    if (Head != 0) {
      PeiFreePages(Services, Address, Head);
    }
    UINTN Tail = Pages + ExtraPages - Head - Pages;
    if (Tail != 0) {
      PeiFreePages(Services, Aligned + EFI_PAGES_TO_SIZE(Pages), Tail);
    }
  }
  auto *Copy = (EFI_FIRMWARE_VOLUME_HEADER *)(UINTN)Aligned;
  UINT64 Used = VolumeUsedSize(Volume);
  // The announced size must cover the header and stay within the volume. A larger value would make
  // Length - Used wrap around in the fill below.
  if (Used != 0 && Used <= Length && Used >= Volume->HeaderLength) {
    UINT8 EraseByte = FvEraseByte(Volume);
    DEBUG((DEBUG_INFO, "FV at 0x%x has 0x%x used size, and erase byte is 0x%02x\n", Volume, (UINT32)Used, EraseByte));
    MemCopy(Copy, Volume, (UINTN)Used);
    // The unused rest is filled instead of copied: with a length of 0x400000 and 0x150000 used,
    // 0x2B0000 bytes are set to the erase value and still read as free space.
    MemFill((UINT8 *)Copy + Used, (UINTN)(Length - Used), EraseByte);
  } else {
    MemCopy(Copy, Volume, (UINTN)Length);
  }
  return Copy;
}

}  // namespace

// Both kinds of announcement go to one callback, which tells them apart by the descriptor's GUID.
constinit EFI_PEI_NOTIFY_DESCRIPTOR mFvInfoNotifyList[2] = {
    {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK, &gEfiPeiFirmwareVolumeInfoPpiGuid, FvInfoNotify},
    {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiFirmwareVolumeInfo2PpiGuid,
     FvInfoNotify},
};

// Takes an announced volume into the table. It looks up the PPI for the volume's format, has it
// turn the volume into a handle, and then adds an entry, updates a known one, or parks the volume
// when the format has no PPI yet.
EFI_STATUS EFIAPI FvInfoNotify(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, VOID *Ppi) {
  FOUNDATION_INSTANCE *Record = FoundationFromServices((const EFI_PEI_SERVICES **)PeiServices);
  EFI_PEI_FIRMWARE_VOLUME_INFO2_PPI Info;
  BOOLEAN Kind2 = CompareGuid(NotifyDescriptor->Guid, &gEfiPeiFirmwareVolumeInfo2PpiGuid);
  MemZero(&Info, sizeof(Info));
  // The first kind of PPI is shorter and lacks the authentication status. Copying just its own
  // size avoids reading past it, and the zeroed Info leaves the status at 0.
  MemCopy(&Info, Ppi, Kind2 ? sizeof(EFI_PEI_FIRMWARE_VOLUME_INFO2_PPI) : sizeof(EFI_PEI_FIRMWARE_VOLUME_INFO_PPI));
  auto *Volume = (EFI_FIRMWARE_VOLUME_HEADER *)Info.FvInfo;
  if (Volume == nullptr) {
    return EFI_VOLUME_CORRUPTED;
  }
  if (CompareGuid(&Info.FvFormat, &gEfiFirmwareFileSystem2Guid)) {
    ASSERT(CompareGuid(&Volume->FileSystemGuid, &gEfiFirmwareFileSystem2Guid));
  }
  VOID *FoundPpi = nullptr;
  if (EFI_ERROR(LocatePpiOf(Record, &Info.FvFormat, 0, nullptr, &FoundPpi))) {
    DEBUG((DEBUG_ERROR, "Fail to process FV %p because no corresponding EFI_FIRMWARE_VOLUME_PPI is found!\n", Volume));
    AddWaitingFormat(Record, &Info.FvFormat, Info.FvInfo, Info.FvInfoSize, Info.AuthenticationStatus);
    // Waiting for a format counts as success, since the volume is picked up once the PPI appears.
    return EFI_SUCCESS;
  }
  auto *FvPpi = (EFI_PEI_FIRMWARE_VOLUME_PPI *)FoundPpi;
  EFI_PEI_FV_HANDLE Handle = nullptr;
  EFI_STATUS Status = FvPpi->ProcessVolume(FvPpi, Info.FvInfo, Info.FvInfoSize, &Handle);
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "Fail to process new found FV, FV may be corrupted!\n"));
    return Status;
  }
  CORE_FV_ENTRY *Known = FindCoreFvByHandle(Record, Handle);
  if (Known != nullptr) {
    // Only the second kind carries a status. Without the Kind2 test, a volume announced through
    // both PPIs could have its real status overwritten with 0.
    if (Kind2 && Known->AuthenticationStatus != Info.AuthenticationStatus) {
      Known->AuthenticationStatus = Info.AuthenticationStatus;
      DEBUG((DEBUG_INFO, "Update AuthenticationStatus of the %dth FV to 0x%x!\n", (UINTN)(Known - Record->Fv),
             Info.AuthenticationStatus));
    }
    DEBUG((DEBUG_INFO, "The Fv %p has already been processed!\n", Volume));
    return EFI_SUCCESS;
  }
  Status = AddCoreFv(Record, Volume, FvPpi, Handle, Info.AuthenticationStatus);
  if (!EFI_ERROR(Status)) {
    OpenVolumeImageFiles(Record, Record->FvTableCount - 1);
  }
  return Status;
}

// Opens the volumes held in a file's image sections: each is checked, moved to its alignment if
// necessary, announced, and recorded in HOBs. One opened volume is enough for success; otherwise
// the caller gets the reason an instance was refused or, failing that, the status that ended the
// search.
EFI_STATUS ProcessFvFile(FOUNDATION_INSTANCE *Record, CORE_FV_ENTRY *ParentFv, EFI_PEI_FILE_HANDLE FileHandle) {
  const auto *File = (const EFI_FFS_FILE_HEADER *)FileHandle;
  if (Fv2HobNamesFile(Record, &File->Name)) {
    DEBUG((DEBUG_INFO, "FV file %p has been dispatched!\r\n", FileHandle));
    return EFI_SUCCESS;
  }
  // Copied out of the entry up front, because announcing an inner volume can grow the volume table
  // and leave ParentFv pointing at the old array.
  EFI_PEI_FIRMWARE_VOLUME_PPI *ParentPpi = ParentFv->VolumePpi;
  EFI_PEI_FV_HANDLE ParentHandle = ParentFv->FvHandle;
  // Instance searches depend on the signature and revision of the parent's PPI; without a match
  // just instance 0 is tried.
  BOOLEAN Instances = ParentPpi->Signature == EFI_PEI_FIRMWARE_VOLUME_PPI_SIGNATURE &&
                      ParentPpi->Revision == EFI_PEI_FIRMWARE_VOLUME_PPI_REVISION;
  EFI_STATUS Status = EFI_NOT_FOUND;
  EFI_STATUS Failure = EFI_SUCCESS;  // why an instance was refused, kept past the end of the search
  UINTN Processed = 0;
  for (UINTN Instance = 0;; Instance++) {
    VOID *Data = nullptr;
    UINTN DataSize = 0;
    UINT32 Auth = 0;
    if (!Instances && Instance > 0) {
      break;
    }
    Status = FindFileSection(Record, EFI_SECTION_FIRMWARE_VOLUME_IMAGE, Instance, FileHandle, &Data, &DataSize, &Auth);
    if (EFI_ERROR(Status)) {
      break;
    }
    if (CheckPeimAuthentication(Record, Auth, ParentHandle, FileHandle) == EFI_SECURITY_VIOLATION) {
      Status = EFI_SECURITY_VIOLATION;
      // Ends the search, so later sections of this file are not opened either. Volumes already
      // announced stay, and the function then still returns success.
      break;
    }
    auto *Inner = (EFI_FIRMWARE_VOLUME_HEADER *)Data;
    // The inner volume must fit inside its section before anything of it is read or copied.
    if (!VolumeHeaderValid(Inner, DataSize)) {
      // Kept apart from Status, which the next search overwrites, typically with the plain
      // end-of-search error.
      Failure = EFI_VOLUME_CORRUPTED;
      continue;
    }
    if ((Inner->Attributes & EFI_FVB2_WEAK_ALIGNMENT) == 0) {
      UINT64 Alignment = VolumeAlignment(Inner);
      DEBUG((DEBUG_INFO, "%a() FV at 0x%x, FvAlignment required is 0x%x\n", "ProcessFvFile", Inner, (UINT32)Alignment));
      // An inner volume that already lies on its alignment is used in place, inside the section
      // data.
      if (((UINTN)Inner & (Alignment - 1)) != 0) {
        Inner = CopyAligned(Record, Inner, Alignment);
        if (Inner == nullptr) {
          return EFI_OUT_OF_RESOURCES;
        }
      }
    }
    EFI_FV_INFO ParentInfo;
    EFI_FV_FILE_INFO FileInfo;
    Status = ParentPpi->GetVolumeInfo(ParentPpi, ParentHandle, &ParentInfo);
    ASSERT_EFI_ERROR(Status);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = ParentPpi->GetFileInfo(ParentPpi, FileHandle, &FileInfo);
    ASSERT_EFI_ERROR(Status);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // Both calls describe the same volume and name the parent volume and file it came from; Auth
    // goes with the first one, the second passes 0.
    PublishFvInfoPpi(TRUE, &Inner->FileSystemGuid, Inner, (UINT32)Inner->FvLength, &ParentInfo.FvName,
                     &FileInfo.FileName, Auth);
    PublishFvInfoPpi(FALSE, &Inner->FileSystemGuid, Inner, (UINT32)Inner->FvLength, &ParentInfo.FvName,
                     &FileInfo.FileName, 0);
    // Holds after the copy above and for weakly aligned volumes. In builds without asserts, a
    // misaligned volume gets no HOBs.
    BOOLEAN Aligned = WarnUnalignedFvImage(Inner);
    ASSERT(Aligned);
    if (Aligned) {
      auto *Fv = (EFI_HOB_FIRMWARE_VOLUME *)CreateHobChecked(EFI_HOB_TYPE_FV, sizeof(EFI_HOB_FIRMWARE_VOLUME));
      // The three HOBs are independent: if one cannot be created, the others are still tried.
      if (Fv != nullptr) {
        Fv->BaseAddress = (UINTN)Inner;
        Fv->Length = Inner->FvLength;
      }
      auto *Fv2 = (EFI_HOB_FIRMWARE_VOLUME2 *)CreateHobChecked(EFI_HOB_TYPE_FV2, sizeof(EFI_HOB_FIRMWARE_VOLUME2));
      if (Fv2 != nullptr) {
        Fv2->BaseAddress = (UINTN)Inner;
        Fv2->Length = Inner->FvLength;
        GuidCopy(&Fv2->FvName, &ParentInfo.FvName);
        // This name is what Fv2HobNamesFile looks for when the same file comes up again.
        GuidCopy(&Fv2->FileName, &FileInfo.FileName);
      }
      auto *Fv3 = (EFI_HOB_FIRMWARE_VOLUME3 *)CreateHobChecked(EFI_HOB_TYPE_FV3, sizeof(EFI_HOB_FIRMWARE_VOLUME3));
      if (Fv3 != nullptr) {
        Fv3->BaseAddress = (UINTN)Inner;
        Fv3->Length = Inner->FvLength;
        Fv3->AuthenticationStatus = Auth;
        Fv3->ExtractedFv = TRUE;
        GuidCopy(&Fv3->FvName, &ParentInfo.FvName);
        GuidCopy(&Fv3->FileName, &FileInfo.FileName);
      }
    }
    Processed++;
  }
  if (Processed != 0) {
    return EFI_SUCCESS;
  }
  return EFI_ERROR(Failure) ? Failure : Status;
}
