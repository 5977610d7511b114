// Tests only: FormPainter in-process on kapu-host's harness, with FORM_DISPLAY_FORM records built
// by hand from IFR op-code bytes.
//
//   PainterBed Bed({.Strings = {{1, u"Title"}, {2, u"Enabled"}}});
//   TestForm Form(Bed, 1);                                    // title string 1
//   FORM_DISPLAY_STATEMENT *Box = Form.Add(Ifr::CheckBox(1, 2, 0));
//   Form.AddHotKey(SCAN_F10, FORM_ACTION_SUBMIT, u"F10=Save");
//   ShowResult Result = Bed.Show(Form, "{DOWN}{ESC}");       // keys typed, then ShowForm
//   EXPECT_EQ(Result.Input.Action, FORM_ACTION_FORM_EXIT);
//   EXPECT_EQ(Bed.Text(4, 3, 7), u"Enabled");                 // row 4 from column 3
//   EXPECT_EQ(Bed.AttributeAt(3, 4), 0x07);
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "FormPainterInternal.h"
#include "platform/host/testing/HostTesting.h"

namespace formpaintertest {

using Bytes = std::vector<uint8_t>;

// IFR op-codes as bytes (UEFI layouts; question header 11 bytes).
namespace Ifr {
Bytes Header(uint8_t OpCode, Bytes Body, bool Scope = false);
Bytes Question(uint16_t Prompt, uint16_t Help, uint16_t QuestionId, uint8_t Flags = 0);
Bytes Subtitle(uint16_t Prompt);
Bytes Text(uint16_t Prompt, uint16_t Help, uint16_t TextTwo = 0);
Bytes CheckBox(uint16_t QuestionId, uint16_t Prompt, uint16_t Help);
// Flags: size in bits 0-1, display in bits 4-5; Minimum, Maximum and Step of that size.
Bytes Numeric(uint16_t QuestionId, uint16_t Prompt, uint16_t Help, uint8_t Flags, uint64_t Minimum, uint64_t Maximum,
              uint64_t Step);
Bytes OneOf(uint16_t QuestionId, uint16_t Prompt, uint16_t Help, uint8_t Flags = 0);
Bytes OneOfOption(uint16_t Text, uint8_t Type, uint64_t Value, uint8_t Flags = 0);
Bytes OrderedList(uint16_t QuestionId, uint16_t Prompt, uint16_t Help, uint8_t MaxContainers);
Bytes String(uint16_t QuestionId, uint16_t Prompt, uint16_t Help, uint8_t MinSize, uint8_t MaxSize);
Bytes Password(uint16_t QuestionId, uint16_t Prompt, uint16_t Help, uint16_t MinSize, uint16_t MaxSize);
Bytes Date(uint16_t QuestionId, uint16_t Prompt, uint16_t Help, uint8_t Flags = 0);
Bytes Time(uint16_t QuestionId, uint16_t Prompt, uint16_t Help, uint8_t Flags = 0);
Bytes Ref(uint16_t QuestionId, uint16_t Prompt, uint16_t Help, uint16_t FormId);
Bytes Action(uint16_t QuestionId, uint16_t Prompt, uint16_t Help);
Bytes Conditional(uint8_t OpCode, uint16_t Error, int Timeout = -1);  // NO_SUBMIT_IF, INCONSISTENT_IF, WARNING_IF
Bytes FormSet(const EFI_GUID &Guid, uint16_t Title, uint16_t Help, const std::vector<EFI_GUID> &Classes);
Bytes Banner(uint16_t Title, uint16_t Line, uint8_t Alignment);
Bytes SubClass(uint16_t Value);
}  // namespace Ifr

struct InputRecord {
  EFI_STATUS Status = EFI_NOT_STARTED;
  FORM_DISPLAY_USER_INPUT Input = {};
};

class PainterBed;

// One form with its statements, options and hot keys; every record lives as long as the form.
class TestForm {
 public:
  explicit TestForm(PainterBed &Bed, EFI_STRING_ID Title = 0);
  FORM_DISPLAY_STATEMENT *Add(const Bytes &OpCode, uint8_t Type = EFI_IFR_TYPE_NUM_SIZE_8, uint64_t Value = 0,
                              FORM_DISPLAY_STATEMENT *Parent = nullptr);
  // A value kept in a buffer (strings, passwords, ordered lists).
  FORM_DISPLAY_STATEMENT *AddBuffer(const Bytes &OpCode, uint8_t Type, const Bytes &Buffer);
  VOID AddOption(FORM_DISPLAY_STATEMENT *Statement, const Bytes &OpCode);
  VOID AddHotKey(UINT16 ScanCode, UINT32 Action, const std::u16string &Help, UINT16 DefaultId = 0);
  VOID AddOutside(const Bytes &OpCode);
  FORM_DISPLAY_FORM Form = {};

 private:
  std::deque<FORM_DISPLAY_STATEMENT> mStatements;
  std::deque<FORM_DISPLAY_OPTION> mOptions;
  std::deque<FORM_DISPLAY_HOTKEY> mHotKeys;
  std::deque<FORM_DISPLAY_OPCODE> mOutside;
  std::deque<EFI_INPUT_KEY> mKeys;
  std::deque<std::u16string> mTexts;
  std::deque<Bytes> mBytes;
};

struct PainterBedOptions {
  unsigned Columns = 80;
  unsigned Rows = 25;
  std::map<EFI_STRING_ID, std::u16string> Strings;  // the form's strings ("en-US")
  bool Start = true;                                // run the driver's set-up
};

// kapu-host's services and console, the form's strings, FormPainter started (and unloaded at the
// end), and every cell's attribute recorded as FormPainter writes it.
class PainterBed {
 public:
  explicit PainterBed(const PainterBedOptions &Options = {});
  ~PainterBed();
  PainterBed(const PainterBed &) = delete;
  PainterBed &operator=(const PainterBed &) = delete;

  InputRecord Show(TestForm &Form, const std::string &Keys);
  // The characters of row Row from Column on (Count of them, or to the end).
  std::u16string Text(unsigned Row, unsigned Column = 0, unsigned Count = ~0u);
  std::u16string Row(unsigned Row);
  // Column of Needle in row Row, or -1.
  int Find(unsigned Row, const std::u16string &Needle);
  // The first row holding Needle, or -1.
  int RowOf(const std::u16string &Needle);
  uint8_t AttributeAt(unsigned Column, unsigned Row);
  std::string Dump();

  kapuhost::testing::HostBed Host;
  EFI_HII_HANDLE Strings = nullptr;
  unsigned Columns, Rows;

 private:
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *mRealOut = nullptr;
};

}  // namespace formpaintertest
