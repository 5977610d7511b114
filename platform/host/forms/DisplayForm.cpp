// The records of one ShowForm: the visible statements of a form with their values, options,
// attributes and nesting, the op-codes outside them, the hot keys, the status to report and the
// refresh timer. All of them live until the browser has applied the user's answer.
#include <cstring>
#include <deque>

#include "platform/host/forms/FormSession.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost::forms {

// Turns a parsed form and its session into the linked records a form display walks, and releases
// them afterwards. BuildDisplayForm evaluates each statement's conditions, copies its value, links
// it under its parent or the form, then adds outside op-codes, hot keys, a pending status and the
// refresh timer. The records point at one another and at list heads inside one another, so their
// addresses must not change: they sit in deques that grow only at the back, inside one heap
// object. Op-codes and BrowserContext still point into the parsed form set, which must therefore
// stay in place while the records are in use.
struct DisplayRecords {
  FORM_DISPLAY_FORM Form{};
  EFI_SCREEN_DESCRIPTOR Screen{};
  std::deque<FORM_DISPLAY_STATEMENT> Statements;
  std::deque<FORM_DISPLAY_OPTION> Options;
  std::deque<FORM_DISPLAY_OPCODE> Outside;
  std::deque<FORM_DISPLAY_HOTKEY> HotKeys;
  std::deque<EFI_INPUT_KEY> Keys;
  std::deque<std::u16string> Texts;
  std::deque<std::vector<uint8_t>> Buffers;
};

namespace {

// An empty list is a head linked to itself; Append relies on this, since it writes through
// Head.BackLink without a null test.
void InitList(LIST_NODE &Head) { Head.ForwardLink = Head.BackLink = &Head; }

// The head's BackLink is the current last node, so appending keeps the order of the calls without
// walking the list.
void Append(LIST_NODE &Head, LIST_NODE &Node) {
  Node.ForwardLink = &Head;
  Node.BackLink = Head.BackLink;
  Head.BackLink->ForwardLink = &Node;
  Head.BackLink = &Node;
}

FORM_DISPLAY_STATEMENT &NewStatement(DisplayRecords &R, const uint8_t *OpCode, const IfrStatement *Owner) {
  FORM_DISPLAY_STATEMENT &D = R.Statements.emplace_back();
  std::memset(&D, 0, sizeof D);
  D.Signature = FORM_DISPLAY_STATEMENT_SIGNATURE;
  D.Version = FORM_DISPLAY_STATEMENT_VERSION_1;
  D.OpCode = reinterpret_cast<EFI_IFR_OP_HEADER *>(const_cast<uint8_t *>(OpCode));
  InitList(D.NestedStatements);
  InitList(D.Options);
  // StatementOf reads this back to get from the display's answer to the parsed statement.
  D.BrowserContext = const_cast<IfrStatement *>(Owner);
  D.CheckPassword = CheckPassword;
  return D;
}

void FillValue(FormSession &S, DisplayRecords &R, const IfrStatement &Q, FORM_DISPLAY_STATEMENT &D) {
  // References and actions have no value to show, so CurrentValue stays zeroed.
  if (!Q.IsQuestion || Q.Code == EFI_IFR_REF_OP || Q.Code == EFI_IFR_ACTION_OP) return;
  HeldValue V = ReadValue(S, Q);
  D.CurrentValue.Type = V.Type;
  if (Q.Code == EFI_IFR_STRING_OP || Q.Code == EFI_IFR_PASSWORD_OP || Q.Code == EFI_IFR_ORDERED_LIST_OP) {
    // Strings and passwords with room for their terminator.
    const size_t Size = Q.Code == EFI_IFR_ORDERED_LIST_OP ? Q.Width : size_t(Q.Width) + 2;
    // Growing the deque does not move this vector, and the vector is not resized later, so the
    // pointer handed out below stays valid.
    std::vector<uint8_t> &Buffer = R.Buffers.emplace_back(Size, 0);
    // A password's buffer stays all zero: the display learns how much room there is, not the
    // stored text.
    if (Q.Code != EFI_IFR_PASSWORD_OP && !V.Bytes.empty()) {
      std::memcpy(Buffer.data(), V.Bytes.data(), std::min(V.Bytes.size(), Size));
    }
    D.CurrentValue.Buffer = Buffer.data();
    // A string question of 4 bytes reports 6, its two characters and the terminator.
    D.CurrentValue.BufferLen = uint16_t(Size);
    auto Id = S.StringIds.find(Q.QuestionId);
    if (Q.Code == EFI_IFR_STRING_OP && Id != S.StringIds.end()) D.CurrentValue.Value.string = Id->second;
    return;
  }
  std::memcpy(&D.CurrentValue.Value, &V.Number, sizeof V.Number);
}

}  // namespace

void DisplayRecordsDeleter::operator()(DisplayRecords *Records) const { delete Records; }

// Returns null for a foreign record, and also for a status statement whose check has no owner in
// the form set.
const IfrStatement *StatementOf(const FORM_DISPLAY_STATEMENT *Statement) {
  if (Statement == nullptr || Statement->Signature != FORM_DISPLAY_STATEMENT_SIGNATURE) return nullptr;
  return static_cast<const IfrStatement *>(Statement->BrowserContext);
}

DisplayBuild BuildDisplayForm(FormSession &S, const IfrForm &Form, const EFI_SCREEN_DESCRIPTOR *Screen) {
  DisplayBuild Build;
  Build.Records.reset(new DisplayRecords);
  DisplayRecords &R = *Build.Records;
  FORM_DISPLAY_FORM &F = R.Form;
  F.Signature = FORM_DISPLAY_FORM_SIGNATURE;
  F.Version = FORM_DISPLAY_FORM_VERSION_1;
  InitList(F.Statements);
  InitList(F.OutsideOpCodes);
  InitList(F.HotKeys);
  if (Screen != nullptr) {
    R.Screen = *Screen;
    F.ScreenDimensions = &R.Screen;
  }
  F.FormSetGuid = S.Set.Guid;
  F.HiiHandle = S.HiiHandle;
  F.FormId = Form.FormId;
  F.FormTitle = Form.Title;
  F.Attribute = Form.Modal ? HII_DISPLAY_MODAL : 0;
  F.HasChanges = HasChanges(S) ? TRUE : FALSE;

  // A null entry means the statement is hidden. Children look up their parent here, so a parent
  // has to come before its nested statements in Form.Statements.
  std::vector<FORM_DISPLAY_STATEMENT *> ByIndex(Form.Statements.size(), nullptr);
  uint8_t Refresh = 0;
  for (size_t Index = 0; Index < Form.Statements.size(); Index++) {
    const IfrStatement &Q = Form.Statements[Index];
    bool Hidden = Q.Parent >= 0 && ByIndex[size_t(Q.Parent)] == nullptr;
    bool Grey = false;
    for (const IfrCondition &C : Q.Conditions) {
      // Once hidden, the remaining conditions are not evaluated; a hidden parent skips them all.
      if (Hidden) break;
      const bool Holds = Condition(S, C.Expression);
      if (Holds && C.Kind == ConditionKind::GrayOut) Grey = true;
      // Any kind other than GrayOut hides the statement when it holds.
      if (Holds && C.Kind != ConditionKind::GrayOut) Hidden = true;
    }
    if (Hidden) continue;
    FORM_DISPLAY_STATEMENT &D = NewStatement(R, Q.OpCode, &Q);
    if (Grey) D.Attribute |= HII_DISPLAY_GRAYOUT;
    if (Q.IsQuestion && (Q.Flags & EFI_IFR_FLAG_READ_ONLY)) D.Attribute |= HII_DISPLAY_READONLY;
    FillValue(S, R, Q, D);
    for (const uint8_t *Option : Q.Options) {
      FORM_DISPLAY_OPTION &O = R.Options.emplace_back();
      O.Signature = FORM_DISPLAY_OPTION_SIGNATURE;
      O.OptionIfr = reinterpret_cast<EFI_IFR_ONE_OF_OPTION_HEADER *>(const_cast<uint8_t *>(Option));
      Append(D.Options, O.Link);
    }
    // The parent's record exists at this point, because a hidden parent has already made this
    // statement hidden.
    Append(Q.Parent >= 0 ? ByIndex[size_t(Q.Parent)]->NestedStatements : F.Statements, D.Link);
    ByIndex[Index] = &D;
    // The shortest interval among the visible statements wins: 5 and 2 seconds give 2. Zero means
    // no refresh.
    if (Q.RefreshSeconds != 0 && (Refresh == 0 || Q.RefreshSeconds < Refresh)) Refresh = Q.RefreshSeconds;
    // A remembered index takes precedence over a remembered question id. If that statement is
    // hidden, no focus is set here.
    const bool Focus = S.FocusIndex >= 0 ? size_t(S.FocusIndex) == Index
                                         : S.FocusQuestion != 0 && Q.IsQuestion && Q.QuestionId == S.FocusQuestion;
    if (Focus && F.FocusStatement == nullptr) F.FocusStatement = &D;
  }
  for (const uint8_t *Op : S.Set.Outside) {
    FORM_DISPLAY_OPCODE &O = R.Outside.emplace_back();
    O.Signature = FORM_DISPLAY_OPCODE_SIGNATURE;
    O.OpCode = reinterpret_cast<EFI_IFR_OP_HEADER *>(const_cast<uint8_t *>(Op));
    Append(F.OutsideOpCodes, O.Link);
  }
  for (const HotKey &K : HotKeys()) {
    FORM_DISPLAY_HOTKEY &H = R.HotKeys.emplace_back();
    H.Signature = FORM_DISPLAY_HOTKEY_SIGNATURE;
    H.KeyData = &R.Keys.emplace_back(K.Key);
    H.Action = K.Action;
    H.DefaultId = K.DefaultId;
    // The display gets a bare pointer, so the text is copied into Texts, whose elements do not
    // move when more are added.
    H.HelpString = R.Texts.emplace_back(K.Help).data();
    Append(F.HotKeys, H.Link);
  }
  if (S.Status != BROWSER_SUCCESS) {
    F.BrowserStatus = S.Status;
    if (S.StatusOpCode != nullptr) {
      // The check the status refers to, as a statement of its own.
      const IfrStatement *Owner = nullptr;
      for (const IfrForm &Each : S.Set.Forms) {
        for (const IfrStatement &Q : Each.Statements) {
          for (const IfrCheck &C : Q.Checks) {
            if (C.OpCode == S.StatusOpCode) Owner = &Q;
          }
        }
      }
      // This statement is not linked into any list; the display reaches it through FocusStatement
      // alone, which replaces the focus chosen above.
      F.FocusStatement = &NewStatement(R, S.StatusOpCode, Owner);
    }
  }
  // A failure to create the event is not an error: the form is shown without automatic refresh.
  if (Refresh != 0 &&
      !EFI_ERROR(devices::Boot()->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Build.RefreshEvent))) {
    // Timer units are 100 ns, so 2 seconds are 20000000. The timer is relative and fires once.
    devices::Boot()->SetTimer(Build.RefreshEvent, TimerRelative, uint64_t(Refresh) * 10000000u);
    F.FormRefreshEvent = Build.RefreshEvent;
  }
  Build.Form = &F;
  return Build;
}

// Compares start addresses only, which tells a statement's own buffer from a block the display
// allocated.
bool IsRecordBuffer(const DisplayBuild &Build, const void *Buffer) {
  if (!Build.Records) return false;
  for (const std::vector<uint8_t> &B : Build.Records->Buffers) {
    if (B.data() == Buffer) return true;
  }
  return false;
}

// Can be called again on the same build, because each resource is tested before use and its
// pointer cleared afterwards.
void FreeDisplayForm(DisplayBuild &Build) {
  if (Build.RefreshEvent != nullptr) devices::Boot()->CloseEvent(Build.RefreshEvent);
  Build.RefreshEvent = nullptr;
  if (Build.Records) {
    for (std::vector<uint8_t> &B : Build.Records->Buffers) std::fill(B.begin(), B.end(), 0);
  }
  Build.Records.reset();
  Build.Form = nullptr;
}

}  // namespace kapuhost::forms
