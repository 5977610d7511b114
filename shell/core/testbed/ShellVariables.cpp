// Tests only: shell variables as the stand-in shells and the tests read them (see ShellTestBed.h).
#include <vector>

#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace shelltest {

// Reads shell variables from two places: the environment library's cached list, and the UEFI
// variables behind gRT. Neither function changes what it reads, so a test can compare the two
// stores after a command.
const CHAR16 *EFIAPI CachedShellVariable(const CHAR16 *Name) {
  const LIST_NODE *Head = &mShellVariableCache;
  // A null link means the list head was never set up, and walking it would dereference null.
  if (Head->ForwardLink == nullptr) return Name == nullptr ? u"" : nullptr;
  if (Name == nullptr) {
    // Static, so the returned pointer outlives the call; the next nameless call overwrites it.
    static std::u16string Names;
    Names.clear();
    for (const LIST_NODE *Node = Head->ForwardLink; Node != Head; Node = Node->ForwardLink) {
      Names += BASE_CR(Node, SHELL_VARIABLE_NODE, Link)->Key;
      Names.push_back(0);
    }
    Names.push_back(0);
    return Names.c_str();
  }
  for (const LIST_NODE *Node = Head->ForwardLink; Node != Head; Node = Node->ForwardLink) {
    const SHELL_VARIABLE_NODE *Variable = BASE_CR(Node, SHELL_VARIABLE_NODE, Link);
    if (std::u16string(Variable->Key) == Name) return Variable->Value;
  }
  return nullptr;
}

std::u16string StoredShellVariable(const std::u16string &Name) {
  UINTN Size = 0;
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)Name.c_str(), &gShellVariableVendorGuid, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL && Status != EFI_SUCCESS) return u"<none>";
  // The extra unit rounds an odd size up: 5 bytes give 3 units.
  std::vector<CHAR16> Buffer(Size / sizeof(CHAR16) + 1);
  Size = Buffer.size() * sizeof(CHAR16);
  if (gRT->GetVariable((CHAR16 *)Name.c_str(), &gShellVariableVendorGuid, nullptr, &Size, Buffer.data()) !=
      EFI_SUCCESS) {
    return u"<none>";
  }
  return std::u16string(Buffer.data(), Size / sizeof(CHAR16));
}

}  // namespace shelltest
