// LoadImage, StartImage, Exit and UnloadImage for kapu-host, and the records behind image handles.
#include <sys/mman.h>
#include <ucontext.h>

#include <map>
#include <memory>
#include <vector>

#include "IndustryStandard/PeImage.h"
#include "Protocol/Hii.h"
#include "Protocol/LoadedImage.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/loader/HostLoader.h"
#include "platform/host/loader/ImageFiles.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/traps/HostTraps.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define KAPU_FIBER_ANNOTATIONS 1
#endif
#endif

namespace kapuhost {
namespace {

// These are the PE header's subsystem numbers. They choose the memory types in MemoryTypes, and
// the application value also makes HostStartImage unload the image as soon as it ends.
constexpr uint16_t kSubsystemApplication = 10;
constexpr uint16_t kSubsystemBootDriver = 11;
constexpr uint16_t kSubsystemRuntimeDriver = 12;

// The installed protocol interfaces point straight into this record (LoadedImage,
// LoadedImagePath), so it must stay at one address from installation until UnloadRecord has
// uninstalled them. It lives on the heap behind a unique_ptr for that reason.
struct ImageRecord {
  EFI_LOADED_IMAGE_PROTOCOL LoadedImage{};
  EFI_HANDLE Handle = nullptr;
  bool IsPlatform = false;
  PeImageInfo Info;
  // The image in memory: pages from AllocatePages of the image's code type.
  uint8_t *Base = nullptr;
  UINTN Pages = 0;
  std::string Name;
  std::vector<uint8_t> FilePath;         // LoadedImage.FilePath points here
  std::vector<uint8_t> LoadedImagePath;  // the loaded-image device path
  // Points into the image's own pages, so it is valid only while Base is allocated.
  VOID *HiiPackageList = nullptr;
  // Set once and never cleared: a driver that has returned stays Started but is no longer Running,
  // and cannot be started again.
  bool Started = false;
  bool Running = false;
  // While running: where Exit or the entry's return goes back to, and the image's stack.
  ucontext_t ReturnContext{};
  ucontext_t ImageContext{};
  uint8_t *Stack = nullptr;
  size_t StackMappingSize = 0;
  // The three exit values are written on the image's stack, by ImageTrampoline or HostExit, and
  // read by HostStartImage after the switch back.
  EFI_STATUS ExitStatus = EFI_SUCCESS;
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
#ifdef KAPU_FIBER_ANNOTATIONS
  // Saved by SwitchToImage for the starter's side; the two Caller fields are filled in by
  // ImageTrampoline and tell ReturnToStarter which stack it goes back to.
  void *FakeStack = nullptr;
  const void *CallerStackBottom = nullptr;
  size_t CallerStackSize = 0;
#endif
};

struct ServicesState {
  EFI_SYSTEM_TABLE *SystemTable = nullptr;
  // Kept apart from SystemTable->BootServices, which ExitBootServices clears.
  EFI_BOOT_SERVICES *BootServices = nullptr;
  // Owns the records; the raw pointers in Running and Starting only borrow from it.
  std::map<EFI_HANDLE, std::unique_ptr<ImageRecord>> Images;
  std::vector<ImageRecord *> Running;  // innermost last
  EFI_HANDLE Platform = nullptr;
  // Hands the record to ImageTrampoline, because makecontext can portably pass only int arguments.
  // The trampoline reads it before calling the entry, so a nested StartImage may overwrite it.
  ImageRecord *Starting = nullptr;
};

ServicesState &State() {
  static ServicesState S;
  return S;
}

EFI_BOOT_SERVICES *Bs() { return State().BootServices; }

// Looks the handle up by value and never dereferences it, so an unknown or already unloaded handle
// simply gives null.
ImageRecord *FindImage(EFI_HANDLE Handle) {
  auto It = State().Images.find(Handle);
  return It == State().Images.end() ? nullptr : It->second.get();
}

// Returns false and leaves both outputs unset for any other subsystem, so the caller must check
// the result before using them.
bool MemoryTypes(uint16_t Subsystem, EFI_MEMORY_TYPE &Code, EFI_MEMORY_TYPE &Data) {
  switch (Subsystem) {
    case kSubsystemApplication:
      Code = EfiLoaderCode;
      Data = EfiLoaderData;
      return true;
    case kSubsystemBootDriver:
      Code = EfiBootServicesCode;
      Data = EfiBootServicesData;
      return true;
    case kSubsystemRuntimeDriver:
      Code = EfiRuntimeServicesCode;
      Data = EfiRuntimeServicesData;
      return true;
    default:
      return false;
  }
}

// The image's memory from the boot services, with the image's code type (so it shows in the
// memory map), aligned as its sections ask. An image without relocation data gets its preferred
// base or nothing.
EFI_STATUS AllocateImageMemory(ImageRecord *Record, EFI_MEMORY_TYPE CodeType, std::string &Error) {
  const PeImageInfo &Info = Record->Info;
  const UINTN Pages = EFI_SIZE_TO_PAGES(ImageMemorySize(Info));
  EFI_PHYSICAL_ADDRESS Address = 0;
  if ((Info.FileCharacteristics & EFI_IMAGE_FILE_RELOCS_STRIPPED) != 0) {
    Address = Info.PreferredBase;
    // AllocateAddress needs a page-aligned address, and the image cannot be moved elsewhere, so
    // either problem ends the load.
    if ((Address & EFI_PAGE_MASK) != 0 || EFI_ERROR(Bs()->AllocatePages(AllocateAddress, CodeType, Pages, &Address))) {
      Error = "image has no relocations and its preferred base " + HexText(Info.PreferredBase) + " is not available";
      return EFI_LOAD_ERROR;
    }
  } else {
    // SectionAlignment is a power of two of at least a page (ParsePeHeaders checks it): take
    // enough pages to find an aligned start among them, then give back the pages around it.
    const UINT64 Alignment = Info.SectionAlignment;
    // For 16 KiB alignment Extra is 3 pages. If the allocation starts at 0x102000, Aligned is
    // 0x104000, Head is 2 and one page is left over after the image. With 4 KiB alignment Extra is
    // 0 and nothing is given back.
    const UINTN Extra = static_cast<UINTN>(EFI_SIZE_TO_PAGES(Alignment) - 1);
    if (EFI_ERROR(Bs()->AllocatePages(AllocateAnyPages, CodeType, Pages + Extra, &Address))) {
      Error = "out of memory for the image (" + std::to_string(Pages + Extra) + " pages)";
      return EFI_OUT_OF_RESOURCES;
    }
    const EFI_PHYSICAL_ADDRESS Aligned = (Address + Alignment - 1) & ~(Alignment - 1);
    const UINTN Head = static_cast<UINTN>(EFI_SIZE_TO_PAGES(Aligned - Address));
    if (Head != 0) {
      Bs()->FreePages(Address, Head);
    }
    if (Extra - Head != 0) {
      Bs()->FreePages(Aligned + EFI_PAGES_TO_SIZE(Pages), Extra - Head);
    }
    Address = Aligned;
  }
  // Record is changed only on success, so after a failure Base is still null and there is nothing
  // to free.
  Record->Base = reinterpret_cast<uint8_t *>(Address);
  Record->Pages = Pages;
  return EFI_SUCCESS;
}

// Gives the image's pages back, read/write again as FreePages expects them.
void FreeImageMemory(ImageRecord *Record) {
  if (Record->Base == nullptr) {
    return;
  }
  ClearPeImageProtections(Record->Base, EFI_PAGES_TO_SIZE(Record->Pages));
  const EFI_STATUS Status = Bs()->FreePages(reinterpret_cast<EFI_PHYSICAL_ADDRESS>(Record->Base), Record->Pages);
  if (EFI_ERROR(Status)) {
    HostNote("kapu-host: cannot free the pages of " + Record->Name + " (status " + HexText(Status) + ")");
  }
  // Cleared even when FreePages failed, so a second call does nothing.
  Record->Base = nullptr;
  Record->Pages = 0;
}

// Removes everything LoadImage put on the handle and frees the image. The handle itself stays
// while other protocols remain on it (a caller may still uninstall what it installed there).
void UnloadRecord(ImageRecord *Record) {
  EFI_HANDLE Handle = Record->Handle;
  // Whatever the image opened with its handle as the agent is closed with it.
  CloseProtocolsOpenedByAgent(Handle);
  if (Record->HiiPackageList != nullptr) {
    Bs()->UninstallProtocolInterface(Handle, &gEfiHiiPackageListProtocolGuid, Record->HiiPackageList);
  }
  // The interface must be the same pointer HostLoadImage installed, which is null when there was
  // no usable device path.
  Bs()->UninstallProtocolInterface(Handle, &gEfiLoadedImageDevicePathProtocolGuid,
                                   Record->LoadedImagePath.empty() ? nullptr : Record->LoadedImagePath.data());
  Bs()->UninstallProtocolInterface(Handle, &gEfiLoadedImageProtocolGuid, &Record->LoadedImage);
  if (Record->Base != nullptr) {
    // Done while Base is still set, since FreeImageMemory resets it.
    UnregisterImageRange(Record->Base);
    FreeImageMemory(Record);
  }
  State().Images.erase(Handle);
}

EFI_STATUS Refuse(const std::string &Name, EFI_STATUS Status, const std::string &Reason) {
  HostNote("kapu-host: cannot load " + Name + ": " + Reason);
  return Status;
}

// ---- The image's own stack ----

void SwitchToImage(ImageRecord *Record) {
#ifdef KAPU_FIBER_ANNOTATIONS
  __sanitizer_start_switch_fiber(&Record->FakeStack, Record->ImageContext.uc_stack.ss_sp,
                                 Record->ImageContext.uc_stack.ss_size);
#endif
  swapcontext(&Record->ReturnContext, &Record->ImageContext);
#ifdef KAPU_FIBER_ANNOTATIONS
  __sanitizer_finish_switch_fiber(Record->FakeStack, nullptr, nullptr);
#endif
}

[[noreturn]] void ReturnToStarter(ImageRecord *Record) {
#ifdef KAPU_FIBER_ANNOTATIONS
  // A null first argument tells the sanitizer that the image's stack is being left for good, so
  // its fake stack can be released.
  __sanitizer_start_switch_fiber(nullptr, Record->CallerStackBottom, Record->CallerStackSize);
#endif
  // On success setcontext does not return; the trap stops execution if it fails, as there is
  // nothing valid to go back to.
  setcontext(&Record->ReturnContext);
  __builtin_trap();
}

// First function on the image's stack. It must not return: uc_link is null, so returning would end
// the thread instead of resuming the starter.
void ImageTrampoline() {
  ImageRecord *Record = State().Starting;
#ifdef KAPU_FIBER_ANNOTATIONS
  __sanitizer_finish_switch_fiber(nullptr, &Record->CallerStackBottom, &Record->CallerStackSize);
#endif
  auto Entry = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Record->Base + Record->Info.EntryRva);
  EFI_STATUS Status = Entry(Record->Handle, State().SystemTable);
  // A plain return from the entry is recorded like an Exit without data, so HostStartImage handles
  // both in the same way.
  Record->ExitStatus = Status;
  Record->ExitDataSize = 0;
  Record->ExitData = nullptr;
  ReturnToStarter(Record);
}

// On failure nothing is left mapped. On success ReleaseStack must undo both the mapping and the
// guard registration.
bool PrepareStack(ImageRecord *Record) {
  const size_t Total = kImageStackSize + kImageStackGuardSize;
  void *Memory = mmap(nullptr, Total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (Memory == MAP_FAILED) {
    return false;
  }
  Record->Stack = static_cast<uint8_t *>(Memory);
  Record->StackMappingSize = Total;
  // The stack grows down, so the guard takes the lowest 4096 bytes of the mapping, and an overrun
  // faults there instead of reaching whatever is mapped below.
  mprotect(Record->Stack, kImageStackGuardSize, PROT_NONE);
  RegisterGuardRange(Record->Stack, kImageStackGuardSize, Record->Name);
  // makecontext modifies an existing context, so getcontext has to fill it in first.
  getcontext(&Record->ImageContext);
  Record->ImageContext.uc_stack.ss_sp = Record->Stack + kImageStackGuardSize;
  Record->ImageContext.uc_stack.ss_size = kImageStackSize;
  Record->ImageContext.uc_link = nullptr;
  makecontext(&Record->ImageContext, ImageTrampoline, 0);
  return true;
}

// Must run on the starter's stack, after the switch back, because it unmaps the memory the image
// was running on.
void ReleaseStack(ImageRecord *Record) {
  if (Record->Stack != nullptr) {
#ifdef KAPU_FIBER_ANNOTATIONS
    // Frames left behind by Exit keep their poisoned shadow; clear it before the pages go.
    __asan_unpoison_memory_region(Record->Stack + kImageStackGuardSize, kImageStackSize);
#endif
    UnregisterGuardRange(Record->Stack);
    munmap(Record->Stack, Record->StackMappingSize);
    Record->Stack = nullptr;
  }
}

// ---- Boot services ----

EFI_STATUS EFIAPI HostLoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                VOID *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle) {
  PollNow();
  // The parent has to be an image known here; top-level images pass the platform handle.
  if (ImageHandle == nullptr || FindImage(ParentImageHandle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (SourceBuffer == nullptr && DevicePath == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::string Name = loader::FileNameOf(DevicePath);
  std::vector<uint8_t> FromFile;
  // A source buffer takes precedence over the file. The device path then still supplies the name,
  // the device handle and the loaded-image path.
  const uint8_t *Data = static_cast<const uint8_t *>(SourceBuffer);
  size_t Size = SourceSize;
  if (Data == nullptr) {
    EFI_STATUS Status = loader::ReadFileByDevicePath(Bs(), DevicePath, FromFile);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Data = FromFile.data();
    Size = FromFile.size();
  }

  // Until the record is moved into Images at the end, an early return destroys it but not its
  // pages, so each failure after AllocateImageMemory has to call FreeImageMemory.
  auto Record = std::make_unique<ImageRecord>();
  std::string Error;
  const std::string Label = Name.empty() ? std::string("image from a buffer") : Name;
  switch (ParsePeHeaders(Data, Size, Record->Info, Error)) {
    case PeVerdict::Valid:
      break;
    case PeVerdict::Corrupt:
      return Refuse(Label, EFI_LOAD_ERROR, Error);
    case PeVerdict::Unsupported:
      return Refuse(Label, EFI_UNSUPPORTED, Error);
  }
  EFI_MEMORY_TYPE CodeType, DataType;
  if (!MemoryTypes(Record->Info.Subsystem, CodeType, DataType)) {
    return Refuse(Label, EFI_UNSUPPORTED,
                  "subsystem " + std::to_string(Record->Info.Subsystem) + " is not a UEFI application or driver");
  }
  EFI_STATUS Status = AllocateImageMemory(Record.get(), CodeType, Error);
  if (EFI_ERROR(Status)) {
    return Refuse(Label, Status, Error);
  }
  Record->Name = Name.empty() ? "image@" + HexText(reinterpret_cast<uint64_t>(Record->Base)) : Name;
  if (!LayOutPeImage(Data, Size, Record->Info, Record->Base, Error)) {
    FreeImageMemory(Record.get());
    return Refuse(Label, EFI_LOAD_ERROR, Error);
  }

  // The device the image came from, and the file path below it.
  EFI_HANDLE Device = nullptr;
  const EFI_DEVICE_PATH_PROTOCOL *FilePart = DevicePath;
  if (DevicePath != nullptr) {
    Record->LoadedImagePath = loader::CopyDevicePath(DevicePath);
    EFI_DEVICE_PATH_PROTOCOL *Remaining = DevicePath;
    // On success Remaining points past the device's part, so FilePath holds just the rest. If no
    // device matches, FilePath keeps the whole path and DeviceHandle is null.
    if (!EFI_ERROR(Bs()->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Device))) {
      FilePart = Remaining;
    } else {
      Device = nullptr;
    }
    Record->FilePath = loader::CopyDevicePath(FilePart);
  }

  EFI_LOADED_IMAGE_PROTOCOL &Loaded = Record->LoadedImage;
  Loaded.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  Loaded.ParentHandle = ParentImageHandle;
  Loaded.SystemTable = State().SystemTable;
  Loaded.DeviceHandle = Device;
  Loaded.FilePath =
      Record->FilePath.empty() ? nullptr : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Record->FilePath.data());
  Loaded.ImageBase = Record->Base;
  Loaded.ImageSize = Record->Info.SizeOfImage;
  Loaded.ImageCodeType = CodeType;
  Loaded.ImageDataType = DataType;

  EFI_HANDLE Handle = nullptr;
  // A null Handle makes this call create the image's handle; the later installs add to that same
  // handle.
  Status = Bs()->InstallProtocolInterface(&Handle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE, &Loaded);
  if (EFI_ERROR(Status)) {
    FreeImageMemory(Record.get());
    return Status;
  }
  Record->Handle = Handle;
  // Installed even without a path, then with a null interface, so the protocol is on each image
  // handle.
  Bs()->InstallProtocolInterface(&Handle, &gEfiLoadedImageDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                 Record->LoadedImagePath.empty() ? nullptr : Record->LoadedImagePath.data());
  PeRange Hii;
  // A malformed resource tree does not stop the load: it is logged and the image simply has no
  // package list.
  if (FindHiiResource(Record->Base, Record->Info.SizeOfImage, Record->Info.Resources, Hii, Error)) {
    Record->HiiPackageList = Record->Base + Hii.Rva;
    Bs()->InstallProtocolInterface(&Handle, &gEfiHiiPackageListProtocolGuid, EFI_NATIVE_INTERFACE,
                                   Record->HiiPackageList);
  } else if (!Error.empty()) {
    HostNote("kapu-host: " + Record->Name + ": " + Error + "; no HII package list installed");
  }
  RegisterImageRange(Record->Base, EFI_PAGES_TO_SIZE(Record->Pages), Record->Name);
  // Moving the unique_ptr leaves the record where it is, so the interfaces installed above stay
  // valid.
  State().Images[Handle] = std::move(Record);
  *ImageHandle = Handle;
  return EFI_SUCCESS;
}

// Runs the image to its end on its own stack. Nested starts work because each record keeps its own
// return context and Running grows and shrinks like a call stack.
EFI_STATUS EFIAPI HostStartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData) {
  PollNow();
  ImageRecord *Record = FindImage(ImageHandle);
  if (Record == nullptr || Record->Started || Record->IsPlatform) {
    return EFI_INVALID_PARAMETER;
  }
  if (!PrepareStack(Record)) {
    return EFI_OUT_OF_RESOURCES;
  }
  Record->Started = true;
  Record->Running = true;
  State().Running.push_back(Record);
  State().Starting = Record;
  SwitchToImage(Record);
  // Back from the entry's return or from Exit.
  State().Running.pop_back();
  Record->Running = false;
  ReleaseStack(Record);
  // Copied out now because UnloadRecord below may destroy the record.
  const EFI_STATUS Status = Record->ExitStatus;
  // The caller takes over the exit data, and must free it, only when it passed both pointers;
  // otherwise the buffer is freed here.
  if (ExitDataSize != nullptr && ExitData != nullptr) {
    *ExitDataSize = Record->ExitDataSize;
    *ExitData = Record->ExitData;
  } else if (Record->ExitData != nullptr) {
    Bs()->FreePool(Record->ExitData);
  }
  Record->ExitData = nullptr;
  Record->ExitDataSize = 0;
  // Applications leave when they end; drivers stay unless they failed.
  if (Record->Info.Subsystem == kSubsystemApplication || EFI_ERROR(Status)) {
    UnloadRecord(Record);
  }
  return Status;
}

// Before the image has started this only unloads it and returns. For the running image it does not
// return on success: control reappears in HostStartImage after SwitchToImage.
EFI_STATUS EFIAPI HostExit(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize, CHAR16 *ExitData) {
  ImageRecord *Record = FindImage(ImageHandle);
  if (Record == nullptr || Record->IsPlatform) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Record->Started) {
    UnloadRecord(Record);
    return EFI_SUCCESS;
  }
  // Only the innermost running image may exit. Jumping to an outer image's starter would skip the
  // HostStartImage calls still active above it and leave Running out of step.
  if (State().Running.empty() || State().Running.back() != Record) {
    return EFI_INVALID_PARAMETER;
  }
  Record->ExitStatus = ExitStatus;
  Record->ExitData = ExitData;
  Record->ExitDataSize = ExitData != nullptr ? ExitDataSize : 0;
  // The image's frames are abandoned, not unwound, so no destructors run there; this function must
  // not hold locals that need one.
  ReturnToStarter(Record);
}

EFI_STATUS EFIAPI HostUnloadImage(EFI_HANDLE ImageHandle) {
  PollNow();
  ImageRecord *Record = FindImage(ImageHandle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Record->IsPlatform) {
    return EFI_UNSUPPORTED;
  }
  if (Record->Running) {
    // Its code is still on some stack: unmapping it now would crash the run.
    return EFI_ACCESS_DENIED;
  }
  if (Record->Started) {
    // A started driver leaves only through its own Unload function, and an error from that keeps
    // it loaded. An image that never started has nothing to undo and skips this.
    if (Record->LoadedImage.Unload == nullptr) {
      return EFI_UNSUPPORTED;
    }
    EFI_STATUS Status = Record->LoadedImage.Unload(ImageHandle);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  UnloadRecord(Record);
  return EFI_SUCCESS;
}

}  // namespace

void ImageServicesInstall(EFI_SYSTEM_TABLE *SystemTable) {
  ServicesState &S = State();
  // A repeated install first drops the images and state of the previous one, so records never mix
  // two system tables.
  if (S.SystemTable != nullptr) {
    ImageServicesShutdown();
  }
  S.SystemTable = SystemTable;
  S.BootServices = SystemTable->BootServices;
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  BootServices->LoadImage = HostLoadImage;
  BootServices->StartImage = HostStartImage;
  BootServices->Exit = HostExit;
  BootServices->UnloadImage = HostUnloadImage;
  // The checksums cover the service pointers, so they are recomputed after all four have been
  // replaced.
  UpdateTableCrcs();

  auto Platform = std::make_unique<ImageRecord>();
  Platform->IsPlatform = true;
  // Marked as started so that the platform handle can never be run; it has no memory and no entry
  // point.
  Platform->Started = true;
  Platform->Name = "kapu-host";
  Platform->LoadedImage.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  Platform->LoadedImage.SystemTable = SystemTable;
  Platform->LoadedImage.ImageCodeType = EfiBootServicesCode;
  Platform->LoadedImage.ImageDataType = EfiBootServicesData;
  EFI_HANDLE Handle = nullptr;
  BootServices->InstallProtocolInterface(&Handle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE,
                                         &Platform->LoadedImage);
  Platform->Handle = Handle;
  S.Platform = Handle;
  S.Images[Handle] = std::move(Platform);
}

void ImageServicesShutdown() {
  ServicesState &S = State();
  if (S.SystemTable == nullptr) {
    return;
  }
  if (S.SystemTable->BootServices == nullptr) {
    // After ExitBootServices nothing can be uninstalled or freed any more; the pages go with the
    // services' arena.
    for (auto &[Handle, Record] : S.Images) {
      if (Record->Base != nullptr) {
        UnregisterImageRange(Record->Base);
      }
    }
    S = ServicesState{};
    return;
  }
  // Takes the first record each time instead of iterating, since each removal erases the map entry
  // an iterator would stand on.
  while (!S.Images.empty()) {
    ImageRecord *Record = S.Images.begin()->second.get();
    if (Record->IsPlatform) {
      Bs()->UninstallProtocolInterface(Record->Handle, &gEfiLoadedImageProtocolGuid, &Record->LoadedImage);
      S.Images.erase(S.Images.begin());
    } else {
      UnloadRecord(Record);
    }
  }
  // Also clears SystemTable, which makes a second shutdown return at once.
  S = ServicesState{};
}

EFI_HANDLE PlatformImageHandle() { return State().Platform; }

// Returns a copy, which stays usable after the image is unloaded; an unknown handle gives an empty
// string.
std::string ImageName(EFI_HANDLE ImageHandle) {
  ImageRecord *Record = FindImage(ImageHandle);
  return Record == nullptr ? std::string() : Record->Name;
}

}  // namespace kapuhost
