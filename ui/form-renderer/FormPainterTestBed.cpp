/*
 * Lets tests run the form painter against a host console. The Ifr functions encode single op-codes
 * as bytes, and TestForm keeps those bytes and links them into the statement, option, hot-key and
 * outside lists that ShowForm reads. PainterBed puts a proxy in front of the console output that
 * notes the attribute of the cells written, starts the driver if asked, queues keys, calls
 * ShowForm and reads back the screen. The proxy's state is shared by the whole file, so one bed
 * must be gone before the next is made.
 */
#include "FormPainterTestBed.h"

#include <unistd.h>

#include <cstring>

#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "platform/host/common/Utf8Text.h"

namespace formpaintertest {

namespace Ifr {

namespace {
// Low byte first, as the driver reads it back: 0x1234 becomes 34 12.
void Put16(Bytes &Out, uint16_t Value) {
  Out.push_back(uint8_t(Value));
  Out.push_back(uint8_t(Value >> 8));
}
// Writes the low Size bytes, lowest first, and drops the rest: 0x0102 with Size 1 gives just 02.
void PutSized(Bytes &Out, uint64_t Value, unsigned Size) {
  for (unsigned Index = 0; Index < Size; Index++) Out.push_back(uint8_t(Value >> (8 * Index)));
}
// Copies the GUID as it lies in memory, which is the form the driver copies it back in and
// compares.
void PutGuid(Bytes &Out, const EFI_GUID &Guid) {
  const uint8_t *Raw = (const uint8_t *)&Guid;
  Out.insert(Out.end(), Raw, Raw + sizeof(EFI_GUID));
}
Bytes Join(Bytes A, const Bytes &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}
}  // namespace

// The length counts the two header bytes and shares its byte with the scope flag in bit 7, so a
// body may have at most 125 bytes. A 6-byte body gives 0x08, or 0x88 with a scope.
Bytes Header(uint8_t OpCode, Bytes Body, bool Scope) {
  Bytes Out = {OpCode, uint8_t((Body.size() + 2) | (Scope ? 0x80 : 0))};
  return Join(Out, Body);
}
// These 11 bytes follow the 2-byte header, which puts the question id at offset 6 and makes 13
// bytes in all, the least that QuestionIdOf accepts.
Bytes Question(uint16_t Prompt, uint16_t Help, uint16_t QuestionId, uint8_t Flags) {
  Bytes Out;
  Put16(Out, Prompt);
  Put16(Out, Help);
  Put16(Out, QuestionId);
  Put16(Out, 1);  // varstore
  Put16(Out, 0);  // offset
  Out.push_back(Flags);
  return Out;
}
Bytes Subtitle(uint16_t Prompt) {
  Bytes Body;
  Put16(Body, Prompt);
  Put16(Body, 0);
  Body.push_back(0);
  return Header(0x02, Body);
}
// Comes to 8 bytes and holds no question header, so QuestionIdOf gives 0 for it.
Bytes Text(uint16_t Prompt, uint16_t Help, uint16_t TextTwo) {
  Bytes Body;
  Put16(Body, Prompt);
  Put16(Body, Help);
  Put16(Body, TextTwo);
  return Header(0x03, Body);
}
Bytes CheckBox(uint16_t QuestionId, uint16_t Prompt, uint16_t Help) {
  return Header(0x06, Join(Question(Prompt, Help, QuestionId), {0}));
}
Bytes Numeric(uint16_t QuestionId, uint16_t Prompt, uint16_t Help, uint8_t Flags, uint64_t Minimum, uint64_t Maximum,
              uint64_t Step) {
  Bytes Body = Question(Prompt, Help, QuestionId);
  Body.push_back(Flags);
  // The low two bits of Flags choose the width of minimum, maximum and step: 0, 1, 2 and 3 give 1,
  // 2, 4 and 8 bytes.
  unsigned Size = 1u << (Flags & 3);
  PutSized(Body, Minimum, Size);
  PutSized(Body, Maximum, Size);
  PutSized(Body, Step, Size);
  return Header(0x07, Body, true);
}
Bytes OneOf(uint16_t QuestionId, uint16_t Prompt, uint16_t Help, uint8_t Flags) {
  Bytes Body = Question(Prompt, Help, QuestionId);
  Body.push_back(Flags);
  unsigned Size = 1u << (Flags & 3);
  PutSized(Body, 0, 3 * Size);
  return Header(0x05, Body, true);
}
Bytes OneOfOption(uint16_t Text, uint8_t Type, uint64_t Value, uint8_t Flags) {
  Bytes Body;
  Put16(Body, Text);
  Body.push_back(Flags);
  Body.push_back(Type);
  // Indexed by value type: the four integer sizes, then boolean (1), time (3), date (4) and string
  // id (2).
  static const unsigned kWidth[] = {1, 2, 4, 8, 1, 3, 4, 2};
  // Types from 8 up have no entry in the table and are written as 8 bytes.
  PutSized(Body, Value, Type < 8 ? kWidth[Type] : 8);
  return Header(0x09, Body);
}
Bytes OrderedList(uint16_t QuestionId, uint16_t Prompt, uint16_t Help, uint8_t MaxContainers) {
  Bytes Body = Question(Prompt, Help, QuestionId);
  Body.push_back(MaxContainers);
  Body.push_back(0);
  return Header(0x23, Body, true);
}
Bytes String(uint16_t QuestionId, uint16_t Prompt, uint16_t Help, uint8_t MinSize, uint8_t MaxSize) {
  Bytes Body = Question(Prompt, Help, QuestionId);
  Body.push_back(MinSize);
  Body.push_back(MaxSize);
  Body.push_back(0);
  return Header(0x1C, Body);
}
// The size limits are 16 bits wide here, while String has one byte for each.
Bytes Password(uint16_t QuestionId, uint16_t Prompt, uint16_t Help, uint16_t MinSize, uint16_t MaxSize) {
  Bytes Body = Question(Prompt, Help, QuestionId, EFI_IFR_FLAG_CALLBACK);
  Put16(Body, MinSize);
  Put16(Body, MaxSize);
  return Header(0x08, Body);
}
Bytes Date(uint16_t QuestionId, uint16_t Prompt, uint16_t Help, uint8_t Flags) {
  return Header(0x1A, Join(Question(Prompt, Help, QuestionId), {Flags}));
}
Bytes Time(uint16_t QuestionId, uint16_t Prompt, uint16_t Help, uint8_t Flags) {
  return Header(0x1B, Join(Question(Prompt, Help, QuestionId), {Flags}));
}
Bytes Ref(uint16_t QuestionId, uint16_t Prompt, uint16_t Help, uint16_t FormId) {
  Bytes Body = Question(Prompt, Help, QuestionId);
  Put16(Body, FormId);
  return Header(0x0F, Body);
}
Bytes Action(uint16_t QuestionId, uint16_t Prompt, uint16_t Help) {
  Bytes Body = Question(Prompt, Help, QuestionId, EFI_IFR_FLAG_CALLBACK);
  Put16(Body, 0);
  return Header(0x0C, Body);
}
// A negative Timeout leaves the byte out, for conditions that carry only an error text; 0 is still
// written as a timeout. The scope is opened, as the condition's expression would follow.
Bytes Conditional(uint8_t OpCode, uint16_t Error, int Timeout) {
  Bytes Body;
  Put16(Body, Error);
  if (Timeout >= 0) Body.push_back(uint8_t(Timeout));
  return Header(OpCode, Body, true);
}
// The class count lands at byte 22 and the GUIDs from byte 23, where ScanOpCode looks for them.
// That scan uses two bits of the count, so at most three classes can be told apart.
Bytes FormSet(const EFI_GUID &Guid, uint16_t Title, uint16_t Help, const std::vector<EFI_GUID> &Classes) {
  Bytes Body;
  PutGuid(Body, Guid);
  Put16(Body, Title);
  Put16(Body, Help);
  Body.push_back(uint8_t(Classes.size()));
  for (const EFI_GUID &Class : Classes) PutGuid(Body, Class);
  return Header(0x0E, Body, true);
}
// 24 bytes in all: GUID at 2, extension code at 18, title at 19, line at 21 and alignment at 23.
// This is the shortest length StoreBanner takes.
Bytes Banner(uint16_t Title, uint16_t Line, uint8_t Alignment) {
  Bytes Body;
  PutGuid(Body, gIfrExtensionGuid);
  Body.push_back(1);
  Put16(Body, Title);
  Put16(Body, Line);
  Body.push_back(Alignment);
  return Header(0x5F, Body);
}
// Value lands at offset 19 of 21 bytes; with 2 the form is classed as a front page.
Bytes SubClass(uint16_t Value) {
  Bytes Body;
  PutGuid(Body, gIfrExtensionGuid);
  Body.push_back(4);
  Put16(Body, Value);
  return Header(0x5F, Body);
}

}  // namespace Ifr

// ---- the form

TestForm::TestForm(PainterBed &Bed, EFI_STRING_ID Title) {
  // The list heads must be set up before the first Add, as appending links through them. The
  // string handle is borrowed from the bed, which must outlive the form.
  Form.Signature = FORM_DISPLAY_FORM_SIGNATURE;
  Form.Version = FORM_DISPLAY_FORM_VERSION_1;
  InitListHead(&Form.Statements);
  InitListHead(&Form.OutsideOpCodes);
  InitListHead(&Form.HotKeys);
  Form.HiiHandle = Bed.Strings;
  Form.FormId = 1;
  Form.FormTitle = Title;
  Form.FormSetGuid = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
}

// The list links, the op-code pointer and the returned pointer all refer to elements held by this
// form. The containers must therefore keep their elements in place as they grow, and the form must
// outlive its use by ShowForm.
FORM_DISPLAY_STATEMENT *TestForm::Add(const Bytes &OpCode, uint8_t Type, uint64_t Value,
                                      FORM_DISPLAY_STATEMENT *Parent) {
  mBytes.push_back(OpCode);
  FORM_DISPLAY_STATEMENT &Statement = mStatements.emplace_back();
  // Clears the whole record, so it has to come before the signature and list heads are filled in.
  std::memset(&Statement, 0, sizeof(Statement));
  Statement.Signature = FORM_DISPLAY_STATEMENT_SIGNATURE;
  Statement.Version = FORM_DISPLAY_STATEMENT_VERSION_1;
  Statement.OpCode = (EFI_IFR_OP_HEADER *)mBytes.back().data();
  Statement.CurrentValue.Type = Type;
  Statement.CurrentValue.Value.u64 = Value;
  InitListHead(&Statement.NestedStatements);
  InitListHead(&Statement.Options);
  // With a Parent the statement is reached only through that parent's nested list, not from the
  // form's own.
  AppendListEntry(Parent != nullptr ? &Parent->NestedStatements : &Form.Statements, &Statement.Link);
  return &Statement;
}

FORM_DISPLAY_STATEMENT *TestForm::AddBuffer(const Bytes &OpCode, uint8_t Type, const Bytes &Buffer) {
  FORM_DISPLAY_STATEMENT *Statement = Add(OpCode, Type, 0);
  mBytes.push_back(Buffer);
  // Points at the copy kept in mBytes, not at the caller's argument. An empty buffer becomes a
  // definite nullptr, since data() of an empty vector need not be null.
  Statement->CurrentValue.Buffer = mBytes.back().empty() ? nullptr : mBytes.back().data();
  Statement->CurrentValue.BufferLen = (UINT16)Buffer.size();
  return Statement;
}

// Options are appended, so they stand in the list in the order the test adds them.
VOID TestForm::AddOption(FORM_DISPLAY_STATEMENT *Statement, const Bytes &OpCode) {
  mBytes.push_back(OpCode);
  FORM_DISPLAY_OPTION &Option = mOptions.emplace_back();
  Option.Signature = FORM_DISPLAY_OPTION_SIGNATURE;
  Option.OptionIfr = (EFI_IFR_ONE_OF_OPTION_HEADER *)mBytes.back().data();
  AppendListEntry(&Statement->Options, &Option.Link);
}

// The record holds only pointers to the key and the help text, so both are stored in the form
// first. A short string may keep its characters inside the string object itself, so that object
// must not move either.
VOID TestForm::AddHotKey(UINT16 ScanCode, UINT32 Action, const std::u16string &Help, UINT16 DefaultId) {
  mKeys.push_back({ScanCode, 0});
  mTexts.push_back(Help);
  FORM_DISPLAY_HOTKEY &HotKey = mHotKeys.emplace_back();
  HotKey.Signature = FORM_DISPLAY_HOTKEY_SIGNATURE;
  HotKey.KeyData = &mKeys.back();
  HotKey.Action = Action;
  HotKey.DefaultId = DefaultId;
  HotKey.HelpString = (CHAR16 *)mTexts.back().c_str();
  AppendListEntry(&Form.HotKeys, &HotKey.Link);
}

// The order of the calls matters: the class scan stores a banner only after a front-page marker,
// so the marker has to be added first.
VOID TestForm::AddOutside(const Bytes &OpCode) {
  mBytes.push_back(OpCode);
  FORM_DISPLAY_OPCODE &Outside = mOutside.emplace_back();
  Outside.Signature = FORM_DISPLAY_OPCODE_SIGNATURE;
  Outside.OpCode = (EFI_IFR_OP_HEADER *)mBytes.back().data();
  AppendListEntry(&Form.OutsideOpCodes, &Outside.Link);
}

// ---- attributes as written: a console-output proxy

namespace {

// The proxy functions have no object of their own to work from and reach the real console, the
// size and the attribute table through these variables, which the PainterBed constructor sets.
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *mReal = nullptr;
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL mProxy;
std::vector<uint8_t> mAttributes;
unsigned mColumns = 0, mRows = 0;

EFI_STATUS EFIAPI ProxyOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *String) {
  // Position and attribute are taken before the text is passed on, because the real console moves
  // its cursor while printing.
  unsigned Column = (unsigned)mReal->Mode->CursorColumn, Row = (unsigned)mReal->Mode->CursorRow;
  uint8_t Attribute = (uint8_t)mReal->Mode->Attribute;
  for (CHAR16 *C = String; *C != 0; C++) {
    // The table is stored row by row: column 5 of row 2 on 80 columns is entry 165. Characters
    // beyond the edge are passed on but not recorded.
    if (Column < mColumns && Row < mRows) mAttributes[Row * mColumns + Column] = Attribute;
    Column++;
  }
  return mReal->OutputString(mReal, String);
}
EFI_STATUS EFIAPI ProxyClear(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *) {
  // Clearing paints the whole screen in the current attribute, so the table takes it for each
  // cell.
  std::fill(mAttributes.begin(), mAttributes.end(), (uint8_t)mReal->Mode->Attribute);
  return mReal->ClearScreen(mReal);
}
EFI_STATUS EFIAPI ProxyAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Attribute) {
  // Passes mReal and not the proxy, so that the real console works on its own interface record.
  return mReal->SetAttribute(mReal, Attribute);
}
EFI_STATUS EFIAPI ProxyCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Column, UINTN Row) {
  return mReal->SetCursorPosition(mReal, Column, Row);
}
EFI_STATUS EFIAPI ProxyEnable(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN Visible) {
  return mReal->EnableCursor(mReal, Visible);
}
EFI_STATUS EFIAPI ProxyQuery(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Mode, UINTN *Columns, UINTN *Rows) {
  return mReal->QueryMode(mReal, Mode, Columns, Rows);
}

}  // namespace

PainterBed::PainterBed(const PainterBedOptions &Options)
    : Host({.Columns = Options.Columns, .Rows = Options.Rows, .Strings = Options.Strings}),
      Columns(Options.Columns),
      Rows(Options.Rows) {
  alarm(120);  // a test that waits for a key nobody types fails instead of hanging
  Strings = Host.HiiHandle;
  mRealOut = gST->ConOut;
  mReal = mRealOut;
  // The full copy keeps the Mode pointer and the members not replaced below, so cursor, attribute
  // and mode number read through the proxy are those of the real console.
  mProxy = *mRealOut;
  mProxy.OutputString = ProxyOutput;
  mProxy.ClearScreen = ProxyClear;
  mProxy.SetAttribute = ProxyAttribute;
  mProxy.SetCursorPosition = ProxyCursor;
  mProxy.EnableCursor = ProxyEnable;
  mProxy.QueryMode = ProxyQuery;
  mColumns = Columns;
  mRows = Rows;
  // 0x07 is kAttrNormal, the assumed attribute of cells nobody has written yet.
  mAttributes.assign(size_t(Columns) * Rows, 0x07);
  gST->ConOut = &mProxy;
  // The painter's globals outlive a bed, so the clear is asked for again and the first form starts
  // on a fresh screen.
  gRepaintAll = TRUE;
  // Start can be left off for a test that wants to call FormPainterStart itself; the proxy is
  // already in place by then.
  if (Options.Start) {
    FormPainterStart(Host.ImageHandle);
  }
}

PainterBed::~PainterBed() {
  // A null handle means the driver was never started or the test has released it already.
  if (gHiiHandle != nullptr) {
    FormPainterStringsRelease(Host.ImageHandle);
  }
  // The driver is released while the proxy is still in place. The real console comes back before
  // Host, as a member, is destroyed after this body.
  gST->ConOut = mRealOut;
  alarm(0);
}

InputRecord PainterBed::Show(TestForm &Form, const std::string &Keys) {
  InputRecord Record;
  // Keys are queued before the call because ShowForm reads them while it runs and returns only
  // afterwards. An empty string adds none, leaving the queue as it was.
  if (!Keys.empty()) Host.Keys(Keys);
  Record.Status = ShowForm(&Form.Form, &Record.Input);
  return Record;
}

std::u16string PainterBed::Row(unsigned Index) { return kapuhost::Utf8ToUtf16(Host.Row(Index)); }

std::u16string PainterBed::Text(unsigned Index, unsigned Column, unsigned Count) {
  std::u16string Line = Row(Index);
  // substr throws when the start lies past the end, so a column beyond the line gives an empty
  // text. A Count that runs over the end is just cut short.
  if (Column >= Line.size()) return u"";
  return Line.substr(Column, Count);
}

// The result is an index in UTF-16 units from the left edge, or -1 when the row does not hold the
// text.
int PainterBed::Find(unsigned Index, const std::u16string &Needle) {
  size_t At = Row(Index).find(Needle);
  return At == std::u16string::npos ? -1 : int(At);
}

// Searches from the top, so the uppermost match wins when the text appears more than once.
int PainterBed::RowOf(const std::u16string &Needle) {
  for (unsigned Index = 0; Index < Rows; Index++) {
    if (Find(Index, Needle) >= 0) return int(Index);
  }
  return -1;
}

// Column and Row must lie within the bed's size, as the index is not checked. The value is the
// attribute last recorded by the proxy, not one read from the console.
uint8_t PainterBed::AttributeAt(unsigned Column, unsigned Row) { return mAttributes[size_t(Row) * mColumns + Column]; }

std::string PainterBed::Dump() {
  std::string Out;
  for (const std::string &Line : Host.Screen()) Out += Line + "\n";
  return Out;
}

}  // namespace formpaintertest
