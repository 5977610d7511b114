// The foundation's load-file PPI: finds the TE or PE32 section of a module file, runs the image
// in place before permanent memory (and for PEI modules on S3 resume), else copies and
// relocates it into boot-services-code pages.
#include "Ppi/LoadFile.h"

#include "Foundation.h"
#include "PeCoff.h"
#include "library/debug/DebugLib.h"
#include "library/pei/PeiLib.h"

namespace {

// Longest base name that is printed. The buffer in PrintDebugName adds 5 bytes for ".efi" and the
// terminator, 513 in total.
constexpr UINTN kMaxDebugName = 508;

// The PPI call carries no services pointer, so the record comes from CurrentFoundation(); the rest
// is LoadAndRelocatePeim.
EFI_STATUS EFIAPI PeiLoadFile(const EFI_PEI_LOAD_FILE_PPI *This, EFI_PEI_FILE_HANDLE FileHandle,
                              EFI_PHYSICAL_ADDRESS *ImageAddress, UINT64 *ImageSize, EFI_PHYSICAL_ADDRESS *EntryPoint,
                              UINT32 *AuthenticationState) {
  return LoadAndRelocatePeim(CurrentFoundation(), FileHandle, ImageAddress, ImageSize, EntryPoint, AuthenticationState);
}

constinit EFI_PEI_LOAD_FILE_PPI mLoadFilePpi = {PeiLoadFile};

// The file types that LoadAndRelocatePeim keeps in place on S3 resume even when permanent memory
// is installed.
BOOLEAN IsPeiModuleType(EFI_FV_FILETYPE Type) {
  return Type == EFI_FV_FILETYPE_PEI_CORE || Type == EFI_FV_FILETYPE_PEIM ||
         Type == EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER;
}

// "dir/Name.dll" -> "Name.efi", as the load message shows it.
VOID PrintDebugName(const CHAR8 *Path) {
  if (Path == nullptr) {
    // The load message is printed without a line end, so an image with no debug name still has to
    // finish the line.
    DEBUG((DEBUG_INFO | DEBUG_LOAD, "\n"));
    return;
  }
  UINTN Start = 0;
  UINTN Dot = 0;
  UINTN Index = 0;
  for (; Path[Index] != 0 && Index < 4096; Index++) {
    // A separator restarts the name and forgets dots seen in directory names; after that the first
    // dot counts. "dir/Name.dll" gives Start 4 and Dot 8, and "dir/a.b.dll" prints as "a.efi".
    if (Path[Index] == '\\' || Path[Index] == '/') {
      Start = Index + 1;
      Dot = 0;
    } else if (Path[Index] == '.' && Dot == 0) {
      Dot = Index;
    }
  }
  // With no dot after the first character of the name, the whole name is kept: "dir/Name" prints
  // as "Name.efi".
  UINTN End = Dot > Start ? Dot : Index;
  CHAR8 Name[kMaxDebugName + 5];
  UINTN Length = 0;
  for (UINTN Position = Start; Position < End && Length < kMaxDebugName; Position++) {
    Name[Length++] = Path[Position];
  }
  Name[Length++] = '.';
  Name[Length++] = 'e';
  Name[Length++] = 'f';
  Name[Length++] = 'i';
  Name[Length] = 0;
  DEBUG((DEBUG_INFO | DEBUG_LOAD, "%a\n", Name));
}

}  // namespace

// A list of one descriptor; the terminate flag marks it as the last, so a walk over the list stops
// here.
constinit EFI_PEI_PPI_DESCRIPTOR mLoadFileDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiLoadFilePpiGuid, &mLoadFilePpi};

// Finds the image section, picks where the image will run, then loads and relocates it there.
// EntryPoint and AuthenticationState are cleared at once, while ImageAddress and ImageSize are
// written only on success, so a caller must check the status before using them.
EFI_STATUS LoadAndRelocatePeim(FOUNDATION_INSTANCE *Record, EFI_PEI_FILE_HANDLE FileHandle,
                               EFI_PHYSICAL_ADDRESS *ImageAddress, UINT64 *ImageSize, EFI_PHYSICAL_ADDRESS *EntryPoint,
                               UINT32 *AuthenticationState) {
  *EntryPoint = 0;
  *AuthenticationState = 0;
  VOID *Data = nullptr;
  UINTN DataSize = 0;
  // TE is tried first and PE32 only if that fails; when neither exists the caller gets the status
  // of the PE32 search.
  EFI_STATUS Status = FindFileSection(Record, EFI_SECTION_TE, 0, FileHandle, &Data, &DataSize, AuthenticationState);
  if (EFI_ERROR(Status)) {
    Status = FindFileSection(Record, EFI_SECTION_PE32, 0, FileHandle, &Data, &DataSize, AuthenticationState);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  const auto *File = (const EFI_FFS_FILE_HEADER *)FileHandle;
  DEBUG((DEBUG_INFO, "Loading PEIM %g\n", &File->Name));

  // Source lives on this stack frame and Context keeps a pointer to it, so Context must not
  // outlive the function.
  IMAGE_SOURCE Source = {(const UINT8 *)Data, DataSize};
  IMAGE_LOAD_CONTEXT Context = {};
  Context.ReadCallback = ReadImageFromSource;
  Context.ReadHandle = &Source;
  Status = PeCoffReadImageInfo(&Context);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FV_FILE_INFO Info;
  // This lookup goes through the volume's PPI, so a file whose volume has none stops here with
  // EFI_INVALID_PARAMETER.
  Status = PeiFfsGetFileInfo(FileHandle, &Info);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BOOLEAN PeiModule = IsPeiModuleType(Info.FileType);
  BOOLEAN S3 = CurrentBootMode(Record) == BOOT_ON_S3_RESUME;
  // Only a message: the load goes on in place. PEI modules on S3 resume are left out because they
  // run in place anyway.
  if (Context.NotRelocatable && Record->PeiMemoryInstalled && (!PeiModule || !S3)) {
    DEBUG((DEBUG_INFO | DEBUG_LOAD, "The image at 0x%08x without reloc section can't be loaded into memory\n", Data));
  }
  BOOLEAN InPlace = Context.NotRelocatable || !Record->PeiMemoryInstalled || (S3 && PeiModule);
  UINT64 AreaSize = Context.LoadedSize;
  if (InPlace) {
    Context.ImageAddress = (UINTN)Data;
  } else {
    // TeStrippedOffset reserves room for the headers a TE image has lost, so its sections keep
    // their linked offsets from the aligned base.
    UINT64 Size = Context.LoadedSize + Context.TeStrippedOffset;
    // Page allocation aligns to a page only, so a stricter image needs slack to move up into. With
    // alignment 0x10000, pages at 0x7F3000 are used from 0x800000, a shift of 0xD000 that the
    // extra 0x10000 covers.
    if (Context.SectionAlignment > EFI_PAGE_SIZE) {
      Size += Context.SectionAlignment;
    }
    EFI_PHYSICAL_ADDRESS Pages = 0;
    Status = PeiAllocatePages(ServicesOf(Record), EfiBootServicesCode, (UINTN)EFI_SIZE_TO_PAGES(Size), &Pages);
    if (EFI_ERROR(Status)) {
      // Without pages the image can still run where it lies, provided it was linked for exactly
      // that address.
      if (Context.PreferredBase != (UINTN)Data) {
        ASSERT_EFI_ERROR(EFI_OUT_OF_RESOURCES);
        return EFI_OUT_OF_RESOURCES;
      }
      InPlace = TRUE;
      Context.ImageAddress = (UINTN)Data;
    } else {
      if (Context.SectionAlignment > EFI_PAGE_SIZE) {
        Pages = ALIGN_VALUE(Pages, (UINT64)Context.SectionAlignment);
      }
      Context.ImageAddress = Pages + Context.TeStrippedOffset;
      AreaSize = EFI_PAGES_TO_SIZE(EFI_SIZE_TO_PAGES(Size)) - Context.TeStrippedOffset;
    }
  }
  Status = PeCoffLoadImage(&Context, AreaSize, InPlace);
  if (!EFI_ERROR(Status)) {
    // Relocation works on the loaded image, so it is skipped when loading failed, and the first
    // error is the one reported.
    Status = PeCoffRelocateImage(&Context, InPlace);
  }
  if (EFI_ERROR(Status)) {
    if (Context.LoadError == IMAGE_ERROR_ALIGNMENT) {
      DEBUG((DEBUG_ERROR, "PEIM Image Address 0x%11p doesn't meet with section alignment 0x%x.\n", Context.ImageAddress,
             Context.SectionAlignment));
    }
    ASSERT_EFI_ERROR(Status);
    return Status;
  }
  // Only x64 code can run in this phase.
  if (Context.Machine != 0x8664) {
    // EntryPoint is still 0 from the start of the function, and the address and size outputs have
    // not been written.
    return EFI_UNSUPPORTED;
  }
  *ImageAddress = Context.ImageAddress;
  *ImageSize = Context.LoadedSize;
  *EntryPoint = Context.EntryPoint;
  // Ends in a space with no line break; PrintDebugName must follow to complete the line.
  DEBUG(
      (DEBUG_INFO | DEBUG_LOAD, "Loading PEIM at 0x%11p EntryPoint=0x%11p ", Context.ImageAddress, Context.EntryPoint));
  PrintDebugName(Context.DebugFileName);
  return EFI_SUCCESS;
}
