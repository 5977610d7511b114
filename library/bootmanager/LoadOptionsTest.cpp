// Load options against kapu-host's variable store: names, parsing of the variable's bytes, the
// records written back, free numbers, the order variables and what a refresh from BootOrder
// drops or keeps.
#include "library/bootmanager/BootManagerInternal.h"
#include "library/bootmanager/BootManagerTestSupport.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"

namespace {

using namespace bmtest;

// Exercises load options end to end on a test variable store, from name parsing up to order lists
// and searching. The fixture supplies one shell path that many cases share as their valid file
// path. Tests write raw variables, call the boot manager, then compare both the returned records
// and the bytes left in the store, since several rules concern what must stay unchanged. Records
// built here own pool copies and are freed by the test that made them.
class LoadOptionsTest : public BootManagerBed {
 protected:
  Bytes Shell = PathOf(u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/\\Shell.efi");
};

// Each accepted name is also rebuilt from its type and number, so parsing and formatting must
// agree on prefix, width and digit case.
TEST(LoadOptionNameTest, OnlyExactPrefixesAndFourUpperCaseDigits) {
  struct Case {
    const CHAR16 *Name;
    bool Valid;
    LoadOptionType Type;
    UINT16 Number;
  } Cases[] = {
      {u"Boot0003", true, LoadOptionTypeBoot, 3},
      {u"Boot000A", true, LoadOptionTypeBoot, 0xA},
      {u"Driver1F2E", true, LoadOptionTypeDriver, 0x1F2E},
      {u"SysPrepFFFF", true, LoadOptionTypeSysPrep, 0xFFFF},
      {u"PlatformRecovery000A", true, LoadOptionTypePlatformRecovery, 0xA},
      {u"Boot000a", false, LoadOptionTypeMax, 0},
      {u"boot0001", false, LoadOptionTypeMax, 0},
      {u"Boot00001", false, LoadOptionTypeMax, 0},
      {u"Boot001", false, LoadOptionTypeMax, 0},
      {u"BootOrder", false, LoadOptionTypeMax, 0},
      {u"Boot", false, LoadOptionTypeMax, 0},
      {u"Timeout0001", false, LoadOptionTypeMax, 0},
  };
  for (const Case &Each : Cases) {
    // Starts at values that no valid case expects together, so a parser that leaves its outputs
    // alone is noticed.
    LoadOptionType Type = LoadOptionTypeMax;
    UINT16 Number = 0;
    ASSERT_EQ(ParseLoadOptionName(Each.Name, &Type, &Number), Each.Valid) << std::u16string(Each.Name).size();
    if (Each.Valid) {
      EXPECT_EQ(Type, Each.Type);
      EXPECT_EQ(Number, Each.Number);
      CHAR16 Name[LOAD_OPTION_NAME_CHARACTERS];
      LoadOptionVariableName(Name, Type, Number);
      EXPECT_EQ(std::u16string(Name), std::u16string(Each.Name));
    }
  }
}

// Starts from one well-formed value and breaks a single rule per case, so a wrong result points at
// one check in LoadOptionParseContents.
TEST(LoadOptionParseTest, MalformedContentsAreRefused) {
  const Bytes End = {0x7F, 0xFF, 0x04, 0x00};
  // One 8-byte node followed by the 4-byte end node, 12 bytes in all.
  const Bytes Path = {0x04, 0x04, 0x08, 0x00, 'a', 0, 0, 0, 0x7F, 0xFF, 0x04, 0x00};
  // Value is taken by copy, so patching leaves Good intact for the next case.
  auto Patched = [](Bytes Value, size_t Offset, std::initializer_list<uint8_t> With) {
    for (uint8_t Byte : With) Value[Offset++] = Byte;
    return Value;
  };
  Bytes Good = LoadOptionBytes(1, u"D", Path);  // path list at offset 10
  // In Good the list length is at offset 4, the first node's length at 12, and the end node at 18
  // with its length at 20. Good has 6 + 4 + 12 = 22 bytes, so a list length of 13 needs 23 and is
  // refused. A node length of 0x10 exceeds the 12-byte list. Turning the end node into an
  // end-of-instance node lets the walk reach 12 without finishing, and 12 + 4 > 12 refuses it.
  struct Case {
    const char *What;
    Bytes Value;
    bool Valid;
  } Cases[] = {
      {"well formed", Good, true},
      {"six bytes", Bytes{1, 0, 0, 0, 4, 0}, false},
      {"no terminator", Bytes{1, 0, 0, 0, 4, 0, 'D', 0, 'E', 0}, false},
      {"odd byte after the description", Bytes{1, 0, 0, 0, 4, 0, 'D', 0, 'E'}, false},
      {"empty path list", Patched(Good, 4, {0, 0}), false},
      {"list longer than the variable", Patched(Good, 4, {13, 0}), false},
      {"node of length 0", Patched(Good, 12, {0, 0}), false},
      {"node of length 3", Patched(Good, 12, {3, 0}), false},
      {"node past the list", Patched(Good, 12, {0x10, 0}), false},
      {"end node of length 2", Patched(Good, 20, {2, 0}), false},
      {"no end node inside the list", Patched(Good, 18, {0x7F, 0x01}), false},
      {"end of instance then end", LoadOptionBytes(1, u"D", Bytes{0x7F, 0x01, 4, 0, 0x7F, 0xFF, 4, 0}), true},
      {"end node only", LoadOptionBytes(1, u"", End), true},
  };
  for (const Case &Each : Cases) {
    LOAD_OPTION_LAYOUT Layout;
    EXPECT_EQ(LoadOptionParseContents(Each.Value.data(), Each.Value.size(), &Layout), Each.Valid) << Each.What;
  }
}

// Reads a variable into a record, writes it under a new number and expects identical bytes. The
// optional sizes 0, 2 and 16 cover the null pointer case and data too short to hold a device-path
// node.
TEST_F(LoadOptionsTest, VariableBytesBecomeARecordAndBack) {
  struct Case {
    const char *What;
    Bytes Optional;
  } Cases[] = {
      {"no optional data", {}},
      {"fewer bytes than a node", {0xAB, 0xCD}},
      {"a GUID", Bytes(16, 0x42)},
  };
  for (const Case &Each : Cases) {
    Bytes Value = LoadOptionBytes(LOAD_OPTION_ACTIVE, u"Kapu Shell", Shell, Each.Optional);
    ASSERT_EQ(WriteVariable(u"Boot0007", Value), EFI_SUCCESS);
    BM_LOAD_OPTION Option;
    ASSERT_EQ(LoadOptionFromVariable(u"Boot0007", &gEfiGlobalVariableGuid, &Option), EFI_SUCCESS) << Each.What;
    EXPECT_EQ(Option.OptionNumber, 7u);
    EXPECT_EQ(Option.OptionType, LoadOptionTypeBoot);
    EXPECT_EQ(Option.Attributes, LOAD_OPTION_ACTIVE);
    EXPECT_EQ(std::u16string(Option.Description), u"Kapu Shell");
    // The range includes the end node, so the copied path must be complete.
    EXPECT_EQ(Bytes((uint8_t *)Option.FilePath, (uint8_t *)Option.FilePath + Shell.size()), Shell);
    EXPECT_EQ(Option.OptionalDataSize, Each.Optional.size()) << Each.What;
    EXPECT_EQ(Option.OptionalData == nullptr, Each.Optional.empty()) << Each.What;
    EXPECT_TRUE(CompareGuid(&Option.VendorGuid, &gEfiGlobalVariableGuid));

    // Written under another number: the same bytes, attributes 7.
    Option.OptionNumber = 0x1A;
    ASSERT_EQ(LoadOptionToVariable(&Option), EFI_SUCCESS);
    UINT32 Attributes = 0;
    // The number lives in the variable's name alone, so renumbering must not alter the value.
    EXPECT_EQ(ReadVariable(u"Boot001A", &Attributes), Value) << Each.What;
    EXPECT_EQ(Attributes, 7u);
    FreeLoadOption(&Option);
  }
  BM_LOAD_OPTION Option;
  // Boot0009 does not exist yet, so the store's own error must come through.
  EXPECT_EQ(LoadOptionFromVariable(u"Boot0009", &gEfiGlobalVariableGuid, &Option), EFI_NOT_FOUND);
  EXPECT_EQ(LoadOptionFromVariable(u"Boot000a", &gEfiGlobalVariableGuid, &Option), EFI_INVALID_PARAMETER);
  // Now the variable exists but holds just a header, which turns the result from not found into
  // invalid.
  ASSERT_EQ(WriteVariable(u"Boot0009", Bytes{1, 0, 0, 0, 4, 0}), EFI_SUCCESS);
  EXPECT_EQ(LoadOptionFromVariable(u"Boot0009", &gEfiGlobalVariableGuid, &Option), EFI_INVALID_PARAMETER);
}

// Covers the argument checks of InitializeLoadOption, then the attributes a platform recovery
// option is stored with.
TEST_F(LoadOptionsTest, RecordsAreCheckedAndPlatformRecoveryStaysVolatile) {
  BM_LOAD_OPTION Option;
  const UINT8 Data[2] = {1, 2};
  EXPECT_EQ(InitializeLoadOption(&Option, 1, LoadOptionTypeBoot, 1, nullptr, AsPath(Shell), nullptr, 0),
            EFI_INVALID_PARAMETER);
  // A size without data is refused, and so is data without a size in the next check.
  EXPECT_EQ(InitializeLoadOption(&Option, 1, LoadOptionTypeBoot, 1, u"x", AsPath(Shell), nullptr, 2),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(InitializeLoadOption(&Option, 1, LoadOptionTypeBoot, 1, u"x", AsPath(Shell), Data, 0),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(InitializeLoadOption(&Option, 1, LoadOptionTypeMax, 1, u"x", AsPath(Shell), nullptr, 0),
            EFI_INVALID_PARAMETER);

  ASSERT_EQ(InitializeLoadOption(&Option, LOAD_OPTION_NUMBER_UNASSIGNED, LoadOptionTypePlatformRecovery, 1, u"Rescue",
                                 AsPath(Shell), Data, 2),
            EFI_SUCCESS);
  EXPECT_EQ(LoadOptionToVariable(&Option), EFI_INVALID_PARAMETER);  // no number yet
  Option.OptionNumber = 0xA;
  ASSERT_EQ(LoadOptionToVariable(&Option), EFI_SUCCESS);
  UINT32 Attributes = 0;
  ASSERT_TRUE(ReadVariable(u"PlatformRecovery000A", &Attributes).has_value());
  // 6 is boot-service plus runtime access; ordinary options get 7, which adds the non-volatile
  // bit.
  EXPECT_EQ(Attributes, 6u);
  // Platform-recovery options are never added through an order variable.
  EXPECT_EQ(AddLoadOptionVariable(&Option), EFI_INVALID_PARAMETER);
  FreeLoadOption(&Option);
}

// The free number is the lowest one not taken by the order, by BootNext or by an existing option
// variable. With order 0, 1, 3 and BootNext 2 the answer is 4; with order 0, 1 and a leftover
// Boot0002 it is 3.
TEST_F(LoadOptionsTest, FreeNumbersSkipOrderBootNextAndLeftoverVariables) {
  struct Case {
    const char *What;
    Bytes BootOrder;
    std::optional<uint16_t> BootNext;
    std::vector<std::u16string> Leftovers;  // Boot#### outside BootOrder
    uint16_t Expected;
  } Cases[] = {
      {"gap at the start", Order({1, 2}), std::nullopt, {}, 0},
      {"BootNext fills the gap", Order({0, 1, 3}), 2, {}, 4},
      {"no order at all", {}, std::nullopt, {}, 0},
      {"a temporary option left behind", Order({0, 1}), std::nullopt, {u"Boot0002"}, 3},
      {"a lower case name is not an option", Order({0}), std::nullopt, {u"Boot000a"}, 1},
  };
  for (const Case &Each : Cases) {
    // Size 0 deletes the variable, so one case's order and BootNext do not leak into the next.
    gRT->SetVariable((CHAR16 *)u"BootOrder", &gEfiGlobalVariableGuid, 0, 0, nullptr);
    gRT->SetVariable((CHAR16 *)u"BootNext", &gEfiGlobalVariableGuid, 0, 0, nullptr);
    if (!Each.BootOrder.empty()) ASSERT_EQ(WriteVariable(u"BootOrder", Each.BootOrder), EFI_SUCCESS);
    if (Each.BootNext) ASSERT_EQ(WriteVariable(u"BootNext", Order({*Each.BootNext})), EFI_SUCCESS);
    for (const std::u16string &Name : Each.Leftovers) {
      ASSERT_EQ(WriteVariable(Name, LoadOptionBytes(1, u"left", Shell)), EFI_SUCCESS);
    }
    // Begins at a number no case expects, so an output that was not written fails the comparison.
    UINT16 Number = 0xFFFF;
    ASSERT_EQ(GetFreeOptionNumber(LoadOptionTypeBoot, &Number), EFI_SUCCESS) << Each.What;
    EXPECT_EQ(Number, Each.Expected) << Each.What;
    // Leftovers must go as well, or they would occupy numbers in later cases.
    for (const std::u16string &Name : Each.Leftovers) {
      gRT->SetVariable((CHAR16 *)Name.c_str(), &gEfiGlobalVariableGuid, 0, 0, nullptr);
    }
  }
  // Driver numbers come from DriverOrder, whatever BootOrder and BootNext hold.
  ASSERT_EQ(WriteVariable(u"DriverOrder", Order({0})), EFI_SUCCESS);
  UINT16 Number = 0;
  ASSERT_EQ(GetFreeOptionNumber(LoadOptionTypeDriver, &Number), EFI_SUCCESS);
  EXPECT_EQ(Number, 1);
  // Platform recovery options have no order variable to take a number from.
  EXPECT_EQ(GetFreeOptionNumber(LoadOptionTypePlatformRecovery, &Number), EFI_INVALID_PARAMETER);
}

// Follows one option through adding, adding again and deleting, checking the order and the option
// variable after the steps.
TEST_F(LoadOptionsTest, AddAppendsToTheOrderAndDeleteTakesItOut) {
  ASSERT_EQ(WriteVariable(u"BootOrder", Order({5})), EFI_SUCCESS);
  BM_LOAD_OPTION Option;
  ASSERT_EQ(InitializeLoadOption(&Option, LOAD_OPTION_NUMBER_UNASSIGNED, LoadOptionTypeBoot, 1, u"New", AsPath(Shell),
                                 nullptr, 0),
            EFI_SUCCESS);
  ASSERT_EQ(AddLoadOptionVariable(&Option), EFI_SUCCESS);
  // The order holds just 5, so the lowest free number is 0, and it is stored back into the record.
  EXPECT_EQ(Option.OptionNumber, 0u);
  // The new number goes to the end; the order is a priority list and is not sorted.
  EXPECT_EQ(ReadVariable(u"BootOrder"), Order({5, 0}));
  EXPECT_EQ(ReadVariable(u"Boot0000"), LoadOptionBytes(1, u"New", Shell));

  // Its number is ordered already: nothing changes.
  ASSERT_EQ(WriteVariable(u"Boot0000", Bytes{1, 2, 3}), EFI_SUCCESS);
  // The record now carries number 0, which is in the order. The marker bytes written above would
  // be lost if the option were written again.
  EXPECT_EQ(AddLoadOptionVariable(&Option), EFI_ALREADY_STARTED);
  EXPECT_EQ(ReadVariable(u"Boot0000"), (Bytes{1, 2, 3}));
  EXPECT_EQ(ReadVariable(u"BootOrder"), Order({5, 0}));

  // The order entry is removed even though the variable is absent; the status reports the missing
  // variable.
  EXPECT_EQ(DeleteLoadOptionVariable(5, LoadOptionTypeBoot), EFI_NOT_FOUND);  // Boot0005 never existed
  EXPECT_EQ(ReadVariable(u"BootOrder"), Order({0}));
  EXPECT_EQ(DeleteLoadOptionVariable(0, LoadOptionTypeBoot), EFI_SUCCESS);
  EXPECT_FALSE(ReadVariable(u"Boot0000").has_value());
  // 0x10000 does not fit the four hexadecimal digits of an option name.
  EXPECT_EQ(DeleteLoadOptionVariable(0x10000, LoadOptionTypeBoot), EFI_INVALID_PARAMETER);
  FreeLoadOption(&Option);
}

// Adding touches two variables. When the option write fails, the order must return to its earlier
// contents and the option variable already under that number must survive.
TEST_F(LoadOptionsTest, FailedOptionWriteTakesBackOnlyTheOrderEntry) {
  ASSERT_EQ(WriteVariable(u"BootOrder", Order({1})), EFI_SUCCESS);
  // An option left outside the order under the number the caller chose.
  ASSERT_EQ(WriteVariable(u"Boot0004", LoadOptionBytes(1, u"Old", Shell)), EFI_SUCCESS);
  BM_LOAD_OPTION Option;
  // Built without optional data, so replacing the pointer below loses no pool buffer.
  ASSERT_EQ(InitializeLoadOption(&Option, 4, LoadOptionTypeBoot, 1, u"Huge", AsPath(Shell), nullptr, 0), EFI_SUCCESS);
  // Optional data far beyond what the store keeps makes the option write fail.
  std::vector<UINT8> Huge(1 << 20, 0x11);
  // Borrowed from the vector, not owned by the record.
  Option.OptionalData = Huge.data();
  Option.OptionalDataSize = (UINT32)Huge.size();
  EXPECT_TRUE(EFI_ERROR(AddLoadOptionVariable(&Option)));
  EXPECT_EQ(ReadVariable(u"BootOrder"), Order({1}));
  EXPECT_EQ(ReadVariable(u"Boot0004"), LoadOptionBytes(1, u"Old", Shell));
  // Detach the vector's memory first, or FreeLoadOption would hand it to the pool.
  Option.OptionalData = nullptr;
  Option.OptionalDataSize = 0;
  FreeLoadOption(&Option);
}

// Of the order 1, 2, 3, 4, number 2 has no variable and 3 is malformed, so records 1 and 4 remain
// and the stored order is rewritten to match.
TEST_F(LoadOptionsTest, OrderLoadDropsOnlyAbsentOrMalformedOptions) {
  ASSERT_EQ(WriteVariable(u"Boot0001", LoadOptionBytes(1, u"One", Shell)), EFI_SUCCESS);
  ASSERT_EQ(WriteVariable(u"Boot0003", Bytes{1, 0, 0, 0, 4, 0}), EFI_SUCCESS);  // malformed
  ASSERT_EQ(WriteVariable(u"Boot0004", LoadOptionBytes(9, u"Four", Shell, {7})), EFI_SUCCESS);
  ASSERT_EQ(WriteVariable(u"BootOrder", Order({1, 2, 3, 4})), EFI_SUCCESS);
  UINTN Count = 0;
  BM_LOAD_OPTION *Options = LoadOptionsFromOrder(&Count);
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Options[0].OptionNumber, 1u);
  EXPECT_EQ(std::u16string(Options[1].Description), u"Four");
  EXPECT_EQ(Options[1].Attributes, 9u);
  EXPECT_EQ(ReadVariable(u"BootOrder"), Order({1, 4}));
  // The malformed variable itself is deleted too, not just its order entry.
  EXPECT_FALSE(ReadVariable(u"Boot0003").has_value());
  EXPECT_EQ(FreeLoadOptions(Options, Count), EFI_SUCCESS);

  gRT->SetVariable((CHAR16 *)u"BootOrder", &gEfiGlobalVariableGuid, 0, 0, nullptr);
  // Count still holds 2 from the first load, so the zero below shows that it is reset even when no
  // list is returned.
  EXPECT_EQ(LoadOptionsFromOrder(&Count), nullptr);
  EXPECT_EQ(Count, 0u);
}

// GetVariable as the store has it, except that the buffer for Boot0002 cannot be allocated.
decltype(EFI_RUNTIME_SERVICES::GetVariable) gRealGetVariable = nullptr;
// Hook for the runtime table. It forwards each call, then arms one allocation failure after the
// size query for Boot0002. This relies on the reader asking for the size with a null buffer and
// allocating straight afterwards.
EFI_STATUS EFIAPI GetVariableStarvingBoot0002(CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size,
                                              VOID *Data) {
  EFI_STATUS Status = gRealGetVariable(Name, Guid, Attributes, Size, Data);
  if (Data == nullptr && Status == EFI_BUFFER_TOO_SMALL && std::u16string(Name) == u"Boot0002") {
    testsupport::FailNextAllocations(1);
  }
  return Status;
}

// An allocation failure says nothing about the option's contents. The record is missing from the
// result, but neither its order entry nor its variable may be removed.
TEST_F(LoadOptionsTest, OrderLoadKeepsOptionsItCannotReadForWantOfMemory) {
  ASSERT_EQ(WriteVariable(u"Boot0001", LoadOptionBytes(1, u"One", Shell)), EFI_SUCCESS);
  ASSERT_EQ(WriteVariable(u"Boot0002", LoadOptionBytes(1, u"Two", Shell)), EFI_SUCCESS);
  ASSERT_EQ(WriteVariable(u"BootOrder", Order({1, 2})), EFI_SUCCESS);
  // Save the real function before installing the hook, which calls through this pointer.
  gRealGetVariable = gRT->GetVariable;
  gRT->GetVariable = GetVariableStarvingBoot0002;
  UINTN Count = 0;
  BM_LOAD_OPTION *Options = LoadOptionsFromOrder(&Count);
  // Restored before the checks, because a failed ASSERT leaves the test at once and the hook would
  // stay in place.
  gRT->GetVariable = gRealGetVariable;
  // The variable reader reports the failed allocation itself.
  EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{"*Value != ((void *) 0)"});
  testsupport::ClearAssertReports();
  ASSERT_EQ(Count, 1u);
  EXPECT_EQ(Options[0].OptionNumber, 1u);
  FreeLoadOptions(Options, Count);
  EXPECT_EQ(ReadVariable(u"BootOrder"), Order({1, 2}));
  EXPECT_EQ(ReadVariable(u"Boot0002"), LoadOptionBytes(1, u"Two", Shell));
}

// Each of the first four options misses the key in at least one compared field, and the fifth
// matches although its number differs.
TEST_F(LoadOptionsTest, FindComparesWholePathsAndOptionalData) {
  // This path begins with the same nodes as Shell's and the next one stops short of them, covering
  // prefixes in both directions.
  Bytes Longer = PathOf(u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/\\Shell.efi/\\x");
  Bytes Shorter = PathOf(u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
  const UINT8 A[2] = {1, 2}, B[2] = {1, 3};
  BM_LOAD_OPTION Array[5];
  ASSERT_EQ(InitializeLoadOption(&Array[0], 0, LoadOptionTypeBoot, 1, u"S", AsPath(Longer), nullptr, 0), EFI_SUCCESS);
  ASSERT_EQ(InitializeLoadOption(&Array[1], 1, LoadOptionTypeBoot, 1, u"S", AsPath(Shorter), nullptr, 0), EFI_SUCCESS);
  // Differs from the key in the last optional byte alone.
  ASSERT_EQ(InitializeLoadOption(&Array[2], 2, LoadOptionTypeBoot, 1, u"S", AsPath(Shell), B, 2), EFI_SUCCESS);
  // Differs from the key in its attributes alone.
  ASSERT_EQ(InitializeLoadOption(&Array[3], 3, LoadOptionTypeBoot, 0, u"S", AsPath(Shell), A, 2), EFI_SUCCESS);
  ASSERT_EQ(InitializeLoadOption(&Array[4], 4, LoadOptionTypeBoot, 1, u"S", AsPath(Shell), A, 2), EFI_SUCCESS);
  BM_LOAD_OPTION Key;
  ASSERT_EQ(InitializeLoadOption(&Key, LOAD_OPTION_NUMBER_UNASSIGNED, LoadOptionTypeBoot, 1, u"S", AsPath(Shell), A, 2),
            EFI_SUCCESS);
  EXPECT_EQ(FindLoadOption(&Key, Array, 5), 4);
  // With a count of 4 the match at index 4 is out of reach.
  EXPECT_EQ(FindLoadOption(&Key, Array, 4), -1);
  // A key whose path is the beginning of an option's path does not find that option.
  BM_LOAD_OPTION Short;
  ASSERT_EQ(InitializeLoadOption(&Short, 9, LoadOptionTypeBoot, 1, u"S", AsPath(Shell), nullptr, 0), EFI_SUCCESS);
  // The count of 1 limits the search to the longer path; the compared fields other than the path
  // agree.
  EXPECT_EQ(FindLoadOption(&Short, Array, 1), -1);
  // The array is on the stack, so its records are freed one by one; FreeLoadOptions would also
  // free the array.
  for (BM_LOAD_OPTION &Each : Array) FreeLoadOption(&Each);
  FreeLoadOption(&Key);
  FreeLoadOption(&Short);
  EXPECT_EQ(FreeLoadOption(nullptr), EFI_NOT_FOUND);
}

}  // namespace
