/*
 * Checks protocol lookup, the configuration-table search and the two-step variable read against a
 * fake firmware. Expected failures are injected by call number or by failing allocations, and each
 * outcome is judged by status, output values, recorded assertions and leftover pool blocks. Output
 * variables often start with garbage, so that a function which forgets to clear them is caught.
 */
#include <gtest/gtest.h>

#include <string>

#include "Pi/PiHob.h"
#include "Uefi/GlobalVariable.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "library/uefi/UefiLib.h"
#include "library/uefi/fakes/UefiFakes.h"

namespace {

using testsupport::AssertDescriptions;
using testsupport::LivePoolBlocks;
using uefifake::Bytes;

class UefiTablesTest : public ::testing::Test {
 protected:
  uefifake::FakeFirmware Firmware;
};

TEST_F(UefiTablesTest, LocateProtocolOrNull) {
  // Only the address matters; nothing is called through it.
  int Interface = 0;
  Firmware.InstallProtocol(gEfiDevicePathToTextProtocolGuid, &Interface);
  EXPECT_EQ(LocateProtocolOrNull(&gEfiDevicePathToTextProtocolGuid), &Interface);
  EXPECT_EQ(LocateProtocolOrNull(&gEfiDevicePathUtilitiesProtocolGuid), nullptr);
}

TEST_F(UefiTablesTest, ConfigurationTableFirstMatchInOrder) {
  int HobList = 0, Dxe = 0, LaterDxe = 0;
  Firmware.AddConfigurationTable(gEfiHobListGuid, &HobList);
  Firmware.AddConfigurationTable(gEfiDxeServicesTableGuid, &Dxe);
  Firmware.AddConfigurationTable(gEfiDxeServicesTableGuid, &LaterDxe);
  VOID *Table = nullptr;
  EXPECT_EQ(FindConfigurationTable(&gEfiDxeServicesTableGuid, &Table), EFI_SUCCESS);
  EXPECT_EQ(Table, &Dxe);

  // Starts non-null to show that a failed search clears the output.
  Table = &HobList;
  EXPECT_EQ(FindConfigurationTable(&gEfiGlobalVariableGuid, &Table), EFI_NOT_FOUND);
  EXPECT_EQ(Table, nullptr);
}

TEST_F(UefiTablesTest, VariableReadAllocCases) {
  const Bytes Lang = uefifake::BytesOf("fr-FR", true);
  // One row per way through the read. FailingCall 1 hits the size query and 2 the data read, so
  // the row that grew between the reads gets EFI_BUFFER_TOO_SMALL from the second call and expects
  // it back unchanged.
  struct Case {
    const char *Name;
    bool Present;
    unsigned FailingCall;  // 0: none
    EFI_STATUS FailStatus;
    unsigned FailingAllocations;
    EFI_STATUS Expected;
    std::vector<std::string> Asserts;
  } Cases[] = {
      {"present", true, 0, EFI_SUCCESS, 0, EFI_SUCCESS, {}},
      {"missing", false, 0, EFI_SUCCESS, 0, EFI_NOT_FOUND, {}},
      {"size query fails", true, 1, EFI_DEVICE_ERROR, 0, EFI_DEVICE_ERROR, {}},
      {"grew between the reads", true, 2, EFI_BUFFER_TOO_SMALL, 0, EFI_BUFFER_TOO_SMALL, {}},
      {"second read fails", true, 2, EFI_DEVICE_ERROR, 0, EFI_DEVICE_ERROR, {}},
      {"no memory", true, 0, EFI_SUCCESS, 1, EFI_OUT_OF_RESOURCES, {"*Value != ((void *) 0)"}},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    testsupport::ResetAll();
    // Takes over from the fixture's machine for one round, and its destructor puts that one back.
    // Variables and injected failures therefore do not carry over to the next case.
    uefifake::FakeFirmware Machine;
    if (One.Present) {
      Machine.SetVariable(u"PlatformLang", gEfiGlobalVariableGuid, Lang);
    }
    if (One.FailingCall != 0) {
      Machine.FailGetVariableCall(One.FailingCall, One.FailStatus);
    }
    testsupport::FailNextAllocations(One.FailingAllocations);
    VOID *Value = (VOID *)&Machine;  // garbage that must be overwritten
    // Also garbage: each failing case must bring it down to 0.
    UINTN Size = 99;
    EXPECT_EQ(VariableReadAlloc(u"PlatformLang", &gEfiGlobalVariableGuid, &Value, &Size), One.Expected);
    if (One.Expected == EFI_SUCCESS) {
      ASSERT_NE(Value, nullptr);
      EXPECT_EQ(Bytes((UINT8 *)Value, (UINT8 *)Value + Size), Lang);
      PoolFree(Value);
    } else {
      EXPECT_EQ(Value, nullptr);
      EXPECT_EQ(Size, 0u);
    }
    // Only the failed allocation asserts; firmware errors are reported by status alone.
    EXPECT_EQ(AssertDescriptions(), One.Asserts);
    EXPECT_EQ(LivePoolBlocks(), 0u);
  }
}

TEST_F(UefiTablesTest, VariableReadAllocSizeIsOptional) {
  // Little-endian bytes of the 16-bit value 5, read back as a UINT16 below.
  Firmware.SetVariable(u"Timeout", gEfiGlobalVariableGuid, {5, 0});
  VOID *Value = nullptr;
  EXPECT_EQ(VariableReadAlloc(u"Timeout", &gEfiGlobalVariableGuid, &Value, nullptr), EFI_SUCCESS);
  ASSERT_NE(Value, nullptr);
  EXPECT_EQ(*(UINT16 *)Value, 5);
  PoolFree(Value);
}

TEST_F(UefiTablesTest, VariableReadAllocRejectsMissingArguments) {
  VOID *Value = nullptr;
  EXPECT_EQ(VariableReadAlloc(nullptr, &gEfiGlobalVariableGuid, &Value, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(VariableReadAlloc(u"X", nullptr, &Value, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(VariableReadAlloc(u"X", &gEfiGlobalVariableGuid, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // The assertion text is the same whichever argument is missing.
  EXPECT_EQ(AssertDescriptions(),
            std::vector<std::string>(3, "Name != ((void *) 0) && Guid != ((void *) 0) && Value != ((void *) 0)"));
  // The arguments are rejected before the firmware is asked for anything.
  EXPECT_EQ(Firmware.GetVariableCalls(), 0u);
}

}  // namespace
