// The world of the registration model (registration_model.h): tool folders,
// two Windows users, the stand-ins' state and the promise checked after every
// command.
#include "tesinstall/registration_model.h"

namespace tes::testing {

RegistrationWorld::RegistrationWorld() {
  char cwd[4096];
  // Stays empty when getcwd fails, and Run then does not change back after a command.
  if (::getcwd(cwd, sizeof cwd)) startDirectory_ = cwd;
  for (int f = 0; f < kFolders; ++f) {
    folders_.push_back(folderRoot_.path() / std::string(1, FolderLetter(f)));
  }
  palm_ = root_.path() / "Palm";
  distribution_ = root_.path() / "TyDate";
  fs::create_directories(palm_);
  fs::create_directories(distribution_);
  fs::copy_file(TES_CONDMGR_DLL, palm_ / "condmgr.dll");
  fs::copy_file(TES_HSAPI_DLL, palm_ / "hsapi.dll");
  for (const char* file : {"tydatcn.dll", "tyabcn.dll"}) {
    WriteText(distribution_ / file, FixtureContent(file));
  }
  for (const auto& folder : folders_) scope_.toolFolders.push_back(Win(folder) + "\\");
  sim::UnsetEnvVar("TES_SIM_STATE_DIR");
  sim::TheRegistry().Persist("");
  // The stand-ins stay loaded (the tools load and free them every run) and
  // work on the state held here.
  for (const char* library : {"condmgr.dll", "hsapi.dll"}) {
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a command. Both
    // libraries export TesHsmUseState, so RTLD_LOCAL and the lookup through each handle keep the
    // two apart.
    void* handle = ::dlopen((palm_ / library).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(std::string("cannot load ") + library);
    handles_.push_back(handle);
    using UseState = void (*)(sim::HotSyncManagerState*, bool (*)(const char*, std::int32_t*));
    auto use = reinterpret_cast<UseState>(::dlsym(handle, "TesHsmUseState"));
    if (!use) throw std::runtime_error(std::string("no TesHsmUseState in ") + library);
    // Both libraries get the address of the same hsm_, so what one changes the other sees. Later
    // code assigns to hsm_ in place and so keeps the address valid; this object must not be moved
    // or copied while they are loaded.
    use(&hsm_, &Gate);
  }
}

RegistrationWorld::~RegistrationWorld() {
  ConduitManagerApi().Unbind();
  SetCurrentLog(nullptr);
  for (void* handle : handles_) {
    using UseState = void (*)(sim::HotSyncManagerState*, bool (*)(const char*, std::int32_t*));
    // Takes the pointer to hsm_ back before the handle is closed: dlclose drops only this
    // reference, and a library still loaded through another one would keep pointing into a
    // destroyed object.
    reinterpret_cast<UseState>(::dlsym(handle, "TesHsmUseState"))(nullptr, nullptr);
    ::dlclose(handle);
  }
  // These simulators are shared by the whole process and outlive this object, so what it put into
  // them is removed for whoever uses them next.
  sim::SimModules::Default().SetModulePath(std::nullopt);
  sim::TheRegistry().Clear();
  sim::TheUserInterface().Clear();
  ClearFaults();
}

void RegistrationWorld::Reset() {
  sim::SimProcess::Live();
  ClearFaults();
  // Counts down so that user 0 is built last and stays live in the registry, hsm_ and promise_,
  // matching active_ = 0 below. The other user's state is built first and put away in users_.
  for (int u = kUsers - 1; u >= 0; --u) {
    sim::TheRegistry().Clear();
    sim::TheRegistry().CreateKeyPath(kDesktopSettingsKey);
    sim::TheRegistry().SetString(kPalmDesktopCoreKey, "DesktopPath", Win(palm_));
    hsm_ = {};
    hsm_.registrations = {UsersConduit("date", u), UsersConduit("addr", u)};
    hsm_.notifiers = {kOtherNotifier};
    promise_ = {};
    // At the start the user's own two conduits are what must stay in force or be given back.
    promise_.owed = hsm_.registrations;
    if (u != 0) users_[static_cast<std::size_t>(u)] = Saved();
  }
  active_ = 0;
  for (int f = 0; f < kFolders; ++f) {
    // Emptying the folder first also removes logs and backups of the previous sequence, and a
    // folder that was deleted or moved away comes back.
    fs::remove_all(folders_[static_cast<std::size_t>(f)]);
    CopyProgramFiles(f);
  }
  // The limits on faults and cuts count over a whole sequence of commands, from one Reset to the
  // next, and not for a single run.
  faultsUsed_ = 0;
  cutsUsed_ = 0;
  trace_.str("");
}

// Carries out one command, brings promise_ up to date with what it means for the user, and returns
// a text for each broken promise; an empty result means it was kept. The probe at the end runs
// only when asked for and when nothing is broken already.
std::vector<std::string> RegistrationWorld::Execute(const Command& c, bool probeCleanUp) {
  SwitchTo(c.user);
  // Taken after SwitchTo, because Snapshot reads the live registry and hsm_, which belong to the
  // active user.
  const PromiseWorld before = Snapshot();
  std::optional<PromiseRun> run;
  trace_ << "\n  " << c;
  std::vector<std::string> broken;
  switch (c.kind) {
    case Command::Kind::kInstall:
    case Command::Kind::kRemove: {
      // What the run starts from: a registration another party wrote over
      // ours and that is in force now is seen by this run.
      std::set<std::string> toTell;
      std::vector<sim::CmRegistration> seen;
      for (const char* creator : kPromiseCreators) {
        const sim::CmRegistration* owed = OwedFor(creator);
        // A run can notice a take-over only while the other party's registration is the one in
        // force; otherwise nothing is demanded of it for this creator.
        if (!owed || !before.InForce(*owed)) continue;
        if (promise_.toTell.count(creator)) toTell.insert(creator);
        for (const auto& r : promise_.superseded) {
          if (r.creator == creator) seen.push_back(r);
        }
      }
      run = Run(c);
      const bool refusedAny = refusedAny_;
      lastRunCutShort_ = run->cutShort;
      lastExitCode_ = run->exitCode;
      // A run killed, or refused a call, after telling has told.
      for (const std::string& creator : toTell) {
        if (!ToldTakeOver(*run, creator)) continue;
        promise_.toTell.erase(creator);
        for (const auto& r : seen) {
          if (r.creator != creator) continue;
          // Until a run of ours has seen the newer registration, the older one is only superseded
          // and its return is not held against the tools. Once seen, it is forbidden and may not
          // come back.
          std::erase(promise_.superseded, r);
          promise_.forbidden.push_back(r);
        }
      }
      // A run refused a call may not have seen it: a later one tells.
      if (!run->cutShort && !refusedAny) {
        for (const std::string& creator : toTell) {
          // Erased before the check, so a missing message is reported for this run alone and not
          // again for each later one.
          promise_.toTell.erase(creator);
          if (!ToldTakeOver(*run, creator)) {
            broken.push_back(creator +
                             ": another party's registration took the place of ours, and the "
                             "first run of ours to see it did not tell the user");
          }
        }
        for (const auto& r : seen) {
          // The loop above may have moved this registration already; without the test it would
          // enter forbidden twice.
          if (std::find(promise_.superseded.begin(), promise_.superseded.end(), r) ==
              promise_.superseded.end()) {
            continue;  // moved above
          }
          std::erase(promise_.superseded, r);
          promise_.forbidden.push_back(r);
        }
      }
      break;
    }
    case Command::Kind::kOtherRegister:
      WriteOver(CreatorName(c.creator), OtherParty(c.creator, c.variant));
      break;
    case Command::Kind::kOtherUpgrade:
    case Command::Kind::kOtherRepair:
      if (const sim::CmRegistration* owed = OwedFor(CreatorName(c.creator))) {
        // Changes a copy, so that WriteOver can still compare the new registration with the owed
        // one.
        sim::CmRegistration r = *owed;
        // An upgrade differs from the owed registration, for instance priority 3 becomes 4, and so
        // can count as a take-over. A repair writes the very same values, which WriteOver does not
        // count as one.
        if (c.kind == Command::Kind::kOtherUpgrade) {
          r.info += " 2";
          r.priority += 1;
          r.title += " 2";
          r.module += "2";
        }
        WriteOver(r.creator, r);
      } else {
        trace_ << " (skipped: nothing of theirs)";
      }
      break;
    case Command::Kind::kOtherUnregister:
      OtherUnregister(c);
      break;
    case Command::Kind::kDeleteFolder:
      fs::remove_all(Folder(c.folder));
      ForgiveWhatTheUserDestroyed();
      break;
    case Command::Kind::kMoveFolder:
    case Command::Kind::kCopyFolder:
      // The source must exist and the target must be free, so folders are never merged. Only a
      // move is followed by forgiving, because a copy destroys nothing.
      if (!fs::exists(Folder(c.folder)) || fs::exists(Folder(c.target))) {
        trace_ << " (skipped)";
      } else if (c.kind == Command::Kind::kMoveFolder) {
        fs::rename(Folder(c.folder), Folder(c.target));
        ForgiveWhatTheUserDestroyed();
      } else {
        fs::copy(Folder(c.folder), Folder(c.target), fs::copy_options::recursive);
      }
      break;
    case Command::Kind::kDeleteBackup:
      fs::remove(Folder(c.folder) / SiblingOf(CreatorName(c.creator)).backupFile);
      ForgiveWhatTheUserDestroyed();
      break;
    case Command::Kind::kDeleteMarks:
      // Nothing is forgiven here, unlike after a lost folder or backup: what was owed stays owed
      // without the marks.
      sim::TheRegistry().DeleteKey(kInstallMarkKey);
      break;
  }
  if (run) {
    for (const auto& m : run->messages) trace_ << "\n       told: " << m;
    if (run->exitCode != 0) trace_ << "\n       exit code " << run->exitCode;
    if (run->cutShort) trace_ << "\n       (killed)";
  }
  const PromiseWorld after = Snapshot();
  const auto promised = CheckPromise(promise_.owed, before, after, run ? &*run : nullptr);
  broken.insert(broken.end(), promised.begin(), promised.end());
  for (const auto& old : promise_.forbidden) {
    // A registration that has become the owed one again may be in force, however old it is.
    if (after.InForce(old) && !OwedIs(old)) {
      broken.push_back(old.creator + ": an older registration (" + old.name +
                       ") that another party's newer one replaced is back in force");
    }
  }
  if (broken.empty() && probeCleanUp) broken = ProbeCleanUp();
  return broken;
}

// Answers what would happen if both users now ran tesremove from each folder, then puts the world
// back, so the sequence goes on as if nothing had run. Outcomes are remembered by a key made of
// what CleanUp depends on.
std::vector<std::string> RegistrationWorld::ProbeCleanUp() {
  const int active = active_;
  // While a user is active, the entry in users_ is out of date, so the live state is taken
  // separately, here and in the loop below.
  const UserState saved = Saved();
  const auto users = users_;
  const auto files = FolderFiles();
  std::string key = std::to_string(active);
  for (int u = 0; u < kUsers; ++u) {
    const UserState& state = u == active ? saved : users_[static_cast<std::size_t>(u)];
    key += state.registry;
    // Only registrations and notifiers enter the key, so states that differ just in the journal
    // share an outcome. Of the promise, owed and forbidden are enough, as CleanUp reads neither
    // superseded nor toTell.
    sim::HotSyncManagerState essentials;
    essentials.registrations = state.hsm.registrations;
    essentials.notifiers = state.hsm.notifiers;
    key += essentials.Serialize();
    essentials.registrations = state.promise.owed;
    essentials.notifiers.clear();
    key += essentials.Serialize();
    essentials.registrations = state.promise.forbidden;
    key += essentials.Serialize();
  }
  // Existence is recorded apart from the files, because a folder without files would otherwise
  // look the same as a missing one.
  for (const auto& folder : folders_) key += fs::exists(folder) ? "+" : "-";
  for (const auto& [path, content] : files) {
    // Logs do not tell worlds apart, but they remain in files and are restored with the rest.
    if (path.extension() == ".LOG") continue;
    // The size before the content marks where each file ends, so two different sets of files
    // cannot run together into the same text.
    key += path.string() + "\n" + std::to_string(content.size()) + "\n" + content;
  }
  if (auto known = probeOutcomes_.find(key); known != probeOutcomes_.end()) return known->second;
  std::vector<std::string> broken = CleanUp();
  if (!broken.empty()) {
    std::ostringstream after;
    // Has to be written before the state is put back. The registrations listed are those of the
    // user CleanUp switched to last.
    after << "\n  after tesremove from every folder:";
    for (const auto& m : probeMessages_) after << "\n       told: " << m;
    for (const auto& r : hsm_.registrations) after << "\n       " << r.creator << ": " << r.name;
    broken.back() += after.str();
  }
  users_ = users;
  // Loads directly and does not use SwitchTo, which would first save the probed state over an
  // entry just restored in users_.
  Load(saved);
  active_ = active;
  RestoreFolderFiles(files);
  // Dropping all outcomes at the limit bounds the memory; a forgotten one is merely worked out
  // again.
  if (probeOutcomes_.size() >= kKeptOutcomes) probeOutcomes_.clear();
  probeOutcomes_.emplace(std::move(key), broken);
  return broken;
}

// Really runs tesremove and leaves the world changed; ProbeCleanUp does the saving and restoring
// around it.
std::vector<std::string> RegistrationWorld::CleanUp() {
  probeMessages_.clear();
  std::vector<std::string> broken;
  bool anyFolder = false;
  for (int f = 0; f < kFolders; ++f) anyFolder = anyFolder || fs::exists(Folder(f));
  // With no folder left there is no tesremove to run, so nothing can be demanded of it.
  if (!anyFolder) return broken;
  for (int u = 0; u < kUsers; ++u) {
    SwitchTo(u);
    for (int f = 0; f < kFolders; ++f) {
      if (!fs::exists(Folder(f))) continue;
      Command remove;
      remove.kind = Command::Kind::kRemove;
      remove.folder = f;
      remove.user = u;
      const PromiseRun run = Run(remove);
      probeMessages_.insert(probeMessages_.end(), run.messages.begin(), run.messages.end());
    }
  }
  // Checked once every user has removed: the tool folders are shared.
  for (int u = 0; u < kUsers; ++u) {
    SwitchTo(u);
    PromiseWorld after = Snapshot();
    if (u != 0) after.backups.clear();  // told once
    for (const std::string& b : CheckCleanedUp(promise_.owed, after, scope_)) {
      broken.push_back((u ? "user Y: " : "user X: ") + b);
    }
    for (const auto& old : promise_.forbidden) {
      if (after.InForce(old) && !OwedIs(old)) {
        broken.push_back(std::string(u ? "user Y: " : "user X: ") + old.creator +
                         ": after a clean tesremove from every folder, an older registration (" +
                         old.name + ") that a newer one replaced is back in force");
      }
    }
  }
  return broken;
}

// Collects what the promise is judged by: registrations, notifiers and registry records of the
// active user, and the tool folders with their backups, which the users share.
PromiseWorld RegistrationWorld::Snapshot() const {
  PromiseWorld w;
  w.registrations = hsm_.registrations;
  w.notifiers = hsm_.notifiers;
  AddRegistryRecords(w);
  for (int f = 0; f < kFolders; ++f) {
    if (fs::exists(Folder(f))) w.existingFolders.insert(ToolFolder(f));
    for (const char* creator : kPromiseCreators) {
      const fs::path path = Folder(f) / SiblingOf(creator).backupFile;
      if (!fs::exists(path)) continue;
      const auto bytes = ReadBytes(path);
      w.backups.push_back(
          {ToolFolder(f), creator, DecodeConduitRegistration(bytes.data(), bytes.size())});
    }
  }
  return w;
}

// Variant 0 is the user's original conduit and 1 a second vendor's. The others name our own
// library outside the tool folders: 3 by its bare file name, 4 with a drive but no backslash,
// which Windows resolves against that drive's current directory, and the rest by the full path in
// the distribution folder. Variant 2 also has its own info, priority and title.
sim::CmRegistration RegistrationWorld::OtherParty(int creator, int variant) const {
  const std::string id = CreatorName(creator);
  if (variant == 0) return UsersConduit(id, active_);
  sim::CmRegistration r;
  r.creator = id;
  if (variant == 1) {
    r.name = "C:\\Vendor Two\\" + id + "2.dll";
    r.directory = id + "2";
    r.remote = id == "date" ? "DatebookDB" : "AddressDB";
    r.integrate = 5;
    r.priority = 1;
    r.title = "Second " + id;
    return r;  // file, info, user, module, argument empty
  }
  const ConduitDefinition& sibling = SiblingOf(id);
  r.name = variant == 3   ? std::string(sibling.library)
           : variant == 4 ? "C:" + std::string(sibling.library)
                          : Win(distribution_) + "\\" + sibling.library;
  r.directory = sibling.directory;
  r.remote = sibling.remote;
  r.file = sibling.file;
  if (variant == 2) {
    r.info = "distribution " + id;
    r.priority = 3;
    r.title = "Ty " + id;
  }
  return r;
}

void RegistrationWorld::Load(const RegistrationWorld::UserState& state) {
  sim::TheRegistry().Deserialize(state.registry);
  hsm_ = state.hsm;
  promise_ = state.promise;
}

// The leaving user's state is saved before the other one is loaded over it. This is where an entry
// of users_ is refreshed during a sequence.
void RegistrationWorld::SwitchTo(int user) {
  if (user == active_) return;
  users_[static_cast<std::size_t>(active_)] = Saved();
  Load(users_[static_cast<std::size_t>(user)]);
  active_ = user;
}

sim::CmRegistration RegistrationWorld::UsersConduit(const std::string& creator, int user) {
  sim::CmRegistration r = OtherPartyConduit(creator);
  // The second user's conduit differs in name, info and priority, so a registration given back to
  // the wrong user does not compare equal.
  if (user != 0) {
    r.name = "C:\\Program Files\\Other Y\\" + creator + "cond.dll";
    r.info += " for Y";
    r.priority = 4;
  }
  return r;
}

// Plays another program registering its conduit, and makes that registration the new owed one. If
// ours is in force and holds A, writing B moves A to superseded and asks for a message; writing A
// back, or writing while the owed one is in force, does not.
void RegistrationWorld::WriteOver(const std::string& creator,
                                  const sim::CmRegistration& registration) {
  const PromiseWorld w = Snapshot();
  // Writing exactly what we hold for it puts back what we would give back:
  // no take-over (and none left to tell).
  const bool held = w.HeldBy(registration).has_value();
  if (const sim::CmRegistration* owed = OwedFor(creator);
      owed && !w.InForce(*owed) && !(*owed == registration) && !held) {
    promise_.superseded.push_back(*owed);
    promise_.toTell.insert(creator);
  }
  if (held) promise_.toTell.erase(creator);
  // What has just been written is current again, so it may no longer count as an old registration.
  std::erase(promise_.superseded, registration);
  std::erase(promise_.forbidden, registration);
  // Erasing before adding keeps one registration per creator, here and in owed below.
  std::erase_if(hsm_.registrations, [&](const auto& r) { return r.creator == creator; });
  hsm_.registrations.push_back(registration);
  std::erase_if(promise_.owed, [&](const auto& r) { return r.creator == creator; });
  promise_.owed.push_back(registration);
}

bool RegistrationWorld::Gate(const char* call, std::int32_t* result) {
  if (auto refused = CondMgrFaults().Check(call)) {
    *result = *refused == sim::kDeadProcessResult ? *refused : sim::kCmErrGeneric;
    return true;
  }
  return false;
}

void RegistrationWorld::ClearFaults() {
  CondMgrFaults().Clear();
  sim::TheRegistry().Faults().Clear();
  sim::SimFiles::Default().Faults().Clear();
  sim::SimModules::Default().Faults().Clear();
  sim::TheUserInterface().Faults().Clear();
}

void RegistrationWorld::CopyProgramFiles(int f) {
  fs::create_directories(Folder(f));
  for (const char* file : {"tessync.dll", "teswatch.dll"}) {
    WriteText(Folder(f) / file, FixtureContent(file));
  }
  // The folder with index 2 gets no sibling libraries, so a run there that asks for one meets a
  // missing file.
  if (f != 2) {
    for (const char* file : {"tydatcn.dll", "tyabcn.dll"}) {
      WriteText(Folder(f) / file, FixtureContent(file));
    }
  }
}

// Runs the real tesinstall or tesremove code inside this process, with the planned faults, and
// gathers what it told and how it ended. It does not judge the outcome; Execute and CleanUp do.
PromiseRun RegistrationWorld::Run(const Command& c) {
  PromiseRun run;
  run.tesinstall = c.kind == Command::Kind::kInstall;
  run.folder = ToolFolder(c.folder);
  // An install brings its program files along, so it works even after its folder was deleted; a
  // remove does not.
  if (run.tesinstall && !fs::exists(Folder(c.folder))) CopyProgramFiles(c.folder);
  if (!fs::exists(Folder(c.folder))) {
    run.cutShort = true;  // no tesremove.exe to run: nothing ran, nothing was told
    return run;
  }
  std::string arguments;
  if (c.options & Command::kTyp) arguments += " /INSTALL_TY_CONDUIT";
  if (c.options & Command::kDate) {
    arguments += " /INSTALL_DAT_CONDUIT";
    run.siblingsAsked.insert("date");
  }
  if (c.options & Command::kAddr) {
    arguments += " /INSTALL_AB_CONDUIT";
    run.siblingsAsked.insert("addr");
  }
  run.quiet = (c.options & Command::kQuiet) != 0;
  if (run.quiet) arguments += " /QUIET";
  fs::remove(Folder(c.folder) / (run.tesinstall ? "TESINSTALL.LOG" : "TESREMOVE.LOG"));
  sim::SimModules::Default().SetModulePath(run.folder +
                                           (run.tesinstall ? "tesinstall.exe" : "tesremove.exe"));
  // The setup starts the programs in their folder; a user may start them
  // from anywhere.
  const fs::path workingDirectory = c.elsewhere ? palm_ : Folder(c.folder);
  if (::chdir(workingDirectory.c_str()) != 0) throw std::runtime_error("chdir");
  ClearFaults();
  sim::TheUserInterface().Clear();
  for (const Fault& f : c.faults) {
    // Faults beyond the limit for the sequence are dropped and the command still runs.
    if (faultsUsed_ == maxFaults_) break;
    ++faultsUsed_;
    sim::FaultPlan& plan = f.source == Fault::Source::kCondMgr ? CondMgrFaults()
                           : f.source == Fault::Source::kRegistry
                               ? sim::TheRegistry().Faults()
                               : sim::SimFiles::Default().Faults();
    const std::int32_t result = f.source == Fault::Source::kCondMgr ? sim::kCmErrGeneric
                                : f.source == Fault::Source::kFiles
                                    ? static_cast<std::int32_t>(OpenError::kOther)
                                    : 0;
    // Without a call name, nth counts all calls of the source; with one, it counts only calls of
    // that name.
    if (f.call.empty()) {
      plan.FailNthOfAny(f.nth, result, f.fromThenOn);
    } else {
      plan.FailNth(f.call, f.nth, result, f.fromThenOn);
    }
  }
  if (c.cutAfter && cutsUsed_ < kMaxCuts) {
    ++cutsUsed_;
    // Planted last, so the preparations above are finished before the process can die.
    sim::SimProcess::DieAfter(*c.cutAfter);
  }
  if (run.quiet) ::testing::internal::CaptureStderr();
  run.exitCode = run.tesinstall ? RunTesinstall(arguments) : RunTesremove(arguments);
  // The death and the refusals have to be read before Live and ClearFaults wipe them. Reviving the
  // process also matters for the code that follows, which uses the same simulators.
  run.cutShort = sim::SimProcess::Dead();
  run.filesRefused =
      sim::SimFiles::Default().Faults().Refused() > 0 || sim::TheRegistry().Faults().Refused() > 0;
  refusedAny_ = run.filesRefused || CondMgrFaults().Refused() > 0;
  sim::SimProcess::Live();
  ClearFaults();
  if (!startDirectory_.empty() && ::chdir(startDirectory_.c_str()) != 0) {
    throw std::runtime_error("chdir");
  }
  const auto boxes = sim::TheUserInterface().MessageBoxes();
  if (run.quiet) {
    std::istringstream lines(::testing::internal::GetCapturedStderr());
    // Each line on standard error becomes one message, whereas a box gives its whole text as one.
    // Boxes shown in a quiet run are only counted.
    for (std::string line; std::getline(lines, line);) run.messages.push_back(line);
    run.boxesInQuietMode = static_cast<int>(boxes.size());
  } else {
    for (const auto& box : boxes) run.messages.push_back(box.text);
  }
  // Otherwise the journal would grow through the sequence and be carried along in the saved state
  // of the user.
  hsm_.journal.clear();
  return run;
}

void RegistrationWorld::OtherUnregister(const Command& c) {
  const std::string creator = CreatorName(c.creator);
  const PromiseWorld w = Snapshot();
  const sim::CmRegistration* owed = OwedFor(creator);
  // The other party can take out only what is in force. Afterwards nothing is owed for this
  // creator and no take-over is left to tell.
  if (!owed || !w.InForce(*owed)) {
    trace_ << " (skipped)";
    return;
  }
  std::erase_if(hsm_.registrations, [&](const auto& r) { return r.creator == creator; });
  std::erase_if(promise_.owed, [&](const auto& r) { return r.creator == creator; });
  promise_.toTell.erase(creator);
}

// Called after a folder or backup is gone. An owed registration that is neither in force nor held
// anywhere can no longer be given back by any tool, so it is dropped from the promise; one still
// held in another place stays owed.
void RegistrationWorld::ForgiveWhatTheUserDestroyed() {
  for (int u = 0; u < kUsers; ++u) {
    SwitchTo(u);
    const PromiseWorld w = Snapshot();
    std::erase_if(promise_.owed, [&](const auto& r) { return !w.InForce(r) && !w.HeldBy(r); });
  }
}

std::vector<std::pair<fs::path, std::string>> RegistrationWorld::FolderFiles() const {
  std::vector<std::pair<fs::path, std::string>> files;
  for (const auto& folder : folders_) {
    if (!fs::exists(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      files.emplace_back(entry.path(), ReadText(entry.path()));
    }
  }
  return files;
}

void RegistrationWorld::RestoreFolderFiles(
    const std::vector<std::pair<fs::path, std::string>>& files) {
  // Removes the folders first, so that files a probe created disappear too. A folder comes back
  // with its first file, and one that was missing before stays missing.
  for (const auto& folder : folders_) fs::remove_all(folder);
  for (const auto& [path, content] : files) {
    fs::create_directories(path.parent_path());
    WriteText(path, content);
  }
}

}  // namespace tes::testing
