// The PEI services and PCD_PPI of BoardEarly's host tests.
#include "pei/platform/tests/FakePei.h"

#include <cstring>

#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace boardtest {

// Lets module code run on the host by answering its PEI service and PCD calls from one live
// object. The service callbacks get no object pointer they could use, so the constructor publishes
// the instance in a static pointer that the callbacks read. Calls that change state land in public
// vectors, the token map or an in-memory HOB list, and the query methods at the end walk that list
// for the test. An instance must therefore exist before the module runs and outlive its last
// service call, with one instance in use at a time.
FakePei *FakePei::sCurrent = nullptr;

FakePei::FakePei() {
  sCurrent = this;
  mServices.GetHobList = GetHobList;
  mServices.CreateHob = CreateHob;
  mServices.InstallPeiMemory = InstallPeiMemory;
  mServices.SetBootMode = SetBootMode;
  mServices.GetBootMode = GetBootMode;
  mServices.InstallPpi = InstallPpi;
  mServices.NotifyPpi = NotifyPpi;
  mServices.LocatePpi = LocatePpi;
  mServices.AllocatePages = AllocatePages;
  mServices.AllocatePool = AllocatePool;
  mServices.ReportStatusCode = ReportStatusCode;
  mServicesPointer = &mServices;
  mPcd.Get32 = Get32;
  mPcd.Get64 = Get64;
  mPcd.Set16 = Set16;
  mPcd.Set32 = Set32;
  mPcd.Set64 = Set64;
  mPcd.SetBool = SetBool;
  // The database's defaults of the tokens BoardEarly reads.
  Tokens[KapuToken::PcdPciMmio64Size] = 0x800000000ULL;
  Tokens[KapuToken::PcdCpuMaxProcessorCount] = 1;
  Tokens[KapuToken::PcdCpuApInitTimeoutUs] = 0;
  // The buffer holds 0x2000 eight-byte words, 64 KiB, which also gives the HOBs 8-byte alignment.
  // It is never resized afterwards, so HOB pointers already handed out stay valid.
  mHobs.assign(0x2000, 0);
  auto *HandOff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(mHobs.data());
  HandOff->Header.HobType = EFI_HOB_TYPE_HANDOFF;
  HandOff->Header.HobLength = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  mHobEnd = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  auto *End = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(reinterpret_cast<UINT8 *>(mHobs.data()) + mHobEnd);
  End->HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End->HobLength = sizeof(EFI_HOB_GENERIC_HEADER);
  mPool.assign(0x1000, 0);
  // The table starts 8 bytes into mIdt because PI keeps the PEI services pointer in the slot just
  // below the IDT base. The IDTR has to be loaded before StorePeiServicesPointer, which finds that
  // slot through it. The limit of 255 covers the 256 bytes after the slot.
  IA32_DESCRIPTOR Idtr = {255, reinterpret_cast<UINTN>(mIdt + 8)};
  WriteIdtr(&Idtr);
  StorePeiServicesPointer(&mServicesPointer);
}

// Clears the IDTR as well as the static pointer, since both refer to storage inside this object.
FakePei::~FakePei() {
  IA32_DESCRIPTOR Idtr = {0, 0};
  WriteIdtr(&Idtr);
  sCurrent = nullptr;
}

EFI_STATUS EFIAPI FakePei::GetHobList(const EFI_PEI_SERVICES **, VOID **HobList) {
  *HobList = sCurrent->mHobs.data();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakePei::CreateHob(const EFI_PEI_SERVICES **, UINT16 Type, UINT16 Length, VOID **Hob) {
  FakePei &Self = *sCurrent;
  // HOB lengths are multiples of 8, so that the next header stays aligned: a request for 29 bytes
  // becomes 32.
  Length = static_cast<UINT16>((Length + 7) & ~7);
  // The extra 8 bytes keep room for the end HOB, which must always fit behind the new one.
  if (Self.mHobEnd + Length + 8 > Self.mHobs.size() * 8) return EFI_OUT_OF_RESOURCES;
  UINT8 *Base = reinterpret_cast<UINT8 *>(Self.mHobs.data());
  std::memset(Base + Self.mHobEnd, 0, Length);
  auto *Header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Base + Self.mHobEnd);
  Header->HobType = Type;
  Header->HobLength = Length;
  *Hob = Header;
  // The new HOB took the place of the old end marker, so the marker is rewritten behind it. With
  // the end at 56, a 32-byte HOB moves it to 88.
  Self.mHobEnd += Length;
  auto *End = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Base + Self.mHobEnd);
  End->HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End->HobLength = sizeof(EFI_HOB_GENERIC_HEADER);
  End->Reserved = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakePei::InstallPeiMemory(const EFI_PEI_SERVICES **, EFI_PHYSICAL_ADDRESS Base, UINT64 Length) {
  sCurrent->InstalledMemory.emplace_back(Base, Length);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakePei::SetBootMode(const EFI_PEI_SERVICES **, EFI_BOOT_MODE Mode) {
  sCurrent->BootModes.push_back(Mode);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakePei::GetBootMode(const EFI_PEI_SERVICES **, EFI_BOOT_MODE *Mode) {
  *Mode = sCurrent->BootModes.empty() ? 0 : sCurrent->BootModes.back();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakePei::InstallPpi(const EFI_PEI_SERVICES **, const EFI_PEI_PPI_DESCRIPTOR *List) {
  sCurrent->InstalledPpis.push_back(List);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakePei::NotifyPpi(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *List) {
  sCurrent->Notifies.push_back(List);
  return EFI_SUCCESS;
}

// Knows just the PCD PPI, and only while PcdInstalled is true; a PPI recorded by InstallPpi is not
// found here. Descriptor is left unwritten even on success.
EFI_STATUS EFIAPI FakePei::LocatePpi(const EFI_PEI_SERVICES **, const EFI_GUID *Guid, UINTN Instance,
                                     EFI_PEI_PPI_DESCRIPTOR **Descriptor, VOID **Ppi) {
  if (sCurrent->PcdInstalled && Instance == 0 && CompareGuid(Guid, &gPcdPpiGuid)) {
    *Ppi = &sCurrent->mPcd;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FakePei::AllocatePages(const EFI_PEI_SERVICES **, EFI_MEMORY_TYPE Type, UINTN Pages,
                                         EFI_PHYSICAL_ADDRESS *Memory) {
  FakePei &Self = *sCurrent;
  // Recorded before the failure check, so a test also sees requests that were refused.
  Self.PageAllocations.emplace_back(Type, Pages);
  if (Self.FailPageAllocations) return EFI_OUT_OF_RESOURCES;
  // Addresses grow downwards from 0x1F000000: a first request for 2 pages returns 0x1EFFE000. They
  // are only numbers, with no host memory behind them.
  Self.mNextPages -= Pages * 0x1000;
  *Memory = Self.mNextPages;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakePei::AllocatePool(const EFI_PEI_SERVICES **, UINTN Size, VOID **Buffer) {
  FakePei &Self = *sCurrent;
  // Rounds up to whole words to keep each block 8-byte aligned: 20 bytes take 3 words. Blocks are
  // never given back, and the pool's initial zero fill means they start out zeroed.
  const size_t Words = (Size + 7) / 8;
  if (Self.mPoolUsed + Words > Self.mPool.size()) return EFI_OUT_OF_RESOURCES;
  *Buffer = Self.mPool.data() + Self.mPoolUsed;
  Self.mPoolUsed += Words;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakePei::ReportStatusCode(const EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE,
                                            UINT32, const EFI_GUID *, const EFI_STATUS_CODE_DATA *) {
  return EFI_SUCCESS;
}

// Reading a token that has no value yields 0 and adds it to the map. A value wider than 32 bits
// loses its upper half.
UINT32 EFIAPI FakePei::Get32(UINTN Token) { return static_cast<UINT32>(sCurrent->Tokens[Token]); }
UINT64 EFIAPI FakePei::Get64(UINTN Token) { return sCurrent->Tokens[Token]; }
// Sets keeps repeated writes in call order, while Tokens holds the last value, so later reads
// return what the module wrote.
EFI_STATUS FakePei::Record(UINTN Token, unsigned Width, UINT64 Value) {
  Sets.push_back({Token, Width, Value});
  Tokens[Token] = Value;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FakePei::Set16(UINTN Token, UINT16 Value) { return sCurrent->Record(Token, 16, Value); }
EFI_STATUS EFIAPI FakePei::Set32(UINTN Token, UINT32 Value) { return sCurrent->Record(Token, 32, Value); }
EFI_STATUS EFIAPI FakePei::Set64(UINTN Token, UINT64 Value) { return sCurrent->Record(Token, 64, Value); }
EFI_STATUS EFIAPI FakePei::SetBool(UINTN Token, BOOLEAN Value) { return sCurrent->Record(Token, 1, Value); }

// Walks by HobLength from the hand-off HOB, which is skipped, to the end marker. The results point
// into the list itself, so they must not be used after this object is gone.
std::vector<EFI_PEI_HOB_POINTERS> FakePei::Hobs(UINT16 Type) const {
  std::vector<EFI_PEI_HOB_POINTERS> List;
  EFI_PEI_HOB_POINTERS Hob;
  Hob.Raw = const_cast<UINT8 *>(reinterpret_cast<const UINT8 *>(mHobs.data()));
  Hob.Raw += Hob.Header->HobLength;
  while (Hob.Header->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST) {
    if (Type == 0 || Hob.Header->HobType == Type) List.push_back(Hob);
    Hob.Raw += Hob.Header->HobLength;
  }
  return List;
}

// Returns copies, unlike Hobs, so later changes to the list do not show in them.
std::vector<EFI_HOB_RESOURCE_DESCRIPTOR> FakePei::Resources(EFI_RESOURCE_TYPE Type) const {
  std::vector<EFI_HOB_RESOURCE_DESCRIPTOR> List;
  for (EFI_PEI_HOB_POINTERS Hob : Hobs(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR)) {
    if (Hob.ResourceDescriptor->ResourceType == Type) List.push_back(*Hob.ResourceDescriptor);
  }
  return List;
}

std::vector<EFI_HOB_MEMORY_ALLOCATION_HEADER> FakePei::Allocations() const {
  std::vector<EFI_HOB_MEMORY_ALLOCATION_HEADER> List;
  for (EFI_PEI_HOB_POINTERS Hob : Hobs(EFI_HOB_TYPE_MEMORY_ALLOCATION))
    List.push_back(Hob.MemoryAllocation->AllocDescriptor);
  return List;
}

// Returns the first match in creation order, or null when there is none; the pointer refers to the
// live list.
const EFI_HOB_GUID_TYPE *FakePei::GuidHob(const EFI_GUID &Guid) const {
  for (EFI_PEI_HOB_POINTERS Hob : Hobs(EFI_HOB_TYPE_GUID_EXTENSION)) {
    if (CompareGuid(&Hob.Guid->Name, &Guid)) return Hob.Guid;
  }
  return nullptr;
}

}  // namespace boardtest
