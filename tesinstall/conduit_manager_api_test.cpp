/*
 * Tests how the shared ConduitManagerApi() binds condmgr.dll and hsapi.dll: which folder is tried
 * first, which code Bind returns, and how many failed attempts are reported. The fixture's folders
 * supply the libraries, and the simulated registry supplies "DesktopPath". The binding outlives a
 * single Bind call, so the tests that loop over cases call Unbind after each one.
 */
#include "tesinstall/conduit_manager_api.h"

#include "tests/registration_model/registration_test_support.h"

namespace tes::testing {
namespace {

class BindingTest : public RegistrationTest {
 protected:
  // Loads and BindingReports are running totals, so a test that binds more than once compares
  // readings taken before and after.
  int Loads() { return sim::SimModules::Default().Faults().Calls("ModuleLoad"); }
  int BindingReports() { return Reports("conduit_manager_api.cpp ("); }
};

TEST_F(BindingTest, WithoutDesktopPathBothLibrariesComeFromTheToolDirectory) {
  EXPECT_EQ(ConduitManagerApi().Bind(toolDir_), 0);
  EXPECT_TRUE(ConduitManagerApi().Resolved());
  EXPECT_EQ(BindingReports(), 2);  // one failed first attempt per library
  ConduitManagerApi().Unbind();
  EXPECT_FALSE(ConduitManagerApi().Resolved());
  EXPECT_FALSE(ConduitManagerApi().CondMgrLoaded());
  std::optional<CConduitRegistration> record;
  // After Unbind a registration read answers with an error code of its own instead of calling into
  // the unloaded library.
  EXPECT_EQ(ReadRegistration("date", &record), kRegNoCondMgr);
}

TEST_F(BindingTest, DesktopPathIsTriedFirst) {
  // The libraries are moved, not copied: with none left in the tool directory, a successful Bind
  // without reports proves that the desktop path was used.
  const fs::path palm = root_.path() / "palm";
  fs::create_directories(palm);
  fs::rename(tool_ / "condmgr.dll", palm / "condmgr.dll");
  fs::rename(tool_ / "hsapi.dll", palm / "hsapi.dll");
  sim::TheRegistry().SetString(kPalmDesktopCoreKey, "DesktopPath", Win(palm));
  EXPECT_EQ(ConduitManagerApi().Bind(toolDir_), 0);
  EXPECT_EQ(BindingReports(), 0);
}

// "DesktopPath" may fill 255 characters; the library path is composed in 260
// bytes. A value that leaves no room for the name is a failed first attempt.
TEST_F(BindingTest, DesktopPathWithoutRoomForTheNameFallsBackToTheToolDirectory) {
  // The terminator counts too: 247 + 12 + 1 and 249 + 10 + 1 both come to exactly 260 bytes.
  struct Case {
    std::size_t length;
    int reports;
  };
  // "\condmgr.dll" is 12 characters, "\hsapi.dll" 10: 247 leaves room for
  // both, 249 only for hsapi.dll, 255 for neither.
  for (const Case& c : {Case{247, 0}, Case{249, 1}, Case{255, 2}}) {
    SCOPED_TRACE(c.length);
    // The 1 is the separator: with a root of 40 characters, length 247 needs 247 - 40 - 1 = 206
    // letters.
    const fs::path palm = root_.path() / std::string(c.length - Win(root_.path()).size() - 1, 'p');
    fs::create_directories(palm);
    fs::copy_file(tool_ / "condmgr.dll", palm / "condmgr.dll", fs::copy_options::skip_existing);
    fs::copy_file(tool_ / "hsapi.dll", palm / "hsapi.dll", fs::copy_options::skip_existing);
    ASSERT_EQ(Win(palm).size(), c.length);
    sim::TheRegistry().SetString(kPalmDesktopCoreKey, "DesktopPath", Win(palm));
    const int before = BindingReports();
    EXPECT_EQ(ConduitManagerApi().Bind(toolDir_), 0);
    EXPECT_EQ(BindingReports() - before, c.reports);
    // Loaded libraries are not loaded again, so without this the next length would never be tried.
    ConduitManagerApi().Unbind();
  }
}

TEST_F(BindingTest, MissingLibrariesAndNamesGiveTheirCodes) {
  struct Case {
    const char* what;
    const char* condmgr;  // copied into the tool directory; null: none
    const char* hsapi;
    int code;
    int reports;
  };
  // Each library's first attempt fails here and counts once. "no HotSync API" gives 3: one for
  // condmgr.dll, two for hsapi.dll. In the last two cases the third report is the missing name.
  const Case cases[] = {
      {"no conduit manager", nullptr, TES_HSAPI_DLL, 2, 2},
      {"no HotSync API", TES_CONDMGR_DLL, nullptr, 3, 3},
      {"no CmGetConduitByCreator", TES_CONDMGR_NO_GET_CONDUIT_DLL, TES_HSAPI_DLL, 4, 3},
      {"no HsRefreshConduitInfo", TES_CONDMGR_DLL, TES_HSAPI_NO_REFRESH_DLL, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory dir("tes_binding");
    if (c.condmgr) fs::copy_file(c.condmgr, dir.path() / "condmgr.dll");
    if (c.hsapi) fs::copy_file(c.hsapi, dir.path() / "hsapi.dll");
    const int before = BindingReports();
    EXPECT_EQ(ConduitManagerApi().Bind(Win(dir.path()) + "\\"), c.code);
    EXPECT_EQ(BindingReports() - before, c.reports);
    EXPECT_FALSE(ConduitManagerApi().Resolved());
    // Every guarded operation now refuses, and nothing calls into the library.
    bool present = false;
    // Bind's code 3 becomes 4 here: condmgr.dll is loaded, but the functions are not resolved.
    EXPECT_EQ(IsNotifierRegistered(kNotifierFileName, &present), c.code == 2 ? 2 : 4);
    ConduitManagerApi().Unbind();
  }
  EXPECT_EQ(RegistrationErrorText(4, ""), "Could not load CondMgr.dll functions.");
}

TEST_F(BindingTest, LoadedLibrariesAreNotLoadedAgain) {
  fs::copy_file(TES_HSAPI_NO_REFRESH_DLL, tool_ / "hsapi.dll",
                fs::copy_options::overwrite_existing);
  EXPECT_EQ(ConduitManagerApi().Bind(toolDir_), 4);
  const int loads = Loads();
  EXPECT_EQ(ConduitManagerApi().Bind(toolDir_), 4);  // only the names are looked up again
  EXPECT_EQ(Loads(), loads);
}

}  // namespace
}  // namespace tes::testing
