// Tests only: the shell's host tests over kapu-host in-process (platform/host/testing). This test
// bed adds what only the shell has: one stand-in for the running shell (StandInShell, bound over
// kapu-host's console by ShellTestBed), the shell core's real protocol, the shell variables, a
// command group registered, the handle-parsing state emptied, and console input from a text
// through the shell's own text-input stand-in.
//
//   shelltest::ShellTestBed Bed({.Columns = 40, .Rows = 10});
//   Bed.Shell.UseVariables();                     // GetEnv and SetEnv for the code under test
//   Bed.Shell.Variables[u"profiles"] = u";Debug1;";
//   ShellLibPrintAt (-1, -1, u"%Hhi%N");
//   EXPECT_EQ (Bed.Row (0), "hi");               // the screen, as kapu-host's harness reads it
//
// The pieces over the shell core (the shell variables, BindRealShellProtocol,
// RegisterCommandGroup, ForgetHandleParsingState) sit in objects of their own: a test links the
// libraries of only those it calls. BindRealShellProtocol needs ShellInfoObject from the test
// or from the shell's start-up library.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Protocol/Hii.h"
#include "Protocol/Shell.h"
#include "Protocol/SimpleTextIn.h"
#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"
#include "platform/host/testing/HostTesting.h"
#include "shell/core/arguments/ShellArguments.h"

namespace shelltest {

// ---- the shell core

// GetEnv of a shell protocol over the environment library's store (mShellVariableCache, where
// the maps also keep "cwd"): the value of Name, or nullptr. With no name, every variable name,
// each NUL-ended, and an empty one last.
const CHAR16 *EFIAPI CachedShellVariable(const CHAR16 *Name);
// The value of shell variable Name as stored in the UEFI variables, or "<none>".
std::u16string StoredShellVariable(const std::u16string &Name);

// The shell core's own protocol as the running shell: ShellInfoObject emptied, the protocol's
// bindings cleared, and the maps and the file search bound to ShellProtocolInstance.
void BindRealShellProtocol();
// Releases what the protocol handed out or recorded (returned buffers, file handles, maps, the
// shell variables) and clears the bindings again.
void ReleaseRealShellProtocol();

// Registers the built-in command group whose string package is Package; its HII handle goes to
// *Hii. EFI_NOT_FOUND when no group has that package.
EFI_STATUS RegisterCommandGroup(const UINT8 *Package, EFI_HANDLE ImageHandle, EFI_HII_HANDLE *Hii);

// Distinct protocol GUIDs for test handles.
inline EFI_GUID TestGuid(UINT8 Number) {
  return EFI_GUID{0x6B61707A, 0x6870, 0x7473, {0x90, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, Number}};
}
// Empties the handle-parsing state (the dynamic GUID names, the handle index list, its HII handle).
void ForgetHandleParsingState();

// ---- one stand-in for the running shell

// An EFI_SHELL_PROTOCOL whose members answer from this record, for the shell code that calls back
// into the running shell. That code takes other paths where a member is missing, so a test
// installs the groups of members it needs (a later group's member replaces an earlier one's, and
// a test may still set single members of its own):
//
//   UseConsole        WriteFile: standard output (StandardOutput()) recorded in Writes and shown
//                     on the console (if there is one), any other handle written as a file;
//                     GetCurDir; FindFiles through FindFilesHook (the patterns recorded);
//                     FreeFileList; a break event
//   UseVariables      GetEnv and SetEnv over Variables (each SetEnv recorded in SetEnvCalls)
//   UseShellStore     GetEnv and SetEnv over the environment library's store, where the shell
//                     keeps its variables (CachedShellVariable)
//   UseAliases        GetAlias over Aliases (lower-case names; the asked name is lower-cased)
//   UseScriptState    BatchIsActive: InScript
//   UseFileNames      OpenFileList over FileNames (files of FS0:\ matched against the pattern),
//                     RemoveDupInFileList (nothing to remove), FreeFileList
//   UseFileReading    ReadFile, GetFilePosition and SetFilePosition of open files
//   UseVolumes        map names over volume handles (AddMap) and shell paths "NAME:\a\b" on them:
//                     GetDevicePathFromMap, GetDevicePathFromFilePath, GetCurDir, OpenRoot,
//                     OpenFileByName, CreateFile and every file member (OpenHandles counted);
//                     version 2.2
//   UseShellCoreMaps  the shell core's maps behind GetMapFromDevicePath, GetDevicePathFromMap,
//                     SetMap, GetCurDir and SetCurDir; OpenFileByName of volume roots ("name:\"
//                     only, modes recorded in OpenModes) through them; CloseFile. The strings
//                     handed out stay the shell's until ReleaseHandedOut
//
// GetCurDir answers for a map from CurDirs, else with CurDir (one directory for every map), else,
// for the current map, with "cwd" of Variables.
//
// One stand-in at a time: the members find it through Current.
class StandInShell : public EFI_SHELL_PROTOCOL {
 public:
  StandInShell();
  ~StandInShell();
  StandInShell(const StandInShell &) = delete;
  StandInShell &operator=(const StandInShell &) = delete;

  void UseConsole();
  void UseVariables();
  void UseShellStore();
  void UseAliases();
  void UseScriptState();
  void UseFileNames();
  void UseFileReading();
  void UseVolumes();
  void UseShellCoreMaps();

  // The handle that stands for standard output (EFI_SHELL_PARAMETERS_PROTOCOL::StdOut).
  static SHELL_FILE_HANDLE StandardOutput();
  // Signals the break event (as Ctrl-C would).
  void Break();

  struct Write {
    std::u16string Text;
    UINTN Attribute;  // of the console at the time
  };
  std::vector<Write> Writes;  // to standard output

  std::u16string CurDir;
  std::map<std::u16string, std::u16string> CurDirs;  // upper-case map names with ':'
  std::function<EFI_STATUS(const CHAR16 *Pattern, EFI_SHELL_FILE_INFO **List)> FindFilesHook;
  std::vector<std::u16string> Patterns;  // every pattern FindFiles was asked for

  std::map<std::u16string, std::u16string> Variables;
  std::vector<std::u16string> SetEnvCalls;  // "name=value"
  std::map<std::u16string, std::u16string> Aliases;
  bool InScript = false;
  std::vector<std::u16string> FileNames;  // in FS0:\ .

  // Map names (compared ignoring case) of volume handles.
  void AddMap(const std::u16string &Name, EFI_HANDLE Volume);
  std::map<std::u16string, EFI_HANDLE> Maps;  // upper-case names with ':'
  unsigned OpenHandles = 0;
  // When set, the allocations right after each successful OpenFileByName fail (that many).
  unsigned FailAllocationsAfterOpen = 0;
  // The map name that Handle's volume answers to, as the command library records it.
  static const CHAR16 *EFIAPI PathOfFileHandle(SHELL_FILE_HANDLE Handle);

  std::vector<UINT64> OpenModes;  // of every volume root opened through the core's maps
  // Frees the strings handed out through the core's maps.
  void ReleaseHandedOut();
  std::vector<CHAR16 *> HandedOut;

  static StandInShell *Current;

 private:
  // The members that more than one group installs.
  static EFI_STATUS EFIAPI WriteMember(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer);
  static const CHAR16 *EFIAPI GetCurDirMember(const CHAR16 *Mapping);
};

// A file list for FindFilesHook: each name is a file of FS0:\, or a directory when it ends in '\'.
EFI_SHELL_FILE_INFO *MakeFileList(const std::vector<std::u16string> &Names);
// Lists made by MakeFileList and not freed yet.
size_t LiveFileLists();

// ---- the stand-in over kapu-host's console, bound as the running shell

class ShellTestBed : public kapuhost::testing::HostBed {
 public:
  explicit ShellTestBed(const kapuhost::testing::HostBedOptions &Options = {});
  ~ShellTestBed();

  // The stand-in with UseConsole, CurDir "FS0:\", bound as the shell with Parameters.
  StandInShell Shell;
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters{};

  std::string StdOutText();  // everything written to standard output, as testsupport::Narrow shows it
  // Signals the shell's break event (as Ctrl-C would).
  void Break() { Shell.Break(); }

  // Runs a command handler with Words as its command line (Argv through Parameters) and
  // returns its status; StdOutText() then holds what it wrote to standard output.
  using CommandHandler = SHELL_STATUS(EFIAPI *)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
  SHELL_STATUS RunCommand(CommandHandler Handler, std::vector<std::u16string> Words);
};

// ---- the fixture of the command-group tests and of the handle-parsing tests

// A ShellTestBed for every test; the handle-parsing state emptied before and after; the command
// library constructed and destroyed again, with the argument parser reading the bed's command
// lines; the group under test registered by RegisterGroup and its package removed at the end;
// commands run by Run; test handles made by NewHandle. A test ends with no assertion report,
// unless it counts the reports itself (AssertionsCounted). The handle-parsing tests use it with
// no group registered and no console (.Console = false), so the handle database holds only
// their own handles and the image's.
class CommandGroupTest : public ::testing::Test {
 protected:
  explicit CommandGroupTest(const kapuhost::testing::HostBedOptions &Options = {}) : Bed(Options) {}
  void SetUp() override;
  void TearDown() override;

  // Registers the built-in group whose string package is Package (a test failure when there is
  // none); its HII handle goes to GroupHii.
  void RegisterGroup(const UINT8 *Package);
  // Runs Handler with Words as its command line; Output receives what reached standard output.
  SHELL_STATUS Run(ShellTestBed::CommandHandler Handler, std::vector<std::u16string> Words);
  // A new handle carrying the test protocol Number (TestGuid, kept in Guids).
  EFI_HANDLE NewHandle(UINT8 Number, EFI_HANDLE Handle = nullptr);

  ShellTestBed Bed;
  EFI_HII_HANDLE GroupHii = nullptr;
  SHELL_ARGUMENT_SOURCES Sources{};
  std::string Output;
  EFI_GUID Guids[256] = {};
  bool AssertionsCounted = false;
};

// While it lives, console input (gST->ConIn) is the shell's text-input stand-in over a Unicode
// memory file holding Text: its keys, then "no key will ever come".
class ConsoleInputFromText {
 public:
  explicit ConsoleInputFromText(const std::u16string &Text);
  ~ConsoleInputFromText();
  ConsoleInputFromText(const ConsoleInputFromText &) = delete;
  ConsoleInputFromText &operator=(const ConsoleInputFromText &) = delete;
  bool Ready() const { return StandIn != nullptr; }

 private:
  EFI_FILE_PROTOCOL *File = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *StandIn = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Keyboard = nullptr;
};

}  // namespace shelltest
