// ResetSystem: the reset is recorded and the run ends through the handler set by the host.
#include <cstdio>
#include <cstdlib>

#include "platform/host/services/ServicesInternal.h"

namespace kapuhost {
namespace {

// Owned here; null means no handler, and then a reset ends the process.
std::function<void(EFI_RESET_TYPE, EFI_STATUS)> *mHandler = nullptr;
ResetRecord mLast;

// The value comes from the caller and may match no enumerator, hence the text after the switch.
const char *ResetTypeName(EFI_RESET_TYPE Type) {
  switch (Type) {
    case EfiResetCold:
      return "EfiResetCold";
    case EfiResetWarm:
      return "EfiResetWarm";
    case EfiResetShutdown:
      return "EfiResetShutdown";
    case EfiResetPlatformSpecific:
      return "EfiResetPlatformSpecific";
  }
  return "an unknown reset type";
}

}  // namespace

// An empty function removes the handler, so the next reset exits the process.
void SetResetHandler(std::function<void(EFI_RESET_TYPE, EFI_STATUS)> Handler) {
  delete mHandler;
  mHandler = Handler ? new std::function<void(EFI_RESET_TYPE, EFI_STATUS)>(std::move(Handler)) : nullptr;
}

const ResetRecord &LastReset() { return mLast; }

namespace internal {

// Clears only the record; a handler set before ServicesInit stays in place.
void ResetInit() { mLast = ResetRecord{}; }

// The record is filled before the handler runs, so LastReset already describes this reset inside
// it. If the handler returns, so does this function.
void RequestReset(EFI_RESET_TYPE Type, EFI_STATUS Status, bool ByWatchdog, const std::string &Why) {
  mLast.Happened = true;
  mLast.Type = Type;
  mLast.Status = Status;
  mLast.ByWatchdog = ByWatchdog;
  Note(Why + ": " + ResetTypeName(Type) + ", status " + HexText(Status));
  if (mHandler != nullptr) {
    // Copied: the handler may replace itself.
    auto Handler = *mHandler;
    Handler(Type, Status);
    return;
  }
  std::fflush(nullptr);
  // Only error statuses give exit code 1; success and warnings give 0.
  std::exit(EFI_ERROR(Status) ? 1 : 0);
}

VOID EFIAPI RtResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData) {
  std::string Why = "ResetSystem";
  // The data starts with a text for the log (UCS-2, NUL-ended).
  if (ResetData != nullptr && DataSize >= 2) {
    const auto *Text = static_cast<const CHAR16 *>(ResetData);
    std::string Narrow;
    // Counts whole characters only: 5 bytes allow at most 2, and a missing NUL cannot cause a read
    // past the data.
    for (UINTN Index = 0; Index < DataSize / 2 && Text[Index] != 0; ++Index) {
      Narrow.push_back(Text[Index] < 0x80 ? static_cast<char>(Text[Index]) : '?');
    }
    if (!Narrow.empty()) {
      Why += " (\"" + Narrow + "\")";
    }
  }
  RequestReset(ResetType, ResetStatus, false, Why);
}

}  // namespace internal
}  // namespace kapuhost
