// The product's own conduit ("Tsry"): registered from the tool folder, taken
// out only when it is this folder's, or when its folder is gone.
#include <functional>

#include "Shared/filesystem.h"
#include "tesinstall/regserv.h"
#include "tests/registration_model/registration_test_support.h"

namespace tes::testing {
namespace {

// --- The product conduit ---

TEST_F(RegservTest, ProductConduitInstallAndUninstall) {
  EXPECT_FALSE(InstallTypConduit(toolDir_));  // tessync.dll missing
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"TYP conduit file not found."});
  EXPECT_FALSE(Registered("Tsry"));
  sim::TheUserInterface().Clear();

  Put("tessync.dll");
  EXPECT_TRUE(InstallTypConduit(toolDir_));
  sim::CmRegistration expected;
  expected.creator = "Tsry";
  expected.name = toolDir_ + "tessync.dll";
  expected.directory = "Tessary";
  expected.remote = "TessaryDB";
  expected.file = "Tessary.ppd";
  EXPECT_EQ(Registered("Tsry"), expected);
  EXPECT_EQ(Mark("Tsry"), 218u);
  EXPECT_TRUE(InstallTypConduit(toolDir_));  // again: the earlier one is replaced
  EXPECT_EQ(Registered("Tsry"), expected);

  EXPECT_TRUE(UninstallTypConduit(toolDir_));
  EXPECT_FALSE(Registered("Tsry"));
  EXPECT_FALSE(Mark("Tsry"));
  EXPECT_TRUE(UninstallTypConduit(toolDir_));  // nothing registered counts as done
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(RegservTest, ProductConduitRegisteredFromAnEarlierDirectoryIsLeftInPlace) {
  Put("tessync.dll");
  sim::CmRegistration earlier;
  earlier.creator = "Tsry";
  earlier.name = "C:\\Earlier\\tessync.dll";
  AddRegistration(earlier);
  EXPECT_FALSE(InstallTypConduit(toolDir_));
  EXPECT_EQ(Registered("Tsry"), earlier);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unable to install creator for TYP conduit."});
}

TEST_F(RegservTest, ProductConduitWithoutTessaryForWindows) {
  Put("tessync.dll");
  ASSERT_TRUE(InstallTypConduit(toolDir_));
  sim::TheRegistry().DeleteKey(kDesktopSettingsKey);
  const auto before = Registered("Tsry");
  EXPECT_FALSE(InstallTypConduit(toolDir_));
  EXPECT_EQ(Registered("Tsry"), before);  // a refused install removes nothing
  EXPECT_EQ(Mark("Tsry"), 218u);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Tessary for Windows is not installed."});
}

}  // namespace
}  // namespace tes::testing
