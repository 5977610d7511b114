// Task priority levels. Lowering the level runs the notifications queued above it, highest
// level first, each at its own level.
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost {
namespace {

EFI_TPL mTpl = TPL_APPLICATION;

}  // namespace

EFI_TPL CurrentTpl() { return mTpl; }

namespace internal {

void TplInit() { mTpl = TPL_APPLICATION; }

EFI_TPL RaiseTplInternal(EFI_TPL NewTpl) {
  EFI_TPL Old = mTpl;
  if (NewTpl > TPL_HIGH_LEVEL) {
    Note("RaiseTPL to " + std::to_string(NewTpl) + ", above TPL_HIGH_LEVEL; using TPL_HIGH_LEVEL");
    NewTpl = TPL_HIGH_LEVEL;
  }
  if (NewTpl < Old) {
    Note("RaiseTPL(" + std::to_string(NewTpl) + ") below the current level " + std::to_string(Old) + "; level kept");
    return Old;
  }
  mTpl = NewTpl;
  return Old;
}

void RestoreTplInternal(EFI_TPL OldTpl) {
  if (OldTpl > mTpl) {
    Note("RestoreTPL(" + std::to_string(OldTpl) + ") above the current level " + std::to_string(mTpl) + "; level kept");
    return;
  }
  if (OldTpl < TPL_APPLICATION) {
    OldTpl = TPL_APPLICATION;
  }
  // The "interrupt" of a real machine: timers that fell due while the level was high.
  if (OldTpl < TPL_HIGH_LEVEL) {
    CheckTimers();
  }
  DispatchAbove(OldTpl);
}

EFI_TPL EFIAPI BsRaiseTpl(EFI_TPL NewTpl) { return RaiseTplInternal(NewTpl); }

VOID EFIAPI BsRestoreTpl(EFI_TPL OldTpl) { RestoreTplInternal(OldTpl); }

void SetTplForDispatch(EFI_TPL Level) { mTpl = Level; }

TplScope::TplScope(EFI_TPL Level) : mOld(mTpl) {
  if (Level > mTpl) {
    mTpl = Level;
  }
}

TplScope::~TplScope() { RestoreTplInternal(mOld); }

}  // namespace internal
}  // namespace kapuhost
