// Random sequences of runs of tesinstall and tesremove from three tool
// folders, as either of two Windows users sharing them, with the working
// directory in the tool folder or elsewhere; other parties registering,
// upgrading, repairing and taking out their conduits at any time (also over
// ours, by bare or drive-relative file name, and the sibling distribution's
// own registration in our folder); the conduit manager reordering conduits;
// the user moving, copying, emptying and deleting folders and deleting
// backup files and marks; registry cleaners deleting our keys and values;
// damaged bytes in the journal and its copies; a history of the earlier
// version of our programs installing and removing before ours (its programs
// beside ours and a downgrade in place are the table's rows); refusals of the
// conduit manager, the registry and the file system, and runs killed after
// any call. After every command another party's registration is in force
// exactly or held exactly by our journal (and the user was told), one that
// took the place of ours was told once and nothing older comes back over
// it, and a fault-free tesremove from every folder there is, as every user,
// gives everything back and leaves nothing of ours (registration_promise.h,
// registration_model.h).
//
// 4 parts of 10,000 sequences by default, from a fixed seed so that every run
// of the suite checks the same sequences and a failure repeats;
// RC_PARAMS="seed=..." explores others, RC_PARAMS="max_success=250000" makes
// a long run (four parts of that many each).
#include "tests/registration_model/registration_model.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tes::testing {

void showValue(const Command& command, std::ostream& os) { os << command; }

namespace {

// Sequences of up to 14 commands: enough for a user to install, let another
// program act, move a folder, switch users and remove, with faults between.
constexpr int kMaxCommands = 14;
// Before them, up to 4 commands of the earlier version's time.
constexpr int kMaxHistory = 4;
// About 40 s of one core per part in the debug build; a build with
// AddressSanitizer runs five times slower and checks a quarter of them.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSequencesPerPart = 2500;
#else
constexpr int kSequencesPerPart = 10000;
#endif

// No fault, or one refusal of the nth call of one part of the platform.
rc::Gen<std::vector<Fault>> GenFaults() {
  return rc::gen::weightedOneOf<std::vector<Fault>>({
      {3, rc::gen::just(std::vector<Fault>())},
      {1, rc::gen::map(rc::gen::tuple(rc::gen::inRange(0, 3), rc::gen::inRange(1, 90),
                                      rc::gen::arbitrary<bool>()),
                       [](const std::tuple<int, int, bool>& t) {
                         return std::vector<Fault>{Fault{static_cast<Fault::Source>(std::get<0>(t)),
                                                         std::get<1>(t), std::get<2>(t), ""}};
                       })},
  });
}

rc::Gen<std::optional<int>> GenCut() {
  return rc::gen::weightedOneOf<std::optional<int>>({
      {6, rc::gen::just(std::optional<int>())},
      {1, rc::gen::map(rc::gen::inRange(0, 250), [](int n) { return std::optional<int>(n); })},
  });
}

// Most commands are user X's; one in four is user Y's, who shares the tool
// folders but has a registry and conduit manager state of their own.
rc::Gen<int> GenUser() {
  return rc::gen::weightedOneOf<int>({{3, rc::gen::just(0)}, {1, rc::gen::just(1)}});
}

rc::Gen<Command> GenRun(Command::Kind kind) {
  return rc::gen::map(
      rc::gen::tuple(
          rc::gen::inRange(0, RegistrationWorld::kFolders), rc::gen::inRange(0u, 16u), GenFaults(),
          GenCut(), GenUser(),
          rc::gen::weightedOneOf<bool>({{4, rc::gen::just(false)}, {1, rc::gen::just(true)}})),
      [kind](
          const std::tuple<int, unsigned, std::vector<Fault>, std::optional<int>, int, bool>& t) {
        Command c;
        c.kind = kind;
        c.folder = std::get<0>(t);
        c.options =
            kind == Command::Kind::kInstall ? std::get<1>(t) : std::get<1>(t) & Command::kQuiet;
        c.faults = std::get<2>(t);
        c.cutAfter = std::get<3>(t);
        c.user = std::get<4>(t);
        c.elsewhere = std::get<5>(t);
        return c;
      });
}

rc::Gen<Command> GenOther(Command::Kind kind) {
  return rc::gen::map(rc::gen::tuple(rc::gen::inRange(0, RegistrationWorld::kFolders),
                                     rc::gen::inRange(0, 2), rc::gen::inRange(0, 5),
                                     rc::gen::inRange(0, RegistrationWorld::kFolders), GenUser()),
                      [kind](const std::tuple<int, int, int, int, int>& t) {
                        Command c;
                        c.kind = kind;
                        c.folder = std::get<0>(t);
                        c.creator = std::get<1>(t);
                        c.variant = std::get<2>(t);
                        c.target = std::get<3>(t);
                        c.user = std::get<4>(t);
                        return c;
                      });
}

// A byte changed anywhere in the first 80 (version, phase, folders, the
// first fields of the registration), one of the last ones, or the last 4 cut.
rc::Gen<Command> GenDamage() {
  return rc::gen::map(rc::gen::tuple(rc::gen::inRange(0, RegistrationWorld::kFolders),
                                     rc::gen::inRange(0, 2), rc::gen::inRange(0, 3),
                                     rc::gen::weightedOneOf<int>({{6, rc::gen::inRange(0, 80)},
                                                                  {1, rc::gen::inRange(180, 400)},
                                                                  {2, rc::gen::just(99)}}),
                                     GenUser()),
                      [](const std::tuple<int, int, int, int, int>& t) {
                        Command c;
                        c.kind = Command::Kind::kDamage;
                        c.folder = std::get<0>(t);
                        c.creator = std::get<1>(t);
                        c.variant = std::get<2>(t);
                        c.target = std::get<3>(t);
                        c.user = std::get<4>(t);
                        return c;
                      });
}

// The earlier version's programs, run as its setup ran them, by user X: it
// cannot keep two users of one folder apart (it gives back only the first
// user's), a limit the guide tells.
rc::Gen<Command> GenEarlier(Command::Kind kind) {
  return rc::gen::map(
      rc::gen::tuple(rc::gen::inRange(0, RegistrationWorld::kFolders), rc::gen::inRange(1u, 4u)),
      [kind](const std::tuple<int, unsigned>& t) {
        Command c;
        c.kind = kind;
        c.folder = std::get<0>(t);
        c.options = std::get<1>(t) << 1;  // kDate, kAddr or both
        return c;
      });
}

rc::Gen<Command> GenCommand() {
  using K = Command::Kind;
  return rc::gen::weightedOneOf<Command>({
      {5, GenRun(K::kInstall)},
      {4, GenRun(K::kRemove)},
      {3, GenOther(K::kOtherRegister)},
      {1, GenOther(K::kOtherUnregister)},
      {1, GenOther(K::kDeleteFolder)},
      {1, GenOther(K::kDeleteBackup)},
      {1, GenOther(K::kDeleteMarks)},
      {1, GenOther(K::kOtherUpgrade)},
      {1, GenOther(K::kOtherRepair)},
      {1, GenOther(K::kMoveFolder)},
      {1, GenOther(K::kCopyFolder)},
      // What happens to our own records and folder.
      {1, GenOther(K::kDeleteOurKey)},
      {1, GenOther(K::kDeleteJournal)},
      {2, GenDamage()},
      {1, GenOther(K::kEmptyFolder)},
      {1, GenOther(K::kDistributionHere)},
      {1, GenOther(K::kChangePriority)},
  });
}

// What a PC went through before today's programs came: the earlier version's
// programs installing and removing, with other programs registering,
// upgrading and taking out their conduits between them.
rc::Gen<Command> GenEarlierHistory() {
  using K = Command::Kind;
  return rc::gen::weightedOneOf<Command>({
      {3, GenEarlier(K::kEarlierInstall)},
      {2, GenEarlier(K::kEarlierRemove)},
      {1, GenOther(K::kOtherRegister)},
      {1, GenOther(K::kOtherUnregister)},
      {1, GenOther(K::kOtherUpgrade)},
  });
}

// One world for every sequence of the process, never destroyed: at exit it
// would unbind and unload the stand-ins after statics they use are gone.
RegistrationWorld& World() {
  static RegistrationWorld* const world = new RegistrationWorld;
  return *world;
}

void CheckSequence() {
  // Half of the sequences start on a PC where the earlier version was used.
  const int history = *rc::gen::weightedOneOf<int>(
      {{1, rc::gen::just(0)}, {1, rc::gen::inRange(1, kMaxHistory + 1)}});
  auto commands = *rc::gen::container<std::vector<Command>>(history, GenEarlierHistory());
  const int length = *rc::gen::inRange(1, kMaxCommands + 1);
  const auto later = *rc::gen::container<std::vector<Command>>(length, GenCommand());
  commands.insert(commands.end(), later.begin(), later.end());
  RegistrationWorld& world = World();
  world.Reset();
  // The clean-up is probed once, after the last command: the states a
  // sequence passes through are the last states of its shorter prefixes,
  // which are generated as sequences of their own.
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::vector<std::string> broken = world.Execute(commands[i], i + 1 == commands.size());
    if (!broken.empty()) {
      std::string text;
      for (const std::string& b : broken) text += "\n  " + b;
      RC_FAIL("the promise is broken:" + text + "\nwhat happened:" + world.Trace());
    }
  }
}

// The suite's seed: the sequences the suite checks on every run.
constexpr std::uint64_t kSuiteSeed = 13105892456945163384ull;

// kSequencesPerPart sequences in each of four parts (separate tests, so that they run
// side by side), unless RC_PARAMS names another count.
void CheckPart(int part) {
  rc::detail::TestParams params = rc::detail::configuration().testParams;
  const char* given = std::getenv("RC_PARAMS");
  if (!given || !std::strstr(given, "max_success")) params.maxSuccess = kSequencesPerPart;
  if (!given || !std::strstr(given, "seed")) params.seed = kSuiteSeed;
  // Parts of one run differ in their seed.
  params.seed += static_cast<std::uint64_t>(part) * 0x9e3779b97f4a7c15ull;
  rc::detail::TestMetadata metadata;
  metadata.id = "RegistrationModel/Part" + std::to_string(part);
  metadata.description = "another party's registration survives every sequence";
  const auto result = rc::detail::checkTestable(&CheckSequence, metadata, params);
  std::ostringstream message;
  rc::detail::printResultMessage(result, message);
  EXPECT_TRUE(result.template is<rc::detail::SuccessResult>()) << message.str();
  if (result.template is<rc::detail::SuccessResult>()) {
    std::printf("[ model    ] part %d: %d sequences of up to %d commands kept the promise\n", part,
                result.template get<rc::detail::SuccessResult>().numSuccess, kMaxCommands);
  }
}

TEST(RegistrationModel, AnotherPartysRegistrationSurvivesEverySequence1) { CheckPart(1); }
TEST(RegistrationModel, AnotherPartysRegistrationSurvivesEverySequence2) { CheckPart(2); }
TEST(RegistrationModel, AnotherPartysRegistrationSurvivesEverySequence3) { CheckPart(3); }
TEST(RegistrationModel, AnotherPartysRegistrationSurvivesEverySequence4) { CheckPart(4); }

}  // namespace
}  // namespace tes::testing
