// Private to the form browser: one SendForm's state (the form set, its storage copies, the
// questions without storage, the form stack) and the operations on it that the loop uses.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Protocol/FormDisplay.h"
#include "Protocol/HiiConfigAccess.h"
#include "platform/host/forms/IfrFormSet.h"

namespace kapuhost::forms {

// The browser's copy of one buffer varstore.
struct StorageCopy {
  const IfrVarStore *Decl = nullptr;
  std::vector<uint8_t> Edit;   // what the forms show and change
  std::vector<uint8_t> Saved;  // what was last read from or stored into the owner
};

// A question's value as the browser holds it.
struct HeldValue {
  uint8_t Type = EFI_IFR_TYPE_NUM_SIZE_8;
  uint64_t Number = 0;         // numbers, booleans, dates, times (bytes in storage order)
  std::vector<uint8_t> Bytes;  // strings (UTF-16, no terminator) and ordered lists
};

struct FormSession {
  EFI_HII_HANDLE HiiHandle = nullptr;
  EFI_HANDLE DriverHandle = nullptr;
  std::vector<uint8_t> DevicePath;  // of DriverHandle, end node included; empty without one
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = nullptr;
  std::vector<uint8_t> Package;  // the forms package as last parsed
  IfrFormSet Set;
  std::vector<StorageCopy> Storage;
  std::map<uint16_t, HeldValue> Unstored;       // questions without storage, by question id
  std::map<uint16_t, EFI_STRING_ID> StringIds;  // string questions: the id their text was set under
  std::vector<uint16_t> FormStack;              // forms left for a REF, to come back to
  uint16_t FormId = 0;
  int FocusIndex = -1;         // statement of the form to highlight next
  uint16_t FocusQuestion = 0;  // or this question (a REF's target), 0: none
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  bool Leave = false;  // the form set is being left
  // A status for the next ShowForm and the op-code it names (a check), with the question.
  uint32_t Status = BROWSER_SUCCESS;
  const uint8_t *StatusOpCode = nullptr;
  bool StatusWhileLeaving = false;
  bool OwnerCalled = false;  // a callback answered something else than EFI_UNSUPPORTED
};

// ---- storage and values (FormStorage.cpp)

// Opens a form set: finds the package list's forms package holding FormSetGuid (nullptr: the
// first form set), parses it, reads every varstore from its owner. False with a note.
bool OpenFormSet(FormSession &S, EFI_HII_HANDLE Handle, const EFI_GUID *FormSetGuid, std::string &Note);
// Parses the package list again after a callback changed it; the storage copies are kept.
// True when it changed.
bool ReparseIfChanged(FormSession &S);
StorageCopy *StorageOf(FormSession &S, uint16_t VarStoreId);
HeldValue ReadValue(FormSession &S, const IfrStatement &Q);
void WriteValue(FormSession &S, const IfrStatement &Q, const HeldValue &V);
// The value of a question id for expressions.
IfrValue ExpressionValue(void *Session, uint16_t QuestionId);
bool Condition(FormSession &S, size_t Expression);
// Loads the defaults of DefaultId into every question of the form (nullptr: of the form set).
void ApplyDefaults(FormSession &S, uint16_t DefaultId, const IfrForm *Form);
bool HasChanges(const FormSession &S);
void Discard(FormSession &S);
// The first NO_SUBMIT_IF that holds, or nullptr.
const uint8_t *FailingNoSubmit(FormSession &S);
// Stores every changed varstore through configuration routing.
EFI_STATUS Submit(FormSession &S);

// ---- callbacks (FormCallbacks.cpp)

// Calls the owner's Callback; EFI_UNSUPPORTED without one. Obeys nothing itself: Request is
// merged into S.Request and returned in *Asked.
// After a callback that answered, the display is cleared (Repaint) so that whatever the callback
// drew is painted over.
EFI_STATUS CallOwner(FormSession &S, EFI_BROWSER_ACTION Action, const IfrStatement &Q, HeldValue *Value,
                     EFI_BROWSER_ACTION_REQUEST *Asked, bool Repaint = true);
// FORM_OPEN or FORM_CLOSE for every callback question of the form.
void CallForm(FormSession &S, const IfrForm &Form, EFI_BROWSER_ACTION Action);
// RETRIEVE for every callback question without storage of the form.
void RetrieveUnstored(FormSession &S, const IfrForm &Form);

// ---- the records handed to the display (DisplayForm.cpp)

struct DisplayRecords;
struct DisplayRecordsDeleter {
  void operator()(DisplayRecords *Records) const;
};
struct DisplayBuild {
  std::unique_ptr<DisplayRecords, DisplayRecordsDeleter> Records;
  FORM_DISPLAY_FORM *Form = nullptr;
  EFI_EVENT RefreshEvent = nullptr;
};
DisplayBuild BuildDisplayForm(FormSession &S, const IfrForm &Form, const EFI_SCREEN_DESCRIPTOR *Screen);
void FreeDisplayForm(DisplayBuild &Build);
// Whether Buffer is one of the records' own value buffers (not a pool block of the display's).
bool IsRecordBuffer(const DisplayBuild &Build, const void *Buffer);
// The browser's statement behind a display statement, or nullptr.
const IfrStatement *StatementOf(const FORM_DISPLAY_STATEMENT *Statement);

// ---- the loop (FormLoop.cpp)

// Runs the form set until the user leaves it; returns SendForm's status.
EFI_STATUS RunFormSet(FormSession &S, uint16_t FormId, const EFI_SCREEN_DESCRIPTOR *Screen);

// ---- browser-wide state (FormBrowser.cpp)

FORM_DISPLAY_PROTOCOL *Display();
// Hot keys registered through the extension protocol.
struct HotKey {
  EFI_INPUT_KEY Key;
  uint32_t Action;
  uint16_t DefaultId;
  std::u16string Help;
};
const std::vector<HotKey> &HotKeys();
void NoteResetRequired();
// Opens another form set (by GUID among every package list; with DevicePath, only in the package
// list of the driver handle whose device path has that text) from inside a running one.
EFI_STATUS SendNested(const EFI_GUID &FormSetGuid, const std::u16string &DevicePath,
                      const EFI_SCREEN_DESCRIPTOR *Screen, EFI_BROWSER_ACTION_REQUEST *Request);
// The browser's password check of FORM_DISPLAY_STATEMENT.CheckPassword.
EFI_STATUS EFIAPI CheckPassword(FORM_DISPLAY_FORM *Form, FORM_DISPLAY_STATEMENT *Statement, EFI_STRING Password);

}  // namespace kapuhost::forms
