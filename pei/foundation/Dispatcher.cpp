// The module dispatcher: a-priori modules first, then every module whose expression holds, in
// passes over all volumes until a pass runs nothing while some module still waits.
#include "Foundation.h"
#include "GrowTable.h"
#include "Pi/PiDependency.h"
#include "Ppi/LoadFile.h"
#include "library/debug/DebugLib.h"
#include "library/formats/FormatsLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace {

// Room for one more file in the scratch: its handle and its name grow together.
BOOLEAN GrowScratch(FOUNDATION_INSTANCE *Record, UINTN Count) {
  // Both tables share one stored capacity, so each call gets its own copy. If the first call
  // raised the shared field, the second would believe its table was already large enough.
  UINTN HandleCapacity = Record->TempFileCapacity;
  UINTN GuidCapacity = Record->TempFileCapacity;
  BOOLEAN Grown = GrowTable(Record, Record->TempFileHandles, HandleCapacity, Count, TEMP_FILE_STEP,
                            "TempFileHandles != ((void *) 0)");
  // The &= lets the second growth run even if the first failed. The stored capacity rises only
  // when both succeeded, so every index below it is valid in both tables.
  Grown &= GrowTable(Record, Record->TempFileGuid, GuidCapacity, Count, TEMP_FILE_STEP, "TempFileGuid != ((void *) 0)");
  if (Grown) {
    Record->TempFileCapacity = HandleCapacity;
  }
  return Grown;
}

VOID CallEntry(FOUNDATION_INSTANCE *Record, EFI_PHYSICAL_ADDRESS EntryPoint, EFI_PEI_FILE_HANDLE FileHandle) {
  auto Entry = (EFI_PEIM_ENTRY_POINT2)(UINTN)EntryPoint;
  // The module's return status is dropped, so a module that reports an error still counts as
  // dispatched.
  Entry(FileHandle, ServicesOf(Record));
}

}  // namespace

constinit EFI_PEI_NOTIFY_DESCRIPTOR mSecurityNotifyDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiSecurity2PpiGuid,
    SecurityPpiNotify};

EFI_STATUS EFIAPI SecurityPpiNotify(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor,
                                    VOID *Ppi) {
  FOUNDATION_INSTANCE *Record = FoundationFromServices((const EFI_PEI_SERVICES **)PeiServices);
  // The first security PPI stays in use; later ones do not replace it.
  if (Record->SecurityPpi == nullptr) {
    Record->SecurityPpi = (EFI_PEI_SECURITY2_PPI *)Ppi;
  }
  return EFI_SUCCESS;
}

// The dispatcher holds a module back only on EFI_SECURITY_VIOLATION. Any other status, including
// the EFI_NOT_FOUND returned when there is no security PPI, lets it run.
EFI_STATUS CheckPeimAuthentication(FOUNDATION_INSTANCE *Record, UINT32 AuthenticationStatus, EFI_PEI_FV_HANDLE FvHandle,
                                   EFI_PEI_FILE_HANDLE FileHandle) {
  if (Record->SecurityPpi != nullptr) {
    BOOLEAN Defer = FALSE;
    EFI_STATUS Status = Record->SecurityPpi->AuthenticationState(ServicesOf(Record), Record->SecurityPpi,
                                                                 AuthenticationStatus, FvHandle, FileHandle, &Defer);
    // A request to defer overrides whatever status the PPI returned.
    return Defer ? EFI_SECURITY_VIOLATION : Status;
  }
  // Without a security PPI, an image is refused only if it is signed and its signature was not
  // tested or failed the test. An unsigned image, or a signed one with neither flag, passes.
  if ((AuthenticationStatus & EFI_AUTH_STATUS_IMAGE_SIGNED) != 0 &&
      (AuthenticationStatus & (EFI_AUTH_STATUS_NOT_TESTED | EFI_AUTH_STATUS_TEST_FAILED)) != 0) {
    return EFI_SECURITY_VIOLATION;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI PeiRegisterForShadow(EFI_PEI_FILE_HANDLE FileHandle) {
  FOUNDATION_INSTANCE *Record = CurrentFoundation();
  // Only the module now running may register. The null check matters because RunningFile is null
  // between volumes, and a null handle would then match it.
  if (FileHandle == nullptr || FileHandle != Record->RunningFile) {
    return EFI_NOT_FOUND;
  }
  CORE_FV_ENTRY *Fv = CoreFvAtIndex(Record, Record->CurrentFvIndex);
  if (Fv == nullptr || Fv->PeimState == nullptr || Record->CurrentFileIndex >= Fv->PeimCount) {
    return EFI_NOT_FOUND;
  }
  UINT8 &State = Fv->PeimState[Record->CurrentFileIndex];
  // Relies on the order of the state values: registered and shadowed both lie above dispatched. A
  // module can use EFI_ALREADY_STARTED to recognise its second run.
  if (State > PEIM_STATE_DISPATCHED) {
    return EFI_ALREADY_STARTED;
  }
  State = PEIM_STATE_REGISTER_FOR_SHADOW;
  return EFI_SUCCESS;
}

EFI_STATUS LoadPeimImage(FOUNDATION_INSTANCE *Record, EFI_PEI_FILE_HANDLE FileHandle, UINT8 PeimState,
                         EFI_PHYSICAL_ADDRESS *EntryPoint, UINT32 *AuthenticationState) {
  EFI_PHYSICAL_ADDRESS ImageAddress = 0;
  UINT64 ImageSize = 0;
  EFI_STATUS Status;
  // Tries the load-file PPIs in order until one accepts the file. If none does, the loop ends when
  // the lookup fails, and the caller gets the lookup's status rather than a loader's.
  for (UINTN Instance = 0;; Instance++) {
    VOID *Ppi = nullptr;
    Status = LocatePpiOf(Record, &gEfiPeiLoadFilePpiGuid, Instance, nullptr, &Ppi);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    auto *LoadFile = (EFI_PEI_LOAD_FILE_PPI *)Ppi;
    Status = LoadFile->LoadFile(LoadFile, FileHandle, &ImageAddress, &ImageSize, EntryPoint, AuthenticationState);
    if (!EFI_ERROR(Status)) {
      break;
    }
  }
  const auto *Image = (const UINT8 *)(UINTN)ImageAddress;
  if (PeimState == PEIM_STATE_REGISTER_FOR_SHADOW) {
    // Loading again into memory needs relocations.
    IMAGE_HEADERS Headers;
    // Stays FALSE if the headers cannot be read; the machine check below then decides. A TE image
    // counts as stripped when its relocation directory has address 0, a PE image when its
    // characteristics say so.
    BOOLEAN IsStrip = FALSE;
    if (PeReadImageHeaders(Image, ImageSize, &Headers) == EFI_SUCCESS) {
      IsStrip = Headers.Location.IsTe
                    ? Headers.Te.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC].VirtualAddress == 0
                    : (Headers.Pe.File.Characteristics & EFI_IMAGE_FILE_RELOCS_STRIPPED) != 0;
    }
    ASSERT(!IsStrip);
    // Repeats the asserted condition so that the image is also refused where ASSERT does not stop
    // execution.
    if (IsStrip) {
      return EFI_UNSUPPORTED;
    }
  }
  // Only x64 code can run here: there is no EBC interpreter and no 32-bit mode in PEI.
  UINT16 Machine = PeCoffLoaderGetMachineType(Image, (UINTN)ImageSize);
  ASSERT(Machine == EFI_IMAGE_MACHINE_X64);
  if (Machine != EFI_IMAGE_MACHINE_X64) {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

// Fills the volume's file table once: files named in the a-priori list first, in list order, then
// the rest in volume order. Files A, B, C with the list C, A give C, A, B and an a-priori length
// of 2.
VOID DiscoverPeimsAndOrderWithApriori(FOUNDATION_INSTANCE *Record, CORE_FV_ENTRY *Fv, UINTN FvIndex) {
  // Later passes must reuse the tables. Building them again would lose the record of which modules
  // have already run.
  if (Fv->Scanned) {
    Record->CurrentOrder = Fv->FvFileHandles;
    Record->AprioriLength = Fv->AprioriLength;
    return;
  }
  UINTN Count = 0;
  EFI_PEI_FILE_HANDLE File = nullptr;
  // File is both input and output: null starts the search, and each call continues after the file
  // found last.
  while (!EFI_ERROR(Fv->VolumePpi->FindFileByType(Fv->VolumePpi, 0xFF, Fv->FvHandle, &File))) {
    // Room is made before the write at index Count. A failure returns with Scanned still unset, so
    // the next visit tries again.
    if (!GrowScratch(Record, Count)) {
      return;
    }
    Record->TempFileHandles[Count++] = File;
  }
  DEBUG((DEBUG_INFO, "%a(): Found 0x%x PEI FFS files in the %dth FV\n", "DiscoverPeimsAndOrderWithApriori", Count,
         FvIndex));
  Record->AprioriLength = 0;
  Fv->AprioriLength = 0;
  if (Count == 0) {
    // An empty volume is marked as well, so later passes do not search it again.
    Fv->Scanned = TRUE;
    Record->CurrentOrder = nullptr;
    return;
  }
  Fv->PeimState = (UINT8 *)AllocateFoundationPool(Record, Count);
  Fv->FvFileHandles = (EFI_PEI_FILE_HANDLE *)AllocateFoundationPool(Record, Count * sizeof(EFI_PEI_FILE_HANDLE));
  ASSERT_TEXT(Fv->PeimState != nullptr, "CoreFileHandle->PeimState != ((void *) 0)");
  ASSERT_TEXT(Fv->FvFileHandles != nullptr, "CoreFileHandle->FvFileHandles != ((void *) 0)");
  if (Fv->PeimState == nullptr || Fv->FvFileHandles == nullptr) {
    return;
  }
  // Set only after both allocations succeeded, because the loops over the volume use it as their
  // bound and index both tables.
  Fv->PeimCount = Count;

  UINTN Placed = 0;
  EFI_PEI_FILE_HANDLE Apriori = nullptr;
  // The search by name takes the volume handle by address, so it gets a copy and the stored handle
  // cannot change.
  EFI_PEI_FV_HANDLE Handle = Fv->FvHandle;
  VOID *Names = nullptr;
  UINTN NamesSize = 0;
  UINT32 Auth = 0;
  // An a-priori file without a RAW section is treated as absent.
  if (!EFI_ERROR(Fv->VolumePpi->FindFileByName(Fv->VolumePpi, &gPeiAprioriFileGuid, &Handle, &Apriori)) &&
      !EFI_ERROR(FindFileSection(Record, EFI_SECTION_RAW, 0, Apriori, &Names, &NamesSize, &Auth))) {
    for (UINTN Index = 0; Index < Count; Index++) {
      EFI_FV_FILE_INFO Info;
      EFI_STATUS Status = Fv->VolumePpi->GetFileInfo(Fv->VolumePpi, Record->TempFileHandles[Index], &Info);
      ASSERT_EFI_ERROR(Status);
      if (EFI_ERROR(Status)) {
        // Clears the slot, because the scratch may still hold a name from the volume scanned
        // before, which could match by mistake.
        MemZero(&Record->TempFileGuid[Index], sizeof(EFI_GUID));
      } else {
        GuidCopy(&Record->TempFileGuid[Index], &Info.FileName);
      }
    }
    // The number of names comes from the RAW section itself, not from the file.
    UINTN NameCount = NamesSize / sizeof(EFI_GUID);
    // The division drops a trailing partial name: a section of 40 bytes holds 2 names of 16 bytes.
    for (UINTN Name = 0; Name < NameCount; Name++) {
      EFI_GUID Wanted;
      MemCopy(&Wanted, (const UINT8 *)Names + Name * sizeof(EFI_GUID), sizeof(EFI_GUID));
      for (UINTN Index = 0; Index < Count; Index++) {
        // A null handle marks a file that has already been placed. A name listed twice therefore
        // places its file once, and a name without a file is skipped.
        if (Record->TempFileHandles[Index] != nullptr && CompareGuid(&Record->TempFileGuid[Index], &Wanted)) {
          Fv->FvFileHandles[Placed++] = Record->TempFileHandles[Index];
          Record->TempFileHandles[Index] = nullptr;
          break;
        }
      }
    }
  }
  // Taken before the remaining files are appended, since Placed then goes on to count all of them.
  Fv->AprioriLength = Placed;
  Record->AprioriLength = Placed;
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Record->TempFileHandles[Index] != nullptr) {
      Fv->FvFileHandles[Placed++] = Record->TempFileHandles[Index];
    }
  }
  ASSERT_TEXT(Placed == Count, "Index == PeimCount");
  Fv->Scanned = TRUE;
  Record->CurrentOrder = Fv->FvFileHandles;
}

// The position lives in Record rather than in locals, because the switch to permanent memory
// abandons this call and the re-entered foundation must continue from the same file.
VOID RunDispatcher(FOUNDATION_INSTANCE *Record, const EFI_SEC_PEI_HAND_OFF *SecCoreData) {
  do {
    // On re-entry the interrupted pass continues, so its flags are kept. Clearing them would
    // forget modules that waited or ran before the switch.
    if (Record->DispatcherReentered) {
      Record->DispatcherReentered = FALSE;
    } else {
      Record->ModuleWaiting = FALSE;
      Record->ModuleRanThisPass = FALSE;
    }
    // The table count is read again on each turn, so a volume announced during this pass is still
    // visited in it.
    for (UINTN FvIndex = Record->CurrentFvIndex; FvIndex < Record->FvTableCount; FvIndex++) {
      CORE_FV_ENTRY *Fv = CoreFvAtIndex(Record, FvIndex);
      ASSERT_TEXT(Fv != nullptr, "CoreFvHandle != ((void *) 0)");
      if (Fv == nullptr || Fv->VolumePpi == nullptr) {
        continue;
      }
      Record->CurrentFvIndex = FvIndex;
      // Skipped when resuming in the middle of a volume whose order is already known.
      if (Record->CurrentFileIndex == 0 || Record->CurrentOrder == nullptr) {
        DiscoverPeimsAndOrderWithApriori(Record, Fv, FvIndex);
      }
      for (UINTN FileIndex = Record->CurrentFileIndex; Fv->FvFileHandles != nullptr && FileIndex < Fv->PeimCount;
           FileIndex++) {
        // The table may have grown during the last module (a volume was announced).
        Fv = CoreFvAtIndex(Record, FvIndex);
        // Stored before the module runs: PeiRegisterForShadow uses it to find the module's state,
        // and a re-entered dispatcher resumes from it.
        Record->CurrentFileIndex = FileIndex;
        EFI_PEI_FILE_HANDLE File = Fv->FvFileHandles[FileIndex];
        Record->RunningFile = File;
        // Also steps past the module that installed memory when the dispatcher resumes at its
        // index.
        if (Fv->PeimState[FileIndex] != PEIM_STATE_NOT_DISPATCHED) {
          continue;
        }
        EFI_FV_FILE_INFO Info;
        EFI_STATUS Status = Fv->VolumePpi->GetFileInfo(Fv->VolumePpi, File, &Info);
        ASSERT_EFI_ERROR(Status);
        if (EFI_ERROR(Status)) {
          continue;
        }
        DEBUG((DEBUG_DISPATCH, "Evaluate PEI DEPEX for FFS(%g)\n", &Info.FileName));
        if (FileIndex < Fv->AprioriLength) {
          DEBUG((DEBUG_DISPATCH, "  RESULT = TRUE (Apriori)\n"));
        } else if (!DepexHolds(Record, File)) {
          // The missing PPI may come from a module further on, so the file is left for another
          // pass.
          Record->ModuleWaiting = TRUE;
          continue;
        }
        if (Info.FileType == EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE) {
          // A volume image that cannot be processed yet waits like a module with an unmet
          // dependency.
          if (EFI_ERROR(ProcessFvFile(Record, Fv, File))) {
            Record->ModuleWaiting = TRUE;
          } else {
            // Processing the file may have added a volume and moved the table, so the entry is
            // fetched again before it is written.
            Fv = CoreFvAtIndex(Record, FvIndex);
            Fv->PeimState[FileIndex] = PEIM_STATE_DISPATCHED;
            Record->ModuleRanThisPass = TRUE;
          }
        } else {
          EFI_PHYSICAL_ADDRESS EntryPoint = 0;
          UINT32 Auth = 0;
          // A module that fails to load does not count as waiting and so does not ask for another
          // pass, though it is tried again if one takes place.
          if (!EFI_ERROR(LoadPeimImage(Record, File, PEIM_STATE_NOT_DISPATCHED, &EntryPoint, &Auth))) {
            UINT64 HandleData = (UINTN)File;
            ReportProgressWithData(EFI_SW_PC_INIT_BEGIN, &HandleData);
            if (CheckPeimAuthentication(Record, Auth, Fv->FvHandle, File) == EFI_SECURITY_VIOLATION) {
              Record->ModuleWaiting = TRUE;
            } else {
              // Must come before the call. The module may raise its own state through
              // PeiRegisterForShadow, and setting it afterwards would wipe that out.
              Fv->PeimState[FileIndex] = PEIM_STATE_DISPATCHED;
              CallEntry(Record, EntryPoint, File);
              Record->ModuleRanThisPass = TRUE;
            }
            ReportProgressWithData(EFI_SW_PC_INIT_END, &HandleData);
          }
        }
        // Memory installed by the module is taken into use only now, after it has returned. When
        // the switch happens, execution continues through the foundation's re-entry rather than
        // after this call.
        SwitchToPermanentMemory(Record, SecCoreData);
        DispatchPendingNotifies(Record);
        // A notification may have installed the memory too, so the check is repeated.
        SwitchToPermanentMemory(Record, SecCoreData);
        Fv = CoreFvAtIndex(Record, FvIndex);
        // Once memory is available, a module that has just registered is loaded and run a second
        // time, except on S3 resume.
        if (Record->PeiMemoryInstalled && CurrentBootMode(Record) != BOOT_ON_S3_RESUME &&
            Fv->PeimState[FileIndex] == PEIM_STATE_REGISTER_FOR_SHADOW) {
          EFI_PHYSICAL_ADDRESS EntryPoint = 0;
          UINT32 Auth = 0;
          if (!EFI_ERROR(LoadPeimImage(Record, File, PEIM_STATE_REGISTER_FOR_SHADOW, &EntryPoint, &Auth))) {
            ASSERT_TEXT(EntryPoint != 0, "PeimEntryPoint != ((void *) 0)");
            // Set before the second run, so that neither a later pass nor ShadowRegisteredModules
            // runs the module a third time.
            Fv->PeimState[FileIndex] = PEIM_STATE_SHADOWED;
            CallEntry(Record, EntryPoint, File);
            DispatchPendingNotifies(Record);
          }
        }
      }
      Record->RunningFile = nullptr;
      // The next volume must start at its first file; only a resumed volume begins further in.
      Record->CurrentFileIndex = 0;
      Record->CurrentOrder = nullptr;
    }
    Record->CurrentFvIndex = 0;
  } while (Record->ModuleWaiting && Record->ModuleRanThisPass);
}

// Handles modules that registered before permanent memory was in use. RunDispatcher skips them by
// their state, so their second run has to come from here.
VOID ShadowRegisteredModules(FOUNDATION_INSTANCE *Record) {
  if (!Record->PeiMemoryInstalled || CurrentBootMode(Record) == BOOT_ON_S3_RESUME) {
    return;
  }
  // The loops below move the dispatcher's position, so it is saved here and put back at the end
  // for the interrupted pass to resume correctly.
  UINTN SavedFv = Record->CurrentFvIndex;
  UINTN SavedFile = Record->CurrentFileIndex;
  EFI_PEI_FILE_HANDLE SavedRunning = Record->RunningFile;
  for (UINTN FvIndex = 0; FvIndex < Record->FvTableCount; FvIndex++) {
    for (UINTN FileIndex = 0; FileIndex < Record->Fv[FvIndex].PeimCount; FileIndex++) {
      // Fetched again for each file, because the module run last may have changed the volume
      // table.
      CORE_FV_ENTRY *Fv = &Record->Fv[FvIndex];
      if (Fv->PeimState[FileIndex] != PEIM_STATE_REGISTER_FOR_SHADOW) {
        continue;
      }
      EFI_PEI_FILE_HANDLE File = Fv->FvFileHandles[FileIndex];
      EFI_PHYSICAL_ADDRESS EntryPoint = 0;
      UINT32 Auth = 0;
      if (EFI_ERROR(LoadPeimImage(Record, File, PEIM_STATE_REGISTER_FOR_SHADOW, &EntryPoint, &Auth))) {
        continue;
      }
      Fv->PeimState[FileIndex] = PEIM_STATE_SHADOWED;
      // The second run may call PeiRegisterForShadow again. With position and running file
      // pointing at this module it gets EFI_ALREADY_STARTED instead of EFI_NOT_FOUND.
      Record->CurrentFvIndex = FvIndex;
      Record->CurrentFileIndex = FileIndex;
      Record->RunningFile = File;
      CallEntry(Record, EntryPoint, File);
      DispatchPendingNotifies(Record);
    }
  }
  Record->CurrentFvIndex = SavedFv;
  Record->CurrentFileIndex = SavedFile;
  Record->RunningFile = SavedRunning;
}
