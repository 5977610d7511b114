// Test fixture: fresh kapu-host services and text services (HII, collation) for every test, the
// library's UEFI globals bound to them (the shell test bed), and the handle-parsing state
// emptied before and after.
#pragma once

#include <gtest/gtest.h>

#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/handle-parsing/HandleParsing.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace handleparsingtest {

using shelltest::TestGuid;

class HandleParsingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kapuhost::testing::InProcessTables Host = kapuhost::testing::StartHostServices({});
    St = Host.St;
    ASSERT_NE(St, nullptr);
    Bs = St->BootServices;
    ImageHandle = Host.ImageHandle;
    shelltest::ForgetHandleParsingState();
  }
  void TearDown() override {
    shelltest::ForgetHandleParsingState();
    kapuhost::testing::StopHostServices();
  }
  // A new handle carrying the test protocol Number.
  EFI_HANDLE NewHandle(UINT8 Number, EFI_HANDLE Handle = nullptr) {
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
