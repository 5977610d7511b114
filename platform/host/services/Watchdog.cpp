// The watchdog timer: when it expires the run ends through the reset handler.
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

// Keeps one deadline on the NowNs clock, plus the details to report once it passes.
// BsSetWatchdogTimer arms or disarms it; CheckWatchdog has to be called for an expiry to be
// noticed, and then requests the reset. A deadline of kNoDeadline means disarmed.
uint64_t mDeadline = kNoDeadline;
UINTN mTimeoutSeconds = 0;
UINT64 mCode = 0;
std::string mText;

// Bytes counts bytes, not characters, and an odd last byte is ignored: 5 bytes give at most two
// characters.
std::string NarrowText(const CHAR16 *Text, UINTN Bytes) {
  std::string Result;
  for (UINTN Index = 0; Index + 1 < Bytes && Text[Index / 2] != 0; Index += 2) {
    CHAR16 Character = Text[Index / 2];
    Result.push_back(Character < 0x80 ? static_cast<char>(Character) : '?');
  }
  return Result;
}

}  // namespace

void WatchdogReset() {
  mDeadline = kNoDeadline;
  mTimeoutSeconds = 0;
  mCode = 0;
  mText.clear();
}

uint64_t WatchdogDeadline() { return mDeadline; }

void CheckWatchdog() {
  if (mDeadline == kNoDeadline || NowNs() < mDeadline) {
    return;
  }
  // Built before WatchdogReset, which clears the fields quoted here; disarming before the request
  // keeps one expiry from being reported twice.
  std::string Why = "watchdog timer expired after " + std::to_string(mTimeoutSeconds) + " s (code " + HexText(mCode) +
                    (mText.empty() ? "" : ", \"" + mText + "\"") + ")";
  WatchdogReset();
  RequestReset(EfiResetCold, EFI_TIMEOUT, true, Why);
}

EFI_STATUS EFIAPI BsSetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize, CHAR16 *WatchdogData) {
  if (!ServiceEntry("SetWatchdogTimer")) {
    return EFI_UNSUPPORTED;
  }
  if (DataSize != 0 && WatchdogData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Timeout == 0) {
    WatchdogReset();
    return EFI_SUCCESS;
  }
  constexpr UINTN kMaxSeconds = UINT64_MAX / 1000000000ULL;
  // Both steps saturate at kNoDeadline instead of wrapping, so an oversized timeout leaves the
  // watchdog disarmed.
  uint64_t Span = Timeout >= kMaxSeconds ? kNoDeadline : Timeout * 1000000000ULL;
  uint64_t Now = NowNs();
  mDeadline = Now > kNoDeadline - Span ? kNoDeadline : Now + Span;
  mTimeoutSeconds = Timeout;
  mCode = WatchdogCode;
  mText = WatchdogData == nullptr ? std::string() : NarrowText(WatchdogData, DataSize);
  return EFI_SUCCESS;
}

}  // namespace kapuhost::internal
