// The shell's argument vector from its load options and the "ShellOpt" variable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/testing/TestSupport.h"
#include "shell/core/runner/CommandRunner.h"
#include "shell/core/startup/StartupInternal.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace {

// Checks how ShellBuildArgv combines load options and an optional ShellOpt text into an argument
// vector. Each ArgvCase row runs through the parameterised test, which copies the words out, frees
// the vector with FreeArgv and then expects no live pool blocks. A separate test hands over an odd
// number of bytes.
struct ArgvCase {
  const char *Name;
  std::u16string LoadOptions;  // bytes handed over: its characters without a terminator
  const CHAR16 *ShellOpt;
  std::vector<std::u16string> Expected;
};

class ShellArgvTest : public ::testing::TestWithParam<ArgvCase> {
 protected:
  shelltest::ShellTestBed Bed;
};

TEST_P(ShellArgvTest, PutsShellOptAfterTheImageName) {
  const ArgvCase &Case = GetParam();
  CHAR16 **Argv = nullptr;
  // Starts at a wrong value, so the case without input passes only if the count is really set to
  // 0.
  UINTN Argc = 99;
  // An empty row means no load options at all: a null pointer with a size of 0.
  const VOID *Options = Case.LoadOptions.empty() ? nullptr : Case.LoadOptions.data();
  ASSERT_EQ(ShellBuildArgv(Options, Case.LoadOptions.size() * sizeof(CHAR16), Case.ShellOpt, &Argv, &Argc),
            EFI_SUCCESS);
  std::vector<std::u16string> Words;
  for (UINTN Index = 0; Index < Argc; ++Index) {
    Words.push_back(Argv[Index]);
  }
  EXPECT_EQ(Words, Case.Expected);
  FreeArgv(Argv, Argc);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

// The image name stays first, the ShellOpt words follow, then the remaining load options; without
// load options the name is Shell.efi. Name becomes part of the test's name, so it must be unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellArgvTest,
    ::testing::Values(ArgvCase{"Nothing", u"", nullptr, {}},
                      ArgvCase{"LoadOptionsOnly",
                               u"Shell.efi -nomap \"my file.nsh\"",
                               nullptr,
                               {u"Shell.efi", u"-nomap", u"my file.nsh"}},
                      ArgvCase{"ShellOptBeforeStartFile",
                               u"Shell.efi fs0:\\a.nsh x",
                               u"-nointerrupt -nomap",
                               {u"Shell.efi", u"-nointerrupt", u"-nomap", u"fs0:\\a.nsh", u"x"}},
                      ArgvCase{"ShellOptWithoutLoadOptions", u"", u"-noversion", {u"Shell.efi", u"-noversion"}},
                      ArgvCase{"BlankShellOpt", u"Shell.efi", u"  ", {u"Shell.efi"}}),
    [](const ::testing::TestParamInfo<ArgvCase> &Info) { return std::string(Info.param.Name); });

// Declared with TEST_F on a parameterised fixture, so it runs once and must not call GetParam.
TEST_F(ShellArgvTest, ReadsUnterminatedOddSizedLoadOptions) {
  // The array has no terminator. Its first 8 bytes are the four characters "Sh -", which split
  // into the two words checked below.
  const char16_t Options[] = {u'S', u'h', u' ', u'-', u'x'};
  CHAR16 **Argv = nullptr;
  UINTN Argc = 0;
  // 9 bytes: the last character is cut in half and dropped.
  ASSERT_EQ(ShellBuildArgv(Options, 9, nullptr, &Argv, &Argc), EFI_SUCCESS);
  ASSERT_EQ(Argc, 2u);
  EXPECT_EQ(std::u16string(Argv[1]), u"-");
  FreeArgv(Argv, Argc);
}

}  // namespace
