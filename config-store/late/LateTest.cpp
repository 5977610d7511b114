// ConfigStoreLate in-process under kapu-host's services: its image comes from a real firmware
// volume (tools/fv's builder, kapu-host's volume protocol), the PEI database from a HOB list the
// test publishes, variables and the variable lock from kapu-host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Guid/KapuTokenSpace.h"
#include "Pi/PiHob.h"
#include "Protocol/LoadedImage.h"
#include "config-store/late/LateInternal.h"
#include "config-store/testing/ConfigStoreFixture.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "platform/host/fv/HostFv.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/testing/HostTesting.h"
#include "tools/fv/FvBuilder.h"
#include "tools/fv/FvDescription.h"

namespace {

using namespace configtest;

// Variable services seen through a wrapper: the task priority of each call, and an answer
// forced on reads.
decltype(EFI_RUNTIME_SERVICES::GetVariable) gRealGetVariable;
// SetUp saves the real services here before it installs the wrappers, and TearDown puts them back.
decltype(EFI_RUNTIME_SERVICES::SetVariable) gRealSetVariable;
// One entry for each call through either wrapper, in call order.
std::vector<EFI_TPL> gVariableTpls;
// EFI_SUCCESS means that nothing is forced and reads go to the real service.
EFI_STATUS gForcedGetAnswer = EFI_SUCCESS;
// The priority is noted before the forced answer is looked at, so refused reads are counted too.
EFI_STATUS EFIAPI WatchedGetVariable(CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size, VOID *Data) {
  gVariableTpls.push_back(kapuhost::CurrentTpl());
  if (gForcedGetAnswer != EFI_SUCCESS) {
    return gForcedGetAnswer;
  }
  return gRealGetVariable(Name, Guid, Attributes, Size, Data);
}
// Writes are never forced to fail; an error that a set returns under a forced answer comes from
// the read before it.
EFI_STATUS EFIAPI WatchedSetVariable(CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN Size, VOID *Data) {
  gVariableTpls.push_back(kapuhost::CurrentTpl());
  return gRealSetVariable(Name, Guid, Attributes, Size, Data);
}

// Holds whether a GUID was given and the token number; ReadsAgain stores the value it read in the
// second place instead.
std::vector<std::pair<bool, UINTN>> gCalls;
VOID EFIAPI Record(const EFI_GUID *Guid, UINTN Token, VOID *, UINTN) { gCalls.push_back({Guid != nullptr, Token}); }
// A callback that reads the service again: callbacks run without the lock.
VOID EFIAPI ReadsAgain(const EFI_GUID *, UINTN Token, VOID *, UINTN) {
  gCalls.push_back({false, UINTN(DxePcdGet16(Token))});
}

// Gives each test fresh host services and an empty driver state. A test publishes its HOB list
// first and then starts the driver through PcdLatePhaseEntry, because the entry takes the PEI
// database from that list.
class ConfigStoreLate : public ::testing::Test {
 protected:
  void SetUp() override {
    mTables = kapuhost::testing::StartHostServices({});
    ASSERT_NE(mTables.St, nullptr);
    mImages = BuildFixture();
    // Saved before the table is changed; otherwise the wrappers would end up calling themselves.
    gRealGetVariable = gRT->GetVariable;
    gRealSetVariable = gRT->SetVariable;
    gRT->GetVariable = WatchedGetVariable;
    gRT->SetVariable = WatchedSetVariable;
    // These records are globals and outlive a fixture object, so what an earlier test left is
    // dropped here.
    gVariableTpls.clear();
    gForcedGetAnswer = EFI_SUCCESS;
    gCalls.clear();
    cpuhost::DebugConsoleOutput().clear();
  }
  void TearDown() override {
    // The driver keeps its state for good; the test gives it back before the services go.
    if (mPcdLate.Callbacks != nullptr) {
      for (UINTN Token = 0; Token < mPcdLate.TotalCount; Token++) {
        // The entry is unlinked and freed inside the loop, which needs the iteration that
        // tolerates removal.
        for (PCD_CALLBACK_ENTRY *Entry : LIST_ITEMS_SAFE(&mPcdLate.Callbacks[Token], PCD_CALLBACK_ENTRY, Link)) {
          UnlinkListEntry(&Entry->Link);
          PoolFree(Entry);
        }
      }
    }
    // Dxe.Base is listed only when it differs from DxeImage, so that one block is not freed twice.
    // The PEI data is not listed because it lies in mHobs or in the state record itself.
    for (const VOID *Block :
         {static_cast<const VOID *>(mPcdLate.Callbacks), static_cast<const VOID *>(mPcdLate.Spaces),
          static_cast<const VOID *>(mPcdLate.DxeImage),
          mPcdLate.Dxe.Base != mPcdLate.DxeImage ? static_cast<const VOID *>(mPcdLate.Dxe.Base) : nullptr}) {
      FreeIfSet(Block);
    }
    // Also clears SpacesBuilt and the pointers just freed; otherwise the next test would walk a
    // token-space list that is gone.
    std::memset(&mPcdLate, 0, sizeof(mPcdLate));
    gRT->GetVariable = gRealGetVariable;
    gRT->SetVariable = gRealSetVariable;
    kapuhost::FirmwareVolumesShutdown();
    kapuhost::testing::StopHostServices();
    // Tests that never built a volume have no folder, and remove_all takes that as nothing to do.
    std::filesystem::remove_all(mFolder);
  }
  // A volume holding ConfigStoreLate's file with Dxe as its RAW section, and an image handle
  // loaded from it.
  EFI_HANDLE ImageFromVolume(const Bytes &Dxe) {
    std::filesystem::create_directories(mFolder);
    std::ofstream(mFolder / "dxe.db", std::ios::binary).write(reinterpret_cast<const char *>(Dxe.data()), Dxe.size());
    std::string Error;
    kapu::tools::FvDescription Description;
    kapu::tools::FvBuildResult Built;
    // The build runs only when the description parsed, and Error then tells which of the two steps
    // failed.
    EXPECT_TRUE(kapu::tools::ParseFvDescription("volume T\n  fv-name 0C8E4D5B-7A21-4F63-9B0E-5D1A6C3F2E48\n"
                                                "  file freeform 80CF7257-87AB-47F9-A3FE-D50B76D89541\n"
                                                "    raw-section dxe.db\n",
                                                "test.fvd", mFolder.string(), {}, Description, Error) &&
                kapu::tools::BuildFvOutput(Description, "", Built, Error))
        << Error;
    EFI_HANDLE Volume = kapuhost::AddFirmwareVolume(Built.Image, "test.fv", Error);
    EXPECT_NE(Volume, nullptr) << Error;
    mLoaded = {};
    // The driver finds its volume through this device handle. mLoaded is a member because the
    // handle database keeps a pointer to the interface after this function returns.
    mLoaded.DeviceHandle = Volume;
    // A null handle asks InstallProtocolInterface to create a new one.
    EFI_HANDLE Image = nullptr;
    EXPECT_EQ(gBS->InstallProtocolInterface(&Image, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE, &mLoaded),
              EFI_SUCCESS);
    return Image;
  }
  // Publishes a HOB list: the hand-off HOB, the PEI working database, optionally the full image.
  void PublishHobs(const Bytes &PeiWorking, const Bytes *Full) {
    // 0x2000 elements of 8 bytes give 64 KiB, which has to hold the whole list.
    mHobs.assign(0x2000, 0);
    auto *Bytes = reinterpret_cast<uint8_t *>(mHobs.data());
    size_t At = 0;
    auto Hob = [&](uint16_t Type, const void *Data, size_t Size, const EFI_GUID *Name) {
      // The 8-byte header, the 16-byte name if there is one, and the data, rounded up to 8: 10
      // data bytes with a name make 34, so the HOB takes 40. The length field has 16 bits, so a
      // HOB must stay below 64 KiB.
      size_t Length = (8 + (Name != nullptr ? 16 : 0) + Size + 7) & ~size_t(7);
      EFI_HOB_GENERIC_HEADER Header = {Type, uint16_t(Length), 0};
      std::memcpy(Bytes + At, &Header, 8);
      if (Name != nullptr) {
        std::memcpy(Bytes + At + 8, Name, 16);
      }
      if (Size != 0) {
        std::memcpy(Bytes + At + 8 + (Name != nullptr ? 16 : 0), Data, Size);
      }
      At += Length;
    };
    EFI_HOB_HANDOFF_INFO_TABLE Handoff{};
    // The helper writes its own 8-byte header, so the one at the start of the structure is
    // skipped.
    Hob(EFI_HOB_TYPE_HANDOFF, reinterpret_cast<uint8_t *>(&Handoff) + 8, sizeof(Handoff) - 8, nullptr);
    if (!PeiWorking.empty()) {
      Hob(EFI_HOB_TYPE_GUID_EXTENSION, PeiWorking.data(), PeiWorking.size(), &gPcdDatabaseHobGuid);
      // At is already past the HOB, so stepping back over the rounded data finds its start: 10
      // data bytes are rounded to 16, and At - 16 lies 24 bytes into the 40-byte HOB.
      mPeiHobData = Bytes + At - ((PeiWorking.size() + 7) & ~size_t(7));
    }
    // It must follow the working database, since both carry the same GUID and only their order
    // tells them apart.
    if (Full != nullptr) {
      Hob(EFI_HOB_TYPE_GUID_EXTENSION, Full->data(), Full->size(), &gPcdDatabaseHobGuid);
    }
    Hob(EFI_HOB_TYPE_END_OF_HOB_LIST, nullptr, 0, nullptr);
    ASSERT_EQ(gBS->InstallConfigurationTable(&gEfiHobListGuid, Bytes), EFI_SUCCESS);
  }
  // The bytes are copied out because W is gone when the function returns.
  Bytes PeiWorking(const Bytes &Image) {
    Working W(Image);
    return Bytes(W.Data(), W.Data() + W.Size);
  }
  // The HOB list has to be in the configuration table before the entry runs. A failed assertion in
  // here leaves only this helper, not the test that called it.
  void StartWithPei() {
    PublishHobs(PeiWorking(mImages.Pei), &mImages.Pei);
    ASSERT_EQ(PcdLatePhaseEntry(ImageFromVolume(mImages.Dxe), gST), EFI_SUCCESS);
  }
  // Carriage returns are dropped so that the tests can look for messages ending in a plain
  // newline.
  std::string Log() {
    std::string Text = cpuhost::DebugConsoleOutput();
    Text.erase(std::remove(Text.begin(), Text.end(), '\r'), Text.end());
    return Text;
  }
  // Reads through the saved service, so neither the priority record nor a forced answer is
  // involved. A variable that is absent or longer than 64 bytes gives an empty vector and leaves
  // *Attributes alone.
  std::vector<uint8_t> Variable(const char16_t *Name, UINT32 *Attributes = nullptr) {
    std::vector<uint8_t> Data(64);
    UINTN Size = Data.size();
    UINT32 Kept = 0;
    if (gRealGetVariable(const_cast<CHAR16 *>(Name), &gVendorGuid, &Kept, &Size, Data.data()) != EFI_SUCCESS) {
      return {};
    }
    if (Attributes != nullptr) {
      *Attributes = Kept;
    }
    Data.resize(Size);
    return Data;
  }
  kapuhost::testing::InProcessTables mTables;
  Images mImages;
  EFI_LOADED_IMAGE_PROTOCOL mLoaded{};
  // The 64-bit elements keep the list aligned to 8 bytes. The configuration table points into this
  // buffer, so it must last as long as the driver runs.
  std::vector<uint64_t> mHobs;
  // Points into mHobs, at the data of the working database HOB.
  uint8_t *mPeiHobData = nullptr;
  // The process id keeps test processes running side by side out of each other's folder.
  std::filesystem::path mFolder = std::filesystem::temp_directory_path() / ("kapu-late-" + std::to_string(getpid()));
};

TEST_F(ConfigStoreLate, WithoutAPeiDatabaseTheDxeTokensStartAtOne) {
  PublishHobs({}, nullptr);  // a list without a database HOB
  ASSERT_EQ(PcdLatePhaseEntry(ImageFromVolume(mImages.Dxe), gST), EFI_SUCCESS);
  EXPECT_EQ(DxePcdGet8(1), 1);   // PcdD8
  EXPECT_EQ(DxePcdGet16(2), 5);  // PcdDVar16's default, no variable yet
  EXPECT_EQ(DxePcdGet16Ex(&gOtherSpaceGuid, 3), 0xD3);
  EXPECT_EQ(mPcdLate.VpdBase, 0u);  // no PEI map: nothing looked up, nothing asserted
  UINTN Number = 0;
  std::vector<UINTN> Numbers;
  while (DxePcdGetNextToken(nullptr, &Number) == EFI_SUCCESS) {
    Numbers.push_back(Number);
  }
  // PeiCount is 0 here, so the DXE range begins at 0 + 1.
  EXPECT_EQ(Numbers, (std::vector<UINTN>{1, 2, 3, 4, 5}));
  kapuhost::testing::ExpectNoAssertions();
}

TEST_F(ConfigStoreLate, PeiTokensKeepTheirNumbersAndAreSetInTheHob) {
  StartWithPei();
  EXPECT_EQ(DxePcdGet16(token::U16), 0x1234);
  EXPECT_EQ(DxePcdGet8(token::D8), 1);
  EXPECT_EQ(DxePcdGet32Ex(&gOtherSpaceGuid, 2), 0xB2u);  // PEI map
  EXPECT_EQ(DxePcdGet16Ex(&gOtherSpaceGuid, 3), 0xD3);   // DXE map
  EXPECT_EQ(DxePcdSet16(token::U16, 0x4321), EFI_SUCCESS);
  // Describes the HOB's own bytes as a database, so the value is read from the HOB and not through
  // the driver. The entry index is the token number less 1.
  PCD_DATABASE InHob = {mPeiHobData, mPcdLate.Pei.Size, 0, 0};
  uint16_t Stored;
  std::memcpy(&Stored, PcdValueAddress(&InHob, token::U16 - 1, 0), 2);
  EXPECT_EQ(Stored, 0x4321);
  // Unknown pairs read as nothing.
  EXPECT_EQ(DxePcdGet32Ex(&gOtherSpaceGuid, 0x77), 0u);
  EXPECT_EQ(DxePcdGetSizeEx(&gOtherSpaceGuid, 0x77), 0u);
  EXPECT_EQ(DxePcdSet32Ex(&gOtherSpaceGuid, 0x77, 1), EFI_NOT_FOUND);
  kapuhost::testing::ExpectNoAssertions();
}

TEST_F(ConfigStoreLate, EnumerationCrossesFromPeiToDxe) {
  StartWithPei();
  std::vector<UINTN> Numbers;
  UINTN Number = 0;
  while (DxePcdGetNextToken(nullptr, &Number) == EFI_SUCCESS) {
    Numbers.push_back(Number);
  }
  // The PEI database has 14 tokens, of which 1 to 9 are plain; the walk therefore jumps from 9 to
  // 14 + 1.
  EXPECT_EQ(Numbers, (std::vector<UINTN>{1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 18, 19}));
  Number = 12;  // an ex token: outside both ranges
  EXPECT_EQ(DxePcdGetNextToken(nullptr, &Number), EFI_NOT_FOUND);
  // A refused number is left alone, unlike the end of the walk, which writes 0.
  EXPECT_EQ(Number, 12u);
  std::vector<UINTN> Ex;
  UINTN ExNumber = 0;
  while (DxePcdGetNextToken(&gOtherSpaceGuid, &ExNumber) == EFI_SUCCESS) {
    Ex.push_back(ExNumber);
  }
  // Number 3 is in the DXE map: the PEI walk ends after 2, and the same call goes on there.
  EXPECT_EQ(Ex, (std::vector<UINTN>{1, 2, 3}));
  // The first call with a GUID builds the list before it searches it.
  const EFI_GUID *Space = &gOtherSpaceGuid;
  // This is the last space in the list, so asking for the one after it ends the walk and sets the
  // pointer to null.
  EXPECT_EQ(DxePcdGetNextTokenSpace(&Space), EFI_NOT_FOUND);
  EXPECT_EQ(Space, nullptr);
  Space = nullptr;
  ASSERT_EQ(DxePcdGetNextTokenSpace(&Space), EFI_SUCCESS);
  EXPECT_TRUE(CompareGuid(Space, &gKapuTokenSpaceGuid));
  ASSERT_EQ(DxePcdGetNextTokenSpace(&Space), EFI_SUCCESS);
  EXPECT_TRUE(CompareGuid(Space, &gOtherSpaceGuid));
  EFI_PCD_INFO Info{};
  ASSERT_EQ(DxePcdGetInfo(token::DxeString, &Info), EFI_SUCCESS);
  EXPECT_STREQ(Info.PcdName, "gSpace.PcdDString");
  EXPECT_EQ(Info.PcdSize, 2u);
  // The name is a pool block that the caller has to free.
  PoolFree(Info.PcdName);
  ASSERT_EQ(DxePcdGetInfoEx(&gOtherSpaceGuid, 3, &Info), EFI_SUCCESS);
  EXPECT_STREQ(Info.PcdName, "gOther.PcdDEx");
  PoolFree(Info.PcdName);
  // OtherA is an ex token: its system number is refused, and information on it needs the GUID.
  EXPECT_EQ(DxePcdGetInfo(token::OtherA, &Info), EFI_NOT_FOUND);
}

TEST_F(ConfigStoreLate, CallbacksAreKeptOnceAndRunWithoutTheLock) {
  StartWithPei();
  EXPECT_EQ(DxePcdCallbackOnSet(nullptr, token::U16, ReadsAgain), EFI_SUCCESS);
  // Registering the same function again succeeds but adds nothing, so the set below calls it once
  // and a single cancel removes it.
  EXPECT_EQ(DxePcdCallbackOnSet(nullptr, token::U16, ReadsAgain), EFI_SUCCESS);
  EXPECT_EQ(DxePcdSet16(token::U16, 7), EFI_SUCCESS);
  ASSERT_EQ(gCalls.size(), 1u);          // one node
  EXPECT_EQ(gCalls[0].second, 0x1234u);  // called before the value is stored
  EXPECT_EQ(DxePcdCancelCallback(nullptr, token::U16, ReadsAgain), EFI_SUCCESS);
  EXPECT_EQ(DxePcdCancelCallback(nullptr, token::U16, ReadsAgain), EFI_INVALID_PARAMETER);
  gCalls.clear();
  EXPECT_EQ(DxePcdCallbackOnSet(&gOtherSpaceGuid, 3, Record), EFI_SUCCESS);
  // A datum of the wrong width is refused before any callback sees it.
  EXPECT_EQ(DxePcdSet8Ex(&gOtherSpaceGuid, 3, 1), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(DxePcdSet16Ex(&gOtherSpaceGuid, 3, 9), EFI_SUCCESS);
  ASSERT_EQ(gCalls.size(), 1u);
  // The callback gets the GUID and the ex number the caller used, not the system token number.
  EXPECT_EQ(gCalls[0], (std::pair<bool, UINTN>{true, 3}));
  EXPECT_EQ(DxePcdCallbackOnSet(&gOtherSpaceGuid, 0x77, Record), EFI_NOT_FOUND);
  EXPECT_EQ(DxePcdCallbackOnSet(nullptr, token::U16, nullptr), EFI_INVALID_PARAMETER);
  kapuhost::testing::ExpectNoAssertions();
}

TEST_F(ConfigStoreLate, AMissingVariableIsBuiltFromTheDefaultsOfEveryTokenInIt) {
  StartWithPei();
  EXPECT_EQ(DxePcdSet16(token::DxeVariable16, 9), EFI_SUCCESS);
  UINT32 Attributes = 0;
  // PcdDVar16 at 0, PcdDVarBuf at 2 with room for its maximum of 6 bytes.
  EXPECT_EQ(Variable(u"DxeVar", &Attributes), (std::vector<uint8_t>{9, 0, 'a', 'b', 0, 0, 0, 0}));
  EXPECT_EQ(Attributes, 3u);  // the record's attributes
  char Text[] = "wxyz";
  // Five bytes with the terminator, so the last of the buffer's six bytes in the variable stays 0.
  UINTN Size = sizeof(Text);
  EXPECT_EQ(DxePcdSetPtr(token::DxeVariableBuffer, &Size, Text), EFI_SUCCESS);
  EXPECT_EQ(Variable(u"DxeVar"), (std::vector<uint8_t>{9, 0, 'w', 'x', 'y', 'z', 0, 0}));
  EXPECT_EQ(DxePcdGet16(token::DxeVariable16), 9);
  EXPECT_STREQ(static_cast<const char *>(DxePcdGetPtr(token::DxeVariableBuffer)), "wxyz");
  // One more than the maximum of 6: the set is refused, and Size comes back as the largest size
  // allowed.
  Size = 7;
  EXPECT_EQ(DxePcdSetPtr(token::DxeVariableBuffer, &Size, Text), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Size, 6u);
  EXPECT_EQ(DxePcdSet8(token::ReadOnly, 4), EFI_SUCCESS);
  EXPECT_EQ(Variable(u"RoVar", &Attributes), (std::vector<uint8_t>{4}));
  EXPECT_EQ(Attributes, 7u);  // a new variable with no attributes given
  // Every variable call ran with the database lock released.
  ASSERT_FALSE(gVariableTpls.empty());
  // The database lock raises to TPL_NOTIFY, so a priority of TPL_CALLBACK or lower shows that it
  // was not held.
  for (EFI_TPL Tpl : gVariableTpls) {
    EXPECT_LE(Tpl, EFI_TPL(TPL_CALLBACK));
  }
  kapuhost::testing::ExpectNoAssertions();
}

TEST_F(ConfigStoreLate, ADamagedVariableStoreGivesTheDefaultAndAMessage) {
  StartWithPei();
  // Only reads fail from here on. A get falls back to the default of 5, but a set hands the error
  // back, because it reads the variable before it writes.
  gForcedGetAnswer = EFI_DEVICE_ERROR;
  EXPECT_EQ(DxePcdGet16(token::DxeVariable16), 5);
  EXPECT_NE(Log().find("ConfigStoreLate - reading variable DxeVar failed (Device Error): the default is used"),
            std::string::npos)
      << Log();
  EXPECT_EQ(DxePcdSet16(token::DxeVariable16, 1), EFI_DEVICE_ERROR);  // nothing written
  gForcedGetAnswer = EFI_SUCCESS;
  EXPECT_TRUE(Variable(u"DxeVar").empty());
  kapuhost::testing::ExpectNoAssertions();
}

TEST_F(ConfigStoreLate, SkuAppliesToBothDatabasesOrKeepsThePeiHalf) {
  StartWithPei();
  DxePcdSetSku(kSku);
  EXPECT_NE(Log().find("ConfigStoreLate - Set current SKU Id to 0x5.\n"), std::string::npos) << Log();
  // U8 is a PEI token and D8 a DXE token, so the two reads show that each database was patched.
  EXPECT_EQ(DxePcdGet8(token::U8), 0x34);
  EXPECT_EQ(DxePcdGet8(token::D8), 2);
  EXPECT_EQ(DxePcdGetSku(), kSku);
  kapuhost::testing::ExpectNoAssertions();
}

TEST_F(ConfigStoreLate, SkuWithoutADxeRecordLeavesThePeiPatches) {
  // Never generated (kapu-token-db refuses such a SKU), but an image can say so: the PEI half
  // stays applied, as the service has always done.
  Bytes Dxe = mImages.Dxe;
  PCD_DATABASE_HEADER Header = HeaderOf(Dxe);
  // The first SKU record starts at Length rounded up to 8, so a Length of 0x125 would put it at
  // 0x128. Its low byte is changed, so the DXE database no longer has a record for kSku.
  Dxe[(Header.Length + 7) & ~7u] = 9;  // the DXE record is for SKU 9 now
  PublishHobs(PeiWorking(mImages.Pei), &mImages.Pei);
  ASSERT_EQ(PcdLatePhaseEntry(ImageFromVolume(Dxe), gST), EFI_SUCCESS);
  DxePcdSetSku(kSku);
  EXPECT_NE(Log().find("ConfigStoreLate - Invalid input SkuId, the default SKU Id will be still used.\n"),
            std::string::npos);
  EXPECT_EQ(DxePcdGet8(token::U8), 0x34);
  EXPECT_EQ(DxePcdGet8(token::D8), 1);
  // The SKU number is stored only when both halves succeed, so it still reads 0 although the PEI
  // value has changed.
  EXPECT_EQ(DxePcdGetSku(), 0u);
}

TEST_F(ConfigStoreLate, ReadOnlyVariablesAreLockedWhenTheLockArrives) {
  StartWithPei();
  ASSERT_NE(mPcdLate.LockEvent, nullptr);  // no lock protocol yet
  // Nothing is locked yet, so this write goes through and leaves the 2 that is checked at the end.
  EXPECT_EQ(DxePcdSet8(token::ReadOnly, 2), EFI_SUCCESS);
  ASSERT_EQ(kapuhost::PlatformProtocolsInstall(), EFI_SUCCESS);
  EXPECT_EQ(mPcdLate.LockEvent, nullptr);  // one pass, then closed
  // The lock takes effect at this event, so only writes after it are refused.
  kapuhost::SignalEndOfDxe();
  EXPECT_EQ(DxePcdSet8(token::ReadOnly, 3), EFI_WRITE_PROTECTED);
  EXPECT_EQ(DxePcdSet16(token::DxeVariable16, 3), EFI_SUCCESS);  // not read-only
  EXPECT_EQ(Variable(u"RoVar"), (std::vector<uint8_t>{2}));
  kapuhost::testing::ExpectNoAssertions();
}

TEST_F(ConfigStoreLate, ProtocolsAndCallerErrors) {
  StartWithPei();
  EFI_PCD_PROTOCOL *Pi = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gEfiPcdProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Pi)), EFI_SUCCESS);
  EXPECT_EQ(Pi->Get16(&gOtherSpaceGuid, 3), 0xD3);
  EXPECT_EQ(Pi->GetSize(&gOtherSpaceGuid, 3), 2u);
  EFI_GET_PCD_INFO_PROTOCOL *PiInfo = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gEfiGetPcdInfoProtocolGuid, nullptr, reinterpret_cast<VOID **>(&PiInfo)), EFI_SUCCESS);
  EXPECT_EQ(PiInfo->GetSku(), 0u);
  // Checked before the table below, whose cases raise assertions on purpose.
  kapuhost::testing::ExpectNoAssertions();
  // Each call breaks one rule, and Assertion is the full text expected in the report. The lambdas
  // capture nothing, which lets them convert to plain function pointers. In the last case 0x30004
  // appears in the text as its decimal value, 196612.
  struct Case {
    const char *Name;
    void (*Call)();
    const char *Assertion;
  } const kCases[] = {
      {"a read of the wrong width", [] { EXPECT_EQ(DxePcdGet32(token::U16), 0u); },
       "(GetSize == DxePcdGetSize (TokenNumber + 1)) || (GetSize == 0)"},
      {"token 0", [] { EXPECT_EQ(DxePcdGet8(0), 0); }, "TokenNumber > 0"},
      {"a token past the last", [] { EXPECT_EQ(DxePcdGet8(token::Total + 1), 0); },
       "TokenNumber + 1 < mPcdTotalTokenCount + 1"},
      {"Set16Ex of the default-store id", [] { DxePcdSet16Ex(&gKapuTokenSpaceGuid, 0x30004, 1); },
       "!(CompareGuid (Guid, &gKapuTokenSpaceGuid) && (ExTokenNumber == 196612U))"},
  };
  for (const Case &C : kCases) {
    // Cleared for each case, so that a report from the one before cannot satisfy the search.
    testsupport::ClearAssertReports();
    C.Call();
    std::vector<std::string> Fired = testsupport::AssertDescriptions();
    // A call may raise more than one assertion, so it is enough that the expected one is among
    // them.
    EXPECT_NE(std::find(Fired.begin(), Fired.end(), C.Assertion), Fired.end()) << C.Name;
  }
  testsupport::ClearAssertReports();
  DxePcdSetSku(kSku);
  DxePcdSetSku(3);  // a second change
  EXPECT_NE(Log().find("ConfigStoreLate - The SKU Id could be changed only once."), std::string::npos);
  // The refusal prints two messages but asserts once, and the first, valid change asserts nothing.
  EXPECT_EQ(testsupport::AssertReports().size(), 1u);
  EXPECT_EQ(DxePcdGetSku(), kSku);
  testsupport::ClearAssertReports();
}

TEST_F(ConfigStoreLate, ALockRequestRefusedIsReportedNotFatal) {
  // The lock is there but takes no request any more: the refusal is a message, not a halt.
  ASSERT_EQ(kapuhost::PlatformProtocolsInstall(), EFI_SUCCESS);
  // The event comes before the driver starts, so the lock already refuses requests when the driver
  // makes its own.
  kapuhost::SignalEndOfDxe();
  StartWithPei();
  EXPECT_NE(Log().find("ConfigStoreLate - locking the read-only variable RoVar failed"), std::string::npos) << Log();
  // The protocol was there at the start, so no event is left waiting for it.
  EXPECT_EQ(mPcdLate.LockEvent, nullptr);
  kapuhost::testing::ExpectNoAssertions();
}

TEST_F(ConfigStoreLate, ADamagedPeiHobIsNotServed) {
  Bytes Working = PeiWorking(mImages.Pei);
  // A HOB's length has 16 bits, so an offset of 0xFFFF0 lies outside any database that a HOB can
  // hold.
  Put32(Working, offsetof(PCD_DATABASE_HEADER, TokenTableOffset), 0xFFFF0);
  PublishHobs(Working, nullptr);
  ASSERT_EQ(PcdLatePhaseEntry(ImageFromVolume(mImages.Dxe), gST), EFI_SUCCESS);
  EXPECT_NE(Log().find("ConfigStoreLate - the PEI database HOB is damaged"), std::string::npos);
  // The damaged database is treated as absent, so no token numbers are set aside for it.
  EXPECT_EQ(mPcdLate.PeiCount, 0u);
  EXPECT_EQ(DxePcdGet8(1), 1);  // the DXE tokens start at 1
  kapuhost::testing::ExpectNoAssertions();
}

}  // namespace
