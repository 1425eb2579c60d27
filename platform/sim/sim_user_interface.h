// The simulated user interface seam: every error box and every shell "open"
// is recorded (and answered as a user pressing OK would), in memory for
// in-process tests and, when TES_SIM_STATE_DIR names a directory, appended to
// the journal file "ui_journal.txt" there, so that a test can read what a
// separate program run showed.
//
// Fault kind: "ShellOpen" (the shell refuses to open the file).
#pragma once
#include <string>
#include <vector>

#include "platform/sim/faults.h"
#include "platform/user_interface.h"

namespace tes::sim {

struct UiEvent {
  enum class Kind { kMessageBox, kShellOpen };
  Kind kind = Kind::kMessageBox;
  // Message box: caption, text and icon ("stop"). Shell open: the file, the
  // working directory and the verb ("open").
  std::string caption;
  std::string text;
  std::string icon;
  std::string file;
  std::string directory;
  std::string verb;
  bool operator==(const UiEvent&) const = default;
};

class SimUserInterface final : public UserInterface {
 public:
  void ShowStopMessage(const std::string& caption, const std::string& text) override;
  bool ShellOpen(const std::string& file, const std::string& workingDirectory) override;

  const std::vector<UiEvent>& Events() const { return events_; }
  std::vector<UiEvent> MessageBoxes() const;
  void Clear();
  FaultPlan& Faults() { return faults_; }

 private:
  void Record(const UiEvent& event);
  std::vector<UiEvent> events_;
  FaultPlan faults_;
};

// The process-wide instance (the one DefaultServices() installs).
SimUserInterface& TheUserInterface();

// The journal of a state directory, oldest first; empty when there is none.
std::vector<UiEvent> ReadUiJournal(const std::string& stateDirectory);
// One journal line and its reader (exposed for tests).
std::string UiJournalLine(const UiEvent& event);
bool ParseUiJournalLine(const std::string& line, UiEvent* event);

}  // namespace tes::sim
