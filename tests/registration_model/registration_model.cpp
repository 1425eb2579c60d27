// The world of the registration model (registration_model.h): tool folders,
// two Windows users, the stand-ins' state and the promise checked after every
// command.
#include "tests/registration_model/registration_model.h"

#include "Shared/filesystem.h"
#include "Shared/logfile.h"
#include "tesinstall/program_start.h"
#include "tests/registration_model/earlier_tools_model.h"

namespace tes::testing {

RegistrationWorld::RegistrationWorld() {
  char cwd[4096];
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
    void* handle = ::dlopen((palm_ / library).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(std::string("cannot load ") + library);
    handles_.push_back(handle);
    using UseState = void (*)(sim::HotSyncManagerState*, bool (*)(const char*, std::int32_t*));
    auto use = reinterpret_cast<UseState>(::dlsym(handle, "TesHsmUseState"));
    if (!use) throw std::runtime_error(std::string("no TesHsmUseState in ") + library);
    use(&hsm_, &Gate);
  }
}

RegistrationWorld::~RegistrationWorld() {
  ConduitManagerApi().Unbind();
  SetCurrentLog(nullptr);
  for (void* handle : handles_) {
    using UseState = void (*)(sim::HotSyncManagerState*, bool (*)(const char*, std::int32_t*));
    reinterpret_cast<UseState>(::dlsym(handle, "TesHsmUseState"))(nullptr, nullptr);
    ::dlclose(handle);
  }
  sim::SimModules::Default().SetModulePath(std::nullopt);
  sim::TheRegistry().Clear();
  sim::TheUserInterface().Clear();
  ClearFaults();
}

void RegistrationWorld::Reset() {
  sim::SimProcess::Live();
  ClearFaults();
  for (int u = kUsers - 1; u >= 0; --u) {
    sim::TheRegistry().Clear();
    sim::TheRegistry().CreateKeyPath(kDesktopSettingsKey);
    sim::TheRegistry().SetString(kPalmDesktopCoreKey, "DesktopPath", Win(palm_));
    hsm_ = {};
    hsm_.registrations = {UsersConduit("date", u), UsersConduit("addr", u)};
    hsm_.notifiers = {kOtherNotifier};
    promise_ = {};
    promise_.owed = hsm_.registrations;
    if (u != 0) users_[static_cast<std::size_t>(u)] = Saved();
  }
  active_ = 0;
  sim::SimModules::Default().SetAccountName("X");
  for (int f = 0; f < kFolders; ++f) {
    fs::remove_all(folders_[static_cast<std::size_t>(f)]);
    CopyProgramFiles(f);
  }
  faultsUsed_ = 0;
  cutsUsed_ = 0;
  undecidable_.clear();
  cleaned_ = false;
  keyDeleted_ = {};
  journalsDeleted_.clear();
  earlierRan_ = false;
  distributed_ = false;
  copied_ = false;
  moveRecordsLost_ = false;
  movedTo_.clear();
  trace_.str("");
}

std::vector<std::string> RegistrationWorld::Execute(const Command& c, bool probeCleanUp) {
  // What a command that destroys records of ours may leave without any
  // record of a move under way (ForgiveWhatTheUserDestroyed); runs of ours
  // destroy nothing.
  const bool ourRun = c.kind == Command::Kind::kInstall || c.kind == Command::Kind::kRemove ||
                      c.kind == Command::Kind::kEarlierInstall ||
                      c.kind == Command::Kind::kEarlierRemove;
  for (int u = 0; u < kUsers; ++u) {
    auto& moves = movesBefore_[static_cast<std::size_t>(u)];
    moves.clear();
    if (ourRun) continue;
    SwitchTo(u);
    moves = JournalsTakingOver();
  }
  SwitchTo(c.user);
  const PromiseWorld before = Snapshot();
  std::optional<PromiseRun> run;
  trace_ << "\n  " << c;
  std::vector<std::string> broken;
  switch (c.kind) {
    case Command::Kind::kInstall:
    case Command::Kind::kRemove:
    case Command::Kind::kEarlierInstall:
    case Command::Kind::kEarlierRemove: {
      // What the run starts from: a registration another party wrote over
      // ours and that is in force now is seen by this run.
      std::set<std::string> toTell;
      std::vector<sim::CmRegistration> seen;
      for (const char* creator : kPromiseCreators) {
        const sim::CmRegistration* owed = OwedFor(creator);
        if (!owed || !before.InForce(*owed)) continue;
        if (promise_.toTell.count(creator)) toTell.insert(creator);
        for (const auto& r : promise_.superseded) {
          if (r.creator == creator) seen.push_back(r);
        }
      }
      const bool earlier =
          c.kind == Command::Kind::kEarlierInstall || c.kind == Command::Kind::kEarlierRemove;
      // The earlier version takes a registration of our library for its own
      // by its name (in its folder, or where its values say): what it loses
      // so is its fault, not one a run of today's programs can mend.
      std::vector<sim::CmRegistration> takenForItsOwn;
      if (earlier && distributed_) {
        // It takes the sibling distribution's registrations of our library
        // for its own (the fault of that version this one mends).
        trace_ << " (skipped: the earlier version takes the distribution's for its own)";
        return {};
      }
      if (earlier) {
        // Over the state of today's programs (a journal of this user's, in
        // the registry or a tool folder) only the table's rows run it: the
        // downgrade in place and its programs beside ours.
        const bool journalOfOurs =
            std::any_of(
                before.records.begin(), before.records.end(),
                [](const auto& r) { return r.second.find(" Journal") != std::string::npos; }) ||
            std::any_of(before.journalCopies.begin(), before.journalCopies.end(),
                        [&](const std::string& p) {
                          return p.find(std::string(".") + AccountOf(active_) + ".jnl") !=
                                 std::string::npos;
                        });
        if (journalOfOurs && !allowEarlierOverOurs_) {
          trace_ << " (skipped: over today's journal only in the table)";
          return {};
        }
        earlierRan_ = true;
      }
      if (earlier && cleaned_) {
        // It knows our sibling by the marks and values a cleaner deleted: it
        // then takes ours for another party's (a limit of that version).
        trace_ << " (skipped: the earlier version cannot know ours once a cleaner ran)";
        return {};
      }
      if (earlier) {
        // Nor does it keep two users' backups apart: with a backup of
        // another user's in a tool folder, it may give that one back or
        // write over it (it gives back only the first user's). A limit of
        // that version, told in the guide: not modelled.
        for (const auto& b : before.backups) {
          const sim::CmRegistration* owed = OwedFor(b.creator);
          if (!owed || b.held != RecordOf(*owed)) {
            trace_ << " (skipped: the earlier version mixes two users' backups in one folder)";
            return {};
          }
        }
        for (const char* creator : kPromiseCreators) {
          const sim::CmRegistration* owed = OwedFor(creator);
          const std::string library = LowerCase(SiblingOf(creator).library);
          const std::string name = owed ? LowerCase(owed->name) : std::string();
          if (owed && before.InForce(*owed) && name.size() >= library.size() &&
              name.compare(name.size() - library.size(), library.size(), library) == 0) {
            takenForItsOwn.push_back(*owed);
          }
        }
      }
      for (const std::string& creator : std::set<std::string>(toTell)) {
        if (!earlier && AnotherUsersBackupLooksGivenBack(before, creator)) {
          toTell.erase(creator);
          promise_.toTell.erase(creator);
        }
      }
      const std::vector<sim::CmRegistration> unreachable =
          earlier ? std::vector<sim::CmRegistration>{}
                  : OwedOutOfReach(before, ToolFolder(c.folder));
      run = Run(c);
      if (!earlier) NoteWhatLayBeyondReach(before, unreachable, *run);
      if (earlier) {
        const PromiseWorld w = Snapshot();
        std::erase_if(promise_.owed, [&](const auto& r) {
          return std::find(takenForItsOwn.begin(), takenForItsOwn.end(), r) !=
                     takenForItsOwn.end() &&
                 !w.InForce(r) && !w.HeldBy(r);
        });
        // It tells no take-over; once it has cleared every record of ours,
        // no run of ours can.
        for (const char* creator : kPromiseCreators) {
          if (std::none_of(w.records.begin(), w.records.end(),
                           [&](const auto& r) { return r.first == creator; })) {
            promise_.toTell.erase(creator);
          }
        }
        // Like another program's: its runs are not ours to tell anything.
        break;
      }
      OweWhatCameBack();
      const bool refusedAny = refusedAny_;
      lastRunCutShort_ = run->cutShort;
      lastExitCode_ = run->exitCode;
      // A run killed, or refused a call, after telling has told.
      for (const std::string& creator : toTell) {
        if (!ToldTakeOver(*run, creator)) continue;
        promise_.toTell.erase(creator);
        for (const auto& r : seen) {
          if (r.creator != creator) continue;
          std::erase(promise_.superseded, r);
          promise_.forbidden.push_back(r);
        }
      }
      // A run refused a call may not have seen it: a later one tells.
      if (!run->cutShort && !refusedAny) {
        for (const std::string& creator : toTell) {
          promise_.toTell.erase(creator);
          if (!ToldTakeOver(*run, creator)) {
            broken.push_back(creator +
                             ": another party's registration took the place of ours, and the "
                             "first run of ours to see it did not tell the user");
          }
        }
        for (const auto& r : seen) {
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
        sim::CmRegistration r = *owed;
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
      if (!fs::exists(Folder(c.folder)) || fs::exists(Folder(c.target))) {
        trace_ << " (skipped)";
      } else if (c.kind == Command::Kind::kMoveFolder) {
        fs::rename(Folder(c.folder), Folder(c.target));
        movedTo_.insert({ToolFolder(c.folder), ToolFolder(c.target)});
        // A backup damaged into another whole registration moves with its
        // folder and is as undecidable in the new place.
        std::set<std::string> moved;
        for (const std::string& path : undecidable_) {
          const fs::path p(path);
          moved.insert(p.parent_path() == Folder(c.folder)
                           ? (Folder(c.target) / p.filename()).string()
                           : path);
        }
        undecidable_ = std::move(moved);
        ForgiveWhatTheUserDestroyed();
      } else {
        fs::copy(Folder(c.folder), Folder(c.target), fs::copy_options::recursive);
        copied_ = true;
      }
      break;
    case Command::Kind::kDeleteBackup:
      fs::remove(Folder(c.folder) / SiblingOf(CreatorName(c.creator)).backupFile);
      ForgiveWhatTheUserDestroyed();
      break;
    case Command::Kind::kDeleteMarks:
      cleaned_ = true;
      sim::TheRegistry().DeleteKey(kInstallMarkKey);
      break;
    case Command::Kind::kDeleteOurKey:
      cleaned_ = true;
      keyDeleted_[static_cast<std::size_t>(active_)] = true;
      // What showed any run that ours was there is gone: none can tell a
      // take-over of it.
      promise_.toTell.clear();
      sim::TheRegistry().DeleteKey(c.variant == 0 ? "Software\\Lark Field\\Tessary for Palm"
                                                  : kReplacedConduitsKey);
      ForgiveWhatTheUserDestroyed();
      {
        // A backup file in the earlier version's form, with no journal of
        // ours holding the same, names no one once its records are gone.
        const PromiseWorld w = Snapshot();
        std::erase_if(promise_.owed, [&](const auto& r) {
          return !w.InForce(r) &&
                 std::none_of(w.journals.begin(), w.journals.end(), [&](const auto& j) {
                   return j.creator == r.creator && j.image == RecordOf(r);
                 });
        });
      }
      break;
    case Command::Kind::kDeleteJournal:
      if (sim::TheRegistry().GetValue(kReplacedConduitsKey,
                                      SiblingJournalValue(CreatorName(c.creator)))) {
        RegistryKey key(sim::TheRegistry());
        if (key.Open(kReplacedConduitsKey)) {
          (void)sim::TheRegistry().DeleteValue(key.get(),
                                               SiblingJournalValue(CreatorName(c.creator)));
        }
        journalsDeleted_.insert(std::string(c.user == 0 ? "X " : "Y ") + CreatorName(c.creator));
      } else {
        trace_ << " (skipped: none)";
      }
      ForgiveWhatTheUserDestroyed();
      break;
    case Command::Kind::kDamage:
      Damage(c);
      ForgiveWhatTheUserDestroyed();
      break;
    case Command::Kind::kEmptyFolder:
      if (!fs::exists(Folder(c.folder))) {
        trace_ << " (skipped)";
      } else if (c.variant == 0) {
        for (const auto& entry : fs::directory_iterator(Folder(c.folder))) fs::remove(entry.path());
      } else {
        fs::remove_all(Folder(c.folder));
        fs::create_directories(Folder(c.folder));
      }
      ForgiveWhatTheUserDestroyed();
      break;
    case Command::Kind::kDistributionHere: {
      if (earlierRan_) {
        trace_ << " (skipped: the earlier version takes the distribution's for its own)";
        break;
      }
      distributed_ = true;
      const std::string creator = CreatorName(c.creator);
      const ConduitDefinition& sibling = SiblingOf(creator);
      sim::CmRegistration r;
      r.creator = creator;
      r.name = ToolFolder(c.folder) + sibling.library;
      r.directory = sibling.directory;
      r.remote = sibling.remote;
      r.file = sibling.file;
      // With our fields its priority tells it apart from ours (the conduit
      // manager gives ours 2); with its own, priority 2.
      r.priority = c.variant == 0 ? 3 : 2;
      if (c.variant != 0) {
        r.info = "distribution " + creator;
        r.title = "Ty " + creator;
      }
      const PromiseWorld w = Snapshot();
      // Our fields beside a backup file of ours, or where a record of ours
      // names: no program can tell it from an installation of ours (whose
      // registry records a cleaner may have deleted).
      const auto recorded =
          sim::TheRegistry().GetString(kReplacedConduitsKey, creator + " Sibling");
      // So is it in the folder a journal of this user's names, whatever its
      // phase: ours there, reordered, has the same bytes.
      if (c.variant == 0 && (fs::exists(Folder(c.folder) / sibling.backupFile) ||
                             (recorded && LowerCase(*recorded) == LowerCase(r.name)) ||
                             OwnJournalNames(creator, ToolFolder(c.folder)))) {
        trace_ << " (skipped: beside a backup, it cannot be told from ours)";
        break;
      }
      // Our fields under the name of a before-image that a journal of this
      // user, taking over or giving back, holds: exactly what a give-back of
      // that image left when it stopped after its fourth setter (the
      // priority tells nothing), which the next run of ours must finish.
      if (c.variant == 0 && OwnGiveBackMayLeave(creator, r)) {
        trace_ << " (skipped: a give-back of ours stopped part-way leaves the same)";
        break;
      }
      // Exactly the registration of ours in force, but its priority: no one
      // can tell it from ours, and it changes only the order.
      if (const sim::CmRegistration* now = w.Registered(creator)) {
        sim::CmRegistration same = *now;
        same.priority = r.priority;
        if (same == r && !OwedIs(*now)) {
          for (auto& in : hsm_.registrations) {
            if (in.creator == creator) in.priority = r.priority;
          }
          trace_ << " (exactly ours: only its priority changes)";
          break;
        }
      }
      WriteOver(creator, r);
      break;
    }
    case Command::Kind::kChangePriority: {
      const std::string creator = CreatorName(c.creator);
      auto it = std::find_if(hsm_.registrations.begin(), hsm_.registrations.end(),
                             [&](const auto& r) { return r.creator == creator; });
      if (it == hsm_.registrations.end()) {
        trace_ << " (skipped: none)";
        break;
      }
      // Another party's registration given back that is our sibling from
      // the folder a journal of this user names, but for its priority (the
      // sibling distribution's with our fields, which ours replaced): once
      // reordered it has the bytes of ours reordered, the journal the same,
      // so no run can tell whether the give-back still has to be written.
      if (OwedIs(*it) && OwnJournalHoldsAsOurs(creator, *it)) {
        trace_ << " (skipped: given back, it cannot be told from ours reordered)";
        break;
      }
      // Reordered by the conduit manager: whoever's it is, it stays theirs.
      for (auto& owed : promise_.owed) {
        if (owed == *it) owed.priority = 7;
      }
      it->priority = 7;
      break;
    }
  }
  if (run) {
    for (const auto& m : run->messages) trace_ << "\n       told: " << m;
    if (run->exitCode != 0) trace_ << "\n       exit code " << run->exitCode;
    if (run->cutShort) trace_ << "\n       (killed)";
  }
  const PromiseWorld after = Snapshot();
  const bool ours =
      c.kind != Command::Kind::kEarlierInstall && c.kind != Command::Kind::kEarlierRemove;
  const auto promised = CheckPromise(promise_.owed, before, after, run && ours ? &*run : nullptr);
  broken.insert(broken.end(), promised.begin(), promised.end());
  for (const auto& old : promise_.forbidden) {
    if (after.InForce(old) && !OwedIs(old)) {
      broken.push_back(old.creator + ": an older registration (" + old.name +
                       ") that another party's newer one replaced is back in force");
    }
  }
  if (broken.empty() && probeCleanUp) broken = ProbeCleanUp();
  return broken;
}

std::vector<std::string> RegistrationWorld::ProbeCleanUp() {
  const int active = active_;
  const UserState saved = Saved();
  const auto users = users_;
  const auto files = FolderFiles();
  std::vector<bool> existed;
  for (const auto& folder : folders_) existed.push_back(fs::exists(folder));
  std::string key = std::to_string(active);
  for (int u = 0; u < kUsers; ++u) {
    const UserState& state = u == active ? saved : users_[static_cast<std::size_t>(u)];
    key += state.registry;
    sim::HotSyncManagerState essentials;
    essentials.registrations = state.hsm.registrations;
    essentials.notifiers = state.hsm.notifiers;
    key += essentials.Serialize();
    essentials.registrations = state.promise.owed;
    essentials.notifiers.clear();
    key += essentials.Serialize();
    essentials.registrations = state.promise.forbidden;
    key += essentials.Serialize();
    essentials.registrations = state.promise.forgiven;
    key += essentials.Serialize();
    essentials.registrations = state.promise.inDoubt;
    key += essentials.Serialize();
    essentials.registrations = state.promise.outOfReach;
    key += essentials.Serialize();
  }
  for (const auto& folder : folders_) key += fs::exists(folder) ? "+" : "-";
  // What the final check allows depends on these too.
  key += cleaned_ ? "c" : "-";
  key += moveRecordsLost_ ? "m" : "-";
  for (const auto& [from, to] : movedTo_) key += from + ">" + to;
  for (const std::string& deleted : journalsDeleted_) key += deleted;
  key += earlierRan_ ? "e" : "-";
  key += copied_ ? "k" : "-";
  for (bool deleted : keyDeleted_) key += deleted ? "r" : "-";
  for (const std::string& u : undecidable_) key += u;
  for (const auto& [path, content] : files) {
    if (path.extension() == ".LOG") continue;
    key += path.string() + "\n" + std::to_string(content.size()) + "\n" + content;
  }
  if (auto known = probeOutcomes_.find(key); known != probeOutcomes_.end()) return known->second;
  std::vector<std::string> broken = CleanUp();
  if (!broken.empty()) {
    std::ostringstream after;
    after << "\n  after tesremove from every folder:";
    for (const auto& m : probeMessages_) after << "\n       told: " << m;
    for (const auto& r : hsm_.registrations) after << "\n       " << r.creator << ": " << r.name;
    broken.back() += after.str();
  }
  users_ = users;
  Load(saved);
  active_ = active;
  RestoreFolderFiles(files, existed);
  if (probeOutcomes_.size() >= kKeptOutcomes) probeOutcomes_.clear();
  probeOutcomes_.emplace(std::move(key), broken);
  return broken;
}

std::vector<std::string> RegistrationWorld::CleanUp() {
  probeMessages_.clear();
  std::vector<std::string> broken;
  bool anyFolder = false;
  for (int f = 0; f < kFolders; ++f) {
    anyFolder = anyFolder || fs::exists(Folder(f) / "tesremove.exe");
  }
  if (!anyFolder) return broken;
  const std::set<std::string> unreachable = CopiesNoRunCanFind();
  const auto unnamed = UnnamedForgivenBackups();
  const std::set<int> unreached = FoldersNoRunCanReach();
  const auto inUnreached = [&](const std::string& path) {
    return std::any_of(unreached.begin(), unreached.end(), [&](int f) {
      return LowerCase(path).rfind(LowerCase(ToolFolder(f)), 0) == 0;
    });
  };
  for (int u = 0; u < kUsers; ++u) {
    SwitchTo(u);
    // Folders a run named as the one to run tesremove from, after that
    // folder's own run.
    std::set<int> toldToRunFrom;
    auto remove = [&](int f) {
      Command c;
      c.kind = Command::Kind::kRemove;
      c.folder = f;
      c.user = u;
      const PromiseWorld before = Snapshot();
      const std::vector<sim::CmRegistration> unreachable = OwedOutOfReach(before, ToolFolder(f));
      const PromiseRun run = Run(c);
      OweWhatCameBack();
      probeMessages_.insert(probeMessages_.end(), run.messages.begin(), run.messages.end());
      toldToRunFrom.erase(f);
      for (int g = 0; g < kFolders; ++g) {
        for (const char* creator : kPromiseCreators) {
          const auto text = RegistrationErrorText(kRegInstalledElsewhere,
                                                  SiblingOf(creator).displayName, ToolFolder(g));
          if (g != f &&
              std::find(run.messages.begin(), run.messages.end(), *text) != run.messages.end())
            toldToRunFrom.insert(g);
        }
      }
      NoteWhatLayBeyondReach(before, unreachable, run);
    };
    std::set<int> ran;
    for (int f = 0; f < kFolders; ++f) {
      if (!fs::exists(Folder(f) / "tesremove.exe")) continue;
      remove(f);
      ran.insert(f);
    }
    // The user does what a run told: tesremove from the folder it named. A
    // folder that ran before that run may only now be shown its part (a
    // journal's copy in a later folder, taken back into the registry, names
    // it while its own run could find no record of ours).
    for (int g : std::set<int>(toldToRunFrom)) {
      if (ran.count(g) && toldToRunFrom.count(g) && fs::exists(Folder(g) / "tesremove.exe"))
        remove(g);
    }
    for (const sim::CmRegistration& r : promise_.outOfReach) {
      broken.push_back(std::string(u ? "user Y: " : "user X: ") + r.creator +
                       ": what was owed lay only where the run that took ours out could not "
                       "reach it, and no run told the user");
    }
  }
  // Checked once every user has removed: the tool folders are shared.
  for (int u = 0; u < kUsers; ++u) {
    SwitchTo(u);
    PromiseWorld after = Snapshot();
    // A sibling of ours whose every record a cleaner deleted cannot be told
    // from the sibling distribution's own registration: it stays. Records of
    // the other creator, or of another user, say nothing of it: the runs
    // decide each creator of each user from that one's own records. A
    // cleaner that deleted only the journal value has done the same once the
    // copy went with its folder's files.
    PromiseScope scope = scope_;
    for (const char* creator : kPromiseCreators) {
      const std::string copy = CopyNameOf(creator, u);
      const bool recorded =
          std::any_of(after.records.begin(), after.records.end(),
                      [&](const auto& r) { return r.first == creator; }) ||
          std::any_of(after.journalCopies.begin(), after.journalCopies.end(),
                      [&](const std::string& p) {
                        return p.size() >= copy.size() &&
                               p.compare(p.size() - copy.size(), copy.size(), copy) == 0;
                      });
      const bool journalDeleted =
          journalsDeleted_.count(std::string(u == 0 ? "X " : "Y ") + creator) != 0;
      if ((cleaned_ || journalDeleted) && !recorded) scope.siblingsMayStay.insert(creator);
      // So does one whose move's records were destroyed (ForgiveWhatTheUserDestroyed)
      // once nothing of ours is left.
      if (moveRecordsLost_ && after.records.empty() && after.journalCopies.empty())
        scope.siblingsMayStay.insert(creator);
    }
    if (u != 0) {
      after.backups.clear();  // told once
      after.journalCopies.clear();
    }
    std::erase_if(after.journalCopies, [&](const std::string& path) {
      return unreachable.count(path) != 0 || inUnreached(path);
    });
    std::erase_if(after.backups, [&](const PromiseWorld::Backup& b) {
      const fs::path path = HostOf(b.folder) / SiblingOf(b.creator).backupFile;
      if (undecidable_.count(path.string()) || inUnreached(b.folder)) {
        return true;
      }
      if (const auto it = unnamed.find(path.string());
          it != unnamed.end() && b.held == it->second) {
        return true;
      }
      // Once a cleaner deleted the registry records, a backup file may be
      // named by no one (what is owed is checked above): the guide says it
      // may go.
      // So may a copy of a folder the user made, which no record names.
      return cleaned_ || copied_;
    });
    for (const std::string& b : CheckCleanedUp(promise_.owed, after, scope)) {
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
    if (!fs::exists(Folder(f))) continue;
    for (const auto& entry : fs::directory_iterator(Folder(f))) {
      if (entry.path().extension() != ".jnl") continue;
      w.journalCopies.push_back(ToolFolder(f) + entry.path().filename().string());
      const auto bytes = ReadBytes(entry.path());
      const auto journal = DecodeSiblingJournal(bytes.data(), bytes.size());
      const std::string name = entry.path().filename().string();
      const std::string creator = name.substr(0, 4);
      // "<creator>.<account>.jnl"
      const std::string account = name.size() > 9 ? name.substr(5, name.size() - 9) : "";
      if (journal && journal->image)
        w.journals.push_back({journal->folder, creator, *journal->image, account, ToolFolder(f)});
    }
  }
  return w;
}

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

void RegistrationWorld::SwitchTo(int user) {
  sim::SimModules::Default().SetAccountName(AccountOf(user));
  if (user == active_) return;
  users_[static_cast<std::size_t>(active_)] = Saved();
  Load(users_[static_cast<std::size_t>(user)]);
  active_ = user;
}

sim::CmRegistration RegistrationWorld::UsersConduit(const std::string& creator, int user) {
  sim::CmRegistration r = OtherPartyConduit(creator);
  if (user != 0) {
    r.name = "C:\\Program Files\\Other Y\\" + creator + "cond.dll";
    r.info += " for Y";
    r.priority = 4;
  }
  return r;
}

void RegistrationWorld::WriteOver(const std::string& creator,
                                  const sim::CmRegistration& registration) {
  const PromiseWorld w = Snapshot();
  // Writing exactly what we hold for it puts back what we would give back:
  // no take-over (and none left to tell). So does writing it at another
  // priority while our journal is giving it back: a run of ours killed after
  // writing it back, and the user reordering it then, leave the same bytes
  // everywhere, and the runs take that for given back. (In service, the
  // runs tell it as the take-over it is.)
  bool givingBackReordered = false;
  if (const auto value =
          sim::TheRegistry().GetValue(kReplacedConduitsKey, SiblingJournalValue(creator))) {
    const auto journal = DecodeSiblingJournal(
        reinterpret_cast<const std::uint8_t*>(value->data.data()), value->data.size());
    if (journal && journal->phase != JournalPhase::kInService && journal->image) {
      CConduitRegistration reordered = *journal->image;
      reordered.priority = registration.priority;
      givingBackReordered = reordered == RecordOf(registration);
    }
  }
  const bool held = w.HeldBy(registration).has_value() || givingBackReordered;
  if (const sim::CmRegistration* owed = OwedFor(creator);
      owed && !w.InForce(*owed) && !(*owed == registration) && !held) {
    promise_.superseded.push_back(*owed);
    // Told by the first run to see it, while a record in the registry shows
    // any run that ours was there (a copy in a folder shows only its runs).
    if (std::any_of(w.records.begin(), w.records.end(),
                    [&](const auto& record) { return record.first == creator; })) {
      promise_.toTell.insert(creator);
    }
  }
  // Another party replacing its own registration in force, while a backup
  // of ours (one the user moved away from its records, say) holds the older
  // one: that one never comes back either, and its backup is forgiven as a
  // replaced one's once no record names it, whether the user moved it before
  // or after.
  const sim::CmRegistration* owed = OwedFor(creator);
  const bool replacesBackedUp = owed && w.InForce(*owed) && !(*owed == registration) &&
                                std::any_of(w.backups.begin(), w.backups.end(), [&](const auto& b) {
                                  return b.creator == creator && b.held == RecordOf(*owed);
                                });
  if (replacesBackedUp && std::find(promise_.forbidden.begin(), promise_.forbidden.end(), *owed) ==
                              promise_.forbidden.end()) {
    promise_.forbidden.push_back(*owed);
  }
  if (held) promise_.toTell.erase(creator);
  std::erase(promise_.superseded, registration);
  std::erase(promise_.forbidden, registration);
  std::erase(promise_.forgiven, registration);
  std::erase_if(hsm_.registrations, [&](const auto& r) { return r.creator == creator; });
  hsm_.registrations.push_back(registration);
  std::erase_if(promise_.owed, [&](const auto& r) { return r.creator == creator; });
  promise_.owed.push_back(registration);
  if (replacesBackedUp) ForgiveUnnamedReplacedBackups(Snapshot());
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
  for (const char* file : {"tessync.dll", "teswatch.dll", "tesinstall.exe", "tesremove.exe"}) {
    WriteText(Folder(f) / file, FixtureContent(file));
  }
  if (f != 2) {
    for (const char* file : {"tydatcn.dll", "tyabcn.dll"}) {
      WriteText(Folder(f) / file, FixtureContent(file));
    }
  }
}

PromiseRun RegistrationWorld::Run(const Command& c) {
  PromiseRun run;
  run.tesinstall = c.kind == Command::Kind::kInstall || c.kind == Command::Kind::kEarlierInstall;
  run.folder = ToolFolder(c.folder);
  // The setup copies the programs for a tesinstall; a tesremove runs only
  // where its program is.
  if (run.tesinstall && !fs::exists(Folder(c.folder) / "tesinstall.exe"))
    CopyProgramFiles(c.folder);
  if (!fs::exists(Folder(c.folder) / "tesremove.exe")) {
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
    if (f.call.empty()) {
      plan.FailNthOfAny(f.nth, result, f.fromThenOn);
    } else {
      plan.FailNth(f.call, f.nth, result, f.fromThenOn);
    }
  }
  if (c.cutAfter && cutsUsed_ < kMaxCuts) {
    ++cutsUsed_;
    sim::SimProcess::DieAfter(*c.cutAfter);
  }
  const bool ours = c.kind == Command::Kind::kInstall || c.kind == Command::Kind::kRemove;
  std::set<std::string> beyondReach;
  if (ours) {
    for (const char* creator : kPromiseCreators) {
      if (OwedOnlyBeyondReach(creator, run.folder)) beyondReach.insert(creator);
    }
  }
  if (run.quiet) ::testing::internal::CaptureStderr();
  run.exitCode = RunProgram(c, arguments);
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
    for (std::string line; std::getline(lines, line);) run.messages.push_back(line);
    run.boxesInQuietMode = static_cast<int>(boxes.size());
  } else {
    for (const auto& box : boxes) run.messages.push_back(box.text);
  }
  hsm_.journal.clear();
  // Told lost while what holds it lay only where no run from here can look
  // (the journal damaged, its copy moved with a folder that nothing the run
  // reads names): no program could find it, and once told lost it is owed
  // no more (a run from the folder it moved to then finds our sibling taken
  // out, as by another program).
  for (const std::string& creator : beyondReach) {
    const std::string lost = RegistrationErrorText(kRegOwedLost, SiblingOf(creator).displayName, "")
                                 .value()
                                 .substr(0, 60);
    if (std::any_of(run.messages.begin(), run.messages.end(),
                    [&](const std::string& m) { return m.rfind(lost, 0) == 0; })) {
      std::erase_if(promise_.owed, [&](const auto& r) { return r.creator == creator; });
    }
  }
  return run;
}

// The folders a run from `toolFolder` reads for `creator`: the folder it
// runs from, the one the journal (whole or damaged) still shows, the ones
// the values beside the marks name and that of the library in force.
std::vector<fs::path> RegistrationWorld::ReachOf(const std::string& creator,
                                                 const std::string& toolFolder) const {
  std::vector<std::string> reach = {toolFolder};
  if (auto value =
          sim::TheRegistry().GetValue(kReplacedConduitsKey, SiblingJournalValue(creator))) {
    const auto remains = ReadableJournalPart(
        reinterpret_cast<const std::uint8_t*>(value->data.data()), value->data.size());
    if (remains.folder) reach.push_back(*remains.folder);
  }
  for (const char* what : {" Backup", " Sibling"}) {
    if (auto named = sim::TheRegistry().GetString(kReplacedConduitsKey, creator + what))
      reach.push_back(PathDirectory(*named));
  }
  for (const auto& r : hsm_.registrations) {
    if (r.creator == creator) reach.push_back(PathDirectory(r.name));
  }
  std::vector<fs::path> hosts;
  for (const std::string& folder : reach) {
    const fs::path host = HostOf(folder);
    if (!host.empty()) hosts.push_back(host);
  }
  return hosts;
}

// A whole copy of this user's journal of `creator` in the folder.
bool RegistrationWorld::OwnCopyIn(const fs::path& host, const std::string& creator) const {
  const fs::path copy = host / (creator + "." + AccountOf(active_) + ".jnl");
  if (!fs::exists(copy)) return false;
  const std::string bytes = ReadText(copy);
  return DecodeSiblingJournal(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())
      .has_value();
}

// True when the registration owed is out of force and held by a whole copy
// of this user's journal that the user carried elsewhere (our runs write
// copies only where a later run looks), while neither such a copy nor a
// backup holding it lies in any folder a run from `toolFolder` reads.
bool RegistrationWorld::OwedOnlyBeyondReach(const std::string& creator,
                                            const std::string& toolFolder) const {
  const sim::CmRegistration* owed = OwedFor(creator);
  const PromiseWorld w = Snapshot();
  if (!owed || w.InForce(*owed)) return false;
  const bool carried = std::any_of(w.journals.begin(), w.journals.end(), [&](const auto& j) {
    return j.creator == creator && j.account == AccountOf(active_) && j.image == RecordOf(*owed);
  });
  if (!carried) return false;
  for (const fs::path& host : ReachOf(creator, toolFolder)) {
    if (OwnCopyIn(host, creator)) return false;
    const fs::path backup = host / SiblingOf(creator).backupFile;
    if (fs::exists(backup)) {
      const auto bytes = ReadBytes(backup);
      if (DecodeConduitRegistration(bytes.data(), bytes.size()) == RecordOf(*owed)) return false;
    }
  }
  return true;
}

int RegistrationWorld::RunProgram(const Command& c, const std::string& arguments) {
  if (c.kind == Command::Kind::kInstall) return RunTesinstall(arguments);
  if (c.kind == Command::Kind::kRemove) return RunTesremove(arguments);
  // The earlier version's programs: their sibling operations, as they ran them.
  const bool install = c.kind == Command::Kind::kEarlierInstall;
  BeginRun(false);
  auto log = std::make_shared<CLogFile>("", "", kMaxLogSize);
  SetCurrentLog(log);
  const std::optional<std::string> started =
      StartRegistrationRun(*log, install ? "tesinstall" : "tesremove",
                           install ? "TESINSTALL.LOG" : "TESREMOVE.LOG", __FILE__, __LINE__);
  if (started) {
    if (install) {
      if (c.options & Command::kDate)
        earlier::EarlierInstallSiblingConduit(*started, kDatebookConduit);
      if (c.options & Command::kAddr) {
        earlier::EarlierInstallSiblingConduit(*started, kAddressBookConduit);
      }
    } else {
      earlier::EarlierUninstallSiblingConduit(*started, kDatebookConduit);
      earlier::EarlierUninstallSiblingConduit(*started, kAddressBookConduit);
    }
    ConduitManagerApi().Unbind();
  }
  SetCurrentLog(nullptr);
  return 0;  // without /QUIET
}

void RegistrationWorld::Damage(const Command& c) {
  const std::string creator = CreatorName(c.creator);
  auto change = [&](std::string& bytes) {
    if (bytes.empty()) return false;
    if (c.target == 99) {
      bytes.resize(bytes.size() > 4 ? bytes.size() - 4 : 0);
    } else {
      const std::size_t at = static_cast<std::size_t>(c.target) % bytes.size();
      bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    }
    return true;
  };
  if (c.variant % 3 == 0) {
    auto value = sim::TheRegistry().GetValue(kReplacedConduitsKey, SiblingJournalValue(creator));
    if (value && change(value->data)) {
      sim::TheRegistry().SetBinary(kReplacedConduitsKey, SiblingJournalValue(creator), value->data);
      return;
    }
  } else {
    const fs::path path =
        Folder(c.folder) / (c.variant % 3 == 1 ? std::string(SiblingOf(creator).backupFile)
                                               : CopyNameOf(creator, active_));
    if (fs::exists(path)) {
      // A backup no record names any more, left alone as another user's may
      // be: damaged, it is no more this user's to a run than before.
      const bool unnamed = c.variant % 3 == 1 && UnnamedForgivenBackups().count(path.string());
      std::string bytes = ReadText(path);
      if (change(bytes)) {
        WriteText(path, bytes);
        // Still a whole registration, it cannot be told from another user's
        // backup: the tools leave it.
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        if (unnamed || (c.variant % 3 == 1 && DecodeConduitRegistration(data, bytes.size()))) {
          undecidable_.insert(path.string());
        }
        return;
      }
    }
  }
  trace_ << " (skipped: nothing there)";
}

RegistrationWorld::State RegistrationWorld::Observe() const {
  State state;
  state.registrations = hsm_.registrations;
  state.registry = sim::TheRegistry().Dump();
  for (const auto& [path, content] : FolderFiles()) {
    state.files.emplace_back(fs::relative(path, folderRoot_.path()).string(), content);
  }
  std::sort(state.files.begin(), state.files.end());
  return state;
}

void RegistrationWorld::OtherUnregister(const Command& c) {
  const std::string creator = CreatorName(c.creator);
  const PromiseWorld w = Snapshot();
  const sim::CmRegistration* owed = OwedFor(creator);
  if (!owed || !w.InForce(*owed)) {
    trace_ << " (skipped)";
    return;
  }
  std::erase_if(hsm_.registrations, [&](const auto& r) { return r.creator == creator; });
  std::erase_if(promise_.owed, [&](const auto& r) { return r.creator == creator; });
  promise_.toTell.erase(creator);
  NothingLeftInForce(creator);
}

void RegistrationWorld::NothingLeftInForce(const std::string& creator) {
  const auto addImage = [&](const std::string& bytes) {
    const auto journal =
        DecodeSiblingJournal(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (!journal || journal->phase == JournalPhase::kInService || !journal->image) return;
    const CConduitRegistration& i = *journal->image;
    const sim::CmRegistration r{creator, i.name,     i.directory, i.remote, i.file,   i.integrate,
                                i.info,  i.priority, i.user,      i.title,  i.module, i.argument};
    if (std::find(promise_.inDoubt.begin(), promise_.inDoubt.end(), r) == promise_.inDoubt.end())
      promise_.inDoubt.push_back(r);
  };
  // This user's journal, and its copies in the tool folders.
  if (const auto value =
          sim::TheRegistry().GetValue(kReplacedConduitsKey, SiblingJournalValue(creator))) {
    addImage(value->data);
  }
  const std::string copy = CopyNameOf(creator, active_);
  for (int f = 0; f < kFolders; ++f) {
    if (fs::exists(Folder(f) / copy)) addImage(ReadText(Folder(f) / copy));
  }
}

void RegistrationWorld::OweWhatCameBack() {
  std::erase_if(promise_.inDoubt, [&](const sim::CmRegistration& r) {
    const sim::CmRegistration* now = hsm_.Find(r.creator);
    const sim::CmRegistration* owed = OwedFor(r.creator);
    if (!now || !(*now == r) || (owed && !(*owed == r))) return false;
    if (!owed) promise_.owed.push_back(r);
    // Put back, it is in force again: what wrote over it while it was out
    // has gone, and nothing older than it is to be told.
    std::erase(promise_.superseded, r);
    return true;
  });
}

// Held where a program can find it: by a journal of ours (or its copy), or
// by a backup file where a record of ours names it, beside our library in
// force, or in a journal's folder. A copy of a folder the user made is none
// of these.
bool RegistrationWorld::HeldKnown(const PromiseWorld& w, const sim::CmRegistration& r) const {
  // Only this user's journals: a run reads the journal of the user it runs
  // as and that user's copies, never another user's (which may hold the same
  // registration once an earlier version's backup was taken in by them).
  const std::string account = AccountOf(active_);
  std::vector<PromiseWorld::Held> own;
  for (const auto& j : w.journals) {
    if (j.account.empty() || j.account == account) own.push_back(j);
  }
  for (const auto& j : own) {
    if (j.creator == r.creator && j.image == RecordOf(r)) return true;
  }
  const auto recorded = sim::TheRegistry().GetString(kReplacedConduitsKey, r.creator + " Backup");
  const sim::CmRegistration* now = w.Registered(r.creator);
  for (const auto& b : w.backups) {
    if (b.creator != r.creator || b.held != RecordOf(r)) continue;
    const std::string path = b.folder + SiblingOf(b.creator).backupFile;
    if (recorded && LowerCase(*recorded) == LowerCase(path)) return true;
    if (now && LowerCase(now->name) == LowerCase(b.folder + SiblingOf(b.creator).library))
      return true;
    for (const auto& j : own) {
      if (j.creator == r.creator && LowerCase(j.folder) == LowerCase(b.folder)) return true;
    }
  }
  return false;
}

std::vector<SiblingJournal> RegistrationWorld::OwnJournals(const std::string& creator) const {
  std::vector<std::string> records;
  if (auto value = sim::TheRegistry().GetValue(kReplacedConduitsKey, SiblingJournalValue(creator)))
    records.push_back(value->data);
  for (int f = 0; f < kFolders; ++f) {
    const fs::path copy = Folder(f) / (creator + "." + AccountOf(active_) + ".jnl");
    if (fs::exists(copy)) records.push_back(ReadText(copy));
  }
  std::vector<SiblingJournal> journals;
  for (const std::string& bytes : records) {
    const auto journal =
        DecodeSiblingJournal(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (journal) journals.push_back(*journal);
  }
  return journals;
}

bool RegistrationWorld::OwnJournalNames(const std::string& creator,
                                        const std::string& toolFolder) const {
  const auto journals = OwnJournals(creator);
  return std::any_of(journals.begin(), journals.end(), [&](const SiblingJournal& journal) {
    return LowerCase(journal.folder) == LowerCase(toolFolder);
  });
}

bool RegistrationWorld::OwnJournalHoldsAsOurs(const std::string& creator,
                                              const sim::CmRegistration& r) const {
  const ConduitDefinition& sibling = SiblingOf(creator);
  const auto journals = OwnJournals(creator);
  return std::any_of(journals.begin(), journals.end(), [&](const SiblingJournal& journal) {
    sim::CmRegistration ours = r;
    ours.name = journal.folder + sibling.library;
    ours.directory = sibling.directory;
    ours.remote = sibling.remote;
    ours.file = sibling.file;
    ours.integrate = 0;
    ours.info = ours.user = ours.title = ours.module = ours.argument = {};
    return journal.image && LowerCase(r.name) == LowerCase(ours.name) && r == ours &&
           LowerCase(journal.image->name) == LowerCase(r.name);
  });
}

bool RegistrationWorld::OwnGiveBackMayLeave(const std::string& creator,
                                            const sim::CmRegistration& r) const {
  const auto journals = OwnJournals(creator);
  return std::any_of(journals.begin(), journals.end(), [&](const SiblingJournal& journal) {
    // The setters write the name, directory, remote and file first; our
    // fields leave every later one unset, so these four decide.
    return journal.phase != JournalPhase::kInService && journal.image &&
           LowerCase(journal.image->name) == LowerCase(r.name) &&
           journal.image->directory == r.directory && journal.image->remote == r.remote &&
           journal.image->file == r.file;
  });
}

void RegistrationWorld::NoteWhatLayBeyondReach(const PromiseWorld& before,
                                               const std::vector<sim::CmRegistration>& unreachable,
                                               const PromiseRun& run) {
  std::erase_if(promise_.outOfReach, [&](const auto& r) { return ToldTakeOver(run, r.creator); });
  // The journal value gone and the folder holding its copy moved where no
  // record of ours names it: no run from another folder can know what is
  // owed, and one that finishes the installation takes ours out with
  // nothing to put back. The run from the folder that holds the copy then
  // finds nothing of ours in force, as after another program took ours out,
  // and tells so.
  const PromiseWorld after = Snapshot();
  for (const sim::CmRegistration& r : unreachable) {
    const auto* was = before.Registered(r.creator);
    const auto* now = after.Registered(r.creator);
    if (after.InForce(r) || !was || !scope_.IsOurs(was->name)) continue;
    // Or one that kept ours in force wrote a journal of its own: every run
    // from a folder but the one the copy moved to then reads that journal,
    // which cannot hold what was owed, and ends the installation with it.
    if (now && *now == *was) {
      const auto value =
          sim::TheRegistry().GetValue(kReplacedConduitsKey, SiblingJournalValue(r.creator));
      if (!value) continue;
      const auto journal = DecodeSiblingJournal(
          reinterpret_cast<const std::uint8_t*>(value->data.data()), value->data.size());
      if (!journal || (journal->image && *journal->image == RecordOf(r))) continue;
    }
    std::erase(promise_.owed, r);
    if (!ToldTakeOver(run, r.creator)) promise_.outOfReach.push_back(r);
  }
}

std::vector<sim::CmRegistration> RegistrationWorld::OwedOutOfReach(
    const PromiseWorld& w, const std::string& runFolder) const {
  std::vector<sim::CmRegistration> unreachable;
  for (const sim::CmRegistration& r : promise_.owed) {
    if (w.InForce(r)) continue;
    const std::string journal = r.creator + " Journal";
    if (std::any_of(w.records.begin(), w.records.end(),
                    [&](const auto& v) { return v.first == r.creator && v.second == journal; })) {
      continue;  // the journal itself is there (whole or damaged): not this limit
    }
    // The folders a run from `runFolder` looks in: its own, those the values
    // beside the marks name, and that of the library in force.
    std::vector<std::string> named = {LowerCase(runFolder)};
    for (const char* what : {" Backup", " Backup Copy", " Sibling", " Writing"}) {
      const auto text = sim::TheRegistry().GetString(kReplacedConduitsKey, r.creator + what);
      if (text) named.push_back(LowerCase(text->substr(0, text->rfind('\\') + 1)));
    }
    if (const auto* now = w.Registered(r.creator)) {
      named.push_back(LowerCase(now->name.substr(0, now->name.rfind('\\') + 1)));
    }
    const auto reachable = [&](const std::string& folder) {
      return std::find(named.begin(), named.end(), LowerCase(folder)) != named.end();
    };
    bool held = false, heldInReach = false;
    const std::string copy = CopyNameOf(r.creator, active_);
    for (int f = 0; f < kFolders; ++f) {
      const fs::path path = Folder(f) / copy;
      if (!fs::exists(path)) continue;
      const auto bytes = ReadBytes(path);
      const auto decoded = DecodeSiblingJournal(bytes.data(), bytes.size());
      if (!decoded || !decoded->image || *decoded->image != RecordOf(r)) continue;
      held = true;
      // Only where the user moved the journal's folder: a copy a run of ours
      // wrote in a folder no record names is that run's fault.
      const bool moved = movedTo_.count({decoded->folder, ToolFolder(f)}) > 0;
      heldInReach = heldInReach || !moved || reachable(ToolFolder(f));
    }
    for (const auto& b : w.backups) {
      if (b.creator != r.creator || b.held != RecordOf(r)) continue;
      held = true;
      const bool moved = std::any_of(movedTo_.begin(), movedTo_.end(),
                                     [&](const auto& m) { return m.second == b.folder; });
      heldInReach = heldInReach || !moved || reachable(b.folder);
    }
    if (held && !heldInReach) unreachable.push_back(r);
  }
  return unreachable;
}

std::vector<RegistrationWorld::MoveUnderWay> RegistrationWorld::JournalsTakingOver() const {
  std::vector<MoveUnderWay> moves;
  const auto add = [&](const std::string& creator, const std::string& bytes) {
    const auto j =
        DecodeSiblingJournal(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (j && j->phase != JournalPhase::kGivingBack && j->image) {
      moves.push_back({creator, j->folder, *j->image});
    }
  };
  for (const char* creator : kPromiseCreators) {
    if (const auto value =
            sim::TheRegistry().GetValue(kReplacedConduitsKey, SiblingJournalValue(creator))) {
      add(creator, value->data);
    }
    for (const auto& copy : JournalCopiesOf(creator)) add(creator, copy.second);
  }
  return moves;
}

std::vector<std::pair<std::string, std::string>> RegistrationWorld::JournalCopiesOf(
    const std::string& creator) const {
  std::vector<std::pair<std::string, std::string>> copies;
  const std::string name = CopyNameOf(creator, active_);
  for (int f = 0; f < kFolders; ++f) {
    if (fs::exists(Folder(f) / name))
      copies.emplace_back(ToolFolder(f), ReadText(Folder(f) / name));
  }
  return copies;
}

bool RegistrationWorld::OnlyStaleRecordsHold(const PromiseWorld& w,
                                             const MoveUnderWay& move) const {
  // Nothing in force, or our sibling from the new folder, whole or part-way
  // written: a run takes either for another program's.
  if (const auto* now = w.Registered(move.creator)) {
    const std::string library = LowerCase(move.folder + SiblingOf(move.creator).library);
    if (!now->name.empty() && LowerCase(now->name) != library) return false;
  }
  const auto stale = [&](const std::string& bytes) {
    const auto j =
        DecodeSiblingJournal(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // Damaged bytes may still show the move: only records gone are excused.
    if (!j) return false;
    return j->image != move.image ||
           (j->phase == JournalPhase::kInService && LowerCase(j->folder) != LowerCase(move.folder));
  };
  if (const auto value =
          sim::TheRegistry().GetValue(kReplacedConduitsKey, SiblingJournalValue(move.creator))) {
    if (!stale(value->data)) return false;
  }
  bool any = false;
  for (const auto& copy : JournalCopiesOf(move.creator)) {
    if (!stale(copy.second)) return false;
    const auto j = DecodeSiblingJournal(reinterpret_cast<const std::uint8_t*>(copy.second.data()),
                                        copy.second.size());
    any = any || (j && j->image == move.image);
  }
  return any;
}

// This user's earlier-version record names a backup file that another
// user's journal (its copy beside it) holds as its own, and it holds exactly
// what this user has in force: written by that user after this user's was
// deleted. This user's run takes it for its own backup given back - an
// earlier tesremove stopped before deleting it, with another user's install
// adopting the same bytes since, leaves everything as it is - so no run can
// tell that another program took over from ours.
bool RegistrationWorld::AnotherUsersBackupLooksGivenBack(const PromiseWorld& w,
                                                         const std::string& creator) const {
  // With a journal of this user's, or its copy, the run decides from that.
  for (const auto& [c, name] : w.records) {
    if (c == creator && name == SiblingJournalValue(creator)) return false;
  }
  const std::string ownCopy = "\\" + CopyNameOf(creator, active_);
  for (const std::string& path : w.journalCopies) {
    if (path.size() >= ownCopy.size() &&
        path.compare(path.size() - ownCopy.size(), ownCopy.size(), ownCopy) == 0) {
      return false;
    }
  }
  const sim::CmRegistration* now = w.Registered(creator);
  const auto recorded = sim::TheRegistry().GetString(kReplacedConduitsKey, creator + " Backup");
  if (!now || !recorded) return false;
  for (const auto& b : w.backups) {
    if (b.creator != creator || b.held != RecordOf(*now) ||
        LowerCase(b.folder + SiblingOf(creator).backupFile) != LowerCase(*recorded)) {
      continue;
    }
    const fs::path other = HostOf(b.folder) / (creator + (active_ == 0 ? ".Y.jnl" : ".X.jnl"));
    if (!fs::exists(other)) continue;
    const auto bytes = ReadBytes(other);
    const auto journal = DecodeSiblingJournal(bytes.data(), bytes.size());
    if (journal && journal->image == b.held) return true;
  }
  return false;
}

// So is the backup of one that a newer registration replaced (never to
// come back): left where no record names it, it is another file no program
// can tell from another user's.
void RegistrationWorld::ForgiveUnnamedReplacedBackups(const PromiseWorld& w) {
  for (const auto* replaced : {&promise_.superseded, &promise_.forbidden}) {
    for (const auto& r : *replaced) {
      const bool inBackup = std::any_of(w.backups.begin(), w.backups.end(), [&](const auto& b) {
        return b.creator == r.creator && b.held == RecordOf(r);
      });
      if (inBackup && !HeldKnown(w, r) &&
          std::find(promise_.forgiven.begin(), promise_.forgiven.end(), r) ==
              promise_.forgiven.end()) {
        promise_.forgiven.push_back(r);
      }
    }
  }
}

void RegistrationWorld::ForgiveWhatTheUserDestroyed() {
  const int active = active_;
  for (int u = 0; u < kUsers; ++u) {
    SwitchTo(u);
    const PromiseWorld w = Snapshot();
    std::erase_if(promise_.owed, [&](const auto& r) {
      if (w.InForce(r) || HeldKnown(w, r)) return false;
      promise_.forgiven.push_back(r);
      return true;
    });
    ForgiveUnnamedReplacedBackups(w);
    // Both records of a move of ours (the journal value and its copy in the
    // new folder, taking over or in service) destroyed while the former
    // folder's copy was still there (the run was killed before it went):
    // that copy says in service from the former folder while nothing, or
    // ours from the new folder, is in force - exactly what another program
    // that took ours out (or the sibling distribution's registration in
    // that folder) leaves, so that no run can tell the give-back is owed.
    const std::vector<MoveUnderWay> now = JournalsTakingOver();
    for (const MoveUnderWay& move : movesBefore_[static_cast<std::size_t>(u)]) {
      const bool recorded = std::any_of(now.begin(), now.end(), [&](const MoveUnderWay& m) {
        return m.creator == move.creator && m.image == move.image &&
               LowerCase(m.folder) == LowerCase(move.folder);
      });
      if (recorded || !OnlyStaleRecordsHold(w, move)) continue;
      std::erase_if(promise_.owed, [&](const auto& r) {
        return r.creator == move.creator && RecordOf(r) == move.image;
      });
      // Our sibling from the new folder, which no record names any more,
      // cannot be told from the sibling distribution's: it may stay.
      if (w.Registered(move.creator)) moveRecordsLost_ = true;
    }
  }
  SwitchTo(active);
}

// A journal's copy lies in a folder without our programs, a registry cleaner
// deleted every record of its user's for its creator, and the registration in
// force does not name that folder (another party's took the place of ours):
// nothing a run of that user reads names the folder, so no tesremove from
// another folder can find the copy. (A tesremove from that folder, once the
// setup put the programs there again, takes it in and ends it.)
std::set<std::string> RegistrationWorld::CopiesNoRunCanFind() {
  std::set<std::string> copies;
  const int active = active_;
  for (int u = 0; u < kUsers; ++u) {
    // Only a cleaner that deleted our key, or the user copying a folder,
    // leaves a copy that nothing of the user's names.
    if (!keyDeleted_[static_cast<std::size_t>(u)] && !copied_) continue;
    SwitchTo(u);
    const PromiseWorld w = Snapshot();
    for (int f = 0; f < kFolders; ++f) {
      if (!fs::exists(Folder(f)) || fs::exists(Folder(f) / "tesremove.exe")) continue;
      for (const char* creator : kPromiseCreators) {
        const std::string file = std::string(creator) + "." + AccountOf(u) + ".jnl";
        if (!fs::exists(Folder(f) / file)) continue;
        const sim::CmRegistration* now = w.Registered(creator);
        const bool named = now && LowerCase(now->name).rfind(LowerCase(ToolFolder(f)), 0) == 0;
        if (!named && !RecordsReach(f)) copies.insert(ToolFolder(f) + file);
      }
    }
  }
  SwitchTo(active);
  return copies;
}

// Whether a record of the active user's could lead a run from another
// folder to folder `f`: a value beside the marks, a journal (whole or
// damaged: a damaged one is read for the folder its bytes still show) or a
// journal's copy in another folder. Any record holding the folder's name
// counts, of either creator, so that only a folder nothing names is passed.
bool RegistrationWorld::RecordsReach(int f) const {
  const std::string folder = LowerCase(ToolFolder(f));
  std::vector<std::string> records;
  for (const char* creator : kPromiseCreators) {
    for (const char* what : {" Backup", " Backup Copy", " Sibling", " Writing", " Journal"}) {
      const auto value =
          sim::TheRegistry().GetValue(kReplacedConduitsKey, creator + std::string(what));
      if (!value) continue;
      if (std::string(what) == " Journal" &&
          !DecodeSiblingJournal(reinterpret_cast<const std::uint8_t*>(value->data.data()),
                                value->data.size()))
        return true;
      records.push_back(value->data);
    }
    for (int g = 0; g < kFolders; ++g) {
      const fs::path copy = Folder(g) / (creator + std::string(".") + AccountOf(active_) + ".jnl");
      if (g != f && fs::exists(copy)) records.push_back(ReadText(copy));
    }
  }
  return std::any_of(records.begin(), records.end(), [&](const std::string& bytes) {
    return LowerCase(bytes).find(folder) != std::string::npos;
  });
}

// A folder without our programs that the user moved there and that nothing
// a run of any user reads names (no registry value, no registration in
// force, no file in another folder): our copies were written in it before
// the move (its folder emptied, as the design has them). No tesremove can
// run from it, and one from another folder cannot know where it went: what
// of ours lies in it stays until the setup puts our programs there again
// and tesremove runs from it. What is owed is checked all the same.
std::set<int> RegistrationWorld::FoldersNoRunCanReach() {
  std::string read;
  const int active = active_;
  for (int u = 0; u < kUsers; ++u) {
    SwitchTo(u);
    read += sim::TheRegistry().Serialize();
    for (const auto& r : hsm_.registrations) read += "\n" + r.name;
  }
  SwitchTo(active);
  const auto files = FolderFiles();
  std::set<int> folders;
  for (int f = 0; f < kFolders; ++f) {
    if (!fs::exists(Folder(f)) || fs::exists(Folder(f) / "tesremove.exe")) continue;
    const bool movedHere = std::any_of(movedTo_.begin(), movedTo_.end(), [&](const auto& move) {
      return move.second == ToolFolder(f);
    });
    if (!movedHere) continue;
    std::string seen = read;
    for (const auto& [path, content] : files) {
      if (path.parent_path() != Folder(f)) seen += "\n" + content;
    }
    if (LowerCase(seen).find(LowerCase(ToolFolder(f))) == std::string::npos) folders.insert(f);
  }
  return folders;
}

// A backup file of ours that the user moved away from every record naming
// it: once a run from another folder has ended the installation those
// records kept (it cannot know where the file went), nothing of this user
// names the file, and a run from its new folder cannot tell it from a
// backup another Windows user's earlier installation keeps there (the same
// bytes when both users have the same conduit): it is left alone, as the
// guide says. Our library in force beside it names it only while no journal
// decides: a journal that replaced nothing holds no backup, and one in its
// folder may be another user's.
std::map<std::string, CConduitRegistration> RegistrationWorld::UnnamedForgivenBackups() {
  std::map<std::string, CConduitRegistration> unnamed;
  const int active = active_;
  for (int u = 0; u < kUsers; ++u) {
    SwitchTo(u);
    const PromiseWorld w = Snapshot();
    for (const auto& b : w.backups) {
      if (!b.held) continue;
      const auto journal =
          sim::TheRegistry().GetValue(kReplacedConduitsKey, SiblingJournalValue(b.creator));
      const bool decided =
          journal &&
          DecodeSiblingJournal(reinterpret_cast<const std::uint8_t*>(journal->data.data()),
                               journal->data.size());
      PromiseWorld seen = w;
      if (decided)
        std::erase_if(seen.registrations, [&](const auto& in) { return in.creator == b.creator; });
      for (const auto& r : promise_.forgiven) {
        if (r.creator == b.creator && RecordOf(r) == *b.held && !HeldKnown(seen, r)) {
          unnamed[(HostOf(b.folder) / SiblingOf(b.creator).backupFile).string()] = *b.held;
        }
      }
    }
  }
  SwitchTo(active);
  return unnamed;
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
    const std::vector<std::pair<fs::path, std::string>>& files, const std::vector<bool>& existed) {
  for (const auto& folder : folders_) fs::remove_all(folder);
  // An emptied folder is there too: a run tells it from a deleted one.
  for (std::size_t f = 0; f < folders_.size(); ++f) {
    if (existed[f]) fs::create_directories(folders_[f]);
  }
  for (const auto& [path, content] : files) {
    fs::create_directories(path.parent_path());
    WriteText(path, content);
  }
}

}  // namespace tes::testing
