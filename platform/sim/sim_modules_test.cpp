#include "platform/sim/sim_modules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "platform/sim/sim_files.h"
#include "standins/hslog/hotsync_log_recorder.h"

namespace tes::sim {
namespace {

std::string Host(const std::string& windowsPath) { return SimFiles::HostPath(windowsPath); }

std::string OwnProgram() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

TEST(SimModulesTest, ModulePathIsTheContainingFileInBackslashForm) {
  SimModules modules;
  // A function of the simulated world's shared library, and this program.
  const std::string library = modules.ModulePathOf(reinterpret_cast<const void*>(&HsLogSimCount), 520);
  EXPECT_EQ(library.find('/'), std::string::npos) << library;
  EXPECT_NE(library.find("tes_simworld"), std::string::npos) << library;
  EXPECT_EQ(library.front(), '\\');
  const std::string program = modules.ModulePathOf(reinterpret_cast<const void*>(&OwnProgram), 520);
  EXPECT_EQ(Host(program), OwnProgram());
  EXPECT_EQ(modules.ModulePathOf(nullptr, 520), "");
}

TEST(SimModulesTest, PathThatDoesNotFitIsUnavailable) {
  SimModules modules;
  modules.SetModulePath("\\opt\\tessync\\tessync.so");  // 23 characters
  const void* here = reinterpret_cast<const void*>(&OwnProgram);
  EXPECT_EQ(modules.ModulePathOf(here, 24), "\\opt\\tessync\\tessync.so");
  EXPECT_EQ(modules.ModulePathOf(here, 23), "");
  EXPECT_EQ(modules.ModulePathOf(here, 0), "");

  modules.Faults().FailNth("ModulePath", 1, 0);
  EXPECT_EQ(modules.ModulePathOf(here, 520), "");
  EXPECT_EQ(modules.ModulePathOf(here, 520), "\\opt\\tessync\\tessync.so");
  modules.SetModulePath("");
  EXPECT_EQ(modules.ModulePathOf(here, 520), "");
}

TEST(SimModulesTest, LoadsLibrariesByBackslashPath) {
  SimModules modules;
  const std::string path = modules.ModulePathOf(reinterpret_cast<const void*>(&HsLogSimCount), 4096);
  ASSERT_FALSE(path.empty());
  const Modules::Library library = modules.LoadLibraryByPath(path);
  ASSERT_NE(library, 0u);
  EXPECT_EQ(modules.Symbol(library, "HsLogSimCount"), reinterpret_cast<void*>(&HsLogSimCount));
  EXPECT_EQ(modules.Symbol(library, "NoSuchExport"), nullptr);
  modules.FreeLibrary(library);

  EXPECT_EQ(modules.LoadLibraryByPath("\\no\\such\\library.so"), 0u);
  EXPECT_EQ(modules.LoadLibraryByPath("Q:\\unmapped.so"), 0u);
  EXPECT_EQ(modules.Symbol(0, "HsLogSimCount"), nullptr);
  modules.FreeLibrary(0);

  modules.Faults().FailNth("ModuleLoad", 1, 0);
  EXPECT_EQ(modules.LoadLibraryByPath(path), 0u);
  const Modules::Library again = modules.LoadLibraryByPath(path);
  ASSERT_NE(again, 0u);
  modules.Faults().FailNth("ModuleSymbol", 1, 0);
  EXPECT_EQ(modules.Symbol(again, "HsLogSimCount"), nullptr);
  modules.FreeLibrary(again);
}

}  // namespace
}  // namespace tes::sim
