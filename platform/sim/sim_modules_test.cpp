#include "platform/sim/sim_modules.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_files.h"
#include "standins/hslog/hotsync_log_recorder.h"

#if !defined(_WIN32)
#include <unistd.h>

#include <climits>
#endif

namespace tes::sim {
namespace {

const void* AddressInThisProgram() { return reinterpret_cast<const void*>(&AddressInThisProgram); }
const void* AddressInSimulatedWorld() { return reinterpret_cast<const void*>(&HsLogSimCount); }

// The size test comes first because the subtraction would wrap around for a text shorter than the
// ending.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(SimModulesTest, ModulePathIsTheContainingFileInBackslashForm) {
  SimModules modules;
  const std::string program = modules.ModulePathOf(AddressInThisProgram(), 4096);
  const std::string world = modules.ModulePathOf(AddressInSimulatedWorld(), 4096);
  for (const std::string& path : {program, world}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(path.find('/'), std::string::npos);
    SimFiles files;
    // The backslash path must map back to a file that really exists on the host.
    EXPECT_TRUE(files.Exists(path));
  }
#if defined(_WIN32)
  // The simulated world is linked into the test program.
  EXPECT_TRUE(EndsWith(program, ".exe"));
  EXPECT_EQ(world, program);
#else
  // The simulated world is a shared library; the program is named by the
  // kernel, not by how it was started.
  EXPECT_TRUE(EndsWith(world, "\\libtes_simworld.so"));
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  EXPECT_EQ(SimFiles::HostPath(program), std::string(self, static_cast<std::size_t>(length)));
#endif
  EXPECT_EQ(modules.ModulePathOf(nullptr, 4096), "");
}

TEST(SimModulesTest, PathThatDoesNotFitIsUnavailable) {
  SimModules modules;
  modules.SetModulePath("\\opt\\tessync\\tessync.so");  // 23 characters
  const void* here = AddressInThisProgram();
  // The path needs 23 characters and a terminating zero, so a limit of 24 is just enough and 23 is
  // one short.
  EXPECT_EQ(modules.ModulePathOf(here, 24), "\\opt\\tessync\\tessync.so");
  EXPECT_EQ(modules.ModulePathOf(here, 23), "");
  EXPECT_EQ(modules.ModulePathOf(here, 0), "");

  // Counting starts when the failure is set: three calls were already made, yet the next one fails
  // and the one after it works.
  modules.Faults().FailNth("ModulePath", 1, 0);
  EXPECT_EQ(modules.ModulePathOf(here, 520), "");
  EXPECT_EQ(modules.ModulePathOf(here, 520), "\\opt\\tessync\\tessync.so");
  modules.SetModulePath("");
  EXPECT_EQ(modules.ModulePathOf(here, 520), "");
}

// The simulated PC's code page is Windows-1252: "\xC3\xA9" (U+00E9) is in it,
// "\xC5\xBC" (U+017C) and "\xE4\xB8\xAD" (U+4E2D) are not.
TEST(SimModulesTest, ModulePathIsSpelledAsTheCodePageCan) {
  const struct {
    const char* longPath;
    const char* shortFolder;  // of C:\\F, or nullptr
    const char* folder;       // the folder with that short name
    const char* path;         // what ModulePathOf gives
    const char* shown;
  } cases[] = {
      {"C:\\Tessary Conduit\\tesinstall.exe", nullptr, nullptr,
       "C:\\Tessary Conduit\\tesinstall.exe", "C:\\Tessary Conduit\\tesinstall.exe"},
      {"C:\\Caf\xC3\xA9\\tesinstall.exe", "C:\\CAF~1", "C:\\Caf\xC3\xA9",
       "C:\\Caf\xC3\xA9\\tesinstall.exe", "C:\\Caf\xC3\xA9\\tesinstall.exe"},
      {"C:\\U\xC5\xBCytkownik\\Tessary\\tesinstall.exe", "C:\\UYTKOW~1", "C:\\U\xC5\xBCytkownik",
       "C:\\UYTKOW~1\\Tessary\\tesinstall.exe", "C:\\U?ytkownik\\Tessary\\tesinstall.exe"},
      {"C:\\U\xC5\xBCytkownik\\Tessary\\tesinstall.exe", nullptr, nullptr, "",
       "C:\\U?ytkownik\\Tessary\\tesinstall.exe"},
      // The deepest folder with a short name counts.
      {"C:\\\xE4\xB8\xAD\\\xE4\xB8\xAD\\x.dll", "C:\\A~1\\B~1", "C:\\\xE4\xB8\xAD\\\xE4\xB8\xAD",
       "C:\\A~1\\B~1\\x.dll", "C:\\?\\?\\x.dll"},
      // A short name the code page cannot spell either is no use.
      {"C:\\U\xC5\xBCytkownik\\x.dll", "C:\\\xC5\xBB~1", "C:\\U\xC5\xBCytkownik", "",
       "C:\\U?ytkownik\\x.dll"},
      // A path given by a short name is spelled by its long one when it can be.
      {"C:\\TESSAR~1\\x.dll", "C:\\TESSAR~1", "C:\\Tessary Conduit", "C:\\Tessary Conduit\\x.dll",
       "C:\\Tessary Conduit\\x.dll"},
      // Bytes that are not UTF-8 are used as they are.
      {"C:\\Caf\xE9\\x.dll", nullptr, nullptr, "C:\\Caf\xE9\\x.dll", "C:\\Caf\xE9\\x.dll"},
  };
  SimModules modules;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.longPath);
    SimFiles::ClearShortNames();
    if (c.shortFolder) SimFiles::SetShortName(c.folder, c.shortFolder);
    modules.SetModulePath(c.longPath);
    const PathSpelling forms = modules.ModulePathForms(AddressInThisProgram(), 520);
    EXPECT_EQ(forms.path, c.path);
    EXPECT_EQ(forms.shown, c.shown);
    EXPECT_EQ(forms.shortName, std::string(c.path).find('~') != std::string::npos);
    EXPECT_EQ(modules.ModulePathOf(AddressInThisProgram(), 520), c.path);
  }
  SimFiles::ClearShortNames();
  // A spelled path that does not fit is unavailable, not unspellable.
  SimFiles::SetShortName("C:\\U\xC5\xBCytkownik", "C:\\UYTKOW~1");
  modules.SetModulePath("C:\\U\xC5\xBCytkownik\\x.dll");
  const PathSpelling cut = modules.ModulePathForms(AddressInThisProgram(), 16);
  EXPECT_EQ(cut.path, "");
  EXPECT_EQ(cut.shown, "");
  SimFiles::ClearShortNames();
}

TEST(SimModulesTest, LoadsLibrariesByBackslashPath) {
  SimModules modules;
#if defined(_WIN32)
  const std::string path = "kernel32.dll";
  const char* known = "GetTickCount";
#else
  const std::string path = modules.ModulePathOf(AddressInSimulatedWorld(), 4096);
  const char* known = "HsLogSimCount";
#endif
  ASSERT_FALSE(path.empty());
  const Modules::Library library = modules.LoadLibraryByPath(path);
  ASSERT_NE(library, 0u);
  EXPECT_NE(modules.Symbol(library, known), nullptr);
#if !defined(_WIN32)
  // The library is already in the process, so loading it again yields the same copy and the symbol
  // has the address this program uses.
  EXPECT_EQ(modules.Symbol(library, known), AddressInSimulatedWorld());
#endif
  EXPECT_EQ(modules.Symbol(library, "NoSuchExport"), nullptr);
  modules.FreeLibrary(library);

  EXPECT_EQ(modules.LoadLibraryByPath("\\no\\such\\library.so"), 0u);
  // Symbol lookup and freeing both accept the zero that a failed load returns.
  EXPECT_EQ(modules.Symbol(0, known), nullptr);
  modules.FreeLibrary(0);

  modules.Faults().FailNth("ModuleLoad", 1, 0);
  EXPECT_EQ(modules.LoadLibraryByPath(path), 0u);
  // The injected failure was for one call, so the same path now loads.
  const Modules::Library again = modules.LoadLibraryByPath(path);
  ASSERT_NE(again, 0u);
  modules.Faults().FailNth("ModuleSymbol", 1, 0);
  EXPECT_EQ(modules.Symbol(again, known), nullptr);
  modules.FreeLibrary(again);
}

}  // namespace
}  // namespace tes::sim
