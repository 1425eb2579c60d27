// The scripted user of the HotSync action dialog (the native build's dialog).
#include <cstdlib>
#include <sstream>

#include "TY_Conduit/action_dialog.h"

namespace tes {

void PlayActionDialogScript(CActionDialogState& state, const std::string& script) {
  std::istringstream words(script);
  std::string word;
  // The outcome is tested before the next word is read, so words after a closing action have no
  // effect: "sync2,nothing" stays with Synchronize.
  while (state.GetOutcome() == CActionDialogState::Outcome::kOpen &&
         std::getline(words, word, ',')) {
    // Words must match exactly and blanks are not trimmed, so in "sync, ok" the second word is
    // ignored and the script ends in Cancel.
    if (word == "sync") state.Click(kIdSynchronize);
    if (word == "nothing") state.Click(kIdDoNothing);
    if (word == "sync2") state.Click(kIdSynchronize, true);
    if (word == "nothing2") state.Click(kIdDoNothing, true);
    if (word == "default") state.Click(kIdSetAsDefault, false, true);
    if (word == "nodefault") state.Click(kIdSetAsDefault, false, false);
    if (word == "ok") state.Click(kIdOk);
    if (word == "cancel") state.Click(kIdCancel);
  }
  if (state.GetOutcome() == CActionDialogState::Outcome::kOpen) state.Cancel();
}

#if !defined(_WIN32)
void ShowActionDialog(CActionDialogState& state) {
  // Without the variable the dialog is cancelled at once, so an unattended run never confirms a
  // change.
  const char* script = std::getenv("TES_ACTION_DIALOG");
  PlayActionDialogScript(state, script ? script : "cancel");
}
#endif

}  // namespace tes
