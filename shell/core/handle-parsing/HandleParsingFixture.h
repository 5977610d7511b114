// Test fixture: the shell's command-group fixture (kapu-host's services, text services and HII
// in-process, the library's UEFI globals bound to them, the handle-parsing state emptied before
// and after) with no group registered and no console, so the handle database holds the test's
// handles and the image's only. Some cases provoke assertions and count them, so the reports are
// left to the tests.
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

class HandleParsingTest : public shelltest::CommandGroupTest {
 protected:
  HandleParsingTest() : CommandGroupTest({.Console = false}) { AssertionsCounted = true; }
  void SetUp() override {
    CommandGroupTest::SetUp();
    St = gST;
    Bs = gBS;
    ImageHandle = Bed.ImageHandle;
  }

  EFI_SYSTEM_TABLE *St = nullptr;
  EFI_BOOT_SERVICES *Bs = nullptr;
  EFI_HANDLE ImageHandle = nullptr;
};

}  // namespace handleparsingtest
