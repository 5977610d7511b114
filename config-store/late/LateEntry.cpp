// ConfigStoreLate's entry: the DXE image from this driver's own file, the PEI database from its
// HOB (both checked before use), the four protocols and the variable-lock notify.
#include "Guid/KapuTokenSpace.h"
#include "Pi/PiFirmwareFile.h"
#include "Pi/PiHob.h"
#include "Protocol/FirmwareVolume2.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/VariableLock.h"
#include "config-store/late/LateInternal.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

namespace {

// Starts the driver: it builds the two databases in mPcdLate and then publishes them through
// protocols. The DXE image is read and checked first, then the PEI database is taken from its HOB,
// since DXE token numbers start after the PEI ones. A zeroed working copy of the DXE image is
// made, checked again and brought to the SKU that PEI had selected. Token counts and callback
// lists follow, then the protocols, then the variable-lock event. The VPD base is read last, under
// this ex number, through the driver's own getter.
constexpr UINTN kVpdBaseExNumber = 0x30006;

// Filled by position, so the order must be that of the structure. Some neighbours, such as
// DxePcdCallbackOnSet and DxePcdCancelCallback, have the same signature, and the compiler would
// not notice a swap. The protocol database keeps the address, so the table must be static.
const PCD_PROTOCOL mPcdProtocol = {{DxePcdSetSku,
                                    DxePcdGet8,
                                    DxePcdGet16,
                                    DxePcdGet32,
                                    DxePcdGet64,
                                    DxePcdGetPtr,
                                    DxePcdGetBool,
                                    DxePcdGetSize,
                                    DxePcdGet8Ex,
                                    DxePcdGet16Ex,
                                    DxePcdGet32Ex,
                                    DxePcdGet64Ex,
                                    DxePcdGetPtrEx,
                                    DxePcdGetBoolEx,
                                    DxePcdGetSizeEx,
                                    DxePcdSet8,
                                    DxePcdSet16,
                                    DxePcdSet32,
                                    DxePcdSet64,
                                    DxePcdSetPtr,
                                    DxePcdSetBool,
                                    DxePcdSet8Ex,
                                    DxePcdSet16Ex,
                                    DxePcdSet32Ex,
                                    DxePcdSet64Ex,
                                    DxePcdSetPtrEx,
                                    DxePcdSetBoolEx,
                                    DxePcdCallbackOnSet,
                                    DxePcdCancelCallback,
                                    DxePcdGetNextToken,
                                    DxePcdGetNextTokenSpace}};

// Carries just the GUID forms of get and set. They are the same functions as in the table above,
// so both protocols work on the same state.
const EFI_PCD_PROTOCOL mPiPcdProtocol = {
    {DxePcdSetSku, DxePcdGet8Ex, DxePcdGet16Ex, DxePcdGet32Ex, DxePcdGet64Ex, DxePcdGetPtrEx, DxePcdGetBoolEx,
     DxePcdGetSizeEx, DxePcdSet8Ex, DxePcdSet16Ex, DxePcdSet32Ex, DxePcdSet64Ex, DxePcdSetPtrEx, DxePcdSetBoolEx,
     DxePcdCallbackOnSet, DxePcdCancelCallback, DxePcdGetNextToken, DxePcdGetNextTokenSpace}};

const GET_PCD_INFO_PROTOCOL mGetPcdInfoProtocol = {DxePcdGetInfo, DxePcdGetInfoEx, DxePcdGetSku};
const EFI_GET_PCD_INFO_PROTOCOL mPiGetPcdInfoProtocol = {DxePcdGetInfoEx, DxePcdGetSku};

// The next database HOB at or after Hob, or NULL at the end HOB.
const EFI_HOB_GUID_TYPE *FindNextGuidHob(const UINT8 *Hob) {
  while (Hob != nullptr) {
    const auto *Header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(Hob);
    // A length shorter than the header ends the search; a length of 0 would otherwise keep the
    // loop on the same HOB for ever.
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return nullptr;
    }
    // The length is tested before Name is read, so a short HOB is not read past its end.
    if (Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION && Header->HobLength >= sizeof(EFI_HOB_GUID_TYPE) &&
        CompareGuid(&reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Hob)->Name, &gPcdDatabaseHobGuid)) {
      return reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Hob);
    }
    Hob += Header->HobLength;
  }
  return nullptr;
}

// The RAW section of this driver's own file, from the volume it was loaded from.
EFI_STATUS ReadOwnImage(EFI_HANDLE ImageHandle, VOID **Image, UINTN *Size) {
  // The loaded-image protocol gives the device handle this driver came from, and the firmware
  // volume protocol is looked up on that handle.
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  EFI_STATUS Status =
      gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Loaded->DeviceHandle, &gEfiFirmwareVolume2ProtocolGuid,
                                    reinterpret_cast<VOID **>(&Volume)))) {
    return EFI_NOT_FOUND;
  }
  UINT32 Authentication = 0;
  *Image = nullptr;
  // Instance 0 is the first RAW section. With *Image NULL, ReadSection allocates the buffer itself
  // and reports its length in Size.
  return Volume->ReadSection(Volume, &gPcdDxeDatabaseFileGuid, EFI_SECTION_RAW, 0, Image, Size, &Authentication);
}

// The PEI databases of the HOB list: the working one (checked; a damaged one counts as none)
// and the full image.
VOID TakePeiDatabases() {
  // The empty placeholder goes in first, so each early return below leaves a PEI database whose
  // header reads as zero tokens and SKU 0.
  mPcdLate.Pei = {mPcdLate.EmptyPei, sizeof(mPcdLate.EmptyPei), 0, 0};
  MemZero(mPcdLate.EmptyPei, sizeof(mPcdLate.EmptyPei));
  VOID *HobList = nullptr;
  if (EFI_ERROR(FindConfigurationTable(&gEfiHobListGuid, &HobList)) || HobList == nullptr) {
    return;
  }
  const EFI_HOB_GUID_TYPE *First = FindNextGuidHob(static_cast<const UINT8 *>(HobList));
  if (First == nullptr) {
    return;
  }
  // The database is the HOB's payload, right after the GUID header, and is used in place. A HOB of
  // 1048 bytes with the 24-byte header leaves 1024 bytes of database.
  PCD_DATABASE Pei = {const_cast<UINT8 *>(reinterpret_cast<const UINT8 *>(First + 1)),
                      UINTN(First->Header.HobLength) - sizeof(EFI_HOB_GUID_TYPE), 0, 0};
  EFI_STATUS Status = PcdCheckDatabase(&Pei, FALSE);
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "ConfigStoreLate - the PEI database HOB is damaged (%r): its tokens are not served\n", Status));
    return;
  }
  // Replaces the placeholder only after the check has passed.
  mPcdLate.Pei = Pei;
  // Starts past the first HOB, or the search would return that one again. The order matters: the
  // working database comes first, the full image second.
  const EFI_HOB_GUID_TYPE *Second = FindNextGuidHob(reinterpret_cast<const UINT8 *>(First) + First->Header.HobLength);
  if (Second != nullptr) {
    PCD_DATABASE Full = {const_cast<UINT8 *>(reinterpret_cast<const UINT8 *>(Second + 1)),
                         UINTN(Second->Header.HobLength) - sizeof(EFI_HOB_GUID_TYPE), 0, 0};
    // The full image is optional: if it is absent or damaged, its fields keep the zeros set by the
    // entry and the working database is still served.
    if (!EFI_ERROR(PcdCheckDatabase(&Full, TRUE))) {
      mPcdLate.FullPeiImage = Full.Base;
      mPcdLate.FullPeiImageSize = Full.Size;
    }
  }
}

}  // namespace

// Returns an error, with nothing published, if another instance is present, the DXE image is
// missing or damaged, or memory runs out.
extern "C" EFI_STATUS EFIAPI PcdLatePhaseEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  VOID *Existing = nullptr;
  BOOLEAN Installed = !EFI_ERROR(gBS->LocateProtocol(&gPcdProtocolGuid, nullptr, &Existing));
  ASSERT_TEXT(!Installed, "&gPcdProtocolGuid already installed in database");
  if (Installed) {
    return EFI_ALREADY_STARTED;
  }
  // Must come before TakePeiDatabases, which relies on zeroed fields when it finds nothing.
  MemZero(&mPcdLate, sizeof(mPcdLate));
  VOID *Image = nullptr;
  UINTN ImageSize = 0;
  EFI_STATUS Status = ReadOwnImage(ImageHandle, &Image, &ImageSize);
  ASSERT_TEXT(!EFI_ERROR(Status), "!EFI_ERROR (Status)");
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "ConfigStoreLate - no database image in this driver's file: %r\n", Status));
    return Status;
  }
  PCD_DATABASE DxeImage = {static_cast<UINT8 *>(Image), ImageSize, 0, 0};
  Status = PcdCheckDatabase(&DxeImage, TRUE);
  ASSERT_TEXT(!EFI_ERROR(Status), "the database image's signature, version and lengths");
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mPcdLate.DxeImage = DxeImage.Base;
  mPcdLate.DxeImageSize = ImageSize;
  TakePeiDatabases();
  // Needed before the DXE record is built, which carries it as the offset of its token numbers.
  mPcdLate.PeiCount = PcdHeader(&mPcdLate.Pei)->LocalTokenCount;
  // The working database has its own size; only the header's Length bytes are copied into it, and
  // what lies beyond them stays zero.
  UINTN Working = PcdWorkingSize(DxeImage.Base);
  auto *DxeDb = static_cast<UINT8 *>(PoolAllocateZeroed(Working));
  ASSERT_TEXT(DxeDb != nullptr, "ConfigStoreLateDb != ((void *) 0)");
  if (DxeDb == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  MemCopy(DxeDb, DxeImage.Base, PcdHeader(&DxeImage)->Length);
  mPcdLate.Dxe = {DxeDb, Working, mPcdLate.PeiCount, 0};
  // Computed from the record itself, so the record's other members must be set first.
  mPcdLate.Dxe.MapBase = PcdExMapBase(&mPcdLate.Dxe);
  // The copy is checked as a working database, the image having been checked as a full one.
  Status = PcdCheckDatabase(&mPcdLate.Dxe, FALSE);
  ASSERT_TEXT(!EFI_ERROR(Status), "the DXE database's tables lie inside it");
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Both databases must be on the same SKU. For a nonzero one, the delta is looked for in the
  // image between Length and its end, the part not copied above.
  UINT64 PeiSku = PcdHeader(&mPcdLate.Pei)->CurrentSkuId;
  if (PeiSku != 0) {
    Status = PcdApplySkuDelta(&mPcdLate.Dxe, mPcdLate.DxeImage, PcdHeader(&mPcdLate.Dxe)->Length, mPcdLate.DxeImageSize,
                              PeiSku);
    ASSERT_TEXT(!EFI_ERROR(Status), "!EFI_ERROR (Status)");
  }
  reinterpret_cast<PCD_DATABASE_HEADER *>(DxeDb)->CurrentSkuId = PeiSku;

  // With 10 PEI and 25 DXE tokens the total is 35, and DXE tokens run from 11 to 35.
  mPcdLate.TotalCount = mPcdLate.PeiCount + PcdHeader(&mPcdLate.Dxe)->LocalTokenCount;
  // The zeroed placeholder has no tables to count from, so no PEI tokens means 0 directly.
  mPcdLate.PeiNonExCount = mPcdLate.PeiCount == 0 ? 0 : UINT32(PcdNonExCount(&mPcdLate.Pei));
  mPcdLate.DxeNonExCount = UINT32(PcdNonExCount(&mPcdLate.Dxe));
  // One node more than there are tokens, so the request is not zero bytes even when both databases
  // are empty.
  mPcdLate.Callbacks = static_cast<LIST_NODE *>(PoolAllocateZeroed((mPcdLate.TotalCount + 1) * sizeof(LIST_NODE)));
  ASSERT_NOT_NULL(mPcdLate.Callbacks);
  if (mPcdLate.Callbacks == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Every token needs a valid empty list, because a write walks it even if nobody has registered.
  for (UINTN Token = 0; Token < mPcdLate.TotalCount; Token++) {
    InitListHead(&mPcdLate.Callbacks[Token]);
  }

  // A NULL handle makes the first install create one; the second install adds to it, so all four
  // protocols share a handle. Installing can set off other drivers' notifications, so the
  // databases and lists have to be ready by now.
  EFI_HANDLE Handle = nullptr;
  Status = gBS->InstallMultipleProtocolInterfaces(&Handle, &gPcdProtocolGuid, &mPcdProtocol, &gEfiPcdProtocolGuid,
                                                  &mPiPcdProtocol, nullptr);
  ASSERT_TEXT(!EFI_ERROR(Status), "!EFI_ERROR (Status)");
  if (!EFI_ERROR(Status)) {
    Status = gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiGetPcdInfoProtocolGuid, &mPiGetPcdInfoProtocol,
                                                    &gGetPcdInfoProtocolGuid, &mGetPcdInfoProtocol, nullptr);
    ASSERT_TEXT(!EFI_ERROR(Status), "!EFI_ERROR (Status)");
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // TPL_CALLBACK is the highest level at which variable services may be called. Failure to create
  // the event does not fail the driver.
  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, late::VariableLockNotify, nullptr, &mPcdLate.LockEvent);
  if (!EFI_ERROR(Status)) {
    VOID *Registration = nullptr;
    gBS->RegisterProtocolNotify(&gVariableLockProtocolGuid, mPcdLate.LockEvent, &Registration);
    // The registration reports later installs only, so the event is signalled once by hand in case
    // the protocol is already there.
    gBS->SignalEvent(mPcdLate.LockEvent);
  }
  // With no PEI database the lookup finds nothing and the base stays 0.
  mPcdLate.VpdBase = DxePcdGet64Ex(&gKapuTokenSpaceGuid, kVpdBaseExNumber);
  return EFI_SUCCESS;
}
