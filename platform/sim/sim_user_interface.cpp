/*
 * Records the message boxes and shell opens a program asks for instead of showing them. Both calls
 * fill in a UiEvent and pass it to Record, which keeps it in memory and, when a state directory is
 * set, appends it to a journal as one line of four tab-separated fields. ReadUiJournal turns those
 * lines back into events, so one process can check what another displayed. The writer and the
 * parser must agree on field order and escapes, so change them together.
 */
#include "platform/sim/sim_user_interface.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/sim/sim_instances.h"

namespace tes::sim {
namespace {

constexpr const char* kJournalFile = "ui_journal.txt";

// Fields are separated by tabs; backslash, tab, CR and LF inside a field are
// escaped so that every event is exactly one line.
std::string EscapeField(const std::string& text) {
  // The backslash needs escaping too: otherwise a path such as C:\temp would be read back with a
  // tab in place of \t.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool SplitFields(const std::string& line, std::vector<std::string>* fields) {
  // Starting with one empty field means that n tabs give n + 1 fields, and a trailing tab yields
  // an empty last field rather than a missing one.
  fields->assign(1, std::string());
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields->emplace_back();
    } else if (c == '\\') {
      // Steps on to the escaped character; a backslash at the very end of the line has none, so
      // the line is rejected.
      if (++i == line.size()) return false;
      switch (line[i]) {
        case '\\':
          fields->back() += '\\';
          break;
        case 't':
          fields->back() += '\t';
          break;
        case 'n':
          fields->back() += '\n';
          break;
        case 'r':
          fields->back() += '\r';
          break;
        default:
          return false;
      }
    } else {
      fields->back() += c;
    }
  }
  return true;
}

std::filesystem::path JournalPath(const std::string& directory) {
  return std::filesystem::path(directory) / kJournalFile;
}

}  // namespace

std::string UiJournalLine(const UiEvent& event) {
  if (event.kind == UiEvent::Kind::kMessageBox) {
    return "box\t" + EscapeField(event.caption) + "\t" + EscapeField(event.text) + "\t" +
           EscapeField(event.icon);
  }
  return "open\t" + EscapeField(event.file) + "\t" + EscapeField(event.directory) + "\t" +
         EscapeField(event.verb);
}

bool ParseUiJournalLine(const std::string& line, UiEvent* event) {
  std::vector<std::string> f;
  if (!SplitFields(line, &f) || f.size() != 4) return false;
  // Filled separately so that the caller's event stays unchanged when the line is refused.
  UiEvent parsed;
  if (f[0] == "box") {
    parsed.kind = UiEvent::Kind::kMessageBox;
    parsed.caption = f[1];
    parsed.text = f[2];
    parsed.icon = f[3];
  } else if (f[0] == "open") {
    parsed.kind = UiEvent::Kind::kShellOpen;
    parsed.file = f[1];
    parsed.directory = f[2];
    parsed.verb = f[3];
  } else {
    return false;
  }
  *event = parsed;
  return true;
}

std::vector<UiEvent> ReadUiJournal(const std::string& stateDirectory) {
  std::vector<UiEvent> events;
  std::ifstream in(JournalPath(stateDirectory), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    UiEvent event;
    // Lines that do not parse are skipped, and a missing journal simply ends the loop at once,
    // giving an empty list.
    if (ParseUiJournalLine(line, &event)) events.push_back(event);
  }
  return events;
}

void SimUserInterface::Record(const UiEvent& event) {
  if (SimProcess::Dead()) return;  // nobody sees what a killed process would show
  events_.push_back(event);
  // Looked up for each event, so a changed variable takes effect from the next one. Unset and
  // empty both mean memory only.
  const char* directory = std::getenv("TES_SIM_STATE_DIR");
  if (directory == nullptr || *directory == '\0') return;
  std::ofstream out(JournalPath(directory), std::ios::binary | std::ios::app);
  out << UiJournalLine(event) << '\n';
}

void SimUserInterface::ShowStopMessage(const std::string& caption, const std::string& text) {
  // The check's result is not used, since this call has no way to report failure; the event goes
  // to Record whatever the plan answers.
  faults_.Check("MessageBox");
  UiEvent event;
  event.kind = UiEvent::Kind::kMessageBox;
  event.caption = caption;
  event.text = text;
  event.icon = "stop";
  Record(event);
}

bool SimUserInterface::ShellOpen(const std::string& file, const std::string& workingDirectory) {
  UiEvent event;
  event.kind = UiEvent::Kind::kShellOpen;
  event.file = file;
  event.directory = workingDirectory;
  event.verb = "open";
  Record(event);
  // Checked after recording, so a refused open still appears among the events although the caller
  // gets false.
  return !faults_.Check("ShellOpen").has_value();
}

std::vector<UiEvent> SimUserInterface::MessageBoxes() const {
  std::vector<UiEvent> boxes;
  for (const UiEvent& event : events_) {
    if (event.kind == UiEvent::Kind::kMessageBox) boxes.push_back(event);
  }
  return boxes;
}

// Resets memory and planned faults but leaves the journal file as it is.
void SimUserInterface::Clear() {
  events_.clear();
  faults_.Clear();
}

SimUserInterface& TheUserInterface() {
  static SimUserInterface ui;
  return ui;
}

UserInterface* DefaultUserInterface() { return &TheUserInterface(); }

}  // namespace tes::sim
