// The harness on its own, as a driver's first host test uses it (no shell library linked): a toy
// DXE driver's entry point runs in-process against kapu-host's services. It looks for
// \greeting.txt on the folder volumes, asks on the console before it publishes, installs a
// protocol of its own that holds the text and prints where the text came from. The screen, the
// protocol database and the pools are checked, and the unload gives back every block.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Protocol/SimpleFileSystem.h"
#include "Protocol/SimpleTextIn.h"
#include "Protocol/SimpleTextOut.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "library/uefi/UefiLib.h"
#include "platform/host/testing/HostTesting.h"

namespace {

// ---- the toy driver, written as firmware code

EFI_GUID mGreetingProtocolGuid = {0x4B2D7A10, 0x93C5, 0x4F1E, {0xA8, 0x66, 0x1D, 0x0C, 0x5E, 0x72, 0x39, 0xB4}};

struct GREETING_PROTOCOL {
  UINT32 Revision;
  const CHAR16 *Text;  // the first line of \greeting.txt
};

constexpr UINTN kGreetingBytes = 64;  // read at the most

GREETING_PROTOCOL *mGreeting = nullptr;
EFI_HANDLE mGreetingHandle = nullptr;

VOID Print(const CHAR16 *Text) { gST->ConOut->OutputString(gST->ConOut, (CHAR16 *)Text); }

// The first line of \greeting.txt on Volume as a new pool string; nullptr when there is none.
CHAR16 *ReadGreeting(EFI_HANDLE Volume) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  EFI_FILE_PROTOCOL *Root = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Volume, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&FileSystem)) ||
      EFI_ERROR(FileSystem->OpenVolume(FileSystem, &Root))) {
    return nullptr;
  }
  EFI_FILE_PROTOCOL *File = nullptr;
  EFI_STATUS Status = Root->Open(Root, &File, (CHAR16 *)u"\\greeting.txt", EFI_FILE_MODE_READ, 0);
  Root->Close(Root);
  if (EFI_ERROR(Status)) {
    return nullptr;
  }
  CHAR8 Bytes[kGreetingBytes];
  UINTN Size = sizeof(Bytes);
  Status = File->Read(File, &Size, Bytes);
  File->Close(File);
  CHAR16 *Text = EFI_ERROR(Status) ? nullptr : (CHAR16 *)PoolAllocate((Size + 1) * sizeof(CHAR16));
  if (Text == nullptr) {
    return nullptr;
  }
  UINTN Length = 0;
  while (Length < Size && Bytes[Length] != '\r' && Bytes[Length] != '\n') {
    Text[Length] = (CHAR16)(UINT8)Bytes[Length];
    Length++;
  }
  Text[Length] = 0;
  return Text;
}

// Waits for one key on the console and answers whether it was 'y'.
BOOLEAN AskYes() {
  Print(u"Publish it? [y/n]\r\n");
  EFI_INPUT_KEY Key = {};
  UINTN Index = 0;
  do {
    gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
  } while (gST->ConIn->ReadKeyStroke(gST->ConIn, &Key) == EFI_NOT_READY);
  return Key.UnicodeChar == u'y';
}

EFI_STATUS EFIAPI GreetingDriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  UINTN Count = 0;
  EFI_HANDLE *Volumes = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Volumes);
  CHAR16 *Text = nullptr;
  CHAR16 *Where = nullptr;
  for (UINTN Index = 0; !EFI_ERROR(Status) && Text == nullptr && Index < Count; Index++) {
    Text = ReadGreeting(Volumes[Index]);
    if (Text != nullptr) {
      // kapu-host's text of the volume's device path, the caller's to free.
      Where = DevicePathToTextAlloc(DevicePathOfHandle(Volumes[Index]), FALSE, FALSE);
    }
  }
  if (Volumes != nullptr) {
    gBS->FreePool(Volumes);
  }
  if (Text == nullptr) {
    Print(u"No greeting found.\r\n");
    return EFI_NOT_FOUND;
  }
  Print(u"Greeting from ");
  Print(Where != nullptr ? Where : u"an unknown place");
  Print(u"\r\n");
  if (Where != nullptr) {
    PoolFree(Where);
  }
  if (!AskYes()) {
    PoolFree(Text);
    return EFI_ABORTED;
  }
  mGreeting = (GREETING_PROTOCOL *)PoolAllocateZeroed(sizeof(GREETING_PROTOCOL));
  if (mGreeting == nullptr) {
    PoolFree(Text);
    return EFI_OUT_OF_RESOURCES;
  }
  mGreeting->Revision = 1;
  mGreeting->Text = Text;
  Status = gBS->InstallProtocolInterface(&mGreetingHandle, &mGreetingProtocolGuid, EFI_NATIVE_INTERFACE, mGreeting);
  if (EFI_ERROR(Status)) {
    PoolFree(Text);
    PoolFree(mGreeting);
    mGreeting = nullptr;
    return Status;
  }
  Print(Text);
  Print(u"\r\n");
  return EFI_SUCCESS;
}

EFI_STATUS GreetingDriverUnload() {
  EFI_STATUS Status = gBS->UninstallProtocolInterface(mGreetingHandle, &mGreetingProtocolGuid, mGreeting);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PoolFree((VOID *)mGreeting->Text);
  PoolFree(mGreeting);
  mGreeting = nullptr;
  mGreetingHandle = nullptr;
  return EFI_SUCCESS;
}

// ---- the test

constexpr char16_t kSataDisk[] = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)";

struct Case {
  const char *Name;
  std::map<std::string, std::string> SecondVolume;  // files of the volume at kSataDisk
  std::string Keys;                                 // typed in answer
  EFI_STATUS Status;
  std::vector<std::string> Screen;  // the rows from the top, then blank
  std::u16string Published;         // the protocol's text; "" for no protocol
};

TEST(InProcessDriver, EntryReadsAVolumeAsksOnTheConsoleAndPublishes) {
  const std::string From = "Greeting from PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)";
  const Case Cases[] = {
      {"published",
       {{"greeting.txt", "Hello from the host\r\nsecond line\r\n"}},
       "y",
       EFI_SUCCESS,
       {From, "Publish it? [y/n]", "Hello from the host"},
       u"Hello from the host"},
      {"declined", {{"greeting.txt", "Hello"}}, "n", EFI_ABORTED, {From, "Publish it? [y/n]"}, u""},
      {"no file anywhere", {{"other.txt", "Hello"}}, "", EFI_NOT_FOUND, {"No greeting found."}, u""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    kapuhost::testing::HostFolder Folder("in-process-driver");
    kapuhost::testing::HostBed Bed({.Columns = 80, .Rows = 6});
    ASSERT_NE(Folder.AddVolume("first"), nullptr);  // searched first, holds nothing
    for (const auto &[Name, Bytes] : C.SecondVolume) Folder.Write("second/" + Name, Bytes);
    ASSERT_NE(Folder.AddVolumeAt("second", kSataDisk), nullptr);
    Bed.Keys(C.Keys);
    size_t Before = testsupport::LivePoolBlocks();

    EXPECT_EQ(GreetingDriverEntry(Bed.ImageHandle, gST), C.Status);

    std::vector<std::string> Expected = C.Screen;
    Expected.resize(6);
    EXPECT_EQ(Bed.Screen(), Expected);
    GREETING_PROTOCOL *Greeting = nullptr;
    EFI_STATUS Located = gBS->LocateProtocol(&mGreetingProtocolGuid, nullptr, (VOID **)&Greeting);
    if (C.Published.empty()) {
      EXPECT_EQ(Located, EFI_NOT_FOUND);
      EXPECT_EQ(testsupport::LivePoolBlocks(), Before) << "a driver that gives up keeps nothing";
    } else {
      ASSERT_EQ(Located, EFI_SUCCESS);
      EXPECT_EQ(Greeting->Revision, 1u);
      EXPECT_EQ(std::u16string(Greeting->Text), C.Published);
      EXPECT_EQ(GreetingDriverUnload(), EFI_SUCCESS);
      EXPECT_EQ(gBS->LocateProtocol(&mGreetingProtocolGuid, nullptr, (VOID **)&Greeting), EFI_NOT_FOUND);
      EXPECT_EQ(testsupport::LivePoolBlocks(), Before) << "the unload gives back the text and the protocol";
    }
    // The device-path text came from kapu-host and went back with the library's PoolFree, and
    // the handle buffer went back to kapu-host's own pool: neither is reported.
    kapuhost::testing::ExpectNoAssertions();
    testsupport::ClearAssertReports();
  }
}

// Without the bridge kapu-host's blocks would be unknown to the library's pool: the harness is
// what lets firmware code free them as it does on a machine.
TEST(InProcessDriver, PoolBlocksOfKapuHostGoBackThroughTheLibrary) {
  kapuhost::testing::HostFolder Folder("in-process-pool");
  kapuhost::testing::InProcessTables Host = kapuhost::testing::StartHostServices({});
  ASSERT_NE(Host.St, nullptr);
  EFI_HANDLE Volume = Folder.AddVolumeAt("", kSataDisk);
  ASSERT_NE(Volume, nullptr);
  size_t Before = testsupport::LivePoolBlocks();
  CHAR16 *Text = DevicePathToTextAlloc(DevicePathOfHandle(Volume), FALSE, FALSE);
  ASSERT_NE(Text, nullptr);
  EXPECT_EQ(std::u16string(Text), kSataDisk);
  EXPECT_EQ(testsupport::LivePoolBlocks(), Before + 1) << "kapu-host's text is a block of the library's pool";
  PoolFree(Text);
  EXPECT_EQ(testsupport::LivePoolBlocks(), Before);
  VOID *Block = nullptr;
  ASSERT_EQ(gBS->AllocatePool(EfiBootServicesData, 24, &Block), EFI_SUCCESS);
  EXPECT_EQ(testsupport::LivePoolBlocks(), Before + 1) << "the boot services' pool is the library's";
  PoolFree(Block);
  EXPECT_EQ(testsupport::LivePoolBlocks(), Before);
  kapuhost::testing::ExpectNoAssertions();
  kapuhost::testing::StopHostServices();
}

}  // namespace
