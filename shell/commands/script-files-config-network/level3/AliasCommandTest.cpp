// alias through the runner and the real shell protocol, which keeps the aliases in the variable
// store and refuses to let anyone change the shell's built-in ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/list/ListLib.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/redirect/RedirectTestSupport.h"
#include "shell/core/registry/CommandRegistry.h"

namespace {

class AliasTest : public redirecttest::RedirectTest {
 protected:
  void SetUp() override {
    RedirectTest::SetUp();
    // As the shell does at start: its built-in aliases (volatile), then the guard on them.
    StoreBuiltInAliases();
    Bindings.IsAliasWord = CmdLibIsAliasWord;
    ShellProtocolBind(&Bindings);
  }

  void Check(const std::vector<redirecttest::LineCase> &Cases) { CheckLines(Cases); }
  // What the shell protocol holds for Name: its command, '*' first for a volatile one.
  std::u16string Stored(const std::u16string &Name) {
    BOOLEAN Volatile = FALSE;
    const CHAR16 *Command = ShellProtocolInstance.GetAlias(Name.c_str(), &Volatile);
    if (Command == nullptr) return u"<none>";
    return (Volatile ? u"*" : u"") + std::u16string(Command);
  }

  SHELL_PROTOCOL_BINDINGS Bindings{};
};

TEST_F(AliasTest, CreatesShowsAndDeletesAliases) {
  Check({
      // A built-in alias: blank marker, name right-aligned in ten columns.
      {u"alias dir", "         dir:ls\r\n", u"0x0"},
      {u"alias new \"ls -r\"", "", u"0x0"},
      {u"alias -v lr \"ls -r\"", "", u"0x0"},
      {u"alias new", "         new:ls -r\r\n", u"0x0"},
      {u"alias lr", "*         lr:ls -r\r\n", u"0x0"},
  });
  EXPECT_EQ(Stored(u"new"), u"ls -r");
  EXPECT_EQ(Stored(u"lr"), u"*ls -r");

  RunWithoutLeak(u"alias");
  const std::string Listing = Bed.Output();
  for (const char *Line :
       {"         dir:ls\r\n", "          md:mkdir\r\n", "         new:ls -r\r\n", "*         lr:ls -r\r\n"}) {
    EXPECT_NE(Listing.find(Line), std::string::npos) << Line << " in\n" << Listing;
  }
  // The built-in aliases are volatile too, yet never marked.
  EXPECT_EQ(Listing.find("*        dir"), std::string::npos);

  Check({
      {u"alias -d lr", "", u"0x0"},
      {u"alias lr", "alias: Invalid argument - 'lr'\r\n", u"0x2"},
      {u"alias -d new", "", u"0x0"},
  });
  EXPECT_EQ(Stored(u"lr"), u"<none>");
  EXPECT_EQ(Stored(u"new"), u"<none>");
}

TEST_F(AliasTest, RefusesWhatTheShellRefuses) {
  Check({
      {u"alias -d nosuch", "alias: 'nosuch' does not exist.\r\n", u"0xE"},
      // The shell's own aliases cannot be changed or deleted.
      {u"alias dir type", "alias: Access denied.\r\n", u"0xF"},
      {u"alias -d dir", "alias: Access denied.\r\n", u"0xF"},
      // Nor is an existing alias replaced.
      {u"alias mine ls", "", u"0x0"},
      {u"alias mine type", "alias: Access denied.\r\n", u"0xF"},
  });
  EXPECT_EQ(Stored(u"mine"), u"ls");
}

TEST_F(AliasTest, RefusesBadArguments) {
  Check({
      {u"alias -v x", "alias: Too few arguments\r\n", u"0x2"},
      {u"alias -v", "alias: Too few arguments\r\n", u"0x2"},
      {u"alias -d", "alias: Too few arguments\r\n", u"0x2"},
      {u"alias -v x ls extra", "alias: Too many arguments\r\n", u"0x2"},
      {u"alias x ls extra", "alias: Too many arguments\r\n", u"0x2"},
      {u"alias -d x y", "alias: Too many arguments\r\n", u"0x2"},
      {u"alias -v -d x", "alias: Too many arguments\r\n", u"0x2"},
      {u"alias -q", "alias: Unknown flag - '-q'\r\n", u"0x2"},
  });
  EXPECT_EQ(Stored(u"x"), u"<none>");
}

}  // namespace
