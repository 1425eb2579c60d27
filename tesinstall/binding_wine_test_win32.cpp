// Under Wine: a conduit manager that imports a helper library lying only in
// its own folder (bin/variants/with_helper/, not beside this program, not in
// the working directory) is loaded by full path through the module seam and
// through the binding, which must have the loader search that folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/palm/calling.h"
#include "platform/services.h"
#include "tesinstall/conduit_manager_api.h"

namespace {

using HelperCheckFn = std::int32_t(TES_STDCALL*)(void);

std::string ProgramDirectory() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string text(path, length < MAX_PATH ? length : 0);
  return text.substr(0, text.rfind('\\') + 1);
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class BindingSearchPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Exists(variant_ + "condmgr.dll")) << variant_;
    ASSERT_TRUE(Exists(variant_ + "cmhelper.dll")) << variant_;
    // Only there: anywhere the default search looks, the test would prove nothing.
    ASSERT_FALSE(Exists(ProgramDirectory() + "cmhelper.dll"));
    char directory[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, directory);
    ASSERT_FALSE(Exists(std::string(directory) + "\\cmhelper.dll"));
  }

  const std::string variant_ = ProgramDirectory() + "variants\\with_helper\\";
};

// Without the altered search the loader does not look beside the library for
// its imports: the load fails. Were it to succeed, the tests below could not
// tell the altered search from the usual one.
TEST_F(BindingSearchPathTest, TheUsualSearchDoesNotFindTheImportsBesideTheLibrary) {
  HMODULE plain = LoadLibraryA((variant_ + "condmgr.dll").c_str());
  EXPECT_EQ(plain, nullptr) << "this loader finds imports beside a library by itself";
  if (plain) FreeLibrary(plain);
  tes::Modules& modules = *tes::CurrentServices().modules;
  const tes::Modules::Library usual =
      modules.LoadLibraryByPath(variant_ + "condmgr.dll", tes::Modules::ImportSearch::kStandard);
  EXPECT_EQ(usual, 0u);
  if (usual) modules.FreeLibrary(usual);
}

TEST_F(BindingSearchPathTest, ModuleSeamFindsTheImportsBesideTheLibrary) {
  tes::Modules& modules = *tes::CurrentServices().modules;
  const tes::Modules::Library library = modules.LoadLibraryByPath(
      variant_ + "condmgr.dll", tes::Modules::ImportSearch::kLibraryFolderFirst);
  ASSERT_NE(library, 0u) << "error " << GetLastError();
  auto check = reinterpret_cast<HelperCheckFn>(modules.Symbol(library, "TesCmHelperCheck"));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check(), 218);  // answered by the helper
  modules.FreeLibrary(library);
}

TEST_F(BindingSearchPathTest, BindingLoadsTheConduitManagerFromTheToolDirectory) {
  tes::RegistryKey core(*tes::CurrentServices().registry);
  if (core.Open(tes::kPalmDesktopCoreKey) &&
      tes::CurrentServices().registry->ReadString(core.get(), "DesktopPath", 256)) {
    GTEST_SKIP() << "this prefix names a Palm desktop folder; the binding would load from there";
  }
  tes::CConduitManagerApi api;
  EXPECT_EQ(api.Bind(variant_), 0);
  EXPECT_TRUE(api.Resolved());
  api.Unbind();
}

}  // namespace
