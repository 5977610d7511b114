// Simple pointer over text cells: mouse reports of the terminal and mouse steps of a key script
// become relative movement in counts and the state of two buttons.
#include <algorithm>

#include "platform/host/console/ConsoleDevices.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost {

namespace {

devices::LiveRecords<PointerDevice> mDevices;

// The protocol is the first member of its device.
PointerDevice *Device(EFI_SIMPLE_POINTER_PROTOCOL *This) { return mDevices.Find(This); }

// Counts per cell are worked out again at each call, so a changed text mode applies from the next
// movement. For 80 by 25 the tests expect 155 counts a column and 496 a row.
void ScreenCells(PointerDevice &D, int64_t &PerColumn, int64_t &PerRow) {
  unsigned Columns = 80, Rows = 25;
  if (D.ScreenSize) D.ScreenSize(Columns, Rows);
  PerColumn = PointerCountsPerCell(Columns);
  PerRow = PointerCountsPerCell(Rows);
}

// Movement adds up in 64 bits but is reported as INT32: a sum of 3000000000 becomes 2147483647.
INT32 Clamp(int64_t Value) { return INT32(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX)); }

EFI_STATUS EFIAPI PointerReset(EFI_SIMPLE_POINTER_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  PointerDevice *D = Device(This);
  if (!D) return EFI_INVALID_PARAMETER;
  // KnowCell and the last cell are kept, so the next report still counts its movement from there.
  D->MovedX = D->MovedY = 0;
  D->Left = D->Right = false;
  D->Changed = false;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerGetState(EFI_SIMPLE_POINTER_PROTOCOL *This, EFI_SIMPLE_POINTER_STATE *State) {
  PointerDevice *D = Device(This);
  if (!D || !State) return EFI_INVALID_PARAMETER;
  // Polled before Changed is tested, so input that arrives here is reported by this same call.
  if (D->PollInput) D->PollInput();
  if (!D->Changed) return EFI_NOT_READY;
  *State = {};
  State->RelativeMovementX = Clamp(D->MovedX);
  State->RelativeMovementY = Clamp(D->MovedY);
  State->LeftButton = D->Left ? TRUE : FALSE;
  State->RightButton = D->Right ? TRUE : FALSE;
  // Movement starts again from zero after each read; the buttons are levels and keep their state.
  D->MovedX = D->MovedY = 0;
  D->Changed = false;
  return EFI_SUCCESS;
}

// Signalled when it is tested and GetState has something to report.
VOID EFIAPI WaitNotify(EFI_EVENT Event, VOID *Context) {
  PointerDevice &D = *static_cast<PointerDevice *>(Context);
  if (D.PollInput) D.PollInput();
  // Changed stays set, so later tests signal the event again until GetState or Reset clears it.
  if (D.Changed) devices::Boot()->SignalEvent(Event);
}

}  // namespace

EFI_STATUS PointerInit(PointerDevice &D) {
  mDevices.Add(&D);
  D.Protocol.Reset = PointerReset;
  D.Protocol.GetState = PointerGetState;
  D.Protocol.WaitForInput = nullptr;
  D.Protocol.Mode = &D.Mode;
  D.Mode = {};
  D.Mode.ResolutionX = kPointerResolution;
  D.Mode.ResolutionY = kPointerResolution;
  D.Mode.ResolutionZ = 0;  // no wheel
  D.Mode.LeftButton = TRUE;
  D.Mode.RightButton = TRUE;
  EFI_BOOT_SERVICES *Bs = devices::Boot();
  if (!Bs) return EFI_NOT_READY;
  // The event holds the address of D as its context, so D must stay in place until PointerClose.
  return Bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitNotify, &D, &D.Protocol.WaitForInput);
}

void PointerClose(PointerDevice &D) {
  mDevices.Remove(&D);
  EFI_BOOT_SERVICES *Bs = devices::Boot();
  if (Bs && D.Protocol.WaitForInput) Bs->CloseEvent(D.Protocol.WaitForInput);
  D.Protocol.WaitForInput = nullptr;
}

bool PointerStep(PointerDevice &D, const MouseStep &Step) {
  // Refused whole while the last state is unread: a press and a release step would otherwise merge
  // and the press be lost. The caller has to offer the step again.
  if (D.Changed) return false;
  int64_t PerColumn, PerRow;
  ScreenCells(D, PerColumn, PerRow);
  D.MovedX += Step.Columns * PerColumn;
  D.MovedY += Step.Rows * PerRow;
  if (Step.LeftButton != MouseStep::Keep) D.Left = Step.LeftButton == MouseStep::Down;
  D.Changed = true;
  return true;
}

void PointerReport(PointerDevice &D, const MouseReport &Report) {
  int64_t PerColumn, PerRow;
  ScreenCells(D, PerColumn, PerRow);
  bool Changed = false;
  if (D.KnowCell && (Report.Column != D.Column || Report.Row != D.Row)) {
    // Widened before subtracting, so a move left is negative: column 13 to 12 gives -155.
    D.MovedX += (int64_t(Report.Column) - int64_t(D.Column)) * PerColumn;
    D.MovedY += (int64_t(Report.Row) - int64_t(D.Row)) * PerRow;
    Changed = true;
  }
  D.KnowCell = true;
  D.Column = Report.Column;
  D.Row = Report.Row;
  bool Pressed = Report.Action == MouseReport::Press;
  auto SetButton = [&](bool &Button) {
    if (Button != Pressed) {
      Button = Pressed;
      Changed = true;
    }
  };
  if (Report.Action == MouseReport::Press || Report.Action == MouseReport::Release) {
    // Button 3 is the older form's release of whichever button was down.
    bool AnyReleased = Report.Button == 3 && !Pressed;
    // Button 1, the middle one, matches neither line, so its press and release leave Changed as it
    // was.
    if (Report.Button == 0 || AnyReleased) SetButton(D.Left);
    if (Report.Button == 2 || AnyReleased) SetButton(D.Right);
  }
  // Or-ed in, so a report without news does not hide an earlier change that is still unread.
  D.Changed |= Changed;
}

}  // namespace kapuhost
