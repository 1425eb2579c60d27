/*
 * Checks that an event survives the trip through its one-line journal text, and that a simulated
 * interface holds the same events in memory as in the journal on disk. The second test names the
 * journal directory through TES_SIM_STATE_DIR before it constructs the interface, and passes the
 * directory explicitly when it reads the journal back.
 */
#include "platform/sim/sim_user_interface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/sim/env_var.h"

namespace tes::sim {
namespace {

TEST(SimUserInterface, JournalLinesKeepEveryByteOfTheirFields) {
  UiEvent box;
  box.caption = "Error";
  // A backslash before a letter, a tab, a backslash right before a newline, a carriage return and
  // a byte above 0x7F: each must come back unchanged.
  box.text =
      "C:\\a\tb\\\nc\r"
      "\xE9";
  box.icon = "stop";
  UiEvent open;
  open.kind = UiEvent::Kind::kShellOpen;
  open.file = "C:\\x\\tessary.prc";
  open.directory = "C:\\x\\";
  open.verb = "open";
  for (const UiEvent& event : {box, open}) {
    const std::string line = UiJournalLine(event);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    UiEvent parsed;
    ASSERT_TRUE(ParseUiJournalLine(line, &parsed)) << line;
    EXPECT_EQ(parsed, event);
  }
  UiEvent unused;
  // In turn: an empty line, too few fields, too many, an unknown kind and an unknown escape.
  for (const char* bad : {"", "box\ta", "box\ta\tb\tc\td", "what\ta\tb\tc", "box\ta\\q\tb\tc"}) {
    EXPECT_FALSE(ParseUiJournalLine(bad, &unused)) << bad;
  }
}

TEST(SimUserInterface, RecordsBoxesAndOpensInMemoryAndInTheStateDirectory) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("sim_ui_test_" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  sim::SetEnvVar("TES_SIM_STATE_DIR", dir.string());
  SimUserInterface ui;
  // Only the second ShellOpen is refused. It is recorded all the same, hence three events below:
  // one box and two opens.
  ui.Faults().FailNth("ShellOpen", 2, 0);
  ui.ShowStopMessage("Error", "Could not load hsapi.dll.");
  EXPECT_TRUE(ui.ShellOpen("\\t\\tessary.prc", "\\t\\"));
  EXPECT_FALSE(ui.ShellOpen("\\t\\tessary.prc", "\\t\\"));
  sim::UnsetEnvVar("TES_SIM_STATE_DIR");

  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, "Could not load hsapi.dll.");
  EXPECT_EQ(ui.MessageBoxes()[0].icon, "stop");
  EXPECT_EQ(ReadUiJournal(dir.string()), ui.Events());
  EXPECT_EQ(ui.Events().size(), 3u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tes::sim
