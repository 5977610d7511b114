// Simple text input and input-ex: a key queue fed by a byte source (the terminal, a serial port)
// or a key script, the two wait events, and key notifications fired as keys arrive.
#include <algorithm>
#include <cstring>

#include "platform/host/console/ConsoleDevices.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost {

namespace {

devices::LiveRecords<TextInDevice> mDevices;

// The plain protocol is the first member of its device.
TextInDevice *FromIn(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This) { return mDevices.Find(This); }
// The device has no virtual members, so the member offset is well defined.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winvalid-offsetof"
TextInDevice *FromInEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This) {
  if (!This) return nullptr;
  return mDevices.Find(reinterpret_cast<uint8_t *>(This) - offsetof(TextInDevice, ProtocolEx));
}
#pragma clang diagnostic pop

void Deliver(TextInDevice &D, EFI_KEY_DATA Key) {
  Key.KeyState.KeyToggleState = D.Toggle;
  D.Queue.push_back(Key);
  // Notification functions may unregister themselves: walk a copy.
  std::vector<KeyNotifyRecord> Matching;
  for (const KeyNotifyRecord &Record : D.Notifies) {
    if (KeyNotifyMatches(Record.Key, Key)) Matching.push_back(Record);
  }
  for (KeyNotifyRecord &Record : Matching) {
    EFI_KEY_DATA Copy = Key;
    Record.Function(&Copy);
  }
}

void PollScript(TextInDevice &D, bool Reading) {
  // Script keys come one at a time, when the previous one was read, so a Reset of the input does
  // not swallow keys that were meant for later.
  while (D.Queue.empty() && D.ScriptNext < D.Script.size()) {
    const KeyScriptItem &Item = D.Script[D.ScriptNext];
    if (Item.Type == KeyScriptItem::Kind::Key) {
      D.ScriptNext++;
      Deliver(D, Item.Key);
      break;
    }
    if (Item.Type == KeyScriptItem::Kind::Dump) {
      // The screen as the image leaves it before asking for the next key, not half-way through
      // the output that the last key started.
      if (!Reading) break;
      D.ScriptNext++;
      if (D.OnDump) D.OnDump(Item.DumpPath);
      continue;
    }
    if (Item.Type == KeyScriptItem::Kind::Mouse) {
      if (D.OnMouseStep && !D.OnMouseStep(Item.Mouse)) break;
      if (!D.OnMouseStep) devices::Note("key script: a mouse step without a pointer (--mouse) is skipped");
      D.ScriptNext++;
      continue;
    }
    uint64_t Now = devices::ClockNs();
    if (!D.Waiting) {
      D.Waiting = true;
      D.WaitUntilNs = Now + Item.WaitMs * 1000000ull;
    }
    if (Now < D.WaitUntilNs) {
      break;
    }
    D.Waiting = false;
    D.ScriptNext++;
  }
  if (!D.Script.empty() && D.ScriptNext == D.Script.size() && D.Queue.empty() && !D.ScriptEndNoted) {
    D.ScriptEndNoted = true;
    devices::Note("key script finished");
  }
}

void PollBytes(TextInDevice &D) {
  std::string Bytes = D.ReadBytes(0);
  if (Bytes.empty() && !D.Decoder.Pending()) return;
  D.Decoder.Feed(Bytes);
  // A sequence cut between reads gets a short moment to complete; a lone ESC is then the Esc key.
  for (int Tries = 0; D.Decoder.Pending() && Tries < 3; Tries++) {
    D.Decoder.Feed(D.ReadBytes(15));
  }
  D.Decoder.Flush();
  for (const EFI_KEY_DATA &Key : D.Decoder.Take()) Deliver(D, Key);
  for (const MouseReport &Report : D.Decoder.TakeMouse()) {
    if (D.OnMouseReport) D.OnMouseReport(Report);
  }
}

// The wait events are signalled when they are tested (WaitForEvent, CheckEvent) and a key is there;
// signalling them at other times would leave them set after the key has been read.
VOID EFIAPI WaitNotify(EFI_EVENT Event, VOID *Context) {
  TextInDevice &D = *static_cast<TextInDevice *>(Context);
  TextInPoll(D, true);
  if (!D.Queue.empty()) devices::Boot()->SignalEvent(Event);
}

bool Pop(TextInDevice &D, EFI_KEY_DATA &Key) {
  TextInPoll(D, true);
  if (D.Queue.empty()) return false;
  Key = D.Queue.front();
  D.Queue.pop_front();
  return true;
}

// Drops the keys already typed; keys of the script not yet typed stay.
EFI_STATUS ResetInput(TextInDevice &D) {
  D.Queue.clear();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  return FromIn(This) ? ResetInput(*FromIn(This)) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI InReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  if (!FromIn(This) || !Key) return EFI_INVALID_PARAMETER;
  EFI_KEY_DATA Data;
  while (Pop(*FromIn(This), Data)) {
    // The plain interface has no shift states: Ctrl with a letter is the control character, and a
    // key with neither character nor scan code is skipped.
    if (Data.Key.ScanCode != SCAN_NULL || Data.Key.UnicodeChar != 0) {
      *Key = PlainKey(Data);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_READY;
}

EFI_STATUS EFIAPI InExReset(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  return FromInEx(This) ? ResetInput(*FromInEx(This)) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI InExReadKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData) {
  if (!FromInEx(This) || !KeyData) return EFI_INVALID_PARAMETER;
  return Pop(*FromInEx(This), *KeyData) ? EFI_SUCCESS : EFI_NOT_READY;
}

EFI_STATUS EFIAPI InExSetState(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_TOGGLE_STATE *KeyToggleState) {
  if (!FromInEx(This) || !KeyToggleState) return EFI_INVALID_PARAMETER;
  if (!(*KeyToggleState & EFI_TOGGLE_STATE_VALID)) return EFI_UNSUPPORTED;
  constexpr EFI_KEY_TOGGLE_STATE Known = EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED | EFI_SCROLL_LOCK_ACTIVE |
                                         EFI_NUM_LOCK_ACTIVE | EFI_CAPS_LOCK_ACTIVE;
  if (*KeyToggleState & ~Known) return EFI_UNSUPPORTED;
  FromInEx(This)->Toggle = *KeyToggleState;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InExRegisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData,
                                        EFI_KEY_NOTIFY_FUNCTION Function, VOID **NotifyHandle) {
  if (!FromInEx(This) || !KeyData || !Function || !NotifyHandle) return EFI_INVALID_PARAMETER;
  TextInDevice &D = *FromInEx(This);
  for (KeyNotifyRecord &Record : D.Notifies) {
    if (Record.Function == Function && std::memcmp(&Record.Key.Key, &KeyData->Key, sizeof(EFI_INPUT_KEY)) == 0 &&
        Record.Key.KeyState.KeyShiftState == KeyData->KeyState.KeyShiftState &&
        Record.Key.KeyState.KeyToggleState == KeyData->KeyState.KeyToggleState) {
      *NotifyHandle = &Record;  // the same registration again: its existing handle
      return EFI_SUCCESS;
    }
  }
  D.Notifies.push_back({*KeyData, Function});
  *NotifyHandle = &D.Notifies.back();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InExUnregisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, VOID *NotificationHandle) {
  if (!FromInEx(This) || !NotificationHandle) return EFI_INVALID_PARAMETER;
  TextInDevice &D = *FromInEx(This);
  for (auto It = D.Notifies.begin(); It != D.Notifies.end(); ++It) {
    if (&*It == NotificationHandle) {
      D.Notifies.erase(It);
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace

bool KeyNotifyMatches(const EFI_KEY_DATA &Registered, const EFI_KEY_DATA &Pressed) {
  if (Registered.Key.ScanCode != Pressed.Key.ScanCode || Registered.Key.UnicodeChar != Pressed.Key.UnicodeChar) {
    return false;
  }
  if ((Registered.KeyState.KeyShiftState & EFI_SHIFT_STATE_VALID) &&
      Registered.KeyState.KeyShiftState != Pressed.KeyState.KeyShiftState) {
    return false;
  }
  if ((Registered.KeyState.KeyToggleState & EFI_TOGGLE_STATE_VALID) &&
      Registered.KeyState.KeyToggleState != Pressed.KeyState.KeyToggleState) {
    return false;
  }
  return true;
}

EFI_STATUS TextInInit(TextInDevice &D) {
  mDevices.Add(&D);
  D.Protocol.Reset = InReset;
  D.Protocol.ReadKeyStroke = InReadKeyStroke;
  D.Protocol.WaitForKey = nullptr;
  D.ProtocolEx.Reset = InExReset;
  D.ProtocolEx.ReadKeyStrokeEx = InExReadKeyStrokeEx;
  D.ProtocolEx.WaitForKeyEx = nullptr;
  D.ProtocolEx.SetState = InExSetState;
  D.ProtocolEx.RegisterKeyNotify = InExRegisterKeyNotify;
  D.ProtocolEx.UnregisterKeyNotify = InExUnregisterKeyNotify;
  EFI_BOOT_SERVICES *Bs = devices::Boot();
  if (!Bs) return EFI_NOT_READY;
  EFI_STATUS Status = Bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitNotify, &D, &D.Protocol.WaitForKey);
  if (!EFI_ERROR(Status)) {
    Status = Bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitNotify, &D, &D.ProtocolEx.WaitForKeyEx);
  }
  return Status;
}

void TextInClose(TextInDevice &D) {
  mDevices.Remove(&D);
  EFI_BOOT_SERVICES *Bs = devices::Boot();
  if (Bs && D.Protocol.WaitForKey) Bs->CloseEvent(D.Protocol.WaitForKey);
  if (Bs && D.ProtocolEx.WaitForKeyEx) Bs->CloseEvent(D.ProtocolEx.WaitForKeyEx);
  D.Protocol.WaitForKey = D.ProtocolEx.WaitForKeyEx = nullptr;
}

void TextInPoll(TextInDevice &D, bool Reading) {
  // Poll hooks run inside boot services, and so do the calls below: never re-enter.
  if (D.Polling) return;
  D.Polling = true;
  if (D.ReadBytes) PollBytes(D);
  PollScript(D, Reading);
  D.Polling = false;
}

void TextInTakeLastDumps(TextInDevice &D) {
  if (!D.Queue.empty()) return;
  while (D.ScriptNext < D.Script.size() && D.Script[D.ScriptNext].Type == KeyScriptItem::Kind::Dump) {
    if (D.OnDump) D.OnDump(D.Script[D.ScriptNext].DumpPath);
    D.ScriptNext++;
  }
}

bool TextInQueueScript(TextInDevice &D, const std::string &Script, std::string &Error) {
  std::vector<KeyScriptItem> Items;
  if (!ParseKeyScript(Script, Items, Error)) return false;
  D.Script.insert(D.Script.end(), Items.begin(), Items.end());
  D.ScriptEndNoted = false;
  return true;
}

}  // namespace kapuhost
