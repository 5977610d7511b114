// Prompts: a question printed at the cursor, then keys read from the console until the kind
// of prompt is answered. Every key is echoed.
#include "Protocol/SimpleTextIn.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// The key input failed (it ended) before an answer: what follows starts on a line of its own.
EFI_STATUS NoAnswer(EFI_STATUS KeyStatus) {
  // Both readers free what they had collected before calling this, so only the line end is left to
  // print; the key status goes back unchanged.
  ShellLibPrintAt(-1, -1, u"\r\n");
  return KeyStatus;
}

CHAR16 Upper(CHAR16 Char) { return Char >= u'a' && Char <= u'z' ? (CHAR16)(Char - u'a' + u'A') : Char; }

// The answer a key gives to a prompt of Kind, or AnswerNotYet.
SHELL_PROMPT_ANSWER AnswerOfKey(SHELL_PROMPT_KIND Kind, CHAR16 Char) {
  CHAR16 Letter = Upper(Char);
  switch (Kind) {
    case PromptQuitContinue:
      // Any key other than Q counts as continue, so this kind is settled by its first key and
      // never gives AnswerNotYet.
      return Letter == u'Q' ? AnswerQuit : AnswerContinue;
    case PromptEnterContinue:
      return Char == u'\r' ? AnswerContinue : AnswerNotYet;
    case PromptYesNoAllCancel:
      // Each case falls into the next: A is tested only for the kind that offers it, C for both
      // cancel kinds, and Y and N for all three. A kind without a case of its own, PromptYesNo
      // included, starts at default.
      if (Letter == u'A') return AnswerAll;
      [[fallthrough]];
    case PromptYesNoCancel:
      if (Letter == u'C') return AnswerCancel;
      [[fallthrough]];
    default:
      if (Letter == u'Y') return AnswerYes;
      if (Letter == u'N') return AnswerNo;
      return AnswerNotYet;
  }
}

// Collects characters until Enter. On success the caller owns the pool string in *Answer; on
// failure the partial text is freed here and *Answer is not written.
EFI_STATUS ReadFreeForm(VOID **Answer) {
  CHAR16 *Text = nullptr;
  UINTN Size = 0;
  for (;;) {
    if (ShellLibBreakRequested()) {
      if (Text != nullptr) PoolFree(Text);
      return EFI_ABORTED;
    }
    EFI_INPUT_KEY Key;
    EFI_STATUS Status = ShellLibReadKey(&Key);
    if (EFI_ERROR(Status)) {
      if (Text != nullptr) PoolFree(Text);
      return NoAnswer(Status);
    }
    ShellLibPrintAt(-1, -1, u"%c", Key.UnicodeChar);
    if (Key.UnicodeChar == u'\r') {
      break;
    }
    // Keys that carry no character, such as the arrows, have a UnicodeChar of 0 and add nothing.
    // When an append fails, Text still points at the old block, so it has to be freed here.
    CHAR16 One[2] = {Key.UnicodeChar, 0};
    if (One[0] != 0 && AppendStringGrow(&Text, &Size, One, 1) == nullptr) {
      if (Text != nullptr) PoolFree(Text);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  if (Text == nullptr) {
    Text = (CHAR16 *)PoolAllocateZeroed(sizeof(CHAR16));  // an empty answer is still an answer
    if (Text == nullptr) return EFI_OUT_OF_RESOURCES;
  }
  *Answer = Text;
  return EFI_SUCCESS;
}

// Reads keys until AnswerOfKey gives something other than AnswerNotYet. The choice sits in a pool
// block so that ShellLibPrompt can hand over or free it just like free-form text.
EFI_STATUS ReadChoice(SHELL_PROMPT_KIND Kind, VOID **Answer) {
  SHELL_PROMPT_ANSWER *Choice = (SHELL_PROMPT_ANSWER *)PoolAllocate(sizeof(SHELL_PROMPT_ANSWER));
  if (Choice == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Choice = AnswerNotYet;
  while (*Choice == AnswerNotYet) {
    // The kind is tested first, so a quit/continue prompt neither aborts on a pending break nor
    // consumes its signal.
    if (Kind != PromptQuitContinue && ShellLibBreakRequested()) {
      PoolFree(Choice);
      return EFI_ABORTED;
    }
    EFI_INPUT_KEY Key;
    EFI_STATUS Status = ShellLibReadKey(&Key);
    if (EFI_ERROR(Status)) {
      PoolFree(Choice);
      return NoAnswer(Status);
    }
    // Only the prompt with "all" filters its echo. There Enter, for example, is below 0x20: it
    // still goes to AnswerOfKey but is not printed.
    if (Kind != PromptYesNoAllCancel || (Key.UnicodeChar >= 0x20 && Key.UnicodeChar <= 0x7F)) {
      ShellLibPrintAt(-1, -1, u"%c", Key.UnicodeChar);
    }
    *Choice = AnswerOfKey(Kind, Key.UnicodeChar);
  }
  *Answer = Choice;
  return EFI_SUCCESS;
}

}  // namespace

extern "C" {

EFI_STATUS ShellLibReadKey(EFI_INPUT_KEY *Key) {
  for (;;) {
    UINTN Index;
    // WaitForEvent may only be called at TPL_APPLICATION, so no prompt can be run from an event
    // notification.
    gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
    EFI_STATUS Status = gST->ConIn->ReadKeyStroke(gST->ConIn, Key);
    if (Status != EFI_NOT_READY) {
      return Status;
    }
  }
}

// On success *Response receives a pool block that the caller frees: CHAR16 text for
// PromptFreeForm, a SHELL_PROMPT_ANSWER for the other kinds. On failure *Response is not written.
EFI_STATUS ShellLibPrompt(SHELL_PROMPT_KIND Kind, const CHAR16 *Prompt, VOID **Response) {
  if (Prompt != nullptr) {
    ShellLibPrintAt(-1, -1, u"%s", Prompt);
  }
  VOID *Answer = nullptr;
  EFI_STATUS Status = Kind == PromptFreeForm ? ReadFreeForm(&Answer) : ReadChoice(Kind, &Answer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Response != nullptr) {
    *Response = Answer;
  } else {
    PoolFree(Answer);
  }
  // Failures have returned by now; when the key input failed, NoAnswer already ended the line.
  ShellLibPrintAt(-1, -1, u"\r\n");
  return EFI_SUCCESS;
}

EFI_STATUS ShellLibPromptHii(SHELL_PROMPT_KIND Kind, EFI_STRING_ID StringId, EFI_HII_HANDLE HiiHandle,
                             VOID **Response) {
  CHAR16 *Prompt = HiiStringFetch(HiiHandle, StringId, nullptr);
  EFI_STATUS Status = ShellLibPrompt(Kind, Prompt, Response);
  // The fetched string is needed only until the prompt returns, whatever its status. With a null
  // one ShellLibPrompt prints no question but still waits for the answer.
  if (Prompt != nullptr) {
    PoolFree(Prompt);
  }
  return Status;
}

}  // extern "C"
