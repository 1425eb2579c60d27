/*
 * Keeps the dialog's decisions apart from any window: a sync type becomes a selection, clicks
 * change it until an outcome is set, and the selection is turned back into the sync type to write.
 */
#include "TY_Conduit/action_dialog_state.h"

namespace tes {
namespace {

// Types 0 and 1 share a selection, as do 3's neighbours above it, 4 and up, and negative values,
// so those originals cannot be recovered later.
std::int32_t SelectionFor(std::int32_t syncType) {
  switch (syncType) {
    case 0:
    case 1:
      return CActionDialogState::kSelSynchronize;
    case 2:
      return CActionDialogState::kSelType2;
    case 3:
      return CActionDialogState::kSelType3;
    default:
      return CActionDialogState::kSelDoNothing;
  }
}

}  // namespace

CActionDialogState::CActionDialogState(std::int32_t syncType)
    : selection_(SelectionFor(syncType)) {}

void CActionDialogState::Click(int controlId, bool doubleClick, bool checkState) {
  // Once the dialog is closed, late clicks must not alter what was confirmed.
  if (outcome_ != Outcome::kOpen) return;
  switch (controlId) {
    case kIdSynchronize:
    case kIdDoNothing:
      selection_ = controlId == kIdSynchronize ? kSelSynchronize : kSelDoNothing;
      // Selection comes first, so a double click confirms the button it hit.
      if (doubleClick) outcome_ = Outcome::kOk;
      break;
    case kIdSetAsDefault:
      setAsDefault_ = checkState;
      break;
    case kIdOk:
      outcome_ = Outcome::kOk;
      break;
    case kIdCancel:
      outcome_ = Outcome::kCancel;
      break;
    default:
      break;
  }
}

// Not an exact inverse of the opening mapping: 1 comes back as 0 and 4 as 6, while 2 and 3 survive
// unless a radio button is clicked.
std::int32_t CActionDialogState::SyncTypeToWrite() const {
  switch (selection_) {
    case kSelSynchronize:
      return 0;
    case kSelType3:
      return 3;
    case kSelType2:
      return 2;
    default:
      return 6;
  }
}

}  // namespace tes
