// The simulated PC of a native hotsync run: Tessary for Windows as the
// simulated application in this process, set up by the options (installed,
// running or absent; a scenario of answers, log lines and edits), and what
// the run shows of it and of the handheld outline. Native build only.
#pragma once
#include "standins/desktop/desktop_app.h"
#include "tools/hotsync/hotsync_options.h"

namespace tes::hotsync {

// Tessary for Windows on a simulated PC whose drive C: is <work>/pc; false,
// after saying why, when the folder or the scenario cannot be used.
bool SetUpDesktop(const Options& options, sim::DesktopApp& app);
// The handheld's outline, one line per item ("Outline <when>:").
void PrintOutline(const char* when);
// The messages the application received, with its answers.
void PrintDesktopMessages(const sim::DesktopAppCore& core);

}  // namespace tes::hotsync
