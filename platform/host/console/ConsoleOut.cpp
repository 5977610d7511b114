// Simple text output over a TextGrid, mirrored to the terminal, to the debug log (standard error) or
// to a sink (a terminal on a serial port).
#include <unistd.h>

#include "platform/host/common/HostLog.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/ConsoleDevices.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost {

void ConsolePollInput();  // Console.cpp: output calls poll input, so Ctrl-C is seen during long output

namespace {

// Looking This up by address lets the protocol functions refuse a pointer that is no live device,
// such as a copy of the protocol struct.
devices::LiveRecords<TextOutDevice> mDevices;

// The protocol is the first member of its device.
TextOutDevice *Device(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) { return mDevices.Find(This); }

// The image reads Mode directly through Protocol.Mode, so a change to the grid's cursor or
// attribute must be followed by this copy before the call returns.
void SyncMode(TextOutDevice &D) {
  D.Mode.Attribute = D.Grid.Attribute();
  D.Mode.CursorColumn = INT32(D.Grid.CursorColumn());
  D.Mode.CursorRow = INT32(D.Grid.CursorRow());
}

// Drops carriage returns so that the log gets plain line ends: "oops\r\n" is written as "oops\n".
void WriteLog(std::u16string_view Text) {
  std::u16string Clean;
  for (char16_t C : Text) {
    if (C != u'\r') Clean += C;
  }
  kapuhost::DebugLogWrite(Utf16ToUtf8(Clean));
}

EFI_STATUS EFIAPI OutSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber);
EFI_STATUS EFIAPI OutSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute);

// Attribute and cursor are set first, because OutSetMode then draws the screen and sends the sink
// a Clear with the attribute in force, here 0x07.
EFI_STATUS EFIAPI OutReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  if (!Device(This)) return EFI_INVALID_PARAMETER;
  OutSetAttribute(This, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  Device(This)->Mode.CursorVisible = TRUE;
  return OutSetMode(This, 0);
}

EFI_STATUS EFIAPI OutOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  if (!Device(This) || !String) return EFI_INVALID_PARAMETER;
  TextOutDevice &D = *Device(This);
  std::u16string_view Text = devices::View16(String);
  // The grid changes before anything is sent, as TextOutSink expects. A character that cannot be
  // shown does not keep the text from the log, terminal or sink.
  bool AllShown = D.Grid.Write(Text);
  SyncMode(D);
  if (D.ToLog) {
    WriteLog(Text);
  }
  TextOutRender(D);
  bool Sent = !D.Sink || D.Sink->Text(Text);
  // Input is polled even when the sink failed. A send error then outranks the unknown-glyph
  // warning.
  ConsolePollInput();
  if (!Sent) return EFI_DEVICE_ERROR;
  return AllShown ? EFI_SUCCESS : EFI_WARN_UNKNOWN_GLYPH;
}

EFI_STATUS EFIAPI OutTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  if (!Device(This) || !String) return EFI_INVALID_PARAMETER;
  return TextGrid::CanShow(devices::View16(String)) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI OutQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns, UINTN *Rows) {
  if (!Device(This) || !Columns || !Rows) return EFI_INVALID_PARAMETER;
  TextOutDevice &D = *Device(This);
  // Covers a number past the list and a listed mode marked unusable; Columns and Rows then stay as
  // they were.
  if (ModeNumber >= D.Modes.size() || !D.Modes[ModeNumber].Usable) return EFI_UNSUPPORTED;
  *Columns = D.Modes[ModeNumber].Columns;
  *Rows = D.Modes[ModeNumber].Rows;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OutSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) {
  if (!Device(This)) return EFI_INVALID_PARAMETER;
  TextOutDevice &D = *Device(This);
  if (ModeNumber >= D.Modes.size() || !D.Modes[ModeNumber].Usable) return EFI_UNSUPPORTED;
  // Resizing also blanks the screen and homes the cursor, so SyncMode must follow. The sink has no
  // resize call and gets a Clear instead.
  D.Grid.Resize(D.Modes[ModeNumber].Columns, D.Modes[ModeNumber].Rows);
  D.Mode.Mode = INT32(ModeNumber);
  SyncMode(D);
  TextOutRender(D);
  if (D.Sink) D.Sink->Clear(D.Grid.Attribute());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OutSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  if (!Device(This)) return EFI_INVALID_PARAMETER;
  // Yellow on blue is 0x0E + 0x10 = 0x1E; 0x80 sets bit 7 and is refused.
  if (Attribute > 0x7F) return EFI_UNSUPPORTED;  // bits 0-3 foreground, 4-6 background
  TextOutDevice &D = *Device(This);
  // Cells already drawn keep their colours, so nothing is rendered here.
  D.Grid.SetAttribute(uint8_t(Attribute));
  SyncMode(D);
  if (D.Sink) D.Sink->Attribute(uint8_t(Attribute));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OutClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  if (!Device(This)) return EFI_INVALID_PARAMETER;
  TextOutDevice &D = *Device(This);
  D.Grid.Clear();
  SyncMode(D);
  TextOutRender(D);
  if (D.Sink) D.Sink->Clear(D.Grid.Attribute());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OutSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  if (!Device(This)) return EFI_INVALID_PARAMETER;
  TextOutDevice &D = *Device(This);
  // Positions count from 0: on 100 by 31, column 99 of row 30 is the last cell and column 100 is
  // refused.
  if (Column >= D.Grid.Columns() || Row >= D.Grid.Rows()) return EFI_UNSUPPORTED;
  D.Grid.SetCursor(unsigned(Column), unsigned(Row));
  SyncMode(D);
  TextOutRender(D);
  if (D.Sink) D.Sink->Cursor(unsigned(Column), unsigned(Row));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OutEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  if (!Device(This)) return EFI_INVALID_PARAMETER;
  TextOutDevice &D = *Device(This);
  D.Mode.CursorVisible = Visible ? TRUE : FALSE;
  TextOutRender(D);
  if (D.Sink) D.Sink->CursorVisible(Visible != FALSE);
  return EFI_SUCCESS;
}

}  // namespace

void TextOutClose(TextOutDevice &D) { mDevices.Remove(&D); }

void TextOutInit(TextOutDevice &D, const std::vector<ConsoleModeSize> &Modes) {
  mDevices.Add(&D);
  D.Protocol.Reset = OutReset;
  D.Protocol.OutputString = OutOutputString;
  D.Protocol.TestString = OutTestString;
  D.Protocol.QueryMode = OutQueryMode;
  D.Protocol.SetMode = OutSetMode;
  D.Protocol.SetAttribute = OutSetAttribute;
  D.Protocol.ClearScreen = OutClearScreen;
  D.Protocol.SetCursorPosition = OutSetCursorPosition;
  D.Protocol.EnableCursor = OutEnableCursor;
  // Points into the device, which must therefore stay at one address while the protocol is in use.
  D.Protocol.Mode = &D.Mode;
  D.Modes = Modes;
  D.Mode = {};
  // Counts unusable modes too, so a caller has to ask QueryMode about each.
  D.Mode.MaxMode = INT32(Modes.size());
  D.Mode.CursorVisible = TRUE;
  D.Grid.SetAttribute(EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  // Mode 0 is taken without a look at Usable, so Modes must not be empty and its first entry
  // should be usable.
  D.Grid.Resize(Modes[0].Columns, Modes[0].Rows);
  SyncMode(D);
}

void TextOutRender(TextOutDevice &D) {
  if (!D.ToTerminal) return;
  std::string Escapes = D.Renderer.Render(D.Grid, D.Mode.CursorVisible);
  size_t Done = 0;
  // write may take only part of the bytes, so the rest is offered again; 0 or an error ends the
  // loop instead of retrying forever.
  while (Done < Escapes.size()) {
    ssize_t Count = write(STDOUT_FILENO, Escapes.data() + Done, Escapes.size() - Done);
    if (Count <= 0) break;
    Done += size_t(Count);
  }
}

}  // namespace kapuhost
