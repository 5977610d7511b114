// Form display protocol: the display half of the form browser. The browser parses and evaluates a
// form, builds one FORM_DISPLAY_FORM record for it and calls ShowForm, which paints the form, reads
// keys until it has one user action and reports it in the FORM_DISPLAY_USER_INPUT record; the
// browser applies it and calls ShowForm again.
//
//   FORM_DISPLAY_USER_INPUT Input = {};
//   Status = Display->ShowForm(&Form, &Input);
//   if (Input.Action == 0) { store Input.InputValue into Input.SelectedStatement's question }
//   else if (Input.Action & FORM_ACTION_SUBMIT) { save } ...
//
// Every record is the browser's; the display only reads them (it writes the user-input record and,
// for a value it adjusted in place, a statement's CurrentValue). Lists are LIST_NODE rings whose
// heads sit in the owning record; each element carries its signature, which the display checks on
// every access.
#pragma once

// The interface tables keep their parameter lists wrapped under each member.
// clang-format off

#include "Protocol/FormBrowser2.h"
#include "Protocol/HiiConfigAccess.h"
#include "Protocol/SimpleTextIn.h"

inline constexpr EFI_GUID gFormDisplayProtocolGuid = {
    0x9BBE29E9, 0xFDA1, 0x41EC, {0xAD, 0x52, 0x45, 0x22, 0x13, 0x74, 0x2D, 0x2E}};

// Signatures: four ASCII characters, the first in the lowest byte.
constexpr UINTN FormDisplaySignature(char A, char B, char C, char D) {
  return UINTN(UINT8(A)) | UINTN(UINT8(B)) << 8 | UINTN(UINT8(C)) << 16 | UINTN(UINT8(D)) << 24;
}
inline constexpr UINTN FORM_DISPLAY_FORM_SIGNATURE = FormDisplaySignature('F', 'F', 'R', 'M');
inline constexpr UINTN FORM_DISPLAY_STATEMENT_SIGNATURE = FormDisplaySignature('F', 'S', 'T', 'A');
inline constexpr UINTN FORM_DISPLAY_OPTION_SIGNATURE = FormDisplaySignature('Q', 'O', 'P', 'T');
inline constexpr UINTN FORM_DISPLAY_HOTKEY_SIGNATURE = FormDisplaySignature('B', 'H', 'K', 'S');
inline constexpr UINTN FORM_DISPLAY_OPCODE_SIGNATURE = FormDisplaySignature('F', 'O', 'P', 'C');

#define FORM_DISPLAY_FORM_VERSION_1 1
#define FORM_DISPLAY_STATEMENT_VERSION_1 1

// Action bits of FORM_DISPLAY_USER_INPUT.Action and of hot keys. Action 0 means: store InputValue
// into SelectedStatement.
#define FORM_ACTION_DISCARD 0x00000001
#define FORM_ACTION_DEFAULT 0x00000002
#define FORM_ACTION_SUBMIT 0x00000004
#define FORM_ACTION_RESET 0x00000008
#define FORM_ACTION_EXIT 0x00000010
#define FORM_ACTION_GOTO 0x00000020
#define FORM_ACTION_NONE 0x00010000
#define FORM_ACTION_FORM_EXIT 0x00020000

// Attribute bits of a statement (all of them) and of a form (LOCK, MODAL).
#define HII_DISPLAY_GRAYOUT 0x00000001
#define HII_DISPLAY_LOCK 0x00000002
#define HII_DISPLAY_READONLY 0x00000004
#define HII_DISPLAY_MODAL 0x00000008

// FORM_DISPLAY_FORM.BrowserStatus: something to report before the form is painted. A status that
// refers to an op-code (NO_SUBMIT_IF, INCONSISTENT_IF, WARNING_IF) names it through
// FocusStatement, whose OpCode is that op-code.
#define BROWSER_SUCCESS 0x00000000
#define BROWSER_ERROR 0x80000000
#define BROWSER_SUBMIT_FAIL 0x80000001
#define BROWSER_NO_SUBMIT_IF 0x80000002
#define BROWSER_FORM_NOT_FOUND 0x80000003
#define BROWSER_FORM_SUPPRESS 0x80000004
#define BROWSER_PROTOCOL_NOT_FOUND 0x80000005
#define BROWSER_INCONSISTENT_IF 0x80000006
#define BROWSER_WARNING_IF 0x80000007
#define BROWSER_SUBMIT_FAIL_NO_SUBMIT_IF 0x80000008
#define BROWSER_RECONNECT_REQUIRED 0x80000009
#define BROWSER_RECONNECT_FAIL 0x8000000A
#define BROWSER_RECONNECT_SAVE_CHANGES 0x8000000B

// A question's value. Buffer/BufferLen hold a string (UTF-16 with its NUL), a password or an
// ordered list's elements; Value holds everything else (a string question: its string id as well).
struct QUESTION_VALUE {
  UINT8 Type;  // EFI_IFR_TYPE_*
  UINT8 *Buffer;
  UINT16 BufferLen;
  EFI_IFR_TYPE_VALUE Value;
};
static_assert(offsetof(QUESTION_VALUE, Buffer) == 0x08, "question value buffer");
static_assert(offsetof(QUESTION_VALUE, BufferLen) == 0x10, "question value buffer length");
static_assert(offsetof(QUESTION_VALUE, Value) == 0x12, "question value union");
static_assert(sizeof(QUESTION_VALUE) == 0x28, "question value");

struct FORM_DISPLAY_FORM;
struct FORM_DISPLAY_STATEMENT;

// The browser's password check: Password "" asks whether a password is set (EFI_SUCCESS: none,
// EFI_NOT_AVAILABLE_YET: nothing to do, EFI_UNSUPPORTED: the question cannot be checked, another
// error: one is set); a text asks whether it is right (EFI_SUCCESS) or wrong (EFI_NOT_READY);
// nullptr ends the attempt.
typedef EFI_STATUS(EFIAPI *FORM_DISPLAY_CHECK_PASSWORD)(FORM_DISPLAY_FORM *Form,
                                                        FORM_DISPLAY_STATEMENT *Statement,
                                                        EFI_STRING PasswordString);

// An op-code of the form set outside the form's statements (the FORM_SET op-code, extension
// op-codes such as banners and subclass marks), in IFR order.
struct FORM_DISPLAY_OPCODE {
  UINTN Signature;  // FORM_DISPLAY_OPCODE_SIGNATURE
  LIST_NODE Link;
  EFI_IFR_OP_HEADER *OpCode;
};
static_assert(offsetof(FORM_DISPLAY_OPCODE, Link) == 0x08, "outside op-code link");
static_assert(offsetof(FORM_DISPLAY_OPCODE, OpCode) == 0x18, "outside op-code");
static_assert(sizeof(FORM_DISPLAY_OPCODE) == 0x20, "outside op-code record");

// One option of a one-of or ordered-list statement.
struct FORM_DISPLAY_OPTION {
  UINTN Signature;  // FORM_DISPLAY_OPTION_SIGNATURE
  LIST_NODE Link;
  EFI_IFR_ONE_OF_OPTION_HEADER *OptionIfr;  // the ONE_OF_OPTION op-code, its value behind it
};
static_assert(offsetof(FORM_DISPLAY_OPTION, Link) == 0x08, "option link");
static_assert(offsetof(FORM_DISPLAY_OPTION, OptionIfr) == 0x18, "option op-code");
static_assert(sizeof(FORM_DISPLAY_OPTION) == 0x20, "option record");

// One statement of a form (a question or not), already evaluated: suppressed ones are left out,
// grey or read-only ones carry their attribute.
struct FORM_DISPLAY_STATEMENT {
  UINTN Signature;  // FORM_DISPLAY_STATEMENT_SIGNATURE
  UINTN Version;    // FORM_DISPLAY_STATEMENT_VERSION_1
  LIST_NODE Link;
  EFI_IFR_OP_HEADER *OpCode;
  QUESTION_VALUE CurrentValue;
  BOOLEAN SettingChangedFlag;  // the browser's: the value differs from the stored one
  LIST_NODE NestedStatements;  // FORM_DISPLAY_STATEMENT records inside this one's scope
  LIST_NODE Options;           // FORM_DISPLAY_OPTION records
  UINT32 Attribute;            // HII_DISPLAY_GRAYOUT, HII_DISPLAY_LOCK, HII_DISPLAY_READONLY
  VOID *BrowserContext;        // the browser's own, never read by the display
  FORM_DISPLAY_CHECK_PASSWORD CheckPassword;  // PASSWORD statements
};
static_assert(offsetof(FORM_DISPLAY_STATEMENT, Signature) == 0x00, "statement signature");
static_assert(offsetof(FORM_DISPLAY_STATEMENT, Link) == 0x10, "statement link");
static_assert(offsetof(FORM_DISPLAY_STATEMENT, OpCode) == 0x20, "statement op-code");
static_assert(offsetof(FORM_DISPLAY_STATEMENT, CurrentValue) == 0x28, "statement value");
static_assert(offsetof(FORM_DISPLAY_STATEMENT, CurrentValue.Type) == 0x28, "statement value type");
static_assert(offsetof(FORM_DISPLAY_STATEMENT, CurrentValue.Buffer) == 0x30, "statement value buffer");
static_assert(offsetof(FORM_DISPLAY_STATEMENT, CurrentValue.BufferLen) == 0x38, "statement value length");
static_assert(offsetof(FORM_DISPLAY_STATEMENT, CurrentValue.Value) == 0x3A, "statement value union");
static_assert(offsetof(FORM_DISPLAY_STATEMENT, NestedStatements) == 0x58, "statement nested list");
static_assert(offsetof(FORM_DISPLAY_STATEMENT, Options) == 0x68, "statement options");
static_assert(offsetof(FORM_DISPLAY_STATEMENT, Attribute) == 0x78, "statement attribute");
static_assert(offsetof(FORM_DISPLAY_STATEMENT, BrowserContext) == 0x80, "statement browser context");
static_assert(offsetof(FORM_DISPLAY_STATEMENT, CheckPassword) == 0x88, "statement password check");
static_assert(sizeof(FORM_DISPLAY_STATEMENT) == 0x90, "statement record");

// A hot key of the form (registered through the browser extension or the form set's own).
struct FORM_DISPLAY_HOTKEY {
  UINTN Signature;  // FORM_DISPLAY_HOTKEY_SIGNATURE
  LIST_NODE Link;
  EFI_INPUT_KEY *KeyData;
  UINT32 Action;  // FORM_ACTION_* bits
  UINT16 DefaultId;
  EFI_STRING HelpString;
};
static_assert(offsetof(FORM_DISPLAY_HOTKEY, Link) == 0x08, "hot key link");
static_assert(offsetof(FORM_DISPLAY_HOTKEY, KeyData) == 0x18, "hot key data");
static_assert(offsetof(FORM_DISPLAY_HOTKEY, Action) == 0x20, "hot key action");
static_assert(offsetof(FORM_DISPLAY_HOTKEY, DefaultId) == 0x24, "hot key default id");
static_assert(offsetof(FORM_DISPLAY_HOTKEY, HelpString) == 0x28, "hot key help");
static_assert(sizeof(FORM_DISPLAY_HOTKEY) == 0x30, "hot key record");

// One form, as the browser hands it to ShowForm.
struct FORM_DISPLAY_FORM {
  UINTN Signature;  // FORM_DISPLAY_FORM_SIGNATURE
  UINT16 Version;   // FORM_DISPLAY_FORM_VERSION_1
  LIST_NODE Statements;      // FORM_DISPLAY_STATEMENT records in display order
  LIST_NODE OutsideOpCodes;  // FORM_DISPLAY_OPCODE records
  EFI_SCREEN_DESCRIPTOR *ScreenDimensions;  // nullptr: the whole console
  EFI_GUID FormSetGuid;
  EFI_HII_HANDLE HiiHandle;  // package list of the form's strings
  EFI_FORM_ID FormId;
  EFI_STRING_ID FormTitle;
  UINT32 Attribute;  // HII_DISPLAY_LOCK (every statement grey), HII_DISPLAY_MODAL
  BOOLEAN HasChanges;
  FORM_DISPLAY_STATEMENT *FocusStatement;
  EFI_EVENT FormRefreshEvent;  // optional; a signal ends ShowForm with FORM_ACTION_NONE
  LIST_NODE HotKeys;           // FORM_DISPLAY_HOTKEY records
  UINT16 ImageId;              // the form's image, unused by the text display
  UINT32 BrowserStatus;        // BROWSER_* to report first, or BROWSER_SUCCESS
  EFI_STRING ErrorString;      // optional text for BrowserStatus
};
static_assert(offsetof(FORM_DISPLAY_FORM, Statements) == 0x10, "form statements");
static_assert(offsetof(FORM_DISPLAY_FORM, OutsideOpCodes) == 0x20, "form outside op-codes");
static_assert(offsetof(FORM_DISPLAY_FORM, ScreenDimensions) == 0x30, "form screen");
static_assert(offsetof(FORM_DISPLAY_FORM, FormSetGuid) == 0x38, "form-set GUID");
static_assert(offsetof(FORM_DISPLAY_FORM, HiiHandle) == 0x48, "form HII handle");
static_assert(offsetof(FORM_DISPLAY_FORM, FormId) == 0x50, "form id");
static_assert(offsetof(FORM_DISPLAY_FORM, FormTitle) == 0x52, "form title");
static_assert(offsetof(FORM_DISPLAY_FORM, Attribute) == 0x54, "form attribute");
static_assert(offsetof(FORM_DISPLAY_FORM, HasChanges) == 0x58, "form changes");
static_assert(offsetof(FORM_DISPLAY_FORM, FocusStatement) == 0x60, "form focus");
static_assert(offsetof(FORM_DISPLAY_FORM, FormRefreshEvent) == 0x68, "form refresh event");
static_assert(offsetof(FORM_DISPLAY_FORM, HotKeys) == 0x70, "form hot keys");
static_assert(offsetof(FORM_DISPLAY_FORM, ImageId) == 0x80, "form image");
static_assert(offsetof(FORM_DISPLAY_FORM, BrowserStatus) == 0x84, "form browser status");
static_assert(offsetof(FORM_DISPLAY_FORM, ErrorString) == 0x88, "form error string");
static_assert(sizeof(FORM_DISPLAY_FORM) == 0x90, "form record");

// What ShowForm reports: Action 0 with SelectedStatement and InputValue (a new value, or a
// selected REF/ACTION/RESET_BUTTON), or FORM_ACTION_* bits (DefaultId with FORM_ACTION_DEFAULT).
// An InputValue.Buffer is a pool block the browser takes over.
struct FORM_DISPLAY_USER_INPUT {
  FORM_DISPLAY_STATEMENT *SelectedStatement;
  QUESTION_VALUE InputValue;
  UINT32 Action;
  UINT16 DefaultId;
};
static_assert(offsetof(FORM_DISPLAY_USER_INPUT, InputValue) == 0x08, "user input value");
static_assert(offsetof(FORM_DISPLAY_USER_INPUT, Action) == 0x30, "user input action");
static_assert(offsetof(FORM_DISPLAY_USER_INPUT, DefaultId) == 0x34, "user input default id");
static_assert(sizeof(FORM_DISPLAY_USER_INPUT) == 0x38, "user input record");

struct FORM_DISPLAY_PROTOCOL {
  // EFI_INVALID_PARAMETER: FormData nullptr, or a screen (given or the console's) too small.
  EFI_STATUS(EFIAPI *ShowForm)(FORM_DISPLAY_FORM *FormData, FORM_DISPLAY_USER_INPUT *UserInputData);
  // Clears the console (light grey on black); the next ShowForm repaints the whole screen.
  VOID(EFIAPI *ClearFormDisplay)(VOID);
  // Asks whether to save unsaved changes: FORM_ACTION_SUBMIT, FORM_ACTION_DISCARD or
  // FORM_ACTION_NONE (the user cancelled).
  UINTN(EFIAPI *ConfirmDataChanges)(VOID);
};
static_assert(sizeof(FORM_DISPLAY_PROTOCOL) == 24, "form display protocol");
// clang-format on
