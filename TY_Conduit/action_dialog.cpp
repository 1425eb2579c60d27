/*
 * Sends the action dialog to the installed runner, or to the build's own dialog when there is
 * none.
 */
#include "TY_Conduit/action_dialog.h"

namespace tes {
namespace {

// A function-local static is built on first use, so a runner can be installed even during static
// initialization.
ActionDialogRunner& Installed() {
  static ActionDialogRunner runner;
  return runner;
}

}  // namespace

void SetActionDialogRunner(ActionDialogRunner runner) { Installed() = std::move(runner); }

void RunActionDialog(CActionDialogState& state) {
  if (Installed()) {
    Installed()(state);
  } else {
    ShowActionDialog(state);
  }
  // Callers can rely on a final outcome: a runner that returns without deciding counts as Cancel.
  if (state.GetOutcome() == CActionDialogState::Outcome::kOpen) state.Cancel();
}

}  // namespace tes
