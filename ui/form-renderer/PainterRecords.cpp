// The records behind list links, each checked against its signature on every access.
#include "FormPainterInternal.h"
#include "library/debug/DebugLib.h"

namespace {

// Steps back from an embedded list link to the record that holds it, and hands the record out only
// when its signature matches. The public functions pass their type's link offset and signature to
// this one template, so a null link and a mismatch end the same way for them all: with null, which
// callers must test for.
template <typename T>
T *RecordOf(LIST_NODE *Link, UINTN LinkOffset, UINTN Signature) {
  if (Link == nullptr) {
    return nullptr;
  }
  T *Record = (T *)((UINT8 *)Link - LinkOffset);
  // The computed address is read here before anything is known about it, so Link must sit inside a
  // real record; a bare list head does not qualify.
  BOOLEAN Good = Record->Signature == Signature;
  ASSERT_TEXT(Good, "CR has Bad Signature");
  return Good ? Record : nullptr;
}

}  // namespace

PAINTER_ROW *PainterRowOf(LIST_NODE *Link) {
  return RecordOf<PAINTER_ROW>(Link, offsetof(PAINTER_ROW, Link), PAINTER_ROW_SIGNATURE);
}

FORM_DISPLAY_STATEMENT *StatementOf(LIST_NODE *Link) {
  return RecordOf<FORM_DISPLAY_STATEMENT>(Link, offsetof(FORM_DISPLAY_STATEMENT, Link),
                                          FORM_DISPLAY_STATEMENT_SIGNATURE);
}

FORM_DISPLAY_OPTION *OptionOf(LIST_NODE *Link) {
  return RecordOf<FORM_DISPLAY_OPTION>(Link, offsetof(FORM_DISPLAY_OPTION, Link), FORM_DISPLAY_OPTION_SIGNATURE);
}

FORM_DISPLAY_HOTKEY *HotKeyOf(LIST_NODE *Link) {
  return RecordOf<FORM_DISPLAY_HOTKEY>(Link, offsetof(FORM_DISPLAY_HOTKEY, Link), FORM_DISPLAY_HOTKEY_SIGNATURE);
}

FORM_DISPLAY_OPCODE *OutsideOpCodeOf(LIST_NODE *Link) {
  return RecordOf<FORM_DISPLAY_OPCODE>(Link, offsetof(FORM_DISPLAY_OPCODE, Link), FORM_DISPLAY_OPCODE_SIGNATURE);
}
