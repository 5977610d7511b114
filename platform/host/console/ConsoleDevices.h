// Internal records of the console: the text-output devices (console out, standard error) and the
// text-input device, with the polling that feeds keys from the terminal or a key script.
#pragma once

#include <deque>
#include <list>
#include <string>
#include <vector>

#include "Protocol/SimpleTextIn.h"
#include "Protocol/SimpleTextOut.h"
#include "platform/host/text/DevicePathBytes.h"
#include "platform/host/console/KeyInput.h"
#include "platform/host/console/Terminal.h"
#include "platform/host/console/TextGrid.h"

namespace kapuhost {

struct ConsoleModeSize {
  unsigned Columns, Rows;
  bool Usable;  // QueryMode refuses a mode that is not usable
};

struct TextOutDevice {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol;
  EFI_SIMPLE_TEXT_OUTPUT_MODE Mode;
  TextGrid Grid;
  std::vector<ConsoleModeSize> Modes;
  bool ToTerminal = false;  // mirror onto stdout with ANSI escapes
  bool ToLog = false;       // standard error: the text goes to the debug log
  AnsiRenderer Renderer;
};

// Fills in the members and Mode, in mode 0 with attribute light grey on black.
void TextOutInit(TextOutDevice &Device, const std::vector<ConsoleModeSize> &Modes);
void TextOutClose(TextOutDevice &Device);
// Draws pending changes onto the terminal.
void TextOutRender(TextOutDevice &Device);

struct KeyNotifyRecord {
  EFI_KEY_DATA Key;
  EFI_KEY_NOTIFY_FUNCTION Function;
};

struct TextInDevice {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL Protocol;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL ProtocolEx;
  std::deque<EFI_KEY_DATA> Queue;
  bool FromTerminal = false;
  TerminalKeyDecoder Decoder;
  std::vector<KeyScriptItem> Script;
  size_t ScriptNext = 0;
  bool Waiting = false;
  uint64_t WaitUntilNs = 0;
  bool ScriptEndNoted = false;
  std::list<KeyNotifyRecord> Notifies;
  EFI_KEY_TOGGLE_STATE Toggle = EFI_TOGGLE_STATE_VALID;
  bool Polling = false;
};

// Members and the two wait events (created through the boot services when they exist).
EFI_STATUS TextInInit(TextInDevice &Device);
void TextInClose(TextInDevice &Device);
// Moves keys from the terminal or the script into the queue, firing key notifications.
void TextInPoll(TextInDevice &Device);
// Adds keys to the device's script (key-script syntax); false with Error on a syntax fault.
bool TextInQueueScript(TextInDevice &Device, const std::string &Script, std::string &Error);
// True when registration Registered matches a pressed key.
bool KeyNotifyMatches(const EFI_KEY_DATA &Registered, const EFI_KEY_DATA &Pressed);

}  // namespace kapuhost
