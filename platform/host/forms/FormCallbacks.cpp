// Calls into the form owner's configuration access: question callbacks and form open/close.
#include <cstring>

#include "platform/host/forms/FormSession.h"

namespace kapuhost::forms {

EFI_STATUS CallOwner(FormSession &S, EFI_BROWSER_ACTION Action, const IfrStatement &Q, HeldValue *Value,
                     EFI_BROWSER_ACTION_REQUEST *Asked, bool Repaint) {
  if (Asked) *Asked = EFI_BROWSER_ACTION_REQUEST_NONE;
  if (S.Access == nullptr || !(Q.Flags & EFI_IFR_FLAG_CALLBACK) || S.Access->Callback == nullptr) {
    return EFI_UNSUPPORTED;
  }
  HeldValue Held = Value ? *Value : ReadValue(S, Q);
  EFI_IFR_TYPE_VALUE Raw;
  std::memset(&Raw, 0, sizeof Raw);
  std::memcpy(&Raw, &Held.Number, sizeof Held.Number);
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_STATUS Status = S.Access->Callback(S.Access, Action, Q.QuestionId, Held.Type, &Raw, &Request);
  if (Status != EFI_UNSUPPORTED) {
    S.OwnerCalled = true;
    // The callback may have written to the screen (a booted image, a popup): paint it over.
    if (Repaint && Display() != nullptr) Display()->ClearFormDisplay();
  }
  if (!EFI_ERROR(Status) && Value != nullptr && Action == EFI_BROWSER_ACTION_RETRIEVE) {
    std::memcpy(&Value->Number, &Raw, sizeof Value->Number);
  }
  if (Request == EFI_BROWSER_ACTION_REQUEST_RESET) S.Request = EFI_BROWSER_ACTION_REQUEST_RESET;
  if (Asked) *Asked = Request;
  return Status;
}

void CallForm(FormSession &S, const IfrForm &Form, EFI_BROWSER_ACTION Action) {
  // Every callback question, suppressed ones too: owners build dynamic pages there.
  std::vector<uint16_t> Ids;
  for (const IfrStatement &Q : Form.Statements) {
    if (Q.IsQuestion && (Q.Flags & EFI_IFR_FLAG_CALLBACK)) Ids.push_back(Q.QuestionId);
  }
  for (uint16_t Id : Ids) {
    // The package list may change under a callback; find the question again each time.
    const IfrStatement *Q = S.Set.FindQuestion(Id);
    if (Q != nullptr) CallOwner(S, Action, *Q, nullptr, nullptr);
  }
}

void RetrieveUnstored(FormSession &S, const IfrForm &Form) {
  for (const IfrStatement &Q : Form.Statements) {
    if (!Q.IsQuestion || Q.VarStoreId != 0 || !(Q.Flags & EFI_IFR_FLAG_CALLBACK)) continue;
    if (Q.Code == EFI_IFR_REF_OP || Q.Code == EFI_IFR_ACTION_OP) continue;
    HeldValue V = ReadValue(S, Q);
    if (!EFI_ERROR(CallOwner(S, EFI_BROWSER_ACTION_RETRIEVE, Q, &V, nullptr))) WriteValue(S, Q, V);
  }
}

}  // namespace kapuhost::forms
