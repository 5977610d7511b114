// ConfigStoreEarly's entry: the working database HOB from the module's own RAW section, the
// callback table, the four PPIs, the end-of-PEI notify and the default-store callback.
#include "Guid/KapuTokenSpace.h"
#include "Pi/PiHob.h"
#include "Ppi/DxeIpl.h"
#include "config-store/early/EarlyInternal.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace {

// The same number as in EarlyDefaultStore.cpp, whose callback cancels itself under it.
constexpr UINTN kDefaultStoreIdEx = 0x30004;

// The initialisers are positional and must follow the member order of PCD_PPI. The register and
// cancel functions have the same signature, so swapping them would still compile.
const PCD_PPI mPcdPpi = {{PeiPcdSetSku,
                          PeiPcdGet8,
                          PeiPcdGet16,
                          PeiPcdGet32,
                          PeiPcdGet64,
                          PeiPcdGetPtr,
                          PeiPcdGetBool,
                          PeiPcdGetSize,
                          PeiPcdGet8Ex,
                          PeiPcdGet16Ex,
                          PeiPcdGet32Ex,
                          PeiPcdGet64Ex,
                          PeiPcdGetPtrEx,
                          PeiPcdGetBoolEx,
                          PeiPcdGetSizeEx,
                          PeiPcdSet8,
                          PeiPcdSet16,
                          PeiPcdSet32,
                          PeiPcdSet64,
                          PeiPcdSetPtr,
                          PeiPcdSetBool,
                          PeiPcdSet8Ex,
                          PeiPcdSet16Ex,
                          PeiPcdSet32Ex,
                          PeiPcdSet64Ex,
                          PeiPcdSetPtrEx,
                          PeiPcdSetBoolEx,
                          PeiPcdCallbackOnSet,
                          PeiPcdCancelCallback,
                          PeiPcdGetNextToken,
                          PeiPcdGetNextTokenSpace}};

// Its reads and writes are the GUID forms alone; the functions themselves are those of mPcdPpi, so
// both tables work on the same HOBs.
const EFI_PEI_PCD_PPI mPiPcdPpi = {{PeiPcdSetSku, PeiPcdGet8Ex, PeiPcdGet16Ex, PeiPcdGet32Ex, PeiPcdGet64Ex,
                                    PeiPcdGetPtrEx, PeiPcdGetBoolEx, PeiPcdGetSizeEx, PeiPcdSet8Ex, PeiPcdSet16Ex,
                                    PeiPcdSet32Ex, PeiPcdSet64Ex, PeiPcdSetPtrEx, PeiPcdSetBoolEx, PeiPcdCallbackOnSet,
                                    PeiPcdCancelCallback, PeiPcdGetNextToken, PeiPcdGetNextTokenSpace}};

const GET_PCD_INFO_PPI mGetPcdInfoPpi = {PeiPcdGetInfo, PeiPcdGetInfoEx, PeiPcdGetSku};
const EFI_GET_PCD_INFO_PPI mPiGetPcdInfoPpi = {PeiPcdGetInfoEx, PeiPcdGetSku};

// The terminate flag belongs on the last entry alone: on an earlier one it would hide the rest,
// and without it the walk would run off the array.
const EFI_PEI_PPI_DESCRIPTOR mPcdPpiList[] = {
    {EFI_PEI_PPI_DESCRIPTOR_PPI, &gPcdPpiGuid, const_cast<PCD_PPI *>(&mPcdPpi)},
    {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiPcdPpiGuid,
     const_cast<EFI_PEI_PCD_PPI *>(&mPiPcdPpi)}};

const EFI_PEI_PPI_DESCRIPTOR mGetPcdInfoPpiList[] = {
    {EFI_PEI_PPI_DESCRIPTOR_PPI, &gGetPcdInfoPpiGuid, const_cast<GET_PCD_INFO_PPI *>(&mGetPcdInfoPpi)},
    {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiGetPcdInfoPpiGuid,
     const_cast<EFI_GET_PCD_INFO_PPI *>(&mPiGetPcdInfoPpi)}};

const EFI_PEI_NOTIFY_DESCRIPTOR mEndOfPeiNotify = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiEndOfPeiSignalPpiGuid,
    PcdEndOfPeiNotify};

EFI_BOOT_MODE BootMode() {
  const EFI_PEI_SERVICES **Services = LoadPeiServicesPointer();
  // The status of the call is dropped, so 0 is what callers see if no mode is stored.
  EFI_BOOT_MODE Mode = 0;
  (*Services)->GetBootMode(Services, &Mode);
  return Mode;
}

}  // namespace

extern "C" {

EFI_STATUS EFIAPI PcdEndOfPeiNotify(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *) {
  // With a SKU already set, PeiPcdSetSku has applied its delta to the working database, and the
  // full image is not added.
  if (BootMode() == BOOT_ON_S3_RESUME || PeiPcdGetSku() != 0) {
    return EFI_SUCCESS;
  }
  UINTN ImageSize = 0;
  const UINT8 *Image = early::FindOwnImage(&ImageSize);
  ASSERT_NOT_NULL(Image);
  if (Image == nullptr) {
    return EFI_NOT_FOUND;
  }
  // FullLength covers more than Length: the working HOB got the first Length bytes, while this
  // copy also carries what follows them, such as the SKU records.
  UINT32 FullLength = reinterpret_cast<const PCD_DATABASE_HEADER *>(Image)->FullLength;
  VOID *Copy = AddGuidHob(&gPcdDatabaseHobGuid, FullLength);
  ASSERT_NOT_NULL(Copy);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  MemCopy(Copy, Image, FullLength);
  return EFI_SUCCESS;
}

// The order matters: the database HOB is built and checked first, then the callback table, then
// the PPIs that let others call in. The default-store registration comes last because it looks up
// its token in the one and writes to the other.
EFI_STATUS EFIAPI PcdEarlyPhaseEntry(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **) {
  VOID *Section = nullptr;
  EFI_STATUS Status = FindRawSectionInFile(FileHandle, &Section);
  ASSERT_TEXT(!EFI_ERROR(Status), "!EFI_ERROR (Status)");
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PCD_DATABASE Image = {static_cast<UINT8 *>(Section), early::SectionDataSize(Section), 0, 0};
  Status = PcdCheckDatabase(&Image, TRUE);
  ASSERT_TEXT(!EFI_ERROR(Status), "the database image's signature, version and lengths");
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Header points into the section, not into the HOB, so it can be used before and after the copy
  // is made.
  const auto *Header = PcdHeader(&Image);
  UINTN Working = PcdWorkingSize(Header);
  if (Working > PCD_PEI_DATABASE_LIMIT) {
    DEBUG((DEBUG_ERROR, "ConfigStoreEarly - the working database (%lu bytes) does not fit a HOB\n", UINT64(Working)));
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Database = static_cast<UINT8 *>(AddGuidHob(&gPcdDatabaseHobGuid, Working));
  ASSERT_NOT_NULL(Database);
  if (Database == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The section supplies just Length bytes; the rest of the working size must read as zero, since
  // tokens without a stored default live there.
  MemZero(Database, Working);
  MemCopy(Database, Section, Header->Length);
  PCD_DATABASE Db = {Database, Working, 0, 0};
  // This second check runs over the copy with its zeroed tail, before a PPI can hand out offsets
  // from it.
  Status = PcdCheckDatabase(&Db, FALSE);
  if (EFI_ERROR(Status)) {
    // Nothing may read a database whose offsets leave it: the HOB loses its name.
    DEBUG((DEBUG_ERROR, "ConfigStoreEarly - the database image's tables leave the database: %r\n", Status));
    // AddGuidHob returns the data behind the GUID header, so one header back is the HOB itself.
    // With a zeroed name FindDatabase no longer matches it.
    MemZero(&(reinterpret_cast<EFI_HOB_GUID_TYPE *>(Database) - 1)->Name, sizeof(EFI_GUID));
    return Status;
  }
  // One row of 8 pointers per local token: 100 tokens with 8-byte pointers take 100 * 8 * 8 = 6400
  // bytes. FindCallbackTable looks for this same GUID, which also names the module's file.
  VOID *Callbacks = AddGuidHob(&gPcdPeiDatabaseFileGuid, UINTN(Header->LocalTokenCount) * 8 * sizeof(PCD_CALLBACK));
  ASSERT_NOT_NULL(Callbacks);
  if (Callbacks == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A null pointer marks a free slot, so registration depends on this.
  MemZero(Callbacks, UINTN(Header->LocalTokenCount) * 8 * sizeof(PCD_CALLBACK));
  Status = PeiServicesInstallPpi(mPcdPpiList);
  ASSERT_TEXT(!EFI_ERROR(Status), "!EFI_ERROR (Status)");
  // Each later step runs if the one before succeeded. What is already installed stays installed
  // when a later step fails, and the entry returns that step's error.
  if (!EFI_ERROR(Status)) {
    Status = PeiServicesInstallPpi(mGetPcdInfoPpiList);
    ASSERT_TEXT(!EFI_ERROR(Status), "!EFI_ERROR (Status)");
  }
  if (!EFI_ERROR(Status)) {
    Status = PeiServicesNotifyPpi(&mEndOfPeiNotify);
    ASSERT_TEXT(!EFI_ERROR(Status), "!EFI_ERROR (Status)");
  }
  if (!EFI_ERROR(Status)) {
    Status = PeiPcdCallbackOnSet(&gKapuTokenSpaceGuid, kDefaultStoreIdEx, early::DefaultStoreNotify);
    ASSERT_TEXT(!EFI_ERROR(Status), "!EFI_ERROR (Status)");
  }
  return Status;
}

}  // extern "C"
