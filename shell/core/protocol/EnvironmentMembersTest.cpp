// GetEnv, GetEnvEx, SetEnv and the alias members against the kapu-host variable store.
#include "shell/core/protocol/ProtocolTestSupport.h"

namespace shellprotocoltest {
namespace {

// Drives the protocol's variable and alias members through Shell() and checks each result from
// more than one side: the value the protocol reads back, the raw record that ReadStored finds
// under a vendor GUID, and in places the in-memory mShellVariableCache. Variables and aliases live
// under different GUIDs and follow different storage rules, so they have separate tests. Within a
// test the steps build on each other, since a value set early is later replaced, deleted or
// listed.
class EnvironmentMembersTest : public ShellProtocolTest {};

TEST_F(EnvironmentMembersTest, ReservedNamesAreRefusedExactly) {
  // Row order matters: the refused "nonesting" row expects no value, so it has to run before the
  // row that stores one.
  struct Case {
    const CHAR16 *Name;
    UINT16 Options;
    EFI_STATUS Status;
  } Cases[] = {
      {u"cwd", 0, EFI_INVALID_PARAMETER},
      {u"lasterror", 0, EFI_INVALID_PARAMETER},
      {u"profiles", 0, EFI_INVALID_PARAMETER},
      {u"uefishellsupport", 0, EFI_INVALID_PARAMETER},
      {u"uefishellversion", 0, EFI_INVALID_PARAMETER},
      {u"uefiversion", 0, EFI_INVALID_PARAMETER},
      {u"nonesting", 0, EFI_INVALID_PARAMETER},
      {u"nonesting", SHELL_OPT_NO_NEST, EFI_SUCCESS},  // only a "-nonest" shell lets it change
      {u"Cwd", 0, EFI_SUCCESS},                        // other case: an ordinary variable
      {u"LASTERROR", 0, EFI_SUCCESS},
      {u"path", 0, EFI_SUCCESS},
  };
  for (auto &C : Cases) {
    // Set for every row, so the SHELL_OPT_NO_NEST of one row does not leak into the next.
    ShellInfoObject.ShellInitSettings.StartupOptionBits = C.Options;
    EXPECT_EQ(Shell().SetEnv(C.Name, u"v", TRUE), C.Status) << std::string(C.Name, C.Name + StrLen(C.Name));
    // A refused name must also leave nothing readable behind, not just return an error.
    EXPECT_EQ(Text(Shell().GetEnv(C.Name)), C.Status == EFI_SUCCESS ? u"v" : u"<null>");
  }
}

TEST_F(EnvironmentMembersTest, ValuesAreStoredWithoutTheirTerminator) {
  ASSERT_EQ(Shell().SetEnv(u"greeting", u"hi", FALSE), EFI_SUCCESS);
  StoredVariable Stored = ReadStored(u"greeting", &gShellVariableVendorGuid);
  // 3 is the UEFI non-volatile bit (1) plus boot-service access (2); a volatile variable keeps
  // only the 2.
  EXPECT_EQ(Stored.Attributes, 3u);
  // Two CHAR16 characters make 4 bytes; a stored terminator would make 6. The explicit length
  // keeps the embedded zero bytes in the std::string.
  EXPECT_EQ(Stored.Data, std::string("h\0i\0", 4));
  ASSERT_EQ(Shell().SetEnv(u"temp", u"x", TRUE), EFI_SUCCESS);
  EXPECT_EQ(ReadStored(u"temp", &gShellVariableVendorGuid).Attributes, 2u);

  UINT32 Attributes = 0;
  EXPECT_EQ(Text(Shell().GetEnvEx(u"greeting", &Attributes)), u"hi");
  EXPECT_EQ(Attributes, 3u);
  EXPECT_EQ(Text(Shell().GetEnvEx(u"temp", &Attributes)), u"x");
  EXPECT_EQ(Attributes, 2u);

  // An empty or missing value deletes the variable.
  ASSERT_EQ(Shell().SetEnv(u"greeting", u"", FALSE), EFI_SUCCESS);
  // ReadStored reports attributes of 0 for a variable that is not in the store.
  EXPECT_EQ(ReadStored(u"greeting", &gShellVariableVendorGuid).Attributes, 0u);
  EXPECT_EQ(Shell().GetEnv(u"greeting"), nullptr);
  ASSERT_EQ(Shell().SetEnv(u"temp", nullptr, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Shell().GetEnv(u"temp"), nullptr);
  // Nothing left to delete: the variable service's answer, for set -d to report.
  EXPECT_EQ(Shell().SetEnv(u"temp", u"", TRUE), EFI_NOT_FOUND);
  EXPECT_EQ(Shell().SetEnv(u"never", nullptr, FALSE), EFI_NOT_FOUND);
}

TEST_F(EnvironmentMembersTest, NullNameListsEveryCachedName) {
  ASSERT_EQ(Shell().SetEnv(u"ab", u"1", TRUE), EFI_SUCCESS);
  ASSERT_EQ(Shell().SetEnv(u"c", u"2", TRUE), EFI_SUCCESS);
  const CHAR16 *Names = Shell().GetEnv(nullptr);
  ASSERT_NE(Names, nullptr);
  // Each name ends in a NUL and another NUL ends the list: 3 + 2 + 1 = 6 characters. The seventh,
  // also expected to be zero, is read too, so the returned buffer must be at least that long.
  EXPECT_EQ(std::u16string(Names, 7), std::u16string(u"ab\0c\0\0", 6) + u'\0');

  // Only the cache is emptied; both variables remain in the store. The empty answer below shows
  // that the listing comes from the cache alone.
  FreeShellVariableList(&mShellVariableCache);
  const CHAR16 *None = Shell().GetEnv(nullptr);
  ASSERT_NE(None, nullptr);
  // With no names the result is still a valid list of two NULs, not a null pointer.
  EXPECT_EQ(None[0], 0);
  EXPECT_EQ(None[1], 0);
}

TEST_F(EnvironmentMembersTest, VariableWrittenBehindTheShellRefreshesTheCache) {
  // Goes straight to the runtime service, so the cache knows nothing of it. The 6 bytes are the
  // three characters without a terminator, as SetEnv would store them.
  ASSERT_EQ(gRT->SetVariable((CHAR16 *)u"outside", &gShellVariableVendorGuid, 3, 6, (VOID *)u"abc"), EFI_SUCCESS);
  ASSERT_EQ(gRT->SetVariable((CHAR16 *)u"other", &gShellVariableVendorGuid, 2, 2, (VOID *)u"z"), EFI_SUCCESS);
  UINT32 Attributes = 0;
  EXPECT_EQ(Text(Shell().GetEnvEx(u"outside", &Attributes)), u"abc");
  EXPECT_EQ(Attributes, 3u);
  // The whole cache was taken in again, so the other one is cached now too.
  BOOLEAN Volatile = FALSE;
  size_t Cached = 0;
  for (LIST_NODE *Node = GetFirstNode(&mShellVariableCache); !IsListEnd(&mShellVariableCache, Node);
       Node = GetNodeAfter(&mShellVariableCache, Node)) {
    Cached++;
  }
  EXPECT_EQ(Cached, 2u);
  EXPECT_EQ(IsShellVariableVolatile(u"other", &Volatile), EFI_SUCCESS);
  EXPECT_TRUE(Volatile);
  EXPECT_EQ(Shell().GetEnv(u"nowhere"), nullptr);
  // A lookup that misses even after the refresh is an ordinary null result and must not trip an
  // assertion.
  EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{});
}

TEST_F(EnvironmentMembersTest, FailedWriteKeepsTheOldValue) {
  ASSERT_EQ(Shell().SetEnv(u"keep", u"old", FALSE), EFI_SUCCESS);
  std::u16string Huge(40 * 1024, u'x');  // beyond the store's per-variable limit
  EXPECT_NE(Shell().SetEnv(u"keep", Huge.c_str(), FALSE), EFI_SUCCESS);
  // Cache and store are checked separately, since a failed write could leave one of them changed
  // and the other not.
  EXPECT_EQ(Text(Shell().GetEnv(u"keep")), u"old");
  EXPECT_EQ(ReadStored(u"keep", &gShellVariableVendorGuid).Data, std::string("o\0l\0d\0", 6));
}

TEST_F(EnvironmentMembersTest, AliasesAreLowerCasedAndKeepTheirTerminator) {
  ASSERT_EQ(Shell().SetAlias(u"ls -b", u"LB", FALSE, FALSE), EFI_SUCCESS);
  StoredVariable Stored = ReadStored(u"lb", &gShellAliasVendorGuid);
  EXPECT_EQ(Stored.Attributes, 3u);
  // Unlike a variable, an alias is stored with its terminator: 6 characters, 12 bytes.
  EXPECT_EQ(Stored.Data.size(), sizeof(u"ls -b"));
  ASSERT_EQ(Shell().SetAlias(u"echo", u"e", FALSE, TRUE), EFI_SUCCESS);

  // Starts as the opposite of the expected answer, so the check fails if GetAlias leaves it
  // untouched.
  BOOLEAN Volatile = TRUE;
  EXPECT_EQ(Text(Shell().GetAlias(u"Lb", &Volatile)), u"ls -b");
  EXPECT_FALSE(Volatile);
  EXPECT_EQ(Text(Shell().GetAlias(u"E", &Volatile)), u"echo");
  EXPECT_TRUE(Volatile);
  EXPECT_EQ(Text(Shell().GetAlias(u"e", nullptr)), u"echo");
  EXPECT_EQ(Shell().GetAlias(u"nosuch", &Volatile), nullptr);

  std::u16string All = Text(Shell().GetAlias(nullptr, nullptr));
  // The listing's order is not fixed, so both are accepted; every alias is followed by ';', the
  // last one too.
  EXPECT_TRUE(All == u"lb;e;" || All == u"e;lb;") << testsupport::Narrow(All);

  // An existing alias changes only on request; with no alias the command names one to delete.
  EXPECT_EQ(Shell().SetAlias(u"dir", u"LB", FALSE, TRUE), EFI_ACCESS_DENIED);
  EXPECT_EQ(Text(Shell().GetAlias(u"lb", nullptr)), u"ls -b");
  EXPECT_EQ(Shell().SetAlias(u"dir", u"LB", TRUE, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Text(Shell().GetAlias(u"lb", nullptr)), u"dir");
  // Deleting needs no replace flag, and the name is matched in lower case here as well.
  EXPECT_EQ(Shell().SetAlias(u"LB", nullptr, FALSE, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Shell().GetAlias(u"lb", nullptr), nullptr);
  EXPECT_EQ(Text(Shell().GetAlias(nullptr, nullptr)), u"e;");
  // An empty command is an error, whereas a null one asks for deletion.
  EXPECT_EQ(Shell().SetAlias(u"", u"x", TRUE, TRUE), EFI_INVALID_PARAMETER);
}

TEST_F(EnvironmentMembersTest, BuiltInAliasWordsCannotBeChanged) {
  SHELL_PROTOCOL_BINDINGS Bindings{};
  Bindings.IsAliasWord = [](const CHAR16 *Word) -> BOOLEAN { return std::u16string(Word) == u"dir"; };
  ShellProtocolBind(&Bindings);
  // The replace flag does not override the protection of a built-in word.
  EXPECT_EQ(Shell().SetAlias(u"ls", u"dir", TRUE, TRUE), EFI_ACCESS_DENIED);
  EXPECT_EQ(Shell().SetAlias(u"dir", nullptr, TRUE, TRUE), EFI_ACCESS_DENIED);
  // Only the alias side is protected: a built-in word may still be the command that an alias
  // stands for.
  EXPECT_EQ(Shell().SetAlias(u"dir", u"d", TRUE, TRUE), EFI_SUCCESS);
  EXPECT_EQ(ReadStored(u"dir", &gShellAliasVendorGuid).Attributes, 0u);
}

}  // namespace
}  // namespace shellprotocoltest
