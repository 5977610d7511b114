// The shell library's binding to the running shell, its printing with colour codes, its
// prompts and the string helpers every command uses.
//
// A command handler calls ShellLibReinit first, so the library sees the shell protocol and the
// shell-parameters protocol of the running shell. Output goes to the command's standard output;
// colour codes in the text switch the console attribute:
//   %N normal (the attribute when the print began), %H white, %E yellow, %B light blue,
//   %V light green, all on the remembered background; "^%" prints a percent sign.
//
//   ShellLibReinit ();
//   ShellLibPrintAt (-1, -1, u"%H%s%N: %d files\r\n", Name, Count);
//   SHELL_PROMPT_ANSWER *Answer = NULL;
//   if (!EFI_ERROR (ShellLibPrompt (PromptYesNo, u"Delete? ", (VOID **)&Answer)) && *Answer == AnswerYes) ...
//   PoolFree (Answer);
//
// Only EFI_SHELL_PROTOCOL and EFI_SHELL_PARAMETERS_PROTOCOL are bound; the older shell
// environment and interface protocols are not supported.
#pragma once

#include "Protocol/Hii.h"
#include "Protocol/ShellParameters.h"
#include "Protocol/SimpleTextIn.h"
#include "Protocol/SimpleTextOut.h"
#include "Uefi/Uefi.h"
#include "library/print/PrintLib.h"

struct EFI_SHELL_PROTOCOL;

// A print writes at most this many bytes of formatted text (7,999 characters and the terminator).
#define SHELL_LIB_PRINT_BUFFER_SIZE 16000

enum SHELL_PROMPT_KIND : UINT32 {
  PromptYesNo = 0,
  PromptYesNoCancel = 1,
  PromptFreeForm = 2,
  PromptQuitContinue = 3,
  PromptYesNoAllCancel = 4,
  PromptEnterContinue = 5,
};

enum SHELL_PROMPT_ANSWER : UINT32 {
  AnswerYes = 0,
  AnswerNo = 1,
  AnswerCancel = 2,
  AnswerQuit = 3,
  AnswerContinue = 4,
  AnswerAll = 5,
  AnswerNotYet = 6,  // the prompt is still reading keys
};
static_assert(sizeof(SHELL_PROMPT_KIND) == 4 && sizeof(SHELL_PROMPT_ANSWER) == 4, "prompt enums are 32-bit");

// File operations on shell file handles, bound to the shell protocol's members (or to the plain
// file-protocol operations when no shell is bound).
struct SHELL_LIB_FILE_OPS {
  EFI_FILE_INFO *(EFIAPI *GetFileInfo)(SHELL_FILE_HANDLE File);
  EFI_STATUS(EFIAPI *SetFileInfo)(SHELL_FILE_HANDLE File, const EFI_FILE_INFO *Info);
  EFI_STATUS(EFIAPI *ReadFile)(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer);
  EFI_STATUS(EFIAPI *WriteFile)(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer);
  EFI_STATUS(EFIAPI *CloseFile)(SHELL_FILE_HANDLE File);
  EFI_STATUS(EFIAPI *DeleteFile)(SHELL_FILE_HANDLE File);
  EFI_STATUS(EFIAPI *GetFilePosition)(SHELL_FILE_HANDLE File, UINT64 *Position);
  EFI_STATUS(EFIAPI *SetFilePosition)(SHELL_FILE_HANDLE File, UINT64 Position);
  EFI_STATUS(EFIAPI *FlushFile)(SHELL_FILE_HANDLE File);
  EFI_STATUS(EFIAPI *GetFileSize)(SHELL_FILE_HANDLE File, UINT64 *Size);
};

extern "C" {

// Bindings (NULL when absent).
extern EFI_SHELL_PROTOCOL *BoundShellProtocol;
extern EFI_SHELL_PARAMETERS_PROTOCOL *BoundShellParameters;
extern SHELL_LIB_FILE_OPS ShellLibFileOps;

// Binding. Bind: EFI_NOT_FOUND when no shell protocol can be found. Release always succeeds;
// a protocol that was located rather than opened on the image stays bound.
EFI_STATUS ShellLibBindProtocols(EFI_HANDLE ImageHandle);
EFI_STATUS ShellLibReleaseProtocols(EFI_HANDLE ImageHandle);
EFI_STATUS ShellLibReinit();

// Queries through the bound shell (NULL / FALSE without one). The strings belong to the shell.
const CHAR16 *ShellLibGetEnv(const CHAR16 *Name);
const CHAR16 *ShellLibGetCurDir(const CHAR16 *MapName);
BOOLEAN ShellLibBreakRequested();

// Printing. Column and Row of -1 print at the cursor. PrintHiiAt: EFI_DEVICE_ERROR when the
// string is missing. Without a bound shell the writes answer EFI_UNSUPPORTED.
EFI_STATUS ShellLibPrintWorker(INTN Column, INTN Row, const CHAR16 *Format, PRINT_VA_LIST Arguments);
EFIAPI EFI_STATUS ShellLibPrintAt(INTN Column, INTN Row, const CHAR16 *Format, ...);
EFIAPI EFI_STATUS ShellLibPrintHiiAt(INTN Column, INTN Row, const CHAR8 *Language, EFI_STRING_ID StringId,
                                     EFI_HII_HANDLE HiiHandle, ...);
EFI_STATUS ShellLibWriteToStdOut(const CHAR16 *String);

// Waits for the next key of the system console input: EFI_NOT_READY after the wait (a keyboard
// that signalled without a key) waits again; any other error is returned, such as the
// EFI_DEVICE_ERROR of a redirected input that has run out. Every key loop of the shell reads
// through it, so none spins on an input that will never deliver a key.
EFI_STATUS ShellLibReadKey(EFI_INPUT_KEY *Key);

// Prompts. Response (may be NULL) receives a pool SHELL_PROMPT_ANSWER, or for PromptFreeForm a
// pool string; the caller frees it. EFI_ABORTED when a break is requested while keys are read;
// a key-reading error (the input ended) ends the prompt's line and is returned, without a
// response.
EFI_STATUS ShellLibPrompt(SHELL_PROMPT_KIND Kind, const CHAR16 *Prompt, VOID **Response);
EFI_STATUS ShellLibPromptHii(SHELL_PROMPT_KIND Kind, EFI_STRING_ID StringId, EFI_HII_HANDLE HiiHandle, VOID **Response);

// Strings. AppendStringGrow appends at most Count characters (0 = all) of Source to *Destination,
// growing it (Size in bytes, may be NULL for a fresh string); returns the new *Destination or NULL
// when memory ran out. ShellLibReplaceText writes Source with every Find replaced by Replace into
// NewString (NewSize bytes); with SkipAfterCaret a Find right after '^' is kept.
CHAR16 *AppendStringGrow(CHAR16 **Destination, UINTN *Size, const CHAR16 *Source, UINTN Count);
EFI_STATUS ShellLibReplaceText(const CHAR16 *Source, CHAR16 *NewString, UINTN NewSize, const CHAR16 *Find,
                               const CHAR16 *Replace, BOOLEAN SkipAfterCaret);

}  // extern "C"
