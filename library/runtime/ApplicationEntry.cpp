// Entry shim of UEFI applications and DXE drivers: records the image handle and the tables,
// runs any global constructors, then calls the module's own entry.
#include "library/globals/UefiGlobals.h"
#include "library/runtime/ModuleEntry.h"

typedef void (*CONSTRUCTOR)();

// The linker sorts .CRT$XC* sections by name: XCA and XCZ bracket the constructor list.
__attribute__((section(".CRT$XCA"), used)) constinit CONSTRUCTOR mConstructorsStart = nullptr;
__attribute__((section(".CRT$XCZ"), used)) constinit CONSTRUCTOR mConstructorsEnd = nullptr;

namespace {
void RunGlobalConstructors() {
  for (CONSTRUCTOR *Entry = &mConstructorsStart + 1; Entry < &mConstructorsEnd; Entry++) {
    if (*Entry != nullptr) {
      (*Entry)();
    }
  }
}
}  // namespace

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  UefiGlobalsInit(ImageHandle, SystemTable);
  RunGlobalConstructors();
  return ModuleEntry(ImageHandle, SystemTable);
}
