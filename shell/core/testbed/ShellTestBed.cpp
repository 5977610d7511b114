// Tests only: the stand-in for the running shell over kapu-host's console (see ShellTestBed.h).
#include "shell/core/testbed/ShellTestBed.h"

#include <cstring>

#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/shelllib/ShellLib.h"

namespace shelltest {

ShellTestBed *ShellTestBed::Current = nullptr;

namespace {

int mStdOutMarker;
size_t mLiveLists = 0;

EFI_STATUS EFIAPI FakeWriteFile(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer) {
  ShellTestBed *Bed = ShellTestBed::Current;
  std::u16string Text((const CHAR16 *)Buffer, *Size / sizeof(CHAR16));
  Bed->Writes.push_back({Text, (UINTN)gST->ConOut->Mode->Attribute});
  // The shell's standard output on the console goes through the system table's console output.
  std::u16string Terminated = Text;
  return gST->ConOut->OutputString(gST->ConOut, Terminated.data());
}

const CHAR16 *EFIAPI FakeGetCurDir(const CHAR16 *Map) {
  ShellTestBed *Bed = ShellTestBed::Current;
  return Bed->CurDir.empty() ? nullptr : Bed->CurDir.c_str();
}

EFI_STATUS EFIAPI FakeFindFiles(const CHAR16 *Pattern, EFI_SHELL_FILE_INFO **List) {
  ShellTestBed *Bed = ShellTestBed::Current;
  Bed->Patterns.push_back(Pattern);
  *List = nullptr;
  return Bed->FindFiles ? Bed->FindFiles(Pattern, List) : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FakeFreeFileList(EFI_SHELL_FILE_INFO **List) { return FreeFileList(List); }

}  // namespace

ShellTestBed::ShellTestBed(const kapuhost::testing::HostBedOptions &Options) : HostBed(Options) {
  Current = this;
  Shell.WriteFile = FakeWriteFile;
  Shell.GetCurDir = FakeGetCurDir;
  Shell.FindFiles = FakeFindFiles;
  Shell.FreeFileList = FakeFreeFileList;
  gBS->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &Shell.ExecutionBreak);
  Parameters.StdOut = (SHELL_FILE_HANDLE)&mStdOutMarker;  // any non-NULL handle: the fake writes to the console
  BoundShellProtocol = &Shell;
  BoundShellParameters = &Parameters;
}

ShellTestBed::~ShellTestBed() {
  BoundShellProtocol = nullptr;
  BoundShellParameters = nullptr;
  Current = nullptr;
}

std::string ShellTestBed::StdOutText() {
  std::string Out;
  for (const Write &W : Writes) Out += testsupport::Narrow(W.Text);
  return Out;
}

void ShellTestBed::Break() { gBS->SignalEvent(Shell.ExecutionBreak); }

EFI_SHELL_FILE_INFO *MakeFileList(const std::vector<std::u16string> &Names) {
  auto *Head = new EFI_SHELL_FILE_INFO{};
  InitListHead(&Head->Link);
  for (const std::u16string &Name : Names) {
    bool Directory = !Name.empty() && Name.back() == u'\\';
    std::u16string Plain = Directory ? Name.substr(0, Name.size() - 1) : Name;
    auto *Node = new EFI_SHELL_FILE_INFO{};
    auto *FileName = new char16_t[Plain.size() + 1];
    std::memcpy(FileName, Plain.c_str(), (Plain.size() + 1) * sizeof(char16_t));
    std::u16string Full = u"FS0:\\" + Plain;
    auto *FullName = new char16_t[Full.size() + 1];
    std::memcpy(FullName, Full.c_str(), (Full.size() + 1) * sizeof(char16_t));
    Node->FileName = FileName;
    Node->FullName = FullName;
    Node->Info = new EFI_FILE_INFO{};
    Node->Info->Attribute = Directory ? EFI_FILE_DIRECTORY : 0;
    AppendListEntry(&Head->Link, &Node->Link);
  }
  mLiveLists++;
  return Head;
}

EFI_STATUS FreeFileList(EFI_SHELL_FILE_INFO **List) {
  if (List == nullptr || *List == nullptr) return EFI_INVALID_PARAMETER;
  EFI_SHELL_FILE_INFO *Head = *List;
  while (!IsListEmpty(&Head->Link)) {
    auto *Node = BASE_CR(GetFirstNode(&Head->Link), EFI_SHELL_FILE_INFO, Link);
    UnlinkListEntry(&Node->Link);
    delete[] Node->FileName;
    delete[] Node->FullName;
    delete Node->Info;
    delete Node;
  }
  delete Head;
  *List = nullptr;
  mLiveLists--;
  return EFI_SUCCESS;
}

size_t LiveFileLists() { return mLiveLists; }

SHELL_STATUS ShellTestBed::RunCommand(CommandHandler Handler, std::vector<std::u16string> Words) {
  std::vector<CHAR16 *> Argv;
  for (std::u16string &Word : Words) Argv.push_back(Word.data());
  Parameters.Argv = Argv.data();
  Parameters.Argc = Argv.size();
  Writes.clear();
  SHELL_STATUS Status = Handler(nullptr, gST);
  Parameters.Argv = nullptr;
  Parameters.Argc = 0;
  return Status;
}

}  // namespace shelltest
