/*
 * Checks the option search and the tool directory with tables of inputs and expected results. The
 * option cases need nothing but a text. The directory cases set the module path in the default
 * SimModules, which the whole test process shares.
 */
#include "tesinstall/install_options.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_modules.h"

namespace tes {
namespace {

TEST(InstallOptions, OptionsAreFoundAnywhereWithoutRegardToCase) {
  struct Case {
    const char* commandLine;
    bool typ, addressBook, datebook;
    // Defaults to false, so that rows without a quiet option may leave it out.
    bool quiet = false;
  };
  const Case cases[] = {
      {"", false, false, false},
      {"/INSTALL", false, false, false},
      {"/INSTALL_TY_CONDUIT", true, false, false},
      {"/install_ty_conduit", true, false, false},
      {"x/Install_Ty_ConduitY", true, false, false},
      {"/INSTALL_AB_CONDUIT /INSTALL_DAT_CONDUIT", false, true, true},
      {"/INSTALL_DAT_CONDUIT/INSTALL_AB_CONDUIT/INSTALL_TY_CONDUIT", true, true, true},
      {"INSTALL_TY_CONDUIT", false, false, false},  // the slash belongs to the option
      {"/INSTALL_TY_CONDUI", false, false, false},
      {"/QUIET", false, false, false, true},
      {"/quiet/INSTALL_AB_CONDUIT", false, true, false, true},
      {"x/Quiet2", false, false, false, true},
      {"QUIET /QUIE", false, false, false, false},
  };
  for (const Case& c : cases) {
    const CInstallOptions options(c.commandLine);
    // The text must come back as given, not in the upper case used for searching.
    EXPECT_EQ(options.commandLine, c.commandLine);
    EXPECT_EQ(options.installTypConduit, c.typ) << c.commandLine;
    EXPECT_EQ(options.installAddressBookConduit, c.addressBook) << c.commandLine;
    EXPECT_EQ(options.installDatebookConduit, c.datebook) << c.commandLine;
    // quiet does not count as a conduit: "/QUIET" alone expects false here.
    EXPECT_EQ(options.AnyConduit(), c.typ || c.addressBook || c.datebook) << c.commandLine;
    EXPECT_EQ(options.quiet, c.quiet) << c.commandLine;
  }
}

TEST(InstallOptions, ToolDirectoryIsTheProgramsDirectoryWithItsSeparator) {
  // The cut comes after the last separator, and a drive's colon counts as one.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Palm\\Tessary\\tesinstall.exe", "C:\\Palm\\Tessary\\"},
      {"C:tesinstall.exe", "C:"},
      {"tesinstall.exe", ""},
      {"", ""},  // the path is unavailable
  };
  for (const auto& [path, directory] : cases) {
    sim::SimModules::Default().SetModulePath(std::string(path));
    EXPECT_EQ(ToolDirectory(), directory) << path;
  }
  // Takes the last path away again for later tests.
  sim::SimModules::Default().SetModulePath(std::nullopt);
}

}  // namespace
}  // namespace tes
