// The simulated module seam: the host's dynamic loader behind Windows-style
// paths. Module paths are handed out in backslash form and library paths are
// mapped back onto the host through the simulated drive map (sim_files.h).
// A test can fix the module path and make any call fail.
#pragma once
#include <optional>
#include <string>

#include "platform/module.h"
#include "platform/sim/faults.h"

namespace tes::sim {

class SimModules final : public Modules {
 public:
  // Fault kinds: "ModulePath" (the path is unavailable), "ModuleLoad",
  // "ModuleSymbol".
  FaultPlan& Faults() { return faults_; }

  // A fixed module path for every address (still subject to maxChars); an
  // empty text makes the path unavailable; std::nullopt asks the loader again.
  void SetModulePath(std::optional<std::string> path) { modulePath_ = std::move(path); }

  // Spelled as the simulated PC's code page can (platform/sim/sim_codepage.h).
  std::string ModulePathOf(const void* addressInModule, std::size_t maxChars) override;
  PathSpelling ModulePathForms(const void* addressInModule, std::size_t maxChars) override;
  // The host's loader decides where imports are found (natively there are none
  // of ours to find), whatever the search asked for.
  Library LoadLibraryByPath(const std::string& path,
                            ImportSearch search = ImportSearch::kStandard) override;
  std::string LastLoadFailure() const override { return lastLoadFailure_; }
  void* Symbol(Library library, const char* name) override;
  void FreeLibrary(Library library) override;
  // "user" unless a test names another (empty: unavailable).
  std::string AccountName() override { return accountName_; }
  void SetAccountName(std::string name) { accountName_ = std::move(name); }

  static SimModules& Default();

 private:
  FaultPlan faults_;
  std::optional<std::string> modulePath_;
  std::string lastLoadFailure_;
  std::string accountName_ = "user";
};

}  // namespace tes::sim
