// ConfigStoreEarly in-process, over a PEI services table of the test: a HOB list in memory, the
// PPI database, a volume holding the module's own file, and an optional variable PPI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Guid/KapuTokenSpace.h"
#include "Pi/PiFirmwareFile.h"
#include "Pi/PiHob.h"
#include "Ppi/DxeIpl.h"
#include "Ppi/ReadOnlyVariable2.h"
#include "config-store/early/EarlyInternal.h"
#include "config-store/testing/ConfigStoreFixture.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"
#include "library/testing/TestSupport.h"

// Repeats the definition in EarlyModule.cpp, so a program can link just one of the two.
extern const EFI_GUID gPeiModuleCallerId = {
    0x9B3ADA4F, 0xAE56, 0x4C24, {0x8D, 0xEA, 0xF0, 0x3B, 0x75, 0x58, 0xAE, 0x50}};

namespace {

using namespace configtest;

// The services of the test. One at a time (the services pointer lives below the IDT).
struct FakePei {
  // Zeroed, so a service that Start does not fill in is a null pointer.
  EFI_PEI_SERVICES Table{};
  // The module takes a pointer to a table pointer, so this member gives the table pointer an
  // address that lasts as long as the object.
  const EFI_PEI_SERVICES *Pointer = &Table;
  // The first 8 bytes hold the services pointer, which sits directly below the IDT; the 256 bytes
  // behind them are the table.
  alignas(8) uint8_t Idt[8 + 256]{};
  // Elements of 8 bytes keep the HOBs aligned. The vector is not resized after construction, so
  // pointers into the HOB list stay valid.
  std::vector<uint64_t> Hobs = std::vector<uint64_t>(0x4000);  // 128 KiB
  size_t HobEnd = 0;                                           // offset of the end HOB
  // Holds the installers' own descriptors, not copies, so these must outlive the fake.
  std::vector<const EFI_PEI_PPI_DESCRIPTOR *> Ppis;
  std::vector<const EFI_PEI_NOTIFY_DESCRIPTOR *> Notifies;
  std::vector<uint64_t> Section;  // section header + the image
  EFI_BOOT_MODE BootMode = 0;
  // The service functions are plain functions with no context of their own, so they find the
  // running test's state here.
  static FakePei *Current;
};
FakePei *FakePei::Current = nullptr;

uint8_t *HobBytes() { return reinterpret_cast<uint8_t *>(FakePei::Current->Hobs.data()); }

EFI_STATUS EFIAPI GetHobList(const EFI_PEI_SERVICES **, VOID **List) {
  *List = HobBytes();
  return EFI_SUCCESS;
}

// Appends over the old end marker and writes a new one behind. A length of 29 becomes 32, so the
// next HOB starts on an 8-byte boundary.
EFI_STATUS EFIAPI CreateHob(const EFI_PEI_SERVICES **, UINT16 Type, UINT16 Length, VOID **Hob) {
  FakePei &F = *FakePei::Current;
  Length = UINT16((Length + 7) & ~7);
  // The extra 8 bytes keep room for the end marker.
  if (F.HobEnd + Length + 8 > F.Hobs.size() * 8) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(HobBytes() + F.HobEnd);
  *Header = {Type, Length, 0};
  *Hob = Header;
  F.HobEnd += Length;
  *reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(HobBytes() + F.HobEnd) = {EFI_HOB_TYPE_END_OF_HOB_LIST, 8, 0};
  return EFI_SUCCESS;
}

// Records each entry separately, which lets LocatePpi search one flat list. The list has to end
// with an entry that carries the terminate flag.
EFI_STATUS EFIAPI InstallPpi(const EFI_PEI_SERVICES **, const EFI_PEI_PPI_DESCRIPTOR *List) {
  for (;; List++) {
    FakePei::Current->Ppis.push_back(List);
    if ((List->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) {
      return EFI_SUCCESS;
    }
  }
}

EFI_STATUS EFIAPI LocatePpi(const EFI_PEI_SERVICES **, const EFI_GUID *Guid, UINTN Instance,
                            EFI_PEI_PPI_DESCRIPTOR **Descriptor, VOID **Ppi) {
  for (const EFI_PEI_PPI_DESCRIPTOR *Entry : FakePei::Current->Ppis) {
    // Instance counts down on GUID matches alone, because the right side runs after the left has
    // matched. With Instance 1 the first match lowers it to 0 and the second is returned.
    if (CompareGuid(Entry->Guid, Guid) && Instance-- == 0) {
      if (Descriptor != nullptr) {
        *Descriptor = const_cast<EFI_PEI_PPI_DESCRIPTOR *>(Entry);
      }
      *Ppi = Entry->Ppi;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI NotifyPpi(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *List) {
  // Keeps the head of the list and calls nothing; the tests fire the notify by hand.
  FakePei::Current->Notifies.push_back(List);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetBootMode(const EFI_PEI_SERVICES **, EFI_BOOT_MODE *Mode) {
  *Mode = FakePei::Current->BootMode;
  return EFI_SUCCESS;
}

// Their addresses serve as the volume and file handles; the values are not read.
uint8_t kVolume, kFile;

EFI_STATUS EFIAPI FindNextVolume(const EFI_PEI_SERVICES **, UINTN Instance, EFI_PEI_FV_HANDLE *Volume) {
  // One volume exists. The error for instance 1 is what would end FindOwnImage's loop if the file
  // were not found.
  if (Instance != 0) {
    return EFI_NOT_FOUND;
  }
  *Volume = &kVolume;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FindFileByName(const EFI_GUID *Name, EFI_PEI_FV_HANDLE, EFI_PEI_FILE_HANDLE *File) {
  if (!CompareGuid(Name, &gPcdPeiDatabaseFileGuid)) {
    return EFI_NOT_FOUND;
  }
  *File = &kFile;
  return EFI_SUCCESS;
}

// The section begins 4 bytes into the vector, so its data lies at offset 8, right behind the
// header that SectionDataSize reads backwards.
EFI_STATUS EFIAPI FindSectionData(const EFI_PEI_SERVICES **, EFI_SECTION_TYPE Type, EFI_PEI_FILE_HANDLE File,
                                  VOID **Data) {
  if (Type != EFI_SECTION_RAW || File != &kFile) {
    return EFI_NOT_FOUND;
  }
  *Data = reinterpret_cast<uint8_t *>(FakePei::Current->Section.data()) + 8;
  return EFI_SUCCESS;
}

// Variables of the test's read-only variable PPI.
std::vector<uint8_t> gVariable;
// Counts each call, including those that just learn the size.
unsigned gVariableReads = 0;
EFI_STATUS EFIAPI GetVariable(const EFI_PEI_READ_ONLY_VARIABLE2_PPI *, const CHAR16 *Name, const EFI_GUID *, UINT32 *,
                              UINTN *Size, VOID *Data) {
  gVariableReads++;
  if (std::u16string(Name) != u"PeiVar") {
    return EFI_NOT_FOUND;
  }
  // The usual two-step protocol: a buffer that is too small gets the needed size back, and the
  // caller asks again.
  if (*Size < gVariable.size()) {
    *Size = gVariable.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Data, gVariable.data(), gVariable.size());
  return EFI_SUCCESS;
}
const EFI_PEI_READ_ONLY_VARIABLE2_PPI mVariablePpi = {GetVariable, nullptr};
const EFI_PEI_PPI_DESCRIPTOR mVariableDescriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                                    &gEfiPeiReadOnlyVariable2PpiGuid,
                                                    const_cast<EFI_PEI_READ_ONLY_VARIABLE2_PPI *>(&mVariablePpi)};

// Set-callback records.
struct Seen {
  bool HasGuid;
  UINTN Token;
  // A copy, so that the record does not depend on the setter's buffer after the callback returns.
  std::vector<uint8_t> Data;
};
std::vector<Seen> gSeen;
VOID EFIAPI Record(const EFI_GUID *Guid, UINTN Token, VOID *Data, UINTN Size) {
  const auto *Bytes = static_cast<const uint8_t *>(Data);
  gSeen.push_back({Guid != nullptr, Token, std::vector<uint8_t>(Bytes, Bytes + Size)});
}
// Does the same under a different address, so a test can register and cancel two distinguishable
// callbacks.
VOID EFIAPI RecordToo(const EFI_GUID *Guid, UINTN Token, VOID *Data, UINTN Size) { Record(Guid, Token, Data, Size); }

// Every test begins with the entry already run over the good image. A test that needs another
// image or a fresh phase calls Start again, which drops the earlier HOBs, PPIs and records.
class ConfigStoreEarly : public ::testing::Test {
 protected:
  void SetUp() override { Start(BuildFixture().Pei); }
  void TearDown() override {
    IA32_DESCRIPTOR Idtr = {0, 0};
    // Clears the IDT register while the fake still exists, so that it does not keep pointing into
    // freed memory once mPei goes.
    WriteIdtr(&Idtr);
    FakePei::Current = nullptr;
  }
  // A fresh PEI phase over Image, then the module's entry.
  void Start(const Bytes &Image, EFI_STATUS Expected = EFI_SUCCESS) {
    mPei = std::make_unique<FakePei>();
    FakePei &F = *mPei;
    // Has to come before the first HobBytes call below, which goes through Current.
    FakePei::Current = &F;
    F.Table.GetHobList = GetHobList;
    F.Table.CreateHob = CreateHob;
    F.Table.InstallPpi = InstallPpi;
    F.Table.LocatePpi = LocatePpi;
    F.Table.NotifyPpi = NotifyPpi;
    F.Table.GetBootMode = GetBootMode;
    F.Table.FfsFindNextVolume = FindNextVolume;
    F.Table.FfsFindFileByName = FindFileByName;
    F.Table.FfsFindSectionData = FindSectionData;
    auto *Handoff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(HobBytes());
    Handoff->Header = {EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE), 0};
    // The list starts as a handoff HOB and an end marker; CreateHob grows it from here.
    F.HobEnd = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
    *reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(HobBytes() + F.HobEnd) = {EFI_HOB_TYPE_END_OF_HOB_LIST, 8, 0};
    // Rounded up to whole 8-byte elements: an image of 100 bytes gets 116 / 8 + 1 = 15 elements,
    // or 120 bytes, where 108 are needed.
    F.Section.assign((Image.size() + 16) / 8 + 1, 0);
    auto *Bytes = reinterpret_cast<uint8_t *>(F.Section.data());
    // The section size counts its 4-byte header. An image of 1000 bytes gives 1004 = 0x3EC, stored
    // as EC 03 00.
    uint32_t Size = uint32_t(Image.size() + 4);
    Bytes[4] = uint8_t(Size);
    Bytes[5] = uint8_t(Size >> 8);
    Bytes[6] = uint8_t(Size >> 16);
    Bytes[7] = EFI_SECTION_RAW;
    std::memcpy(Bytes + 8, Image.data(), Image.size());
    // The limit is the last valid offset, hence 255 for 256 bytes.
    IA32_DESCRIPTOR Idtr = {255, reinterpret_cast<UINTN>(F.Idt + 8)};
    WriteIdtr(&Idtr);
    // Must follow WriteIdtr, since the pointer is stored relative to the IDT base.
    StorePeiServicesPointer(&F.Pointer);
    gSeen.clear();
    gVariable.clear();
    gVariableReads = 0;
    cpuhost::DebugConsoleOutput().clear();
    // A failure here returns from Start, not from the test that called it. Expected lets a test
    // ask for a refused image.
    ASSERT_EQ(PcdEarlyPhaseEntry(&kFile, LoadPeiServicesPointer()), Expected);
  }
  // The database HOBs in order.
  std::vector<EFI_HOB_GUID_TYPE *> DatabaseHobs() {
    std::vector<EFI_HOB_GUID_TYPE *> Found;
    for (auto *Hob = static_cast<EFI_HOB_GUID_TYPE *>(FirstHobOfType(EFI_HOB_TYPE_GUID_EXTENSION)); Hob != nullptr;
         Hob = static_cast<EFI_HOB_GUID_TYPE *>(
             NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, reinterpret_cast<uint8_t *>(Hob) + Hob->Header.HobLength))) {
      if (CompareGuid(&Hob->Name, &gPcdDatabaseHobGuid)) {
        Found.push_back(Hob);
      }
    }
    return Found;
  }
  // Goes through the installed PPI, not the functions directly, so the order of the module's table
  // is tested as well.
  PCD_PPI *Pcd() {
    VOID *Ppi = nullptr;
    EXPECT_EQ(PeiServicesLocatePpi(&gPcdPpiGuid, 0, nullptr, &Ppi), EFI_SUCCESS);
    return static_cast<PCD_PPI *>(Ppi);
  }
  // The debug console's text, line ends without their CR.
  std::string Log() {
    std::string Text = cpuhost::DebugConsoleOutput();
    Text.erase(std::remove(Text.begin(), Text.end(), '\r'), Text.end());
    return Text;
  }
  std::unique_ptr<FakePei> mPei;
};

TEST_F(ConfigStoreEarly, EntryBuildsTheHobsAndInstallsTheFourPpis) {
  auto Hobs = DatabaseHobs();
  ASSERT_EQ(Hobs.size(), 1u);
  PCD_DATABASE_HEADER Header = HeaderOf(BuildFixture().Pei);
  // Length plus the zero tail, rounded up to 8 as CreateHob does: 1001 bytes of database would
  // count as 1008 behind the GUID header.
  EXPECT_EQ(Hobs[0]->Header.HobLength, sizeof(EFI_HOB_GUID_TYPE) + ((Header.Length + Header.ZeroTailSize + 7) & ~7u));
  for (const EFI_GUID *Guid : {&gPcdPpiGuid, &gEfiPeiPcdPpiGuid, &gGetPcdInfoPpiGuid, &gEfiGetPcdInfoPpiGuid}) {
    VOID *Ppi = nullptr;
    EXPECT_EQ(PeiServicesLocatePpi(Guid, 0, nullptr, &Ppi), EFI_SUCCESS);
  }
  ASSERT_EQ(mPei->Notifies.size(), 1u);
  EXPECT_TRUE(CompareGuid(mPei->Notifies[0]->Guid, &gEfiEndOfPeiSignalPpiGuid));
  // The terminate flag 0x80000000 together with the notify-callback flag 0x20.
  EXPECT_EQ(mPei->Notifies[0]->Flags, 0x80000020u);
  EXPECT_EQ(Pcd()->Get32(token::U32), 0u);  // the zero tail
  EXPECT_EQ(Pcd()->Get64(token::U64), 0x1122334455667788ULL);
  EXPECT_EQ(Pcd()->GetBool(token::Bool), TRUE);
  EXPECT_STREQ(static_cast<const char *>(Pcd()->GetPtr(token::String)), "hello");
  // The PI PPI reaches the same tokens through their spaces.
  VOID *Pi = nullptr;
  PeiServicesLocatePpi(&gEfiPeiPcdPpiGuid, 0, nullptr, &Pi);
  // Number 2 in this space is the token that other tests reach as token::OtherB.
  EXPECT_EQ(static_cast<EFI_PEI_PCD_PPI *>(Pi)->Get32(&gOtherSpaceGuid, 2), 0xB2u);
  testsupport::ClearAssertReports();
}

TEST_F(ConfigStoreEarly, WritesOfTheWrongWidthChangeNothingAndCallNoCallback) {
  PCD_PPI *P = Pcd();
  ASSERT_EQ(P->CallbackOnSet(nullptr, token::U8, Record), EFI_SUCCESS);
  // A 2-byte set on a 1-byte token: neither the value nor the callback may notice it.
  EXPECT_EQ(P->Set16(token::U8, 0x55), EFI_INVALID_PARAMETER);
  EXPECT_EQ(P->Get8(token::U8), 0x12);
  EXPECT_TRUE(gSeen.empty());
  EXPECT_EQ(P->Set8(token::U8, 0x56), EFI_SUCCESS);
  ASSERT_EQ(gSeen.size(), 1u);
  // A set by local number passes the callback no GUID and the same local number.
  EXPECT_FALSE(gSeen[0].HasGuid);
  EXPECT_EQ(gSeen[0].Token, token::U8);
  EXPECT_EQ(P->Get8(token::U8), 0x56);
  // The same check comes first for ex writes: a 1-byte datum never reaches a 16-bit token's
  // callback (the default-store callback would read 2 bytes of it).
  gSeen.clear();
  ASSERT_EQ(P->CallbackOnSet(&gOtherSpaceGuid, 2, Record), EFI_SUCCESS);
  EXPECT_EQ(P->Set8Ex(&gOtherSpaceGuid, 2, 1), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(gSeen.empty());
  EXPECT_EQ(P->Set32Ex(&gOtherSpaceGuid, 2, 0xC3), EFI_SUCCESS);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_TRUE(gSeen[0].HasGuid);
  EXPECT_EQ(gSeen[0].Token, 2u);  // the ex number
  // The set by space and the get by local number meet in the same stored value.
  EXPECT_EQ(P->Get32(token::OtherB), 0xC3u);
}

TEST_F(ConfigStoreEarly, PointerWritesReportTheMaximum) {
  PCD_PPI *P = Pcd();
  char Text[] = "123456789";
  // 10 bytes with the terminator, which is more than the 8 the token can hold.
  UINTN Size = sizeof(Text);
  EXPECT_EQ(P->SetPtr(token::Buffer, &Size, Text), EFI_INVALID_PARAMETER);
  // The refused call writes the maximum back into Size, and the old text stays.
  EXPECT_EQ(Size, 8u);
  EXPECT_STREQ(static_cast<const char *>(P->GetPtr(token::Buffer)), "abc");
  Size = 8;
  EXPECT_EQ(P->SetPtr(token::Buffer, &Size, Text), EFI_SUCCESS);
  EXPECT_EQ(P->GetSize(token::Buffer), 8u);
  // All 8 bytes are used and no terminator fits, so this compares memory and not strings.
  EXPECT_EQ(std::memcmp(P->GetPtr(token::Buffer), "12345678", 8), 0);
}

TEST_F(ConfigStoreEarly, VariableTokensAreRefusedInPeiAndReadWithoutAProvider) {
  PCD_PPI *P = Pcd();
  // Variable tokens take no callbacks, so the refusal is all a set shows in PEI.
  EXPECT_EQ(P->Set32(token::PeiVariable, 9), EFI_INVALID_PARAMETER);
  // Without a read-only variable PPI the default is the value, and nothing is called.
  EXPECT_EQ(P->Get32(token::PeiVariable), 7u);
  // With one, the variable's bytes at the token's offset.
  InstallPpi(nullptr, &mVariableDescriptor);
  // The token's value sits at offset 4 in little-endian order, so 78 56 34 12 reads as 0x12345678.
  gVariable = {0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(P->Get32(token::PeiVariable), 0x12345678u);
  // One read of the token costs two calls to the provider: the first learns the size, the second
  // fetches the data.
  EXPECT_EQ(gVariableReads, 2u);
  gVariable = {0, 0, 0, 0, 1};  // too short: the default stays what it became
  EXPECT_EQ(P->Get32(token::PeiVariable), 0x12345678u);
  testsupport::ClearAssertReports();
}

TEST_F(ConfigStoreEarly, CallbackSlotsFillAndEmpty) {
  PCD_PPI *P = Pcd();
  for (int Slot = 0; Slot < 8; Slot++) {
    // Even slots get RecordToo and odd ones Record, four of each. Registering the same callback
    // again is allowed and takes another slot.
    EXPECT_EQ(P->CallbackOnSet(nullptr, token::U16, Slot % 2 ? Record : RecordToo), EFI_SUCCESS);
  }
  // All eight slots are taken, so the ninth registration fails.
  EXPECT_EQ(P->CallbackOnSet(nullptr, token::U16, Record), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(P->Set16(token::U16, 1), EFI_SUCCESS);
  EXPECT_EQ(gSeen.size(), 8u);
  EXPECT_EQ(P->CancelCallback(nullptr, token::U16, Record), EFI_SUCCESS);
  // The cancel emptied slot 1, the first one holding Record, and this registration fills it again.
  EXPECT_EQ(P->CallbackOnSet(nullptr, token::U16, Record), EFI_SUCCESS);
  EXPECT_EQ(P->CallbackOnSet(nullptr, token::U16, nullptr), EFI_INVALID_PARAMETER);
  // The space is known but has no number 9, so the lookup yields 0 and no table row is touched.
  EXPECT_EQ(P->CallbackOnSet(&gOtherSpaceGuid, 9, Record), EFI_NOT_FOUND);
  for (int Slot = 0; Slot < 8; Slot++) {
    // Each call empties one slot, so the eight calls clear the row and the next cancel finds
    // nothing.
    EXPECT_EQ(P->CancelCallback(nullptr, token::U16, Slot % 2 ? Record : RecordToo), EFI_SUCCESS);
  }
  EXPECT_EQ(P->CancelCallback(nullptr, token::U16, Record), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(testsupport::AssertReports().empty());
  // VPD and variable tokens take none.
  EXPECT_EQ(P->CallbackOnSet(nullptr, token::Vpd, Record), EFI_INVALID_PARAMETER);
  // The refusal of the VPD token is the first thing in this test to assert.
  EXPECT_EQ(testsupport::AssertReports().size(), 1u);
  testsupport::ClearAssertReports();
}

// An unknown (space, ex number) reads as nothing and touches no table; an unknown space is the
// caller's error and says so.
TEST_F(ConfigStoreEarly, UnknownExPairsReadAsNothing) {
  PCD_PPI *P = Pcd();
  EXPECT_EQ(P->Get32Ex(&gOtherSpaceGuid, 0x77), 0u);
  EXPECT_EQ(P->GetPtrEx(&gOtherSpaceGuid, 0x77), nullptr);
  EXPECT_EQ(P->GetSizeEx(&gOtherSpaceGuid, 0x77), 0u);
  EXPECT_EQ(P->Set32Ex(&gOtherSpaceGuid, 0x77, 1), EFI_NOT_FOUND);
  // A missing number in a known space is an ordinary answer and raises no assertion, unlike the
  // unknown space below.
  EXPECT_TRUE(testsupport::AssertReports().empty());
  EFI_GUID Unknown = {9, 9, 9, {9}};
  EXPECT_EQ(P->Get8Ex(&Unknown, 1), 0);
  ASSERT_EQ(testsupport::AssertDescriptions().size(), 1u);
  EXPECT_EQ(testsupport::AssertDescriptions()[0], "MatchGuid != ((void *) 0)");
  testsupport::ClearAssertReports();
}

TEST_F(ConfigStoreEarly, EnumerationAndInformation) {
  PCD_PPI *P = Pcd();
  std::vector<UINTN> Numbers;
  UINTN Number = 0;
  while (P->GetNextToken(nullptr, &Number) == EFI_SUCCESS) {
    Numbers.push_back(Number);
  }
  // The loop met each token outside the GUID spaces once, and the last call set Number back to 0,
  // ready for a new walk.
  EXPECT_EQ(Numbers.size(), token::PeiNonEx);
  EXPECT_EQ(Number, 0u);
  // Above the last such token, so the call refuses it and does not reset it to 0.
  Number = 12;
  EXPECT_EQ(P->GetNextToken(nullptr, &Number), EFI_NOT_FOUND);
  EXPECT_EQ(Number, 12u);
  VOID *Ppi = nullptr;
  PeiServicesLocatePpi(&gGetPcdInfoPpiGuid, 0, nullptr, &Ppi);
  auto *Info = static_cast<GET_PCD_INFO_PPI *>(Ppi);
  EFI_PCD_INFO Result{};
  ASSERT_EQ(Info->GetInfo(token::Bool, &Result), EFI_SUCCESS);
  EXPECT_EQ(Result.PcdType, EFI_PCD_TYPE_BOOL);
  EXPECT_STREQ(Result.PcdName, "gSpace.PcdBool");
  // The caller owns the name string and has to free it after each successful query.
  FreeIfSet(Result.PcdName);
  EXPECT_EQ(Info->GetInfo(token::OtherA, &Result), EFI_NOT_FOUND);  // an ex token: through its space
  ASSERT_EQ(Info->GetInfoEx(&gOtherSpaceGuid, 1, &Result), EFI_SUCCESS);
  EXPECT_STREQ(Result.PcdName, "gOther.PcdOtherA");
  FreeIfSet(Result.PcdName);
  ASSERT_EQ(Info->GetInfo(0, &Result), EFI_SUCCESS);
  // Token 0 has no name, so there is nothing to free.
  EXPECT_EQ(Result.PcdName, nullptr);
}

TEST_F(ConfigStoreEarly, SkuChangesOnceAndOnlyWithARecord) {
  PCD_PPI *P = Pcd();
  // This fails and leaves the SKU at 0, which is why the next call may still set it.
  P->SetSku(3);  // not in the table
  EXPECT_NE(Log().find("ConfigStoreEarly - Invalid input SkuId, the default SKU Id will be still used.\n"),
            std::string::npos);
  P->SetSku(kSku);
  EXPECT_NE(Log().find("ConfigStoreEarly - SkuId is found in SkuId table.\n"), std::string::npos);
  EXPECT_NE(Log().find("ConfigStoreEarly - Set current SKU Id to 0x5.\n"), std::string::npos);
  // The delta has replaced the default 0x12 that other tests read.
  EXPECT_EQ(P->Get8(token::U8), 0x34);
  EXPECT_STREQ(static_cast<const char *>(P->GetPtr(token::Buffer)), "wxyz");
  P->SetSku(kSku);
  EXPECT_NE(Log().find("ConfigStoreEarly - SkuId is same to current system Sku.\n"), std::string::npos);
  EXPECT_TRUE(testsupport::AssertReports().empty());
  // Known or not, a second SKU is refused before the SKU table is looked at, and this is the one
  // assertion of the test.
  P->SetSku(7);
  EXPECT_NE(Log().find("The SKU Id was set to 0x5 already, it could not be set to 0x7 any more."), std::string::npos);
  EXPECT_EQ(testsupport::AssertReports().size(), 1u);
  testsupport::ClearAssertReports();
}

TEST_F(ConfigStoreEarly, SkuInTheTableWithoutABaseZeroRecordKeepsTheDefault) {
  Bytes Image = BuildFixture().Pei;
  PCD_DATABASE_HEADER Header = HeaderOf(Image);
  // The SKU records start at Length rounded up to 8, with the base SKU at byte 8 of the record.
  // The SKU table is untouched, so the id is still found and it is applying the delta that fails.
  Image[((Header.Length + 7) & ~7u) + 8] = 2;  // the record's base SKU
  Start(Image);
  Pcd()->SetSku(kSku);
  EXPECT_NE(Log().find("Invalid input SkuId"), std::string::npos);
  // The token keeps the default SKU's value.
  EXPECT_EQ(Pcd()->Get8(token::U8), 0x12);
}

TEST_F(ConfigStoreEarly, EndOfPeiAddsTheFullImageExceptOnAResume) {
  Bytes Image = BuildFixture().Pei;
  // Null arguments will do, as PcdEndOfPeiNotify ignores its parameters.
  mPei->Notifies[0]->Notify(nullptr, nullptr, nullptr);
  auto Hobs = DatabaseHobs();
  ASSERT_EQ(Hobs.size(), 2u);
  // Compares the whole image, including the part behind Length that the working HOB lacks.
  EXPECT_EQ(std::memcmp(Hobs[1] + 1, Image.data(), Image.size()), 0);
  Start(Image);
  // Set after Start, because Start builds a new FakePei whose boot mode is 0.
  mPei->BootMode = BOOT_ON_S3_RESUME;
  mPei->Notifies[0]->Notify(nullptr, nullptr, nullptr);
  EXPECT_EQ(DatabaseHobs().size(), 1u);
}

TEST_F(ConfigStoreEarly, ADamagedImageIsRefusedAndItsHobNamesNothing) {
  Bytes Image = BuildFixture().Pei;
  PCD_DATABASE_HEADER Header = HeaderOf(Image);
  // With 8 bytes left before the end of the data, the name table reaches outside the database.
  Put32(Image, offsetof(PCD_DATABASE_HEADER, NameTableOffset), Header.Length - 8);
  Start(Image, EFI_VOLUME_CORRUPTED);
  EXPECT_TRUE(DatabaseHobs().empty());
  VOID *Ppi = nullptr;
  // The entry gave up before it installed a PPI, so no caller can reach the damaged database.
  EXPECT_EQ(PeiServicesLocatePpi(&gPcdPpiGuid, 0, nullptr, &Ppi), EFI_NOT_FOUND);
  testsupport::ClearAssertReports();
}

// The default-store buffer: the defaults image becomes a HOB the first time the store id is set,
// patched by the later section that matches (SKU 0, store id 1).
struct StoreBuffer {
  Bytes Bytes_;
  // Writes Width bytes, lowest first, and grows the buffer with zeros when needed. Existing bytes
  // are overwritten in place, which is how the malformed cases alter a good buffer.
  void Put(size_t Offset, uint64_t Value, unsigned Width) {
    if (Bytes_.size() < Offset + Width) {
      Bytes_.resize(Offset + Width, 0);
    }
    for (unsigned Index = 0; Index < Width; Index++) {
      Bytes_[Offset + Index] = uint8_t(Value >> (8 * Index));
    }
  }
};
const EFI_GUID kStoreImageGuid = {0x5A5A5A5A, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

StoreBuffer GoodStore() {
  StoreBuffer B;
  // First section at 16: size 56, header 20 (one entry {SKU 0, store 0}), then the 32-byte image.
  B.Put(16, 56, 4);
  B.Put(20, 20, 4);
  B.Put(24, 0, 8);
  B.Put(32, 0, 2);
  // The first section ends at 16 + 56 = 72.
  B.Bytes_.resize(72, 0);
  // The image starts at 16 + 4 + 20 = 40. Its first 16 bytes are the GUID that DefaultStoreNotify
  // gives to the new HOB.
  std::memcpy(B.Bytes_.data() + 40, &kStoreImageGuid, 16);
  B.Put(56, 32, 4);  // the image's size
  // Second section at 16 + 56 = 72: size 32, header 20 (entry {SKU 0, store 1}), 2 patches.
  B.Put(72, 32, 4);
  B.Put(76, 20, 4);
  B.Put(80, 0, 8);
  B.Put(88, 1, 2);
  B.Put(96, 0xAB000014, 4);  // byte 0xAB at offset 20
  // Offset 0x1F = 31 is the last byte of the 32-byte image, the highest a patch may reach. The
  // patches start at 72 + 4 + 20 = 96, which leaves 8 bytes for two of them.
  B.Put(100, 0xCD00001F, 4);
  // Written last, when the buffer has its final 104 bytes.
  B.Put(4, B.Bytes_.size(), 4);  // the total
  return B;
}

EFI_HOB_GUID_TYPE *StoreHob() {
  for (auto *Hob = static_cast<EFI_HOB_GUID_TYPE *>(FirstHobOfType(EFI_HOB_TYPE_GUID_EXTENSION)); Hob != nullptr;
       Hob = static_cast<EFI_HOB_GUID_TYPE *>(
           NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, reinterpret_cast<uint8_t *>(Hob) + Hob->Header.HobLength))) {
    if (CompareGuid(&Hob->Name, &kStoreImageGuid)) {
      return Hob;
    }
  }
  return nullptr;
}

TEST_F(ConfigStoreEarly, DefaultStoreHobIsBuiltOncePatchedForTheStore) {
  StoreBuffer B = GoodStore();
  UINTN Size = B.Bytes_.size();
  // The buffer has to be in place before the store id is set, because the callback reads it at
  // that moment.
  ASSERT_EQ(Pcd()->SetPtrEx(&gKapuTokenSpaceGuid, 0x30005, &Size, B.Bytes_.data()), EFI_SUCCESS);
  // A datum of the wrong size is refused before the callback, which stays registered.
  EXPECT_EQ(Pcd()->Set8Ex(&gKapuTokenSpaceGuid, 0x30004, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(StoreHob(), nullptr);
  // Store 1 is not listed in the first section, so the walk goes on to the second and applies its
  // patches.
  EXPECT_EQ(Pcd()->Set16Ex(&gKapuTokenSpaceGuid, 0x30004, 1), EFI_SUCCESS);
  EFI_HOB_GUID_TYPE *Hob = StoreHob();
  ASSERT_NE(Hob, nullptr);
  const auto *Data = reinterpret_cast<const uint8_t *>(Hob + 1);
  EXPECT_EQ(Data[20], 0xAB);
  EXPECT_EQ(Data[31], 0xCD);
  // The callback cancelled itself during the first set, so this one stores the value and builds
  // nothing.
  EXPECT_EQ(Pcd()->Set16Ex(&gKapuTokenSpaceGuid, 0x30004, 2), EFI_SUCCESS);
  EXPECT_EQ(reinterpret_cast<uint8_t *>(StoreHob()) + StoreHob()->Header.HobLength,
            reinterpret_cast<uint8_t *>(Hob) + Hob->Header.HobLength);  // no second one
  unsigned Stores = 0;
  for (auto *Each = static_cast<EFI_HOB_GUID_TYPE *>(FirstHobOfType(EFI_HOB_TYPE_GUID_EXTENSION)); Each != nullptr;
       Each = static_cast<EFI_HOB_GUID_TYPE *>(
           NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, reinterpret_cast<uint8_t *>(Each) + Each->Header.HobLength))) {
    Stores += CompareGuid(&Each->Name, &kStoreImageGuid);
  }
  // StoreHob stops at the first match, so the count is what shows that there is no second HOB.
  EXPECT_EQ(Stores, 1u);
}

// Malformed buffers end the walk: no endless loop, no write outside the image copy.
TEST_F(ConfigStoreEarly, MalformedDefaultStoreBuffersEndTheWalk) {
  struct Case {
    const char *Name;
    size_t Offset;
    uint64_t Value;
    // A fault in the first section prevents the HOB. A fault in a later one still leaves the HOB
    // with the plain image.
    bool HobExpected;
  } const kCases[] = {
      {"second section of size 0", 72, 0, true},          {"second section header below 4", 76, 2, true},
      {"patch past the image", 96, 0xAB0000FF, true},     {"first section header below 4", 20, 1, false},
      {"image size past its section", 56, 0x1000, false}, {"first section past the total", 16, 0x10000, false},
  };
  for (const Case &C : kCases) {
    // The callback works once per phase, so each case needs a new one.
    Start(BuildFixture().Pei);
    StoreBuffer B = GoodStore();
    // For the bad patch, 0xAB0000FF asks for offset 255 in a 32-byte image. All patches are
    // checked before the first is written, so the valid second one is dropped too.
    B.Put(C.Offset, C.Value, 4);
    UINTN Size = B.Bytes_.size();
    ASSERT_EQ(Pcd()->SetPtrEx(&gKapuTokenSpaceGuid, 0x30005, &Size, B.Bytes_.data()), EFI_SUCCESS);
    // The set itself succeeds in every case, since the callback has no status to return.
    EXPECT_EQ(Pcd()->Set16Ex(&gKapuTokenSpaceGuid, 0x30004, 1), EFI_SUCCESS) << C.Name;
    EFI_HOB_GUID_TYPE *Hob = StoreHob();
    EXPECT_EQ(Hob != nullptr, C.HobExpected) << C.Name;
    if (Hob != nullptr) {
      const auto *Data = reinterpret_cast<const uint8_t *>(Hob + 1);
      EXPECT_EQ(Data[20], 0) << C.Name << ": unpatched";
    }
    // The callback ran once and went.
    EXPECT_EQ(Pcd()->CancelCallback(&gKapuTokenSpaceGuid, 0x30004, early::DefaultStoreNotify), EFI_INVALID_PARAMETER)
        << C.Name;
  }
}

}  // namespace
