// Test support for the registration tools: a temporary tool directory and
// state directory on the host, the simulated registry, user interface and
// HotSync Manager (the stand-in libraries, loaded through the binding for
// real) and readers for what a run left behind.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Shared/conduit_image_builder.h"
#include "Shared/logfile.h"
#include "platform/sim/env_var.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_modules.h"
#include "platform/sim/sim_registry.h"
#include "platform/sim/sim_user_interface.h"
#include "standins/condmgr/hsm_state.h"
#include "tesinstall/conduit_manager_api.h"
#include "tesinstall/conduit_registration.h"
#include "tesinstall/regserv.h"

namespace tes::testing {

// What a test writes as one of the tool folder's files: its name, after a
// minimal conduit image for the conduits' libraries (the loader, like the
// tools' check, ignores what follows an image).
inline std::string FixtureContent(const std::string& name) {
  for (const char* library : {"tessync.dll", "tydatcn.dll", "tyabcn.dll"}) {
    if (name == library) return test::ConduitImageText() + name;
  }
  return name;
}

namespace fs = std::filesystem;

// A directory of its own under the system's temporary folder, removed at the end.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(const std::string& prefix,
                              const fs::path& base = fs::temp_directory_path()) {
    static int serial = 0;
    path_ =
        base / (prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + "_" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(path_);
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Where small files that are written often (state files, tool folders
// without libraries) go: a memory folder where the system has one, so that
// thousands of runs do not wait on the disk. Libraries stay on disk (memory
// folders may forbid running code).
inline fs::path MemoryTemporaryBase() {
  std::error_code error;
  const fs::path shm = "/dev/shm";
  return fs::is_directory(shm, error) && ::access(shm.c_str(), W_OK) == 0
             ? shm
             : fs::temp_directory_path();
}

// The Windows-style form of a host path, as the module seam hands it out.
inline std::string Win(const fs::path& host) { return sim::SimFiles::WindowsPath(host.string()); }

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  const std::string text = ReadText(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A registration as another party's installer would leave it: every field
// set, priority and integrate far from the defaults.
inline sim::CmRegistration OtherPartyConduit(const std::string& creator) {
  sim::CmRegistration r;
  r.creator = creator;
  r.name = "C:\\Program Files\\Other\\" + creator + "cond.dll";
  r.directory = creator + "dir";
  r.remote = creator == "date" ? "DatebookDB" : "AddressDB";
  r.file = creator + ".dat";
  r.integrate = 0x11;
  r.info = "info of " + creator;
  r.priority = 7;
  r.user = "user " + creator;
  r.title = "Title " + creator;
  r.module = "mod" + creator;
  r.argument = "-arg " + creator;
  return r;
}

inline CConduitRegistration AsRecord(const sim::CmRegistration& r) {
  return {r.creator, r.name,     r.directory, r.remote, r.file,   r.integrate,
          r.info,    r.priority, r.user,      r.title,  r.module, r.argument};
}

// The in-process world of one registration test: tool and state directories,
// the stand-ins copied into the tool directory, Tessary for Windows
// installed, the tool's log current, everything simulated reset.
class RegistrationTest : public ::testing::Test {
 public:
  void SetUp() override {
    tool_ = root_.path() / "tool";
    state_ = stateRoot_.path() / "state";
    fs::create_directories(tool_);
    fs::create_directories(state_);
    toolDir_ = Win(tool_) + "\\";
    sim::SetEnvVar("TES_SIM_STATE_DIR", state_.string());
    sim::TheRegistry().Persist(state_);
    sim::TheRegistry().Clear();
    sim::TheRegistry().CreateKeyPath(kDesktopSettingsKey);
    sim::TheUserInterface().Clear();
    sim::SimFiles::Default().Faults().Clear();
    sim::SimModules::Default().Faults().Clear();
    fs::copy_file(TES_CONDMGR_DLL, tool_ / "condmgr.dll");
    fs::copy_file(TES_HSAPI_DLL, tool_ / "hsapi.dll");
    log_ = std::make_shared<CLogFile>(toolDir_, "TESINSTALL.LOG", kMaxLogSize);
    SetCurrentLog(log_);
  }

  void TearDown() override {
    ConduitManagerApi().Unbind();
    SetCurrentLog(nullptr);
    sim::TheRegistry().Clear();
    sim::TheRegistry().Persist("");
    sim::TheUserInterface().Clear();
    sim::SimFiles::Default().Faults().Clear();
    sim::SimModules::Default().Faults().Clear();
    sim::UnsetEnvVar("TES_SIM_STATE_DIR");
  }

  void Bind() { ASSERT_EQ(ConduitManagerApi().Bind(toolDir_), 0) << Log(); }

  // A file in the tool directory (a library, the handheld application...):
  // a conduit's library holds a minimal conduit image, as the tools register
  // only what is one.
  void Put(const std::string& name) { WriteText(tool_ / name, FixtureContent(name)); }
  void Put(const std::string& name, const std::string& content) {
    WriteText(tool_ / name, content);
  }
  bool Has(const std::string& name) const { return fs::exists(tool_ / name); }

  sim::HotSyncManagerState Hsm() const {
    auto state = sim::LoadHotSyncManagerState(state_.string());
    EXPECT_TRUE(state);
    return state ? *state : sim::HotSyncManagerState{};
  }
  void SetHsm(const sim::HotSyncManagerState& state) const {
    ASSERT_TRUE(sim::SaveHotSyncManagerState(state_.string(), state));
  }
  void AddRegistration(const sim::CmRegistration& registration) const {
    auto state = Hsm();
    state.registrations.push_back(registration);
    SetHsm(state);
  }
  void Refuse(const std::string& call, int nth, std::int32_t result, bool fromThenOn = false) {
    auto state = Hsm();
    state.Refuse(call, nth, result, fromThenOn);
    SetHsm(state);
  }
  std::optional<sim::CmRegistration> Registered(const std::string& creator) const {
    auto state = Hsm();
    if (auto* r = state.Find(creator)) return *r;
    return std::nullopt;
  }
  // Calls of an exported name journaled from now on.
  int Calls(const std::string& call) const { return Hsm().Calls(call); }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : sim::TheUserInterface().MessageBoxes()) {
      EXPECT_EQ(box.caption, "Error");
      EXPECT_EQ(box.icon, "stop");
      texts.push_back(box.text);
    }
    return texts;
  }

  std::string Log() const { return ReadText(tool_ / "TESINSTALL.LOG"); }
  // Failed-check reports of the registration services, not of the binding.
  int Reports() const {
    int reports = 0;
    for (const char* file : {"registration_messages", "conduit_calls", "backup_file",
                             "install_marks", "replaced_registrations", "product_conduit",
                             "notifier_registration", "hotsync_manager"}) {
      reports += CountOf(Log(), std::string(file) + ".cpp (");
    }
    return reports;
  }
  int Reports(const std::string& source) const { return CountOf(Log(), source); }

  std::optional<std::uint32_t> Mark(const std::string& creator) {
    return sim::TheRegistry().GetDword(kInstallMarkKey, creator);
  }

  TemporaryDirectory root_{"tes_regserv"};
  TemporaryDirectory stateRoot_{"tes_regserv_state", MemoryTemporaryBase()};
  fs::path tool_;
  fs::path state_;
  std::string toolDir_;
  std::shared_ptr<CLogFile> log_;
};

// The same world with the conduit manager bound, as the operations of the
// programs find it.
class RegservTest : public RegistrationTest {
 public:
  void SetUp() override {
    RegistrationTest::SetUp();
    Bind();
  }
};

}  // namespace tes::testing
