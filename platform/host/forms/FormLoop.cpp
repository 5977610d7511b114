// The form loop of one SendForm: show the current form, apply the user's answer (a value, a
// selected REF, ACTION or RESET_BUTTON, or an action), run the owner's callbacks around it, and
// go on until the form set is left.
#include <cstring>

#include "platform/host/forms/FormSession.h"
#include "platform/host/forms/HiiAccess.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost::forms {

namespace {

// Holds the state of one form set run while Run drives it. Each round builds and shows the current
// form, copies the answer out, frees the display data, then hands the answer to Act (action bits)
// or Selected (a question). Handlers never redraw or return early from the loop: they change
// S.FormId, S.FormStack, S.Status or S.Leave, and the next round picks that up. Opened pairs each
// FORM_OPEN with at most one FORM_CLOSE.
struct Loop {
  FormSession &S;
  const EFI_SCREEN_DESCRIPTOR *Screen;
  bool Opened = false;                  // FORM_OPEN went out for S.FormId
  uint32_t Reported = BROWSER_SUCCESS;  // the status the last ShowForm showed
  bool ReportedWhileLeaving = false;

  // Sets all three fields on each call, so no op-code or leaving mark survives from an earlier
  // status. The result is shown by the next ShowForm, not at once.
  void SetStatus(uint32_t Status, const uint8_t *OpCode = nullptr, bool Leaving = false) {
    S.Status = Status;
    S.StatusOpCode = OpCode;
    S.StatusWhileLeaving = Leaving;
  }

  const IfrForm *Current() { return S.Set.FindForm(S.FormId); }

  // Must run while S.FormId still names the old form, because Current() looks it up by that id.
  // Clearing Opened makes Run send FORM_OPEN for whatever form comes next.
  void CloseForm() {
    if (const IfrForm *F = Current(); F != nullptr && Opened) CallForm(S, *F, EFI_BROWSER_ACTION_FORM_CLOSE);
    Opened = false;
  }

  // Pushes the form being left so that ExitForm can return to it. With stack [1] and form 2
  // current, going to form 5 leaves stack [1, 2].
  void GoToForm(uint16_t FormId, uint16_t Question) {
    CloseForm();
    S.FormStack.push_back(S.FormId);
    S.FormId = FormId;
    S.FocusIndex = -1;
    S.FocusQuestion = Question;
  }

  // Leaves the current form: back to the form it came from, or out of the form set.
  void ExitForm() {
    // No CloseForm here: Run sends FORM_CLOSE for the last form once its loop ends.
    if (S.FormStack.empty()) {
      S.Leave = true;
      return;
    }
    CloseForm();
    S.FormId = S.FormStack.back();
    S.FormStack.pop_back();
    S.FocusIndex = -1;
    S.FocusQuestion = 0;
  }

  // Returns true only when the data was stored. A failing NO_SUBMIT_IF stops it before Submit, and
  // Leaving selects the status that Act later uses to let a discard finish the exit.
  bool SubmitChecked(bool Leaving) {
    if (const uint8_t *Fails = FailingNoSubmit(S)) {
      SetStatus(Leaving ? BROWSER_SUBMIT_FAIL_NO_SUBMIT_IF : BROWSER_NO_SUBMIT_IF, Leaving ? nullptr : Fails, Leaving);
      return false;
    }
    if (EFI_ERROR(Submit(S))) {
      SetStatus(BROWSER_SUBMIT_FAIL, nullptr, Leaving);
      return false;
    }
    return true;
  }

  // Leaving the form set with unsaved changes asks whether to save them.
  void LeaveFormSet() {
    if (!HasChanges(S)) {
      S.Leave = true;
      return;
    }
    switch (Display()->ConfirmDataChanges()) {
      case FORM_ACTION_SUBMIT:
        // If the save fails, the form set stays open and the next round shows the status, marked
        // as raised while leaving.
        if (SubmitChecked(true)) S.Leave = true;
        break;
      case FORM_ACTION_DISCARD:
        Discard(S);
        S.Leave = true;
        break;
      default:
        break;  // cancelled: stay
    }
  }

  // Carries out what a callback asked for. RESET needs only S.Leave here, since CallOwner has
  // already put it in S.Request. The exit variants leave one form, which ends the run when the
  // form stack is empty.
  void Obey(EFI_BROWSER_ACTION_REQUEST Request) {
    switch (Request) {
      case EFI_BROWSER_ACTION_REQUEST_RESET:
      case EFI_BROWSER_ACTION_REQUEST_EXIT:
        S.Leave = true;
        break;
      case EFI_BROWSER_ACTION_REQUEST_SUBMIT:
      case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
        SubmitChecked(false);
        break;
      case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
        if (SubmitChecked(false)) ExitForm();
        break;
      case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
        Discard(S);
        ExitForm();
        break;
      case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD:
        Discard(S);
        break;
      default:
        break;
    }
  }

  // Order matters: CHANGING goes out first, then the jump or nested form set, then CHANGED.
  // Nothing is followed if the CHANGING request ends the run.
  void Reference(const IfrStatement &Q) {
    // A callback may rebuild the package list: keep what is needed of the op-code.
    const uint16_t Id = Q.QuestionId;
    // The low seven bits of the second byte are the op-code length and the top bit marks a scope,
    // so 0x8F gives 15 bytes.
    const std::vector<uint8_t> Op(Q.OpCode, Q.OpCode + (Q.OpCode[1] & 0x7F));
    EFI_BROWSER_ACTION_REQUEST Asked;
    CallOwner(S, EFI_BROWSER_ACTION_CHANGING, Q, nullptr, &Asked);
    Obey(Asked);
    if (S.Leave) return;
    // Q may point into the old package from here on, so only Op and Id are used below. Clearing
    // Opened gives the rebuilt form a new FORM_OPEN.
    if (ReparseIfChanged(S)) Opened = false;
    const size_t Length = Op.size();
    const uint16_t FormId = uint16_t(Op[13] | Op[14] << 8);
    // The length tells which form of REF this is: 17 bytes add a question id, 33 a form set GUID
    // and 35 a device path string. Ids are little-endian, so 0x34 0x12 reads as 0x1234.
    const uint16_t Question = Length >= 17 ? uint16_t(Op[15] | Op[16] << 8) : 0;
    EFI_GUID Target{};
    if (Length >= 33) std::memcpy(&Target, Op.data() + 17, 16);
    const EFI_GUID Zero{};
    // A zero GUID or this set's own GUID means a jump inside the current form set.
    if (Length >= 33 && !devices::SameGuid(Target, Zero) && !devices::SameGuid(Target, S.Set.Guid)) {
      EFI_BROWSER_ACTION_REQUEST Nested = EFI_BROWSER_ACTION_REQUEST_NONE;
      const EFI_STRING_ID PathId = Length >= 35 ? EFI_STRING_ID(Op[33] | Op[34] << 8) : 0;
      const std::u16string Path = PathId != 0 ? StringOf(S.HiiHandle, PathId) : std::u16string();
      if (SendNested(Target, Path, Screen, &Nested) == EFI_NOT_FOUND) SetStatus(BROWSER_FORM_NOT_FOUND);
      if (Nested == EFI_BROWSER_ACTION_REQUEST_RESET) S.Request = Nested;
    } else if (FormId != 0) {
      if (S.Set.FindForm(FormId) != nullptr) {
        GoToForm(FormId, Question);
      } else {
        SetStatus(BROWSER_FORM_NOT_FOUND);
      }
    }
    // Looked up again by id because the question may have moved or vanished; if it is gone, no
    // CHANGED is sent.
    if (const IfrStatement *Again = S.Set.FindQuestion(Id)) {
      CallOwner(S, EFI_BROWSER_ACTION_CHANGED, *Again, nullptr, &Asked);
      Obey(Asked);
    }
  }

  void StoreValue(const IfrStatement &Q, HeldValue &Input) {
    // Read before any callback or write, so that a failed INCONSISTENT_IF can put it back.
    const HeldValue Old = ReadValue(S, Q);
    EFI_BROWSER_ACTION_REQUEST Asked = EFI_BROWSER_ACTION_REQUEST_NONE;
    EFI_STATUS Status = CallOwner(S, EFI_BROWSER_ACTION_CHANGING, Q, &Input, &Asked);
    // Done before the refusal test, so the typed password is blanked from the string package even
    // when the owner rejects it.
    if (Q.Code == EFI_IFR_PASSWORD_OP) BlankStringEverywhere(S.HiiHandle, EFI_STRING_ID(Input.Number));
    if (EFI_ERROR(Status) && Status != EFI_UNSUPPORTED) return;  // the owner refused the value
    Obey(Asked);
    if (Q.Code == EFI_IFR_PASSWORD_OP) {
      Input.Bytes.assign(Input.Bytes.size(), 0);
    } else {
      WriteValue(S, Q, Input);
      if (Q.Code == EFI_IFR_STRING_OP && Input.Number != 0) S.StringIds[Q.QuestionId] = EFI_STRING_ID(Input.Number);
    }
    // Checks run after the write because Condition sees only the session, not Input. With 3
    // stored, input 9 and a check that fails above 5, 9 is written, the check fires, 3 is restored
    // and CHANGED is not sent.
    for (const IfrCheck &C : Q.Checks) {
      if (C.OpCode[0] == EFI_IFR_INCONSISTENT_IF_OP && Condition(S, C.Expression)) {
        WriteValue(S, Q, Old);  // an inconsistent value is not kept
        SetStatus(BROWSER_INCONSISTENT_IF, C.OpCode);
        return;
      }
    }
    // A warning keeps the value and still lets CHANGED go out; only the first one that applies is
    // reported.
    for (const IfrCheck &C : Q.Checks) {
      if (C.OpCode[0] == EFI_IFR_WARNING_IF_OP && Condition(S, C.Expression)) {
        SetStatus(BROWSER_WARNING_IF, C.OpCode);
        break;
      }
    }
    CallOwner(S, EFI_BROWSER_ACTION_CHANGED, Q, &Input, &Asked);
    Obey(Asked);
  }

  void Selected(const IfrStatement &Q, HeldValue &Input) {
    switch (Q.Code) {
      case EFI_IFR_REF_OP:
        Reference(Q);
        break;
      case EFI_IFR_ACTION_OP: {
        EFI_BROWSER_ACTION_REQUEST Asked;
        CallOwner(S, EFI_BROWSER_ACTION_CHANGING, Q, nullptr, &Asked);
        Obey(Asked);
        if (S.Leave) break;
        CallOwner(S, EFI_BROWSER_ACTION_CHANGED, Q, nullptr, &Asked);
        Obey(Asked);
        break;
      }
      case EFI_IFR_RESET_BUTTON_OP:
        ApplyDefaults(S, uint16_t(Q.OpCode[6] | Q.OpCode[7] << 8), nullptr);
        break;
      case EFI_IFR_SUBTITLE_OP:
      case EFI_IFR_TEXT_OP:
        break;
      default:
        StoreValue(Q, Input);
        break;
    }
  }

  // After "check the error": the form and question of the NO_SUBMIT_IF that fails.
  void GoToFailingCheck() {
    const uint8_t *Fails = FailingNoSubmit(S);
    for (const IfrForm &F : S.Set.Forms) {
      for (const IfrStatement &Q : F.Statements) {
        for (const IfrCheck &C : Q.Checks) {
          // Compares addresses, not contents: Fails is the op-code pointer of one particular
          // check. If nothing fails any more it is null and the focus stays put.
          if (C.OpCode != Fails) continue;
          if (F.FormId != S.FormId) {
            GoToForm(F.FormId, Q.QuestionId);
          } else {
            S.FocusIndex = -1;
            S.FocusQuestion = Q.QuestionId;
          }
          return;
        }
      }
    }
  }

  // Bits are tested one after another, so a combined action runs in this order: DEFAULT with
  // SUBMIT loads the defaults and then submits them.
  void Act(uint32_t Action, uint16_t DefaultId) {
    const bool AnswersStatus = Reported != BROWSER_SUCCESS;
    if (Action & FORM_ACTION_DISCARD) {
      Discard(S);
      // Discarding in answer to a save that failed on the way out completes that exit; otherwise a
      // discard stays on the form.
      if (AnswersStatus && ReportedWhileLeaving) S.Leave = true;
    }
    if (Action & FORM_ACTION_DEFAULT) ApplyDefaults(S, DefaultId, nullptr);
    if (Action & FORM_ACTION_SUBMIT) SubmitChecked(false);
    if (Action & FORM_ACTION_RESET) {
      S.Request = EFI_BROWSER_ACTION_REQUEST_RESET;
      S.Leave = true;
    }
    if (Action & FORM_ACTION_EXIT) LeaveFormSet();
    if ((Action & FORM_ACTION_GOTO) && AnswersStatus) GoToFailingCheck();
    if (Action & FORM_ACTION_FORM_EXIT) {
      if (S.FormStack.empty()) {
        LeaveFormSet();
      } else {
        ExitForm();
      }
    }
    if (Action & FORM_ACTION_NONE) {
      if (const IfrForm *F = Current()) RetrieveUnstored(S, *F);
    }
  }

  EFI_STATUS Run(uint16_t FormId) {
    // Form id 0 means the first form of the set; an unknown id or an empty set ends in
    // EFI_NOT_FOUND.
    const IfrForm *First = FormId != 0 ? S.Set.FindForm(FormId) : (S.Set.Forms.empty() ? nullptr : &S.Set.Forms[0]);
    if (First == nullptr) return EFI_NOT_FOUND;
    S.FormId = First->FormId;
    while (!S.Leave) {
      const IfrForm *Form = Current();
      if (Form == nullptr) {
        // The form went away with a package update: back to where it was entered from.
        if (S.FormStack.empty()) break;
        S.FormId = S.FormStack.back();
        S.FormStack.pop_back();
        continue;
      }
      if (!Opened) {
        // Set before the callbacks so that the retry after a reparse does not send FORM_OPEN
        // again. The retry is needed because Form may point into the replaced set.
        Opened = true;
        CallForm(S, *Form, EFI_BROWSER_ACTION_FORM_OPEN);
        if (ReparseIfChanged(S)) continue;
        RetrieveUnstored(S, *Form);
      }
      DisplayBuild Build = BuildDisplayForm(S, *Form, Screen);
      // Remember the status before clearing it: Act and the test below need to know what the user
      // was answering, while handlers may set a new status for the next round.
      Reported = S.Status;
      ReportedWhileLeaving = S.StatusWhileLeaving;
      SetStatus(BROWSER_SUCCESS);
      FORM_DISPLAY_USER_INPUT Input;
      std::memset(&Input, 0, sizeof Input);
      EFI_STATUS Status = Display()->ShowForm(Build.Form, &Input);
      const IfrStatement *Chosen = StatementOf(Input.SelectedStatement);
      // The next ShowForm of this form highlights what the user left highlighted.
      if (Chosen != nullptr && Chosen >= Form->Statements.data() &&
          Chosen < Form->Statements.data() + Form->Statements.size()) {
        S.FocusIndex = int(Chosen - Form->Statements.data());
      } else {
        Chosen = nullptr;
      }
      HeldValue Value;
      Value.Type = Input.InputValue.Type;
      std::memcpy(&Value.Number, &Input.InputValue.Value, sizeof Value.Number);
      if (Input.InputValue.Buffer != nullptr) {
        Value.Bytes.assign(Input.InputValue.Buffer, Input.InputValue.Buffer + Input.InputValue.BufferLen);
        // Strings end at their terminator.
        if (Chosen != nullptr && (Chosen->Code == EFI_IFR_STRING_OP || Chosen->Code == EFI_IFR_PASSWORD_OP)) {
          // Steps by two-byte characters: 41 00 42 00 00 00 stops at 4, so the terminator and
          // anything after it are dropped.
          size_t Length = 0;
          while (Length + 1 < Value.Bytes.size() && (Value.Bytes[Length] | Value.Bytes[Length + 1]) != 0) Length += 2;
          Value.Bytes.resize(Length);
        }
        // A buffer that is not part of the display records is released here, wiped first because
        // it can hold a typed password. Value already has its own copy.
        if (!IsRecordBuffer(Build, Input.InputValue.Buffer)) {
          std::memset(Input.InputValue.Buffer, 0, Input.InputValue.BufferLen);
          devices::Boot()->FreePool(Input.InputValue.Buffer);
        }
      }
      FreeDisplayForm(Build);
      if (EFI_ERROR(Status)) return Status;
      S.OwnerCalled = false;
      if (Input.Action != 0) {
        // When a status was on display, a bare selection is ignored; only action bits can answer
        // it.
        Act(Input.Action, Input.DefaultId);
      } else if (Chosen != nullptr && Reported == BROWSER_SUCCESS) {
        Selected(*Chosen, Value);
      }
      // A form that survives the reparse stays open without another FORM_OPEN; one that vanished
      // is marked closed, as there is nothing left to call.
      if (S.OwnerCalled && ReparseIfChanged(S)) Opened = Opened && Current() != nullptr;
    }
    if (const IfrForm *F = Current(); F != nullptr && Opened) CallForm(S, *F, EFI_BROWSER_ACTION_FORM_CLOSE);
    return EFI_SUCCESS;
  }
};

}  // namespace

EFI_STATUS RunFormSet(FormSession &S, uint16_t FormId, const EFI_SCREEN_DESCRIPTOR *Screen) {
  Loop L{S, Screen};
  return L.Run(FormId);
}

}  // namespace kapuhost::forms
