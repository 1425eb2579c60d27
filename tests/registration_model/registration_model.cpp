// The world of the registration model (registration_model.h): tool folders,
// two Windows users, the stand-ins' state and the promise checked after every
// command.
#include "tests/registration_model/registration_model.h"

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
  journalsDeleted_.clear();
  earlierRan_ = false;
  distributed_ = false;
  copied_ = false;
  trace_.str("");
}

std::vector<std::string> RegistrationWorld::Execute(const Command& c, bool probeCleanUp) {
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
                          return p.find(active_ == 0 ? ".X.jnl" : ".Y.jnl") != std::string::npos;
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
      run = Run(c);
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
      if (c.variant == 0 && (fs::exists(Folder(c.folder) / sibling.backupFile) ||
                             (recorded && LowerCase(*recorded) == LowerCase(r.name)))) {
        trace_ << " (skipped: beside a backup, it cannot be told from ours)";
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
    essentials.registrations = state.promise.inDoubt;
    key += essentials.Serialize();
  }
  for (const auto& folder : folders_) key += fs::exists(folder) ? "+" : "-";
  // What the final check allows depends on these too.
  key += cleaned_ ? "c" : "-";
  for (const std::string& deleted : journalsDeleted_) key += deleted;
  key += earlierRan_ ? "e" : "-";
  key += copied_ ? "k" : "-";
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
  RestoreFolderFiles(files);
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
  for (int u = 0; u < kUsers; ++u) {
    SwitchTo(u);
    auto remove = [&](int f) {
      Command c;
      c.kind = Command::Kind::kRemove;
      c.folder = f;
      c.user = u;
      const PromiseRun run = Run(c);
      OweWhatCameBack();
      probeMessages_.insert(probeMessages_.end(), run.messages.begin(), run.messages.end());
      return run;
    };
    // A run that took its journal from a copy only its own folder held (the
    // journal itself was gone, and no value beside the marks nor the
    // registration in force names that folder) may find that it names a
    // folder whose tesremove ran before it: it tells the user to run that
    // one, and the user does. No run from there could have known of that
    // copy.
    std::set<int> told;
    for (int f = 0; f < kFolders; ++f) {
      if (!fs::exists(Folder(f) / "tesremove.exe")) continue;
      const auto inFolder = [&](const std::string& path) {
        return LowerCase(path).rfind(LowerCase(ToolFolder(f)), 0) == 0;
      };
      std::set<std::string> journalGone;
      for (const char* creator : kPromiseCreators) {
        const std::string c = creator;
        const sim::CmRegistration* now = hsm_.Find(c);
        bool named = now && inFolder(now->name);
        for (const char* value : {" Sibling", " Backup"}) {
          const auto text = sim::TheRegistry().GetString(kReplacedConduitsKey, c + value);
          named = named || (text && inFolder(*text));
        }
        if (!named && !sim::TheRegistry().GetValue(kReplacedConduitsKey, SiblingJournalValue(c)))
          journalGone.insert(c);
      }
      const PromiseRun run = remove(f);
      for (int g = 0; g < f; ++g) {
        for (const std::string& creator : journalGone) {
          const auto text = RegistrationErrorText(kRegInstalledElsewhere,
                                                  SiblingOf(creator).displayName, ToolFolder(g));
          if (std::find(run.messages.begin(), run.messages.end(), *text) != run.messages.end())
            told.insert(g);
        }
      }
    }
    for (int g : told) remove(g);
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
      const std::string copy = std::string(creator) + (u == 0 ? ".X.jnl" : ".Y.jnl");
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
    }
    if (u != 0) {
      after.backups.clear();  // told once
      after.journalCopies.clear();
    }
    std::erase_if(after.backups, [&](const PromiseWorld::Backup& b) {
      const fs::path path = HostOf(b.folder) / SiblingOf(b.creator).backupFile;
      if (undecidable_.count(path.string())) {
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
      const std::string creator = entry.path().filename().string().substr(0, 4);
      if (journal && journal->image)
        w.journals.push_back({journal->folder, creator, *journal->image});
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
  sim::SimModules::Default().SetAccountName(user == 0 ? "X" : "Y");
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
  // no take-over (and none left to tell).
  const bool held = w.HeldBy(registration).has_value();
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
  if (held) promise_.toTell.erase(creator);
  std::erase(promise_.superseded, registration);
  std::erase(promise_.forbidden, registration);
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
  return run;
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
        Folder(c.folder) / (c.variant % 3 == 1
                                ? std::string(SiblingOf(creator).backupFile)
                                : creator + "." + (active_ == 0 ? "X" : "Y") + ".jnl");
    if (fs::exists(path)) {
      std::string bytes = ReadText(path);
      if (change(bytes)) {
        WriteText(path, bytes);
        // Still a whole registration, it cannot be told from another user's
        // backup: the tools leave it.
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        if (c.variant % 3 == 1 && DecodeConduitRegistration(data, bytes.size())) {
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
  const std::string copy = creator + (active_ == 0 ? ".X.jnl" : ".Y.jnl");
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
  for (const auto& j : w.journals) {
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
    for (const auto& j : w.journals) {
      if (j.creator == r.creator && LowerCase(j.folder) == LowerCase(b.folder)) return true;
    }
  }
  return false;
}

void RegistrationWorld::ForgiveWhatTheUserDestroyed() {
  const int active = active_;
  for (int u = 0; u < kUsers; ++u) {
    SwitchTo(u);
    const PromiseWorld w = Snapshot();
    std::erase_if(promise_.owed, [&](const auto& r) { return !w.InForce(r) && !HeldKnown(w, r); });
  }
  SwitchTo(active);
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
  for (const auto& folder : folders_) fs::remove_all(folder);
  for (const auto& [path, content] : files) {
    fs::create_directories(path.parent_path());
    WriteText(path, content);
  }
}

}  // namespace tes::testing
