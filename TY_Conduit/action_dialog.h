// How ConfigureConduit shows the HotSync action dialog. The Windows build
// shows the real modal dialog; natively a scripted user answers it. Tests
// and hosts may install a runner of their own.
#pragma once
#include <functional>
#include <string>

#include "TY_Conduit/action_dialog_state.h"

namespace tes {

// Shows the dialog for the state and returns once it is closed (the state's
// outcome says how).
using ActionDialogRunner = std::function<void(CActionDialogState&)>;

// Installs a runner; an empty one restores the build's own dialog.
void SetActionDialogRunner(ActionDialogRunner runner);
void RunActionDialog(CActionDialogState& state);

// The build's own dialog: Win32 in the Windows build; natively the script in
// the environment variable TES_ACTION_DIALOG (see PlayActionDialogScript),
// and Cancel when it is not set.
void ShowActionDialog(CActionDialogState& state);

// Plays a comma-separated script of user actions on the state:
//   sync, nothing          click a radio button
//   sync2, nothing2        double-click a radio button (confirms)
//   default, nodefault     tick or clear "Set As Default"
//   ok, cancel             press a button
// Unknown words are ignored; a script that ends with the dialog still open
// ends like the Escape key (Cancel).
void PlayActionDialogScript(CActionDialogState& state, const std::string& script);

}  // namespace tes
