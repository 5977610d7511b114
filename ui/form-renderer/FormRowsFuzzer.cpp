// Fuzzes what FormPainter reads of a form's op-codes (they come from any driver through the
// browser): the bytes become statements, options and outside op-codes of one form, which are
// scanned for the front page, turned into painter rows with their prompts, heights and value
// texts, walked with every move and given help and key help. No read may leave an op-code or a
// value buffer (the sanitizers watch).
#include <cstring>
#include <deque>
#include <vector>

#include "FormPainterInternal.h"
#include "HighlightMoves.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "platform/host/testing/HostTesting.h"

namespace {

struct FUZZ_FORM {
  FORM_DISPLAY_FORM Form = {};
  FORM_DISPLAY_USER_INPUT Input = {};
  std::deque<FORM_DISPLAY_STATEMENT> Statements;
  std::deque<FORM_DISPLAY_OPTION> Options;
  std::deque<FORM_DISPLAY_OPCODE> Outside;
  std::deque<std::vector<uint8_t>> Bytes;
};

kapuhost::testing::HostBed *mBed = nullptr;

void Start() {
  if (mBed != nullptr) return;
  mBed = new kapuhost::testing::HostBed({.Strings = {{1, u"Prompt"}, {2, u"Help text of a row"}, {3, u"Option"}}});
  FormPainterStart(mBed->ImageHandle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Start();
  FUZZ_FORM Fuzz;
  FORM_DISPLAY_FORM &Form = Fuzz.Form;
  Form.Signature = FORM_DISPLAY_FORM_SIGNATURE;
  InitListHead(&Form.Statements);
  InitListHead(&Form.OutsideOpCodes);
  InitListHead(&Form.HotKeys);
  Form.HiiHandle = mBed->HiiHandle;
  FORM_DISPLAY_STATEMENT *Last = nullptr;
  // Records: op-code byte, length byte (the copy holds exactly that many bytes, at least 2),
  // then for statements a value-buffer length byte and a value byte.
  size_t At = 0;
  while (At + 2 <= Size && Fuzz.Statements.size() < 64) {
    uint8_t Length = Data[At + 1] & 0x7F;
    size_t Take = Length < 2 ? 2 : Length;
    if (At + Take > Size) Take = Size - At;
    std::vector<uint8_t> &Copy = Fuzz.Bytes.emplace_back(Data + At, Data + At + Take);
    Copy[1] = uint8_t((Copy[1] & 0x80) | Take);
    At += Take;
    uint8_t OpCode = Copy[0];
    if (OpCode == 0x0E || OpCode == 0x5F) {
      FORM_DISPLAY_OPCODE &Outside = Fuzz.Outside.emplace_back();
      Outside.Signature = FORM_DISPLAY_OPCODE_SIGNATURE;
      Outside.OpCode = (EFI_IFR_OP_HEADER *)Copy.data();
      AppendListEntry(&Form.OutsideOpCodes, &Outside.Link);
    } else if (OpCode == 0x09 && Last != nullptr) {
      FORM_DISPLAY_OPTION &Option = Fuzz.Options.emplace_back();
      Option.Signature = FORM_DISPLAY_OPTION_SIGNATURE;
      Option.OptionIfr = (EFI_IFR_ONE_OF_OPTION_HEADER *)Copy.data();
      AppendListEntry(&Last->Options, &Option.Link);
    } else {
      FORM_DISPLAY_STATEMENT &Statement = Fuzz.Statements.emplace_back();
      std::memset(&Statement, 0, sizeof(Statement));
      Statement.Signature = FORM_DISPLAY_STATEMENT_SIGNATURE;
      Statement.OpCode = (EFI_IFR_OP_HEADER *)Copy.data();
      InitListHead(&Statement.NestedStatements);
      InitListHead(&Statement.Options);
      uint8_t BufferLength = At < Size ? Data[At++] % 24 : 0;
      uint8_t Fill = At < Size ? Data[At++] : 0;
      std::vector<uint8_t> &Value = Fuzz.Bytes.emplace_back(BufferLength, Fill);
      Statement.CurrentValue.Type = Fill % 13;
      Statement.CurrentValue.Buffer = Value.empty() ? nullptr : Value.data();
      Statement.CurrentValue.BufferLen = BufferLength;
      std::memset(&Statement.CurrentValue.Value, Fill, sizeof(Statement.CurrentValue.Value));
      Statement.Attribute = Fill & 0x7;
      AppendListEntry(Last != nullptr && (Fill & 0x80) ? &Last->NestedStatements : &Form.Statements, &Statement.Link);
      Last = &Statement;
    }
  }
  gFormData = &Form;
  gUserInput = &Fuzz.Input;
  if (EFI_ERROR(ComputeLayout(&Form, &gLayout))) return 0;
  if (!EFI_ERROR(BuildMenuOptions(&Form))) {
    SCREEN_POSITION Position = {FirstUnit(), 0, FirstScreenHighlight()};
    for (int Move = 0; Move < 8 && Position.Highlight != nullptr; Move++) {
      PaintHelp(Position.Highlight);
      DisplayKeyHelpBar(&Form, Position.Highlight->Statement, Move & 1);
      CHAR16 *Text = nullptr;
      BuildOptionString(Position.Highlight, FALSE, &Text, TRUE);
      FreeIfSet(Text);
      switch (Move % 4) {
        case 0:
          MoveDown(&Position);
          break;
        case 1:
          MovePageDown(&Position);
          break;
        case 2:
          MoveUp(&Position);
          break;
        default:
          MovePageUp(&Position);
          break;
      }
    }
    FreeHelp();
  }
  FreeMenuOptions();
  if (Fuzz.Input.InputValue.Buffer != nullptr) FreeIfSet(Fuzz.Input.InputValue.Buffer);
  return 0;
}
