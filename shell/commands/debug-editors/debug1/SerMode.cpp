// sermode [handle [baudrate parity databits stopbits]]: lists the serial devices with their
// attributes, or changes those of one device. The handle is a handle index in hexadecimal.
#include "Debug1Strings.h"
#include "Protocol/SerialIo.h"
#include "library/globals/UefiGlobals.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/core/handle-parsing/HandleParsing.h"

namespace {

// Lists serial devices or changes one, depending on how many words follow the command. RunSerMode
// sorts the calls: no word lists every device, one word lists the device with that handle index,
// and five words are parsed into a settings record and applied. Both paths look up the serial
// handles afresh and compare indexes, so an index of a handle that is not serial ends in a
// message. Each function prints its own errors, and its result is passed on unchanged.
constexpr CHAR16 kSerMode[] = u"sermode";
// The order is that of EFI_PARITY_TYPE, default, none, even, odd, mark, space, because the
// position is used as the value in both directions.
constexpr CHAR16 kParityLetters[] = u"DNEOMS";

// A value of 6 or more would index past the letters and is shown as U.
CHAR16 ParityLetter(UINT32 Parity) { return Parity < 6 ? kParityLetters[Parity] : u'U'; }

const CHAR16 *StopBitsText(UINT32 StopBits) {
  switch (StopBits) {
    case DefaultStopBits:
      return u"Default";
    case OneStopBit:
      return u"1";
    case OneFiveStopBits:
      return u"1.5";
    case TwoStopBits:
      return u"2";
    default:
      return u"Unknown";
  }
}

// The handle index of the command line: hexadecimal, and a number at all.
BOOLEAN ReadHandleIndex(const CHAR16 *Text, UINT64 *Index) {
  // The text is checked before it is converted, so a word that is no number is refused and not
  // read as 0. The index is hexadecimal: 10 means handle 16.
  return ShellLibIsHexOrDecimal(Text, TRUE, FALSE, FALSE) && !EFI_ERROR(ShellLibStrToUint64(Text, Index, TRUE, FALSE));
}

// With HandleValid FALSE the index is ignored and every serial handle is printed.
SHELL_STATUS PrintSerialAttributes(BOOLEAN HandleValid, UINT64 HandleIndex) {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiSerialIoProtocolGuid, nullptr, &Count, &Handles))) {
    CmdLibPrint(STR_SERMODE_NO_FOUND, kSerMode);
    return SHELL_INVALID_PARAMETER;
  }
  // Stays SHELL_NOT_FOUND until a device has been printed, which is how the end of the function
  // knows that the index matched none.
  SHELL_STATUS Result = SHELL_NOT_FOUND;
  for (UINTN Each = 0; Each < Count; Each++) {
    const UINTN Index = IndexFromHandle(Handles[Each]);
    if (HandleValid && Index != HandleIndex) {
      continue;
    }
    EFI_SERIAL_IO_PROTOCOL *Serial = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Each], &gEfiSerialIoProtocolGuid, (VOID **)&Serial))) {
      CmdLibPrint(STR_SERMODE_NO_FOUND, kSerMode);
      // This return leaves the loop early, so the handle buffer must be freed here as well.
      gBS->FreePool(Handles);
      return SHELL_NOT_FOUND;
    }
    const EFI_SERIAL_IO_MODE *Mode = Serial->Mode;
    CmdLibPrint(STR_SERMODE_DISPLAY, Index, Handles[Each], Mode->BaudRate, ParityLetter(Mode->Parity), Mode->DataBits,
                StopBitsText(Mode->StopBits));
    Result = SHELL_SUCCESS;
    // An index names one handle, so the search ends with the first match.
    if (HandleValid) {
      break;
    }
  }
  gBS->FreePool(Handles);
  if (Result != SHELL_SUCCESS) {
    CmdLibPrint(STR_SERMODE_NOT_FOUND, kSerMode);
  }
  return Result;
}

// The values of one SetAttributes call, filled by ReadSettings and used only when all of them were
// accepted.
struct SERIAL_SETTINGS {
  UINT64 BaudRate;
  EFI_PARITY_TYPE Parity;
  UINT8 DataBits;
  EFI_STOP_BITS_TYPE StopBits;
};

// Parity as one letter, data bits 4-8, stop bits 0, 1, 2 or 15; the word that fails is named.
BOOLEAN ReadSettings(const SHELL_ARG_PACKAGE *Package, SERIAL_SETTINGS *Settings) {
  // The baud rate is not checked here; the driver accepts or refuses it in SetAttributes. All four
  // words must be present, which RunSerMode ensures.
  Settings->BaudRate = ShellLibStrToUintn(ShellLibArgPositional(Package, 2));
  const CHAR16 *ParityText = ShellLibArgPositional(Package, 3);
  const CHAR16 *DataText = ShellLibArgPositional(Package, 4);
  const CHAR16 *StopText = ShellLibArgPositional(Package, 5);
  static constexpr CHAR16 kLower[] = u"dneoms";
  INT32 Parity = -1;
  // Only a word of exactly one letter is compared. An empty word stops before its second character
  // is read, and a longer one leaves Parity at -1.
  for (INT32 Letter = 0; ParityText[0] != 0 && ParityText[1] == 0 && Letter < 6; Letter++) {
    // Either case is accepted: e and E both give 2, even parity.
    if (ParityText[0] == kLower[Letter] || ParityText[0] == kParityLetters[Letter]) {
      Parity = Letter;
    }
  }
  if (Parity < 0) {
    CmdLibPrint(STR_GEN_PARAM_INV, kSerMode, ParityText);
    return FALSE;
  }
  Settings->Parity = (EFI_PARITY_TYPE)Parity;
  const UINTN DataBits = ShellLibStrToUintn(DataText);
  if (DataBits < 4 || DataBits > 8) {
    CmdLibPrint(STR_GEN_PARAM_INV, kSerMode, DataText);
    return FALSE;
  }
  Settings->DataBits = (UINT8)DataBits;
  switch (ShellLibStrToUintn(StopText)) {
    case 0:
      Settings->StopBits = DefaultStopBits;
      break;
    case 1:
      Settings->StopBits = OneStopBit;
      break;
    case 2:
      Settings->StopBits = TwoStopBits;
      break;
    // 15 stands for 1.5 stop bits, as the word is read as a whole number.
    case 15:
      Settings->StopBits = OneFiveStopBits;
      break;
    default:
      CmdLibPrint(STR_GEN_PARAM_INV, kSerMode, StopText);
      return FALSE;
  }
  return TRUE;
}

SHELL_STATUS ApplySettings(UINT64 HandleIndex, const SERIAL_SETTINGS &Settings) {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiSerialIoProtocolGuid, nullptr, &Count, &Handles))) {
    CmdLibPrint(STR_SERMODE_NO_FOUND, kSerMode);
    return SHELL_INVALID_PARAMETER;
  }
  for (UINTN Each = 0; Each < Count; Each++) {
    EFI_SERIAL_IO_PROTOCOL *Serial = nullptr;
    // A handle that matches but does not give its interface is passed over too, and the call then
    // ends with the "not serial" message.
    if (IndexFromHandle(Handles[Each]) != HandleIndex ||
        EFI_ERROR(gBS->HandleProtocol(Handles[Each], &gEfiSerialIoProtocolGuid, (VOID **)&Serial))) {
      continue;
    }
    // The interface pointer is already in hand, so the buffer can go now, and none of the returns
    // below has to free it.
    gBS->FreePool(Handles);
    // The FIFO depth and timeout come from the current mode, because SetAttributes takes all
    // values at once and these two should stay as they are.
    const EFI_STATUS Status =
        Serial->SetAttributes(Serial, Settings.BaudRate, Serial->Mode->ReceiveFifoDepth, Serial->Mode->Timeout,
                              Settings.Parity, Settings.DataBits, Settings.StopBits);
    if (!EFI_ERROR(Status)) {
      CmdLibPrint(STR_SERMODE_SET_HANDLE, HandleIndex);
      return SHELL_SUCCESS;
    }
    // The driver's answer for values it cannot support. A device error and other failures differ
    // only in the message and share SHELL_ACCESS_DENIED.
    if (Status == EFI_INVALID_PARAMETER) {
      CmdLibPrint(STR_SERMODE_SET_UNSUPPORTED, kSerMode, HandleIndex);
      return SHELL_UNSUPPORTED;
    }
    CmdLibPrint(Status == EFI_DEVICE_ERROR ? STR_SERMODE_SET_DEV_ERROR : STR_SERMODE_SET_FAIL, kSerMode, HandleIndex);
    return SHELL_ACCESS_DENIED;
  }
  gBS->FreePool(Handles);
  CmdLibPrint(STR_SERMODE_NOT_SERIAL, kSerMode, HandleIndex);
  return SHELL_INVALID_PARAMETER;
}

SHELL_STATUS RunSerMode(const SHELL_COMMAND_CALL *Call) {
  // The count includes the command's own name.
  const UINTN Words = ShellLibArgCount(Call->Package) - 1;
  // The settings come all together or not at all, so only 0, 1 or 5 words go on.
  if (Words >= 2 && Words <= 4) {
    CmdLibPrint(STR_GEN_TOO_FEW, kSerMode);
    return SHELL_INVALID_PARAMETER;
  }
  if (Words == 0) {
    return PrintSerialAttributes(FALSE, 0);
  }
  const CHAR16 *HandleText = ShellLibArgPositional(Call->Package, 1);
  UINT64 HandleIndex = 0;
  if (!ReadHandleIndex(HandleText, &HandleIndex)) {
    CmdLibPrint(STR_GEN_PARAM_INV, kSerMode, HandleText);
    return SHELL_INVALID_PARAMETER;
  }
  if (Words == 1) {
    return PrintSerialAttributes(TRUE, HandleIndex);
  }
  SERIAL_SETTINGS Settings;
  if (!ReadSettings(Call->Package, &Settings)) {
    return SHELL_INVALID_PARAMETER;
  }
  return ApplySettings(HandleIndex, Settings);
}

}  // namespace

// At most five words are accepted, so anything past the earlier tests in RunSerMode has exactly
// five.
constinit const SHELL_COMMAND_DESCRIPTION gShellSerModeCommand = {
    kSerMode, nullptr, 0, 5, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDebug1Strings, RunSerMode};
