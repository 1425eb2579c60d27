// The notifier entry and the handheld application file.
#include <functional>

#include "Shared/filesystem.h"
#include "tesinstall/regserv.h"
#include "tests/registration_model/registration_test_support.h"

namespace tes::testing {
namespace {

// --- The notifier ---

TEST_F(RegservTest, InstallNotifierReplacesTheEntryWithTheHighestMatchingIndex) {
  Put("teswatch.dll");
  const std::string ours = toolDir_ + "teswatch.dll";
  struct Case {
    const char* what;
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"empty list", {}, {ours}},
      {"from an earlier folder", {"C:\\A\\x.dll", "C:\\Old\\teswatch.dll"}, {"C:\\A\\x.dll", ours}},
      {"upper case", {"C:\\OLD\\TESWATCH.DLL"}, {ours}},
      {"part of a longer name", {"C:\\o\\myteswatch.dll.1", "C:\\z.dll"}, {"C:\\z.dll", ours}},
      {"two matches",
       {"C:\\1\\teswatch.dll", "C:\\2\\teswatch.dll", "C:\\q.dll"},
       {"C:\\1\\teswatch.dll", "C:\\q.dll", ours}},
  };
  for (const Case& c : cases) {
    auto state = Hsm();
    state.notifiers = c.before;
    SetHsm(state);
    EXPECT_TRUE(InstallNotifier(toolDir_)) << c.what;
    EXPECT_EQ(Hsm().notifiers, c.after) << c.what;
  }
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(RegservTest, FindNotifierKeepsTheRegisteredSpelling) {
  auto state = Hsm();
  state.notifiers = {"C:\\A\\TesWatch.dll", "C:\\B\\x.dll"};
  SetHsm(state);
  std::string found;
  bool present = false;
  EXPECT_EQ(FindNotifier("teswatch.dll", &found, &present), 0);
  EXPECT_TRUE(present);
  EXPECT_EQ(found, "C:\\A\\TesWatch.dll");
  EXPECT_EQ(FindNotifier("other.dll", &found, &present), 0);
  EXPECT_FALSE(present);
}

TEST_F(RegservTest, InstallNotifierWithoutItsFileTouchesNothing) {
  auto state = Hsm();
  state.notifiers = {"C:\\Old\\teswatch.dll"};
  SetHsm(state);
  EXPECT_FALSE(InstallNotifier(toolDir_));
  EXPECT_NE(Log().find("File not exists : " + toolDir_ + "teswatch.dll\r\n"), std::string::npos);
  EXPECT_EQ(Hsm().notifiers, state.notifiers);
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(RegservTest, NotifierFailures) {
  Put("teswatch.dll");
  const std::vector<std::string> old = {"C:\\Old\\teswatch.dll"};
  struct Case {
    const char* call;
    bool install;
    const char* box;
    const char* logLine;  // null: none expected
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"NmGetCount", true, "Unable to get notifiers count.", nullptr, old},
      {"NmGetByIndex", false, "Unable to get notifier.", "Failed NmGetByIndex (#0) error (#-9)\r\n",
       old},
      // A refused registration leaves the old entry out: there is no rollback.
      {"NmRegister",
       true,
       "Could not install notifier.",
       "Unable to register notifier %s. Error #-9 \r\n",
       {}},
      {"NmUnregister", false, "Could not uninstall notifier.",
       "Unable to uninstalling notifier C:\\Old\\teswatch.dll. Error #-9 \r\n", old},
  };
  for (const Case& c : cases) {
    auto state = Hsm();
    state.notifiers = old;
    state.Refuse(c.call, 1, -9);
    SetHsm(state);
    sim::TheUserInterface().Clear();
    EXPECT_FALSE(c.install ? InstallNotifier(toolDir_) : UninstallNotifier()) << c.call;
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box}) << c.call;
    EXPECT_EQ(Hsm().notifiers, c.after) << c.call;
    if (c.logLine) {
      std::string line = c.logLine;
      if (auto at = line.find("%s"); at != std::string::npos) {
        line.replace(at, 2, toolDir_ + "teswatch.dll");
      }
      EXPECT_NE(Log().find(line), std::string::npos) << c.call;
    }
  }
}

TEST_F(RegservTest, NotifierWithoutTessaryForWindows) {
  Put("teswatch.dll");
  auto state = Hsm();
  state.notifiers = {"C:\\Old\\teswatch.dll"};
  SetHsm(state);
  sim::TheRegistry().DeleteKey(kDesktopSettingsKey);
  EXPECT_FALSE(InstallNotifier(toolDir_));  // refused: the old entry stays
  EXPECT_EQ(Hsm().notifiers, state.notifiers);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Tessary for Windows is not installed."});
  // Taking it out does not need Tessary for Windows.
  EXPECT_TRUE(UninstallNotifier());
  EXPECT_TRUE(Hsm().notifiers.empty());
  EXPECT_EQ(BoxTexts().size(), 1u);
}

TEST_F(RegservTest, UninstallNotifierTakesOneEntryOut) {
  auto state = Hsm();
  state.notifiers = {"C:\\1\\teswatch.dll", "C:\\2\\teswatch.dll"};
  SetHsm(state);
  EXPECT_TRUE(UninstallNotifier());
  EXPECT_EQ(Hsm().notifiers, std::vector<std::string>{"C:\\1\\teswatch.dll"});
  state.notifiers.clear();
  SetHsm(state);
  EXPECT_TRUE(UninstallNotifier());
  EXPECT_TRUE(BoxTexts().empty());
}

// --- The handheld application file ---

TEST_F(RegservTest, HandheldApplicationIsOpenedOnlyWithTheFileAndThePalmDesktop) {
  OpenHandheldApplication(toolDir_);  // no file: a plain line, not a failed check
  EXPECT_EQ(Reports(), 0);
  EXPECT_NE(Log().find("No handheld application (tessary.prc) in this folder to install on "
                       "the handheld.\r\n"),
            std::string::npos)
      << Log();
  Put("tessary.prc");
  OpenHandheldApplication(toolDir_);  // no Palm desktop key
  EXPECT_TRUE(sim::TheUserInterface().Events().empty());
  EXPECT_EQ(Reports("hotsync_manager.cpp ("), 1);

  sim::TheRegistry().CreateKeyPath(kPalmDesktopCoreKey);
  OpenHandheldApplication(toolDir_);
  ASSERT_EQ(sim::TheUserInterface().Events().size(), 1u);
  const auto& open = sim::TheUserInterface().Events()[0];
  EXPECT_EQ(open.kind, sim::UiEvent::Kind::kShellOpen);
  EXPECT_EQ(open.file, toolDir_ + "tessary.prc");
  EXPECT_EQ(open.directory, toolDir_);
  EXPECT_EQ(open.verb, "open");
}

}  // namespace
}  // namespace tes::testing
