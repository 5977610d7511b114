// Console input read from a text, through the shell's own text-input stand-in over a memory file.
#include "library/globals/UefiGlobals.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace shelltest {

ConsoleInputFromText::ConsoleInputFromText(const std::u16string &Text) {
  File = CreateMemoryFile(TRUE);
  if (File == nullptr) return;
  UINTN Size = Text.size() * sizeof(CHAR16);
  File->Write(File, &Size, (VOID *)Text.data());
  File->SetPosition(File, 0);
  EFI_HANDLE Handle = nullptr;
  StandIn = CreateTextInOnFile(File, &Handle);
  if (StandIn == nullptr) return;
  Keyboard = gST->ConIn;
  gST->ConIn = StandIn;
}

ConsoleInputFromText::~ConsoleInputFromText() {
  if (StandIn != nullptr) {
    gST->ConIn = Keyboard;
    CloseTextInOnFile(StandIn);
  }
  if (File != nullptr) File->Close(File);
}

}  // namespace shelltest
