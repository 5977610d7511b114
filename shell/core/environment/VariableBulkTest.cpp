/*
 * Exercises replacing the whole set of shell variables from an array of name=value strings and
 * putting a saved set back. The fixture seeds the store and loads the cache from it, so both sides
 * start out equal. Each test then drives the bulk functions, some with injected allocation, read
 * or write failures, and compares the store's text with the cache's, which must agree after
 * failures as well as successes. A saved list has to be loaded before the environment is applied,
 * and the restore consumes it.
 */
#include <gtest/gtest.h>

#include <string>

#include "library/list/ListLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/environment/FakeVariableStore.h"
#include "shell/core/environment/ShellEnvironment.h"

namespace {

using shelltest::EnvironmentTest;
using testsupport::AssertDescriptions;

class VariableBulkTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    Store.Put(u"home", u"fs0:", SHELL_VARIABLE_NON_VOLATILE);
    Store.Put(u"path", u"fs0:\\efi", SHELL_VARIABLE_VOLATILE);
    // Stored under the alias GUID, so LoadShellVariableList passes over it and it shows up in
    // neither StoreText nor CacheText.
    Store.Put(u"ls", u"dir", SHELL_VARIABLE_VOLATILE, gShellAliasVendorGuid);
    ASSERT_EQ(LoadShellVariableList(&mShellVariableCache), EFI_SUCCESS);
  }
};

TEST_F(VariableBulkTest, ImageLaunchSeesOnlyItsEnvironmentAndTheFormerSetComesBack) {
  LIST_NODE Saved;
  InitListHead(&Saved);
  // The snapshot is read from the store into nodes of its own, so later changes to the cache
  // cannot reach it.
  ASSERT_EQ(LoadShellVariableList(&Saved), EFI_SUCCESS);

  CHAR16 *Environment[] = {(CHAR16 *)u"x=9", (CHAR16 *)u"home=elsewhere", (CHAR16 *)u"e=", (CHAR16 *)u"a=b=c", nullptr};
  ASSERT_EQ(SetShellVariablesFromArray(Environment), EFI_SUCCESS);
  EXPECT_EQ(StoreText(), "a=b=c/2 home=elsewhere/2 x=9/2");  // all volatile; "e=" stores nothing
  EXPECT_EQ(CacheText(), StoreText());
  EXPECT_EQ(*Store.Value(u"ls", gShellAliasVendorGuid), u"dir");  // aliases are not shell variables

  // The image changes things; afterwards the saved set returns with its own volatility.
  StoreShellVariable(u"made", u"byimage", SHELL_VARIABLE_NON_VOLATILE);
  ASSERT_EQ(RestoreShellVariables(&Saved), EFI_SUCCESS);
  EXPECT_TRUE(IsListEmpty(&Saved));
  // Both originals are back, home with 3 (non-volatile) although the environment had made it 2,
  // and x, a and made are gone.
  EXPECT_EQ(StoreText(), "home=fs0:/3 path=fs0:\\efi/2");
  EXPECT_EQ(CacheText(), StoreText());
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST_F(VariableBulkTest, MalformedPairsAreSkippedAndPoolFailureChangesNothing) {
  CHAR16 *Malformed[] = {(CHAR16 *)u"novalue", (CHAR16 *)u"=anonymous", (CHAR16 *)u"ok=1", nullptr};
  ASSERT_EQ(SetShellVariablesFromArray(Malformed), EFI_SUCCESS);
  EXPECT_EQ(StoreText(), "ok=1/2");
  // One report for each skipped string, and the valid pair after them is still applied.
  EXPECT_EQ(AssertDescriptions(),
            (std::vector<std::string>{"Environment string holds name=value", "Environment string holds name=value"}));
  testsupport::ClearAssertReports();

  CHAR16 *Pairs[] = {(CHAR16 *)u"a=1", (CHAR16 *)u"b=2", nullptr};
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(SetShellVariablesFromArray(Pairs), EFI_OUT_OF_RESOURCES);
  testsupport::FailNextAllocations(0);
  EXPECT_EQ(StoreText(), "ok=1/2");  // nothing deleted when the pairs could not be copied
  EXPECT_EQ(CacheText(), StoreText());

  // The current set cannot be read: the environment is not applied.
  Store.FailReads(u"ok", EFI_DEVICE_ERROR);
  EXPECT_EQ(SetShellVariablesFromArray(Pairs), EFI_DEVICE_ERROR);
  Store.FailReads(u"", EFI_SUCCESS);
  EXPECT_EQ(StoreText(), "ok=1/2");
  EXPECT_EQ(CacheText(), StoreText());
  EXPECT_EQ(AssertDescriptions().size(), 1u);
  testsupport::ClearAssertReports();

  EXPECT_EQ(SetShellVariablesFromArray(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(VariableBulkTest, RestoreCarriesOnPastAFailingVariable) {
  LIST_NODE Saved;
  InitListHead(&Saved);
  ASSERT_EQ(LoadShellVariableList(&Saved), EFI_SUCCESS);
  Store.FailWrites(u"home", EFI_VOLUME_FULL);
  EXPECT_EQ(RestoreShellVariables(&Saved), EFI_VOLUME_FULL);
  // Only the write of home is refused. Its failure becomes the result, yet path is still restored
  // and the cache does not claim a home that the store lacks.
  EXPECT_EQ(StoreText(), "path=fs0:\\efi/2");
  EXPECT_EQ(CacheText(), StoreText());
  EXPECT_TRUE(IsListEmpty(&Saved));
  ASSERT_EQ(AssertDescriptions().size(), 1u);

  testsupport::ClearAssertReports();
  // The live cache is refused as a saved list, with an assertion as well as the status.
  EXPECT_EQ(RestoreShellVariables(&mShellVariableCache), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AssertDescriptions().size(), 1u);
}

}  // namespace
