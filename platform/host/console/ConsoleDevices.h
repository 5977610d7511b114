// Internal records of the console: the text-output devices (console out, standard error, and the
// terminals over serial ports), the text-input devices with the polling that feeds keys from a
// byte source or a key script, and the pointer.
#pragma once

#include <deque>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "Protocol/SimplePointer.h"
#include "Protocol/SimpleTextIn.h"
#include "Protocol/SimpleTextOut.h"
#include "platform/host/console/KeyInput.h"
#include "platform/host/console/Terminal.h"
#include "platform/host/console/TextGrid.h"
#include "platform/host/text/DevicePathBytes.h"

namespace kapuhost {

struct ConsoleModeSize {
  unsigned Columns, Rows;
  bool Usable;  // QueryMode refuses a mode that is not usable
};

// Where a text-output device sends what it is asked to do, besides its grid (a terminal on a
// serial port streams it as escape sequences). Each call comes after the grid has changed.
class TextOutSink {
 public:
  virtual ~TextOutSink() = default;
  // False when the text could not be sent (the output answers EFI_DEVICE_ERROR).
  virtual bool Text(std::u16string_view Text) = 0;
  virtual void Attribute(uint8_t Attribute) = 0;
  virtual void Cursor(unsigned Column, unsigned Row) = 0;
  virtual void CursorVisible(bool Visible) = 0;
  virtual void Clear(uint8_t Attribute) = 0;  // also after a mode change
};

struct TextOutDevice {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol;
  EFI_SIMPLE_TEXT_OUTPUT_MODE Mode;
  TextGrid Grid;
  std::vector<ConsoleModeSize> Modes;
  bool ToTerminal = false;  // mirror onto stdout with ANSI escapes
  bool ToLog = false;       // standard error: the text goes to the debug log
  AnsiRenderer Renderer;
  TextOutSink *Sink = nullptr;
};

// Fills in the members and Mode, in mode 0 with attribute light grey on black.
void TextOutInit(TextOutDevice &Device, const std::vector<ConsoleModeSize> &Modes);
void TextOutClose(TextOutDevice &Device);
// Draws pending changes onto the terminal.
void TextOutRender(TextOutDevice &Device);

// Writes Grid.Text() to Path and, with Attributes, Grid.AttributeText() to Path + ".attr"; a file
// that cannot be written is noted and false returned.
bool WriteScreenDump(const TextGrid &Grid, const std::string &Path, bool Attributes);

struct KeyNotifyRecord {
  EFI_KEY_DATA Key;
  EFI_KEY_NOTIFY_FUNCTION Function;
};

struct TextInDevice {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL Protocol;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL ProtocolEx;
  std::deque<EFI_KEY_DATA> Queue;
  // The byte source (the host terminal, a serial port): the bytes there now, waiting up to WaitMs
  // for the first one. Unset: keys come only from the script.
  std::function<std::string(int WaitMs)> ReadBytes;
  TerminalKeyDecoder Decoder;
  std::vector<KeyScriptItem> Script;
  size_t ScriptNext = 0;
  bool Waiting = false;
  uint64_t WaitUntilNs = 0;
  bool ScriptEndNoted = false;
  std::list<KeyNotifyRecord> Notifies;
  EFI_KEY_TOGGLE_STATE Toggle = EFI_TOGGLE_STATE_VALID;
  bool Polling = false;
  // A {DUMP FILE} item of the script, run when the image next asks for a key.
  std::function<void(const std::string &Path)> OnDump;
  // A mouse step of the script; false while the pointer has not been read since the last one
  // (the script waits). Unset: mouse steps are skipped.
  std::function<bool(const MouseStep &Step)> OnMouseStep;
  // Mouse reports from the byte source. Unset: they are dropped.
  std::function<void(const MouseReport &Report)> OnMouseReport;
};

// Members and the two wait events (created through the boot services when they exist).
EFI_STATUS TextInInit(TextInDevice &Device);
void TextInClose(TextInDevice &Device);
// Moves keys from the byte source or the script into the queue, firing key notifications.
// Reading: the image is asking for input now (a read or a wait), the moment screen dumps of the
// script are taken; input polled while output is written is not such a moment.
void TextInPoll(TextInDevice &Device, bool Reading);
// At the end of the run: the screen dumps that come next in the script, which the image did not
// ask for another key to reach, are taken now.
void TextInTakeLastDumps(TextInDevice &Device);
// Adds keys to the device's script (key-script syntax); false with Error on a syntax fault.
bool TextInQueueScript(TextInDevice &Device, const std::string &Script, std::string &Error);
// True when registration Registered matches a pressed key.
bool KeyNotifyMatches(const EFI_KEY_DATA &Registered, const EFI_KEY_DATA &Pressed);

// A pointer over text cells: 248 counts per millimetre on each axis, and a cell is
// 248 * 50 / Columns counts wide (Rows for its height), so a screen is 50 mm each way.
inline constexpr UINT64 kPointerResolution = 248;
inline int64_t PointerCountsPerCell(unsigned Cells) { return Cells ? int64_t(kPointerResolution * 50 / Cells) : 0; }

struct PointerDevice {
  EFI_SIMPLE_POINTER_PROTOCOL Protocol;
  EFI_SIMPLE_POINTER_MODE Mode;
  int64_t MovedX = 0, MovedY = 0;  // counts since the last GetState
  bool Left = false, Right = false;
  bool Changed = false;  // something GetState has not reported yet
  bool KnowCell = false;
  unsigned Column = 0, Row = 0;  // the cell of the last terminal report
  // Brings pending input in (GetState and the wait event call it first).
  std::function<void()> PollInput;
  // The size of the text screen now, in cells.
  std::function<void(unsigned &Columns, unsigned &Rows)> ScreenSize;
};

EFI_STATUS PointerInit(PointerDevice &Device);
void PointerClose(PointerDevice &Device);
// A script step; false (nothing done) while the last change has not been read.
bool PointerStep(PointerDevice &Device, const MouseStep &Step);
void PointerReport(PointerDevice &Device, const MouseReport &Report);

}  // namespace kapuhost
