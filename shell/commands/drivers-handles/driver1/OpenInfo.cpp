// openinfo (who opened which protocol of a handle) and unload (unloads an image).
#include "Driver1Strings.h"
#include "Protocol/LoadedImage.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/drivers-handles/driver1/Driver1Commands.h"
#include "shell/commands/drivers-handles/driver1/Driver1Common.h"
#include "shell/core/handle-parsing/HandleParsing.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Runs the two shell commands that take one handle word, one to list a handle's protocols with
// their openers and one to unload an image. Both turn the word into a handle through
// HandleArgument, which prints its own message on failure, so the commands just pass its status
// on. The listing asks the boot services for the protocol GUIDs, then for the open entries of each
// GUID, and prints one line per entry. The unload can first dump the loaded-image protocol, asks
// for a yes unless told not to, and reports the status of UnloadImage. The command descriptions at
// the end tie each name and its options to its function.
constexpr CHAR16 kOpenInfo[] = u"openinfo";
constexpr CHAR16 kUnload[] = u"unload";

// The switch compares the whole value, not single bits, so 0x30 (driver plus exclusive) needs its
// own case and a combination without one falls to the default. Each text is nine characters wide,
// padded with blanks, which keeps the columns after it aligned.
const CHAR16 *OpenAttributeText(UINT32 Attributes) {
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
      return u"HandProt ";
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
      return u"GetProt  ";
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
      return u"TestProt ";
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      return u"Child    ";
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
      return u"Driver   ";
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      return u"Exclusive";
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
      return u"DriverEx ";
    default:
      return u"Unknown  ";
  }
}

// The single handle word of openinfo and unload: the handle, or NULL after the message.
EFI_HANDLE HandleArgument(const SHELL_ARG_PACKAGE *Package, const CHAR16 *CommandName, SHELL_STATUS *Result) {
  const UINTN Count = ShellLibArgCount(Package);
  *Result = SHELL_INVALID_PARAMETER;
  // The count includes the command word itself: "unload 1A" counts 2, a bare "unload" 1, and
  // "unload 1A 2B" 3. The descriptions below leave the number of words to this check.
  if (Count > 2) {
    CmdLibPrint(STR_GEN_TOO_MANY, CommandName);
    return nullptr;
  }
  if (Count < 2) {
    CmdLibPrint(STR_GEN_TOO_FEW, CommandName);
    return nullptr;
  }
  const CHAR16 *Word = ShellLibArgPositional(Package, 1);
  EFI_HANDLE Handle = Driver1HandleOfWord(Word);
  if (Handle == nullptr) {
    CmdLibPrint(STR_GEN_INV_HANDLE, CommandName, Word);
    return nullptr;
  }
  *Result = SHELL_SUCCESS;
  return Handle;
}

// openinfo HandleNumber
SHELL_STATUS RunOpenInfo(const SHELL_COMMAND_CALL *Call) {
  SHELL_STATUS Result;
  EFI_HANDLE Handle = HandleArgument(Call->Package, kOpenInfo, &Result);
  if (Handle == nullptr) {
    return Result;
  }
  InitHandleParsingStrings();
  const CHAR16 *Word = ShellLibArgPositional(Call->Package, 1);
  CmdLibPrint(STR_OPENINFO_HEADER_LINE, IndexFromHandle(Handle), Handle);
  EFI_GUID **Guids = nullptr;
  UINTN Count = 0;
  // The header line is already out when this fails. Only the array is the caller's to free, not
  // the GUIDs its entries point to.
  if (EFI_ERROR(gBS->ProtocolsPerHandle(Handle, &Guids, &Count))) {
    CmdLibPrint(STR_GEN_INV_HANDLE, kOpenInfo, Word);
    return SHELL_NOT_FOUND;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Count; Index++) {
    CHAR16 *Name = GuidToNameString(Guids[Index], nullptr);
    // A protocol without a name is left out together with its open entries.
    if (Name == nullptr) {
      continue;
    }
    ShellLibPrintAt(-1, -1, u"%H%s%N\r\n", Name);
    PoolFree(Name);
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Opens = nullptr;
    UINTN OpenCount = 0;
    Status = gBS->OpenProtocolInformation(Handle, Guids[Index], &Opens, &OpenCount);
    if (EFI_ERROR(Status)) {
      continue;
    }
    for (UINTN Open = 0; Open < OpenCount; Open++) {
      const CHAR16 *Driver = DriverNameOfHandle(Opens[Open].AgentHandle, nullptr);
      const UINTN Controller = IndexFromHandle(Opens[Open].ControllerHandle);
      // Index 0 stands for no controller, as when the protocol was opened without one; the shorter
      // line then leaves that column out.
      if (Controller != 0) {
        CmdLibPrint(STR_OPENINFO_LINE, IndexFromHandle(Opens[Open].AgentHandle), Controller, Opens[Open].OpenCount,
                    OpenAttributeText(Opens[Open].Attributes), Driver);
      } else {
        CmdLibPrint(STR_OPENINFO_MIN_LINE, IndexFromHandle(Opens[Open].AgentHandle), Opens[Open].OpenCount,
                    OpenAttributeText(Opens[Open].Attributes), Driver);
      }
    }
    // The boot service allocated this array for the caller, so it is freed once per protocol,
    // before the next pass sets a new pointer.
    gBS->FreePool(Opens);
  }
  gBS->FreePool(Guids);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_GEN_INV_HANDLE, kOpenInfo, Word);
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}

// unload [-n] [-v|-verbose] HandleNumber
SHELL_STATUS RunUnload(const SHELL_COMMAND_CALL *Call) {
  SHELL_STATUS Result;
  EFI_HANDLE Handle = HandleArgument(Call->Package, kUnload, &Result);
  if (Handle == nullptr) {
    return Result;
  }
  if (ShellLibArgFlag(Call->Package, u"-v") || ShellLibArgFlag(Call->Package, u"-verbose")) {
    CHAR16 *Dump = DumpProtocolInfo(Handle, &gEfiLoadedImageProtocolGuid, TRUE);
    if (Dump != nullptr) {
      ShellLibPrintAt(-1, -1, u"%s", Dump);
      PoolFree(Dump);
    }
  }
  // The messages show the handle's number, as every Driver1 command does.
  const UINTN Number = IndexFromHandle(Handle);
  if (!ShellLibArgFlag(Call->Package, u"-n")) {
    CmdLibPrint(STR_UNLOAD_CONF, Number);
    SHELL_PROMPT_ANSWER *Answer = nullptr;
    EFI_STATUS Status = ShellLibPrompt(PromptYesNo, nullptr, (VOID **)&Answer);
    // The answer is read before its block is freed. A failed prompt, a missing answer and any
    // answer but yes all count as a refusal, which ends the command with success and leaves the
    // image loaded.
    const BOOLEAN Yes = !EFI_ERROR(Status) && Answer != nullptr && *Answer == AnswerYes;
    if (Answer != nullptr) {
      PoolFree(Answer);
    }
    if (!Yes) {
      return SHELL_SUCCESS;
    }
  }
  EFI_STATUS Status = gBS->UnloadImage(Handle);
  // Number was looked up before the unload because the handle may no longer exist here; looking it
  // up now could find nothing.
  CmdLibPrint(STR_HANDLE_RESULT, u"Unload", Number, Status);
  return Driver1ResultOf(Status);
}

constinit const SHELL_OPTION_ITEM mOpenInfoOptions[] = {{nullptr, OptionEnd}};
constinit const SHELL_OPTION_ITEM mUnloadOptions[] = {
    {u"-n", OptionFlag}, {u"-v", OptionFlag}, {u"-verbose", OptionFlag}, {nullptr, OptionEnd}};

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellOpenInfoCommand = {
    kOpenInfo, mOpenInfoOptions, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDriver1Strings, RunOpenInfo};
constinit const SHELL_COMMAND_DESCRIPTION gShellUnloadCommand = {
    kUnload, mUnloadOptions, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDriver1Strings, RunUnload};
