// System table, service-table headers, CRC32 and the configuration tables.
#include <cstring>
#include <string>
#include <vector>

#include "Pi/PiDxeServices.h"
#include "Pi/PiHob.h"
#include "platform/host/services/ServicesTestFixture.h"

namespace kapuhost::testing {
namespace {

// Checks the tables through the same calls an image would make. HeaderCrc recomputes a table's
// checksum with its CRC field zeroed and then restores the header, and FindTable searches the
// configuration table by GUID; the tests compare both with what the services maintain. The signal
// counters live at namespace scope and outlast a fixture, so the tests using them zero them first.
// The last two tests end boot services, so they do their allocation and map reading before that
// point.
UINT32 HeaderCrc(EFI_BOOT_SERVICES *Bs, EFI_TABLE_HEADER *Header) {
  EFI_TABLE_HEADER Saved = *Header;
  Header->CRC32 = 0;
  UINT32 Crc = 0;
  // HeaderSize spans the whole table, not just the header struct, so the sum also covers the
  // members behind the header.
  EXPECT_EQ(Bs->CalculateCrc32(Header, Header->HeaderSize, &Crc), EFI_SUCCESS);
  *Header = Saved;
  return Crc;
}

VOID *FindTable(EFI_SYSTEM_TABLE *St, const EFI_GUID &Guid) {
  for (UINTN Index = 0; Index < St->NumberOfTableEntries; ++Index) {
    if (std::memcmp(&St->ConfigurationTable[Index].VendorGuid, &Guid, sizeof(Guid)) == 0) {
      return St->ConfigurationTable[Index].VendorTable;
    }
  }
  // Null means the GUID has no entry, which the install test uses to prove a removal.
  return nullptr;
}

using HostSystemTableTest = ServicesTest;

TEST_F(HostSystemTableTest, Crc32MatchesTheStandardCheckValueAndRejectsBadArguments) {
  char Check[] = "123456789";
  UINT32 Crc = 0;
  // The length 9 leaves out the terminating null that the array also holds.
  ASSERT_EQ(Bs->CalculateCrc32(Check, 9, &Crc), EFI_SUCCESS);
  EXPECT_EQ(Crc, 0xCBF43926U);
  EXPECT_EQ(Bs->CalculateCrc32(nullptr, 9, &Crc), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->CalculateCrc32(Check, 0, &Crc), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->CalculateCrc32(Check, 9, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HostSystemTableTest, HeadersIdentifyTheFirmwareAndCarryValidCrcs) {
  EXPECT_EQ(St->Hdr.Signature, EFI_SYSTEM_TABLE_SIGNATURE);
  // The major version 2 sits in the high half and 0x46, decimal 70, in the low half: revision
  // 2.70.
  EXPECT_EQ(St->Hdr.Revision, 0x00020046U);
  EXPECT_EQ(St->Hdr.HeaderSize, sizeof(EFI_SYSTEM_TABLE));
  EXPECT_EQ(std::u16string(St->FirmwareVendor), u"Kapu");
  EXPECT_EQ(St->FirmwareRevision, 0x10000U);
  EXPECT_EQ(Bs->Hdr.Signature, EFI_BOOT_SERVICES_SIGNATURE);
  EXPECT_EQ(Rt->Hdr.Signature, EFI_RUNTIME_SERVICES_SIGNATURE);
  EXPECT_EQ(St->Hdr.CRC32, HeaderCrc(Bs, &St->Hdr));
  EXPECT_EQ(Bs->Hdr.CRC32, HeaderCrc(Bs, &Bs->Hdr));
  EXPECT_EQ(Rt->Hdr.CRC32, HeaderCrc(Bs, &Rt->Hdr));

  // The image members are the loader's to fill; edits are sealed by UpdateTableCrcs.
  EFI_HANDLE Image = nullptr;
  EXPECT_EQ(Bs->LoadImage(FALSE, nullptr, nullptr, nullptr, 0, &Image), EFI_UNSUPPORTED);
  St->FirmwareRevision = 0x20000;
  // The stored sum still belongs to revision 0x10000, so the recomputed one differs until
  // UpdateTableCrcs runs.
  EXPECT_NE(St->Hdr.CRC32, HeaderCrc(Bs, &St->Hdr));
  UpdateTableCrcs();
  EXPECT_EQ(St->Hdr.CRC32, HeaderCrc(Bs, &St->Hdr));
}

TEST_F(HostSystemTableTest, HobListAndDxeServicesArePresentFromTheStart) {
  auto *Hob = static_cast<EFI_HOB_GENERIC_HEADER *>(FindTable(St, gEfiHobListGuid));
  ASSERT_NE(Hob, nullptr);
  // The cast below is valid only if the first HOB is the hand-off HOB, so any other type ends the
  // test here.
  ASSERT_EQ(Hob->HobType, EFI_HOB_TYPE_HANDOFF);
  auto *Handoff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Hob);
  EXPECT_EQ(Handoff->Version, EFI_HOB_HANDOFF_TABLE_VERSION);
  EXPECT_LT(Handoff->EfiMemoryBottom, Handoff->EfiMemoryTop);
  // Walk to the end HOB within a sane number of steps; it is where the hand-off HOB says.
  int Steps = 0;
  while (Hob->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST && Steps++ < 16) {
    // A length of 0 would keep the walk on the same HOB, and a shorter one than the header would
    // step into its middle.
    ASSERT_GE(Hob->HobLength, sizeof(EFI_HOB_GENERIC_HEADER));
    Hob = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(reinterpret_cast<UINT8 *>(Hob) + Hob->HobLength);
  }
  // The loop also stops after 16 steps, so this tells a list that ended from one that ran on.
  EXPECT_EQ(Hob->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
  // Handoff still points at the first HOB, while Hob has moved to the last.
  EXPECT_EQ(reinterpret_cast<EFI_PHYSICAL_ADDRESS>(Hob), Handoff->EfiEndOfHobList);

  auto *Dxe = static_cast<EFI_DXE_SERVICES *>(FindTable(St, gEfiDxeServicesTableGuid));
  ASSERT_NE(Dxe, nullptr);
  EXPECT_EQ(Dxe->Hdr.Signature, DXE_SERVICES_SIGNATURE);
  EXPECT_EQ(Dxe->Hdr.HeaderSize, sizeof(EFI_DXE_SERVICES));
  UINTN Count = 0;
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Map = nullptr;
  // The table can be found, but these members refuse the call even with usable arguments.
  EXPECT_EQ(Dxe->GetMemorySpaceMap(&Count, &Map), EFI_UNSUPPORTED);
  EXPECT_EQ(Dxe->AddIoSpace(EfiGcdIoTypeIo, 0x1000, 0x100), EFI_UNSUPPORTED);
  EXPECT_EQ(Dxe->Dispatch(), EFI_UNSUPPORTED);
  EXPECT_EQ(Dxe->SetMemorySpaceCapabilities(0, EFI_PAGE_SIZE, EFI_MEMORY_WB), EFI_UNSUPPORTED);
}

// Serves both as the table's GUID and as the event group, which is how an install or removal
// reaches CountTableSignal.
EFI_GUID gTableGuid = TestGuid(0x70);
int mTableSignals = 0;
VOID EFIAPI CountTableSignal(EFI_EVENT, VOID *) { ++mTableSignals; }

TEST_F(HostSystemTableTest, InstallConfigurationTableAddsReplacesRemovesAndSignalsItsGroup) {
  mTableSignals = 0;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountTableSignal, nullptr, &gTableGuid, &Event),
            EFI_SUCCESS);
  UINTN Before = St->NumberOfTableEntries;
  int First = 1, Second = 2;
  // A null table asks for removal, and there is nothing to remove yet.
  EXPECT_EQ(Bs->InstallConfigurationTable(&gTableGuid, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->InstallConfigurationTable(nullptr, &First), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Bs->InstallConfigurationTable(&gTableGuid, &First), EFI_SUCCESS);
  EXPECT_EQ(St->NumberOfTableEntries, Before + 1);
  EXPECT_EQ(FindTable(St, gTableGuid), &First);
  // The same GUID with another pointer replaces the entry in place, so the count stays at Before +
  // 1.
  ASSERT_EQ(Bs->InstallConfigurationTable(&gTableGuid, &Second), EFI_SUCCESS);
  EXPECT_EQ(St->NumberOfTableEntries, Before + 1);
  EXPECT_EQ(FindTable(St, gTableGuid), &Second);
  ASSERT_EQ(Bs->InstallConfigurationTable(&gTableGuid, nullptr), EFI_SUCCESS);
  EXPECT_EQ(St->NumberOfTableEntries, Before);
  EXPECT_EQ(FindTable(St, gTableGuid), nullptr);
  EXPECT_NE(FindTable(St, gEfiHobListGuid), nullptr);
  // One signal each for the add, the replacement and the removal; the two refused calls above add
  // none.
  EXPECT_EQ(mTableSignals, 3);
  EXPECT_EQ(St->Hdr.CRC32, HeaderCrc(Bs, &St->Hdr));

  // Enough tables to outgrow the first page of entries.
  std::vector<EFI_GUID> Guids;
  for (UINT32 Index = 0; Index < 300; ++Index) {
    // Index goes into the first GUID field, so all 300 differ and each adds an entry. At 24 bytes
    // an entry on a 64-bit host they need 7200 bytes, more than one 4096-byte page.
    Guids.push_back(EFI_GUID{Index, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}});
  }
  for (EFI_GUID &Guid : Guids) {
    ASSERT_EQ(Bs->InstallConfigurationTable(&Guid, &First), EFI_SUCCESS);
  }
  EXPECT_EQ(St->NumberOfTableEntries, Before + 300);
  EXPECT_EQ(FindTable(St, Guids[299]), &First);
  // An entry from before the growth must still be found, so the old contents were carried over.
  EXPECT_NE(FindTable(St, gEfiDxeServicesTableGuid), nullptr);
  Bs->CloseEvent(Event);
}

int mExitSignals = 0;
int mAddressSignals = 0;
VOID EFIAPI CountExit(EFI_EVENT, VOID *) { ++mExitSignals; }
VOID EFIAPI CountAddressChange(EFI_EVENT, VOID *) { ++mAddressSignals; }

TEST_F(HostSystemTableTest, ExitBootServicesNeedsTheCurrentMapKeyAndClearsBootTimeFields) {
  mExitSignals = mAddressSignals = 0;
  EFI_EVENT ExitEvent = nullptr, AddressEvent = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, CountExit, nullptr, &ExitEvent), EFI_SUCCESS);
  ASSERT_EQ(Bs->CreateEvent(EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE, TPL_NOTIFY, CountAddressChange, nullptr, &AddressEvent),
            EFI_SUCCESS);
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  // With size 0 and no buffer the call fails by design, but it reports the size needed and the
  // descriptor size.
  ASSERT_EQ(Bs->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
  Size += 4 * DescriptorSize;  // room for the map to grow, as callers leave
  std::vector<UINT8> Map(Size);
  ASSERT_EQ(
      Bs->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data()), &Key, &DescriptorSize, &Version),
      EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS Page = 0;
  // The allocation alters the memory map, which makes the Key just read stale.
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiLoaderData, 1, &Page), EFI_SUCCESS);
  // An arbitrary non-null handle. The later success with the same handle shows that the first
  // refusal came from the key.
  EFI_HANDLE Image = reinterpret_cast<EFI_HANDLE>(1);
  EXPECT_EQ(Bs->ExitBootServices(Image, Key), EFI_INVALID_PARAMETER);  // the map changed since
  // GetMemoryMap replaced Size with the bytes it used, so the full capacity is set again before
  // the buffer is reused.
  Size = Map.size();
  ASSERT_EQ(
      Bs->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data()), &Key, &DescriptorSize, &Version),
      EFI_SUCCESS);
  ASSERT_EQ(Bs->ExitBootServices(Image, Key), EFI_SUCCESS);
  EXPECT_EQ(mExitSignals, 1);
  // The exit clears the pointer in the system table, so the calls below go through the copy in Bs.
  EXPECT_EQ(St->BootServices, nullptr);
  EXPECT_EQ(St->ConOut, nullptr);
  VOID *Block = nullptr;
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &Block), EFI_UNSUPPORTED);
  EXPECT_NE(DebugLogText().find("AllocatePool called after ExitBootServices"), std::string::npos);

  // Runtime: only an identity map is accepted, once, and it runs the address-change notifications.
  for (UINTN Offset = 0; Offset < Size; Offset += DescriptorSize) {
    // Entries are DescriptorSize bytes apart, which may be more than the size of the struct, so
    // plain array indexing could land between them.
    auto *Descriptor = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data() + Offset);
    Descriptor->VirtualStart = Descriptor->PhysicalStart;
  }
  ASSERT_EQ(
      Rt->SetVirtualAddressMap(Size, DescriptorSize, Version, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data())),
      EFI_SUCCESS);
  EXPECT_EQ(mAddressSignals, 1);
  EXPECT_EQ(
      Rt->SetVirtualAddressMap(Size, DescriptorSize, Version, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data())),
      EFI_UNSUPPORTED);
}

// The hand-over hooks: ExitBootServices reports its caller only when it succeeds, and
// SetVirtualAddressMap only after it (before, the call is refused as it always was).
TEST_F(HostSystemTableTest, HandOverHooksSeeTheSuccessfulExitAndTheVirtualMapAfterIt) {
  std::vector<std::string> Calls;
  // The "@0" strings would reveal a hook that ran without a caller address.
  SetHandOverHooks({.BootServicesExited = [&](uint64_t Caller) { Calls.push_back(Caller != 0 ? "exit" : "exit@0"); },
                    .VirtualAddressMap = [&](uint64_t Caller) { Calls.push_back(Caller != 0 ? "map" : "map@0"); }});
  EFI_MEMORY_DESCRIPTOR Empty{};
  // The same call with the same empty map succeeds further down, so being too early is the only
  // reason for this refusal.
  EXPECT_EQ(Rt->SetVirtualAddressMap(0, sizeof Empty, EFI_MEMORY_DESCRIPTOR_VERSION, &Empty), EFI_UNSUPPORTED);
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  ASSERT_EQ(Bs->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
  std::vector<UINT8> Map(Size + 4 * DescriptorSize);
  Size = Map.size();
  ASSERT_EQ(
      Bs->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data()), &Key, &DescriptorSize, &Version),
      EFI_SUCCESS);
  EFI_HANDLE Image = reinterpret_cast<EFI_HANDLE>(1);
  // Key + 1 cannot equal the current key. The refused exit must also leave Key valid, since the
  // next exit uses it.
  EXPECT_EQ(Bs->ExitBootServices(Image, Key + 1), EFI_INVALID_PARAMETER);
  // Neither refused call may have reached a hook.
  EXPECT_TRUE(Calls.empty());
  ASSERT_EQ(Bs->ExitBootServices(Image, Key), EFI_SUCCESS);
  EXPECT_EQ(Rt->SetVirtualAddressMap(0, sizeof Empty, EFI_MEMORY_DESCRIPTOR_VERSION, &Empty), EFI_SUCCESS);
  EXPECT_EQ(Calls, (std::vector<std::string>{"exit", "map"}));
  // The hooks refer to the local Calls, so they are removed before it goes out of scope.
  SetHandOverHooks({});
}

}  // namespace
}  // namespace kapuhost::testing
