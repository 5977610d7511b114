// Test fixture: fresh kapu-host services and text services (HII, collation) for every test, the
// library's UEFI globals bound to them, and the handle-parsing state emptied before and after.
#pragma once

#include <gtest/gtest.h>

#include "library/file/FileLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii-strings/HiiStringLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/devices/HostDevices.h"
#include "platform/host/services/HostServices.h"
#include "shell/commands/drivers-handles/handle-parsing/HandleParsing.h"

namespace handleparsingtest {

// Distinct protocol GUIDs for test handles.
inline EFI_GUID TestGuid(UINT8 Number) {
  return EFI_GUID{0x6B61707A, 0x6870, 0x7473, {0x90, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, Number}};
}

// Frees what the tested library keeps in its globals and puts them back to zero. SetUp and
// TearDown both call it, and it also works on state that is already empty: a count of 0 skips the
// loop and a null list is left alone.
inline VOID ForgetHandleParsingState() {
  for (UINTN Index = 0; Index < DynamicGuidNameCount; Index++) {
    PoolFree((VOID *)DynamicGuidNameList[Index].Guid);
  }
  if (DynamicGuidNameList != nullptr) {
    PoolFree(DynamicGuidNameList);
  }
  DynamicGuidNameList = nullptr;
  DynamicGuidNameCount = 0;
  mHandleParsingHiiHandle = nullptr;
  // A null ForwardLink marks a list head that was not initialised yet; asking IsListEmpty about it
  // would not be meaningful.
  if (HandleIndexList.ForwardLink != nullptr) {
    while (!IsListEmpty(&HandleIndexList)) {
      LIST_NODE *Node = GetFirstNode(&HandleIndexList);
      // Unlink before freeing, because Link lies inside the entry that PoolFree releases.
      UnlinkListEntry(Node);
      PoolFree(BASE_CR(Node, HANDLE_INDEX_ENTRY, Link));
    }
  }
  HandleIndexList = LIST_NODE{nullptr, nullptr};
  NextHandleIndex = 0;
}

class HandleParsingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kapuhost::DebugLogOpen("");
    kapuhost::ServicesOptions Options;
    Options.VirtualClock = true;
    Options.MemoryArenaBytes = 16ULL << 20;
    St = kapuhost::ServicesInit(Options);
    // A fatal assertion, since the next line dereferences St.
    ASSERT_NE(St, nullptr);
    Bs = St->BootServices;
    kapuhost::TextServicesInstall();
    // Tag 0xFF is taken by the image handle, so NewHandle(0xFF) would put the same GUID on a
    // second handle.
    EFI_GUID ImageTag = TestGuid(0xFF);
    ImageHandle = nullptr;
    ASSERT_EQ(Bs->InstallProtocolInterface(&ImageHandle, &ImageTag, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
    // This comes after the install above, which creates the handle that the globals take as the
    // image's own.
    UefiGlobalsInit(ImageHandle, St);
    UefiLibForgetProtocols();
    FileLibForgetProtocols();
    ASSERT_EQ(UefiLibConstructor(), EFI_SUCCESS);
    ForgetHandleParsingState();
  }
  void TearDown() override {
    // The state goes first, while the services are still up.
    ForgetHandleParsingState();
    UefiLibForgetProtocols();
    FileLibForgetProtocols();
    kapuhost::TextServicesShutdown();
    kapuhost::ServicesShutdown();
  }
  // A new handle carrying the test protocol Number.
  EFI_HANDLE NewHandle(UINT8 Number, EFI_HANDLE Handle = nullptr) {
    // The fixture's own array holds the GUID, so the pointers handed to the database outlive this
    // call. A UINT8 index always fits the 256 slots. Passing an existing Handle adds the protocol
    // to it instead of creating a handle.
    Guids[Number] = TestGuid(Number);
    EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &Guids[Number], EFI_NATIVE_INTERFACE, &Guids[Number]),
              EFI_SUCCESS);
    return Handle;
  }

  EFI_SYSTEM_TABLE *St = nullptr;
  EFI_BOOT_SERVICES *Bs = nullptr;
  EFI_HANDLE ImageHandle = nullptr;
  EFI_GUID Guids[256] = {};
};

}  // namespace handleparsingtest
