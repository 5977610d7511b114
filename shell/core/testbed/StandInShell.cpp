// Tests only: the stand-in for the running shell, its console, variable, alias, script and file-list
// members (see ShellTestBed.h); the volume members are in StandInVolumes.cpp.
#include <cstring>
#include <set>

#include "Protocol/SimpleTextOut.h"
#include "library/file/FileLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace shelltest {

// Answers shell protocol calls from the fields of one StandInShell object. The protocol's members
// are plain function pointers without an object argument, so they reach the record through
// Current, which the constructor sets and the destructor clears. A Use method installs a group by
// assigning those pointers, and from then on calls from the code under test read or record state
// in the object. File lists are built from heap nodes here and must come back through
// FreeFileList, which matches how they were allocated.
StandInShell *StandInShell::Current = nullptr;

namespace {

// Only the address matters: it is a handle value that no real file can share, and it is never
// dereferenced as a file.
int mStdOutMarker;
// Tells FreeFileList which heads came from new; what remains in the set is what LiveFileLists
// counts.
std::set<EFI_SHELL_FILE_INFO *> mMadeLists;  // heads made by MakeFileList

StandInShell &Shell() { return *StandInShell::Current; }

std::u16string Lower(std::u16string Text) {
  for (auto &C : Text) {
    if (C >= u'A' && C <= u'Z') C = C - u'A' + u'a';
  }
  return Text;
}

// A file-list node with copies of the names (FreeFileList deletes them).
EFI_SHELL_FILE_INFO *NewNode(const std::u16string &FileName, const std::u16string &FullName) {
  auto Copy = [](const std::u16string &Text) {
    auto *Units = new char16_t[Text.size() + 1];
    // The added unit copies the terminating NUL along with the text.
    std::memcpy(Units, Text.c_str(), (Text.size() + 1) * sizeof(char16_t));
    return Units;
  };
  auto *Node = new EFI_SHELL_FILE_INFO{};
  Node->FileName = Copy(FileName);
  Node->FullName = Copy(FullName);
  return Node;
}

EFI_STATUS EFIAPI FindFiles(const CHAR16 *Pattern, EFI_SHELL_FILE_INFO **List) {
  Shell().Patterns.push_back(Pattern);
  *List = nullptr;
  return Shell().FindFilesHook ? Shell().FindFilesHook(Pattern, List) : EFI_NOT_FOUND;
}

// Frees every node (made here) and the head: a head from MakeFileList, or one the shell library
// took from the pool.
EFI_STATUS EFIAPI FreeFileList(EFI_SHELL_FILE_INFO **List) {
  if (List == nullptr || *List == nullptr) return EFI_INVALID_PARAMETER;
  EFI_SHELL_FILE_INFO *Head = *List;
  // Unlinking before deleting keeps the list whole, so the loop can take the first node again
  // until only the head is left.
  while (!IsListEmpty(&Head->Link)) {
    auto *Node = BASE_CR(GetFirstNode(&Head->Link), EFI_SHELL_FILE_INFO, Link);
    UnlinkListEntry(&Node->Link);
    delete[] Node->FileName;
    delete[] Node->FullName;
    // Info is null for nodes that OpenFileList made, and deleting null does nothing.
    delete Node->Info;
    delete Node;
  }
  // Erasing also answers who allocated the head: a hit means new made it, a miss means it belongs
  // to the pool. Mixing the two would corrupt a heap.
  if (mMadeLists.erase(Head) != 0) {
    delete Head;
  } else {
    PoolFree(Head);
  }
  *List = nullptr;
  return EFI_SUCCESS;
}

const CHAR16 *EFIAPI GetEnv(const CHAR16 *Name) {
  auto Found = Shell().Variables.find(Name);
  return Found == Shell().Variables.end() ? nullptr : (const CHAR16 *)Found->second.c_str();
}

EFI_STATUS EFIAPI SetEnv(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile) {
  Shell().SetEnvCalls.push_back(std::u16string(Name) + u"=" + Value);
  // An empty value deletes the variable, as in the shell, so GetEnv then returns nullptr. The call
  // is recorded above in both cases, a deletion as "name=".
  if (Value[0] == 0) {
    Shell().Variables.erase(Name);
  } else {
    Shell().Variables[Name] = Value;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetStoredEnv(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN) {
  // Values are stored as volatile whatever the caller asked for.
  return StoreShellVariable(Name, Value, SHELL_VARIABLE_VOLATILE);
}

const CHAR16 *EFIAPI GetAlias(const CHAR16 *Alias, BOOLEAN *Volatile) {
  auto Found = Shell().Aliases.find(Lower(Alias));
  if (Volatile != nullptr) *Volatile = TRUE;
  return Found == Shell().Aliases.end() ? nullptr : Found->second.c_str();
}

BOOLEAN EFIAPI BatchIsActive() { return Shell().InScript; }

EFI_STATUS EFIAPI OpenFileList(CHAR16 *Path, UINT64 OpenMode, EFI_SHELL_FILE_INFO **List) {
  bool Any = false;
  for (const std::u16string &Name : Shell().FileNames) {
    if (!CmdLibMatchName(Name.c_str(), Path)) continue;
    // The nodes go onto the caller's list, so *List must already be an initialised head;
    // FreeFileList later returns such a head to the pool. Info stays null here.
    AppendListEntry(&(*List)->Link, &NewNode(Name, u"FS0:\\" + Name)->Link);
    Any = true;
  }
  return Any ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI RemoveDupInFileList(EFI_SHELL_FILE_INFO **List) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI ReadFile(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer) { return FileOpRead(File, Size, Buffer); }
EFI_STATUS EFIAPI GetFilePosition(SHELL_FILE_HANDLE File, UINT64 *Position) {
  return FileOpGetPosition(File, Position);
}
EFI_STATUS EFIAPI SetFilePosition(SHELL_FILE_HANDLE File, UINT64 Position) { return FileOpSetPosition(File, Position); }

}  // namespace

EFI_STATUS EFIAPI StandInShell::WriteMember(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer) {
  if (File != StandardOutput()) return FileOpWrite(File, Size, Buffer);
  // Size counts bytes, so 10 bytes make 5 characters. The copy also supplies the NUL that
  // OutputString needs, which the caller's buffer need not have.
  std::u16string Text((const CHAR16 *)Buffer, *Size / sizeof(CHAR16));
  if (gST->ConOut == nullptr) {
    Shell().Writes.push_back({Text, 0});
    return EFI_SUCCESS;
  }
  // The attribute is taken before the text goes out, so it is the colour this piece is written in.
  Shell().Writes.push_back({Text, (UINTN)gST->ConOut->Mode->Attribute});
  // The shell's standard output on the console goes through the system table's console output.
  return gST->ConOut->OutputString(gST->ConOut, Text.data());
}

const CHAR16 *EFIAPI StandInShell::GetCurDirMember(const CHAR16 *Mapping) {
  StandInShell &Self = Shell();
  if (Mapping != nullptr) {
    std::u16string Name(Mapping);
    // Keys of CurDirs are upper case, so "fs0:" must become "FS0:" before the lookup.
    for (auto &C : Name) {
      if (C >= u'a' && C <= u'z') C = C - u'a' + u'A';
    }
    auto Found = Self.CurDirs.find(Name);
    if (Found != Self.CurDirs.end()) return Found->second.c_str();
  }
  if (!Self.CurDir.empty()) return Self.CurDir.c_str();
  // Only a question about the current map may fall back to "cwd"; a named map without a directory
  // gets nullptr.
  if (Mapping != nullptr) return nullptr;
  auto Cwd = Self.Variables.find(u"cwd");
  return Cwd == Self.Variables.end() ? nullptr : Cwd->second.c_str();
}

// Value-initialising the base leaves each protocol member null until a Use method installs it.
StandInShell::StandInShell() : EFI_SHELL_PROTOCOL{} { Current = this; }

StandInShell::~StandInShell() {
  ReleaseHandedOut();
  Current = nullptr;
}

SHELL_FILE_HANDLE StandInShell::StandardOutput() { return (SHELL_FILE_HANDLE)&mStdOutMarker; }

void StandInShell::Break() { gBS->SignalEvent(ExecutionBreak); }

void StandInShell::UseConsole() {
  // The qualified name picks the inherited function pointer; for the members below it also keeps
  // them apart from the functions of the same name in shelltest.
  EFI_SHELL_PROTOCOL::WriteFile = WriteMember;
  EFI_SHELL_PROTOCOL::GetCurDir = GetCurDirMember;
  EFI_SHELL_PROTOCOL::FindFiles = shelltest::FindFiles;
  EFI_SHELL_PROTOCOL::FreeFileList = shelltest::FreeFileList;
  // Break signals this event, so UseConsole has to run before it.
  gBS->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &ExecutionBreak);
}

void StandInShell::UseVariables() {
  EFI_SHELL_PROTOCOL::GetEnv = shelltest::GetEnv;
  EFI_SHELL_PROTOCOL::SetEnv = shelltest::SetEnv;
}

void StandInShell::UseShellStore() {
  EFI_SHELL_PROTOCOL::GetEnv = CachedShellVariable;
  EFI_SHELL_PROTOCOL::SetEnv = SetStoredEnv;
}

void StandInShell::UseAliases() { EFI_SHELL_PROTOCOL::GetAlias = shelltest::GetAlias; }

void StandInShell::UseScriptState() { EFI_SHELL_PROTOCOL::BatchIsActive = shelltest::BatchIsActive; }

void StandInShell::UseFileNames() {
  EFI_SHELL_PROTOCOL::OpenFileList = shelltest::OpenFileList;
  EFI_SHELL_PROTOCOL::RemoveDupInFileList = shelltest::RemoveDupInFileList;
  EFI_SHELL_PROTOCOL::FreeFileList = shelltest::FreeFileList;
}

void StandInShell::UseFileReading() {
  EFI_SHELL_PROTOCOL::ReadFile = shelltest::ReadFile;
  EFI_SHELL_PROTOCOL::GetFilePosition = shelltest::GetFilePosition;
  EFI_SHELL_PROTOCOL::SetFilePosition = shelltest::SetFilePosition;
}

void StandInShell::ReleaseHandedOut() {
  // These strings came from the shell core's pool, not from new. The list is cleared afterwards so
  // that the destructor cannot free them twice.
  for (CHAR16 *Text : HandedOut) PoolFree(Text);
  HandedOut.clear();
}

EFI_SHELL_FILE_INFO *MakeFileList(const std::vector<std::u16string> &Names) {
  auto *Head = new EFI_SHELL_FILE_INFO{};
  InitListHead(&Head->Link);
  for (const std::u16string &Name : Names) {
    // The trailing backslash only marks the kind and is dropped: "dir\" becomes FileName "dir" and
    // FullName "FS0:\dir" with the directory attribute.
    bool Directory = !Name.empty() && Name.back() == u'\\';
    std::u16string Plain = Directory ? Name.substr(0, Name.size() - 1) : Name;
    EFI_SHELL_FILE_INFO *Node = NewNode(Plain, u"FS0:\\" + Plain);
    Node->Info = new EFI_FILE_INFO{};
    Node->Info->Attribute = Directory ? EFI_FILE_DIRECTORY : 0;
    AppendListEntry(&Head->Link, &Node->Link);
  }
  mMadeLists.insert(Head);
  return Head;
}

size_t LiveFileLists() { return mMadeLists.size(); }

}  // namespace shelltest
