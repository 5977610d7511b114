// Host tests of BoardEarly: a PEI services table over a HOB list of the test, and a PCD_PPI over
// a token table, both recording what the module asked of them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Pi/PiHob.h"
#include "Pi/PiPeiCis.h"
#include "pei/platform/BoardPcd.h"

namespace boardtest {

struct TokenSet {
  UINTN Token;
  unsigned Width;  // 16, 32, 64 or 1 (boolean)
  UINT64 Value;
};

class FakePei {
 public:
  FakePei();
  ~FakePei();
  FakePei(const FakePei &) = delete;
  FakePei &operator=(const FakePei &) = delete;
  const EFI_PEI_SERVICES **Services() { return &mServicesPointer; }

  // What the module did.
  std::vector<std::pair<EFI_PHYSICAL_ADDRESS, UINT64>> InstalledMemory;
  std::vector<EFI_BOOT_MODE> BootModes;
  std::vector<const EFI_PEI_PPI_DESCRIPTOR *> InstalledPpis;
  std::vector<const EFI_PEI_NOTIFY_DESCRIPTOR *> Notifies;
  std::vector<std::pair<EFI_MEMORY_TYPE, UINTN>> PageAllocations;
  bool FailPageAllocations = false;

  // The tokens: values by number (defaults of the database), and every set in order.
  std::map<UINTN, UINT64> Tokens;
  std::vector<TokenSet> Sets;
  bool PcdInstalled = true;

  // The HOB list: every HOB after the hand-off one, of a type (0 for all).
  std::vector<EFI_PEI_HOB_POINTERS> Hobs(UINT16 Type = 0) const;
  std::vector<EFI_HOB_RESOURCE_DESCRIPTOR> Resources(EFI_RESOURCE_TYPE Type) const;
  std::vector<EFI_HOB_MEMORY_ALLOCATION_HEADER> Allocations() const;
  const EFI_HOB_GUID_TYPE *GuidHob(const EFI_GUID &Guid) const;

 private:
  static FakePei *sCurrent;
  static EFI_STATUS EFIAPI GetHobList(const EFI_PEI_SERVICES **, VOID **HobList);
  static EFI_STATUS EFIAPI CreateHob(const EFI_PEI_SERVICES **, UINT16 Type, UINT16 Length, VOID **Hob);
  static EFI_STATUS EFIAPI InstallPeiMemory(const EFI_PEI_SERVICES **, EFI_PHYSICAL_ADDRESS Base, UINT64 Length);
  static EFI_STATUS EFIAPI SetBootMode(const EFI_PEI_SERVICES **, EFI_BOOT_MODE Mode);
  static EFI_STATUS EFIAPI GetBootMode(const EFI_PEI_SERVICES **, EFI_BOOT_MODE *Mode);
  static EFI_STATUS EFIAPI InstallPpi(const EFI_PEI_SERVICES **, const EFI_PEI_PPI_DESCRIPTOR *List);
  static EFI_STATUS EFIAPI NotifyPpi(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *List);
  static EFI_STATUS EFIAPI LocatePpi(const EFI_PEI_SERVICES **, const EFI_GUID *Guid, UINTN Instance,
                                     EFI_PEI_PPI_DESCRIPTOR **Descriptor, VOID **Ppi);
  static EFI_STATUS EFIAPI AllocatePages(const EFI_PEI_SERVICES **, EFI_MEMORY_TYPE Type, UINTN Pages,
                                         EFI_PHYSICAL_ADDRESS *Memory);
  static EFI_STATUS EFIAPI AllocatePool(const EFI_PEI_SERVICES **, UINTN Size, VOID **Buffer);
  static EFI_STATUS EFIAPI ReportStatusCode(const EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE,
                                            UINT32, const EFI_GUID *, const EFI_STATUS_CODE_DATA *);
  static UINT32 EFIAPI Get32(UINTN Token);
  static UINT64 EFIAPI Get64(UINTN Token);
  static EFI_STATUS EFIAPI Set16(UINTN Token, UINT16 Value);
  static EFI_STATUS EFIAPI Set32(UINTN Token, UINT32 Value);
  static EFI_STATUS EFIAPI Set64(UINTN Token, UINT64 Value);
  static EFI_STATUS EFIAPI SetBool(UINTN Token, BOOLEAN Value);
  EFI_STATUS Record(UINTN Token, unsigned Width, UINT64 Value);

  EFI_PEI_SERVICES mServices{};
  const EFI_PEI_SERVICES *mServicesPointer = nullptr;
  PCD_PPI mPcd{};
  std::vector<UINT64> mHobs;
  size_t mHobEnd = 0;  // byte offset of the end HOB
  std::vector<UINT64> mPool;
  size_t mPoolUsed = 0;
  UINT64 mNextPages = 0x1F000000;
  alignas(8) UINT8 mIdt[8 + 256] = {};
};

}  // namespace boardtest
