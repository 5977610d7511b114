/*
 * Tests the variable cache by itself, then the store functions that write a variable and mirror it
 * in the cache, and finally the load that turns stored variables into a list. Most checks compare
 * a text form of the cache or the store, where each entry reads name=value/attributes. Failures
 * are armed just before a call and disarmed after it, so the order of these lines matters. The
 * last tests cover reading volatility, the two vendor GUIDs and the lower-casing of names.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "library/list/ListLib.h"
#include "library/string/StringLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/environment/FakeVariableStore.h"
#include "shell/core/environment/ShellEnvironment.h"

namespace {

using shelltest::EnvironmentTest;
using testsupport::AssertDescriptions;
using testsupport::FailNextAllocations;

// Adds no setup of its own, so these tests begin with no shell variables, unlike the bulk tests.
class VariableCacheTest : public EnvironmentTest {};

TEST_F(VariableCacheTest, CacheReplacesByExactNameAndKeepsOldValueWhenOutOfPool) {
  // Size 4 is one character plus its terminator, in bytes.
  EXPECT_EQ(CacheShellVariable(u"path", u"a", 4, SHELL_VARIABLE_VOLATILE), EFI_SUCCESS);
  EXPECT_EQ(CacheShellVariable(u"Path", u"b", 4, SHELL_VARIABLE_NON_VOLATILE), EFI_SUCCESS);
  EXPECT_EQ(CacheShellVariable(u"path", u"c", 4, SHELL_VARIABLE_NON_VOLATILE), EFI_SUCCESS);
  // Path comes first although path was cached first, so this text does not show the order of the
  // list.
  EXPECT_EQ(CacheText(), "Path=b/3 path=c/3");

  // The size need not count the terminator: the copy is terminated anyway.
  EXPECT_EQ(CacheShellVariable(u"x", u"xyz", 2, SHELL_VARIABLE_VOLATILE), EFI_SUCCESS);
  FailNextAllocations(1);
  // The name is already cached, so the only allocation is the new value's copy. It fails before
  // the old value is freed, and c/3 survives.
  EXPECT_EQ(CacheShellVariable(u"path", u"dd", 6, SHELL_VARIABLE_VOLATILE), EFI_OUT_OF_RESOURCES);
  FailNextAllocations(2);
  EXPECT_EQ(CacheShellVariable(u"new", u"v", 4, SHELL_VARIABLE_VOLATILE), EFI_OUT_OF_RESOURCES);
  FailNextAllocations(0);
  EXPECT_EQ(CacheText(), "Path=b/3 path=c/3 x=x/2");

  struct Case {
    const CHAR16 *Key, *Value;
    UINTN Size;
  } Invalid[] = {{nullptr, u"v", 4}, {u"k", nullptr, 4}, {u"k", u"v", 0}};
  for (const Case &One : Invalid) {
    EXPECT_EQ(CacheShellVariable(One.Key, One.Value, One.Size, SHELL_VARIABLE_VOLATILE), EFI_INVALID_PARAMETER);
  }
  // Neither "Path" nor "path" matches, since lookup is case-sensitive.
  EXPECT_EQ(UncacheShellVariable(u"PATH"), EFI_NOT_FOUND);
  EXPECT_EQ(UncacheShellVariable(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(UncacheShellVariable(u"path"), EFI_SUCCESS);
  EXPECT_EQ(CacheText(), "Path=b/3 x=x/2");
}

TEST_F(VariableCacheTest, StoreWritesWithoutTerminatorAndKeepsTheCacheInStep) {
  EXPECT_EQ(StoreShellVariable(u"greeting", u"hi", SHELL_VARIABLE_NON_VOLATILE), EFI_SUCCESS);
  ASSERT_NE(Store.Find(u"greeting"), nullptr);
  EXPECT_EQ(Store.Find(u"greeting")->Data.size(), 4u);  // two characters, no terminator
  // 3 is the non-volatile bit (1) plus boot service access (2); a volatile variable shows 2.
  EXPECT_EQ(Store.Find(u"greeting")->Attributes, 3u);
  EXPECT_EQ(StoreShellVariable(u"tmp", u"t", SHELL_VARIABLE_VOLATILE), EFI_SUCCESS);
  EXPECT_EQ(CacheText(), "greeting=hi/3 tmp=t/2");
  EXPECT_EQ(StoreText(), CacheText());

  // A refused write leaves both the store and the cache as they were.
  Store.FailWrites(u"greeting", EFI_OUT_OF_RESOURCES);
  // This status is not EFI_INVALID_PARAMETER, so no replacement is tried and the function returns
  // before it reaches the cache.
  EXPECT_EQ(StoreShellVariable(u"greeting", u"bye", SHELL_VARIABLE_NON_VOLATILE), EFI_OUT_OF_RESOURCES);
  Store.FailWrites(u"", EFI_SUCCESS);
  EXPECT_EQ(CacheText(), "greeting=hi/3 tmp=t/2");
  EXPECT_EQ(StoreText(), CacheText());

  // A change of volatility replaces the variable; when the new write fails the old one stays.
  EXPECT_EQ(StoreShellVariable(u"greeting", u"hey", SHELL_VARIABLE_VOLATILE), EFI_SUCCESS);
  EXPECT_EQ(Store.Find(u"greeting")->Attributes, 2u);
  EXPECT_EQ(StoreShellVariable(u"greeting", u"hi", SHELL_VARIABLE_NON_VOLATILE), EFI_SUCCESS);
  EXPECT_EQ(CacheText(), "greeting=hi/3 tmp=t/2");
  // Only volatile writes are refused here. The old variable is deleted, the new write fails, and
  // putting back the old value with attributes 3 still works; refusing every write would block
  // that step too.
  Store.FailWrites(u"greeting", EFI_OUT_OF_RESOURCES, SHELL_VARIABLE_VOLATILE);
  EXPECT_EQ(StoreShellVariable(u"greeting", u"hey", SHELL_VARIABLE_VOLATILE), EFI_OUT_OF_RESOURCES);
  Store.FailWrites(u"", EFI_SUCCESS);
  EXPECT_EQ(CacheText(), "greeting=hi/3 tmp=t/2");
  EXPECT_EQ(StoreText(), CacheText());

  // Written but not cached: the node goes, so no stale value stays behind.
  FailNextAllocations(1);
  // The attributes match, so the store write goes straight through, and the first pool allocation
  // reached is the cache's copy of the value.
  EXPECT_EQ(StoreShellVariable(u"greeting", u"yo", SHELL_VARIABLE_NON_VOLATILE), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(*Store.Value(u"greeting"), u"yo");
  EXPECT_EQ(CacheText(), "tmp=t/2");

  // An empty value deletes; deleting an absent variable succeeds.
  EXPECT_EQ(StoreShellVariable(u"tmp", u"", SHELL_VARIABLE_VOLATILE), EFI_SUCCESS);
  // The store answers a deletion of a missing name with EFI_NOT_FOUND, which
  // StoreShellVariableData turns into success.
  EXPECT_EQ(StoreShellVariable(u"never", u"", SHELL_VARIABLE_VOLATILE), EFI_SUCCESS);
  EXPECT_EQ(Store.Find(u"tmp"), nullptr);
  EXPECT_EQ(CacheText(), "");
  EXPECT_EQ(StoreShellVariable(nullptr, u"v", SHELL_VARIABLE_VOLATILE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(StoreShellVariable(u"", u"v", SHELL_VARIABLE_VOLATILE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(StoreShellVariable(u"v", nullptr, SHELL_VARIABLE_VOLATILE), EFI_INVALID_PARAMETER);
}

TEST_F(VariableCacheTest, LoadReadsEveryShellVariableOnceWhateverItsSize) {
  // With its terminator the name takes 142 bytes, more than the initial 128, so the name buffer
  // doubles to 256.
  std::u16string LongName(70, u'n');     // beyond the first name buffer
  // The value takes 3000 bytes against an initial 1024. Doubling would give only 2048, so the
  // buffer grows to the reported size instead.
  std::u16string LongValue(1500, u'v');  // beyond the first value buffer
  Store.Put(u"path", u"fs0:", SHELL_VARIABLE_VOLATILE);
  // Belongs to another vendor GUID, so the walk must step over it and carry on.
  Store.Put(u"Boot0000", u"other", 7, gEfiGlobalVariableGuid);
  Store.Put(LongName, u"x", SHELL_VARIABLE_NON_VOLATILE);
  // Stored as 6, but expected as 2 in the list because ShellVariableAttributes drops the runtime
  // bit.
  Store.Put(u"big", LongValue, SHELL_VARIABLE_VOLATILE | EFI_VARIABLE_RUNTIME_ACCESS);
  Store.Put(u"last", u"y", SHELL_VARIABLE_NON_VOLATILE);

  LIST_NODE List;
  InitListHead(&List);
  ASSERT_EQ(LoadShellVariableList(&List), EFI_SUCCESS);
  std::vector<std::string> Loaded;
  for (LIST_NODE *Link = GetFirstNode(&List); !IsListEnd(&List, Link); Link = GetNodeAfter(&List, Link)) {
    const SHELL_VARIABLE_NODE *Node = BASE_CR(Link, SHELL_VARIABLE_NODE, Link);
    std::u16string Value = Node->Value;
    // Each entry is cut down to the first four characters of the name, the value's length and the
    // attributes, which keeps the long strings out of the expected text.
    Loaded.push_back(testsupport::Narrow(Node->Key).substr(0, 4) + ":" + std::to_string(Value.size()) + "/" +
                     std::to_string(Node->Attributes));
  }
  EXPECT_EQ(Loaded, (std::vector<std::string>{"path:4/2", "nnnn:1/3", "big:1500/2", "last:1/3"}));
  FreeShellVariableList(&List);
  EXPECT_TRUE(IsListEmpty(&List));

  // All or nothing: a failing read leaves the list as it was before the call.
  CacheShellVariable(u"kept", u"k", 4, SHELL_VARIABLE_VOLATILE);
  // The last variable fails, so earlier ones have already been appended to the cache. They must be
  // taken off again without disturbing kept, which was there before.
  Store.FailReads(u"last", EFI_DEVICE_ERROR);
  EXPECT_EQ(LoadShellVariableList(&mShellVariableCache), EFI_DEVICE_ERROR);
  EXPECT_EQ(CacheText(), "kept=k/2");
  Store.FailReads(u"", EFI_SUCCESS);
  FailNextAllocations(1);
  // The failure hits the load's own buffers, before any variable is visited.
  EXPECT_EQ(LoadShellVariableList(&mShellVariableCache), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(CacheText(), "kept=k/2");

  // Failed reads and allocations are reported by status alone; only the null list raises an
  // assertion.
  EXPECT_TRUE(AssertDescriptions().empty());
  EXPECT_EQ(LoadShellVariableList(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"List != ((void *) 0)"});
}

TEST_F(VariableCacheTest, VolatilityComesFromTheStoredAttributes) {
  Store.Put(u"vol", u"1", SHELL_VARIABLE_VOLATILE);
  Store.Put(u"nv", u"1", SHELL_VARIABLE_NON_VOLATILE);
  Store.Put(u"broken", u"1", SHELL_VARIABLE_NON_VOLATILE);
  Store.FailReads(u"broken", EFI_DEVICE_ERROR);
  struct Case {
    const CHAR16 *Name;
    EFI_STATUS Status;
    BOOLEAN Volatile;
  } Cases[] = {
      {u"vol", EFI_SUCCESS, TRUE},      {u"nv", EFI_SUCCESS, FALSE},
      {u"missing", EFI_SUCCESS, TRUE},  // a variable that does not exist counts as volatile
      {u"NV", EFI_SUCCESS, TRUE},       // names are exact
      {u"broken", EFI_DEVICE_ERROR, 7},
  };
  for (const Case &One : Cases) {
    // 7 is neither TRUE nor FALSE, so it shows whether the call wrote a result. The broken case
    // expects it to remain, as the output is set only on success.
    BOOLEAN Volatile = 7;
    EXPECT_EQ(IsShellVariableVolatile(One.Name, &Volatile), One.Status) << testsupport::Narrow(One.Name);
    EXPECT_EQ(Volatile, One.Volatile) << testsupport::Narrow(One.Name);
  }
  BOOLEAN Volatile;
  EXPECT_EQ(IsShellVariableVolatile(nullptr, &Volatile), EFI_INVALID_PARAMETER);
  EXPECT_EQ(IsShellVariableVolatile(u"vol", nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(VariableCacheTest, VendorGuidsMatchTheirText) {
  struct Case {
    const EFI_GUID *Guid;
    const CHAR16 *Text;
  } Cases[] = {{&gShellVariableVendorGuid, u"158DEF5A-F656-419C-B027-7A3192C079D2"},
               {&gShellAliasVendorGuid, u"0053D9D6-2659-4599-A26B-EF4536E631A9"}};
  for (const Case &One : Cases) {
    EFI_GUID Parsed;
    // Comparing with independently written text pins every byte of the GUIDs. A changed GUID would
    // cut the shell off from variables stored under the old one.
    ASSERT_EQ(ParseGuidStr(One.Text, &Parsed), EFI_SUCCESS);
    EXPECT_EQ(std::memcmp(&Parsed, One.Guid, sizeof Parsed), 0) << testsupport::Narrow(One.Text);
  }
}

TEST_F(VariableCacheTest, AliasNamesLowerOnlyAsciiLetters) {
  // The characters @, [ and ` sit right beside the ASCII letter ranges, so they catch a bound that
  // is off by one. The accented capital lies outside ASCII and must stay as it is.
  std::u16string Texts[][2] = {
      {u"LS", u"ls"}, {u"ls", u"ls"}, {u"Dir@[Z]`", u"dir@[z]`"}, {u"\u00C4BC", u"\u00C4bc"}, {u"", u""}};
  for (auto &Pair : Texts) {
    std::u16string Text = Pair[0];
    LowerCaseInPlace(Text.data());
    EXPECT_EQ(Text, Pair[1]);
  }
  // A null string is accepted and ignored.
  LowerCaseInPlace(nullptr);
}

}  // namespace
