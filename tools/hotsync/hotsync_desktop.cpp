/*
 * Puts the simulated PC in the state the options ask for before the conduit runs, and prints the
 * handheld outline and the application's messages around that run. SetUpDesktop maps drive C:,
 * installs and perhaps starts the application, then feeds a scenario file line by line to its
 * core. Scenario names are checked against the outline in the simulated handheld, so the handheld
 * has to be loaded first. Failures in the setup go to stderr and come back as false.
 */
#include "tools/hotsync/hotsync_desktop.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/sim/sim_files.h"
#include "standins/desktop/scenario_line.h"
#include "standins/desktop/scenario_names.h"
#include "standins/handheld/outline_builder.h"
#include "standins/syncmgr/sync_manager_sim.h"
#include "tools/common/tool_files.h"
#include "tools/hotsync/hotsync_folders.h"
#include "tools/hotsync/hotsync_report.h"

namespace fs = std::filesystem;

namespace tes::hotsync {

void PrintOutline(const char* when) {
  const sim::SimDatabase* outline = sim::Handheld().Find(sim::kOutlineDbName);
  std::cout << "Outline " << when << ":\n";
  std::vector<sim::SimItem> items;
  std::string error;
  // The short circuit keeps a null database away from DecodeOutline, and the same pointer then
  // picks the reason shown. A missing or unreadable outline is part of the printed report and does
  // not stop the run.
  if (!outline || !sim::DecodeOutline(*outline, items, error)) {
    std::cout << "  (" << (outline ? error : "no outline database") << ")\n";
    return;
  }
  std::vector<tools::OutlineLine> lines;
  for (const sim::SimItem& item : items) {
    lines.push_back({item.caption, item.text, item.level, item.syncbase});
  }
  std::cout << tools::RenderOutline(lines);
}

namespace {

const char* KindName(std::int32_t kind) {
  switch (kind) {
    case 4:
      return "MSG_SYNC_FILE";
    case 6:
      return "MSG_VERSION";
    case 7:
      return "MSG_FIND_SYNCBASE";
    case 8:
      return "MSG_SYNCBASE_INFO";
    case 9:
      return "MSG_SYNC_END";
    default:
      return "message";
  }
}

std::vector<sim::SimItem> HandheldOutline() {
  std::vector<sim::SimItem> items;
  std::string ignored;  // an outline that does not decode has no syncbase to name
  const sim::SimDatabase* outline = sim::Handheld().Find(sim::kOutlineDbName);
  // Clearing drops whatever a failed decode left behind, so the caller gets a whole outline or
  // none.
  if (outline == nullptr || !sim::DecodeOutline(*outline, items, ignored)) items.clear();
  return items;
}

// The scenario's lines, each checked for its form and for the syncbases and
// items it names (those of the loaded handheld), applied to the desktop.
bool ApplyScenario(const fs::path& path, sim::DesktopAppCore& core) {
  std::string text;
  std::string error;
  if (!tools::ReadWholeFile(path, &text, &error)) {
    std::cerr << kTool << ": cannot read the scenario " << path.string() << ": " << error << "\n";
    return false;
  }
  text = sim::WithoutByteOrderMark(std::move(text));
  sim::ScenarioNames names(HandheldOutline());
  std::size_t start = 0;
  // The last line may lack its newline: end becomes text.size(), and start passes it. "a\nb" gives
  // [0,1) and [2,3), then start is 4 and the loop ends. Empty lines count too, so number matches
  // what an editor shows.
  for (int number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    sim::ScenarioLine parsed;
    if (!sim::ParseScenarioLine(line, &parsed, &error)) {
      std::cerr << path.string() << ":" << number << ": " << error << "\n";
      return false;
    }
    error = names.Check(parsed);
    if (!error.empty()) {
      std::cerr << path.string() << ":" << number << ": " << error << "\n";
      return false;
    }
    // Lines before a bad one have already changed the core when false is returned; Run then ends
    // without calling OpenConduit.
    core.Apply(parsed);
  }
  return true;
}

}  // namespace

bool SetUpDesktop(const Options& options, sim::DesktopApp& app) {
  const fs::path pc = options.work / "pc";
  if (!MakeFolder(pc / "Program Files" / "Tessary")) return false;
  sim::SimFiles::MapDrive('C', fs::absolute(pc).string());
  // Drive C: is mapped even here, but nothing is installed on it.
  if (options.desktop == "absent") return true;
  app.Install(sim::DesktopInstallation{});
  // "startable" stops at Install. Run comes before the scenario, so its lines reach an application
  // that is already running.
  if (options.desktop == "running") app.Run("Outline.wd2");
  return options.scenario.empty() || ApplyScenario(options.scenario, app.Core());
}
void PrintDesktopMessages(const sim::DesktopAppCore& core) {
  std::cout << "Messages to Tessary for Windows:\n";
  for (const sim::ReceivedMessage& m : core.Journal()) {
    std::cout << "  " << KindName(m.kind) << " \"" << m.text << "\" -> " << m.answer << "\n";
  }
}

}  // namespace tes::hotsync
