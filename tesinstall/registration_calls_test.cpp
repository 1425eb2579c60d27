// The building blocks of the registration tools: the result codes and their
// messages, the HotSync Manager's refresh and restart, reading, writing and
// taking out registrations, and the installation marks.
#include <functional>

#include "Shared/filesystem.h"
#include "tesinstall/conduit_calls.h"
#include "tests/registration_model/registration_test_support.h"

namespace tes::testing {
namespace {

// --- Messages ---

TEST_F(RegservTest, EveryResultCodeHasItsMessage) {
  // Codes 2 to 34 each have their own text, with the name passed in worked into most of them.
  // Codes 31, 33 and 34 also show the folder passed as the last argument. Codes 1 and 35 lie just
  // outside that range on either side and share one general text, so an unknown code still gives
  // the user a message.
  const std::pair<int, const char*> expected[] = {
      {2, "Could not load CondMgr.dll."},
      {3, "Could not load hsapi.dll."},
      {4, "Could not load CondMgr.dll functions."},
      {5, "Tessary for Windows is not installed."},
      {6, "Datebook conduit file not found."},
      {7, "Datebook conduit not installed."},
      {8, "Could not uninstall Datebook conduit."},
      {9, "Could not register Datebook conduit."},
      {10, "Could not unregister Datebook conduit."},
      {11, "Unable to install creator for Datebook conduit."},
      {12, "Unable to set name for Datebook conduit."},
      {13, "Unable to set directory for Datebook conduit."},
      {14, "Unable to set remote name for Datebook conduit."},
      {15, "Unable to set file for Datebook conduit."},
      {16, "Unable to set integration for Datebook conduit."},
      {17, "Unable to set info for Datebook conduit."},
      {18, "Unable to set priority for Datebook conduit."},
      {19, "Unable to set user for Datebook conduit."},
      {20, "Unable to set title for Datebook conduit."},
      {21, "Unable to set module for Datebook conduit."},
      {22, "Unable to set argument for Datebook conduit."},
      {23, "Unable to get notifiers count."},
      {24, "Unable to get notifier."},
      {25, "Could not uninstall notifierDatebook conduit."},
      {26, "Could not install notifierDatebook conduit."},
      {27, "Could not back up Datebook conduit."},
      {28, "Could not restore Datebook conduit."},
      {29,
       "The folder Datebook conduit cannot be used with the HotSync Manager: a letter of its name "
       "(shown as ?) is not in this PC's code page for programs without Unicode, and the drive "
       "keeps no short name for the folder. Nothing was changed. Choose a folder whose name uses "
       "only letters of that code page."},
      {30,
       "Another program has registered its own Datebook conduit in place of Tessary's; it was "
       "left in force."},
      {31, "Datebook conduit is installed from C:\\A\\; run tesremove from that folder."},
      {32,
       "Another program has taken out Tessary's Datebook conduit; the conduit it had replaced "
       "is not put back."},
      {33,
       "What Tessary kept of the Datebook conduit it had replaced is damaged, so that conduit "
       "cannot be given back (C:\\A\\)."},
      {34,
       "An earlier version of Tessary kept a Datebook conduit that another program may have "
       "replaced since; it was not put back. It is kept in C:\\A\\."},
      {1, "Datebook conduit operation error."},
      {35, "Datebook conduit operation error."},
  };
  for (const auto& [code, text] : expected) {
    // Clearing the boxes first lets the comparison below demand exactly one box, the one for this
    // code.
    sim::TheUserInterface().Clear();
    // The report count keeps growing through the loop, so each round measures the difference from
    // here.
    const int reports = Reports();
    ShowRegistrationError(code, "Datebook conduit", "C:\\A\\");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{text}) << code;
    // Only codes outside the table are also reported as failed checks.
    EXPECT_EQ(Reports() - reports, code == 1 || code == 35 ? 1 : 0) << code;
  }
  // With an empty name the sentence closes directly after "notifier". The match is exact, so a
  // change to the spacing in either form breaks a check here.
  EXPECT_EQ(RegistrationErrorText(25, ""), "Could not uninstall notifier.");
  EXPECT_EQ(RegistrationErrorText(26, ""), "Could not install notifier.");

  // Code 0 is success and has no message to show. Asking for one opens no box but counts as one
  // failed check.
  sim::TheUserInterface().Clear();
  const int reports = Reports();
  ShowRegistrationError(0, "Datebook conduit");
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(Reports() - reports, 1);
}

TEST_F(RegservTest, RefreshAndRestartCallTheHotSyncApiAndLogRefusals) {
  RestartHotSync();
  RefreshHotSync();
  const auto journal = Hsm().journal;
  // This must stop the test on a wrong count, because the next lines index the journal.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0], (std::vector<std::string>{"HsSetAppStatus", "2", "0"}));
  EXPECT_EQ(journal[1], (std::vector<std::string>{"HsRefreshConduitInfo"}));

  // The 1 counts from this point, not from the start of the test: both calls have already been
  // made once above, and it is their next call that gets the refusal.
  Refuse("HsSetAppStatus", 1, -33);
  Refuse("HsRefreshConduitInfo", 1, 12);
  RestartHotSync();
  RefreshHotSync();
  EXPECT_NE(Log().find("Error restarting HotSync #-33\r\n"), std::string::npos);
  EXPECT_NE(Log().find("Error refreshing HotSync #12\r\n"), std::string::npos);
  // One report for each refusal, and none for the two calls that succeeded earlier.
  EXPECT_EQ(Reports(), 2);
  // A refused refresh or restart goes to the log and the report count only; the user is not
  // interrupted with a message box.
  EXPECT_TRUE(BoxTexts().empty());
}

// --- Reading and writing registrations ---

TEST_F(RegservTest, ReadRegistrationTakesEveryFieldAndEmptyValues) {
  sim::CmRegistration full = OtherPartyConduit("date");
  // Texts not set here stay empty. The integers -1 and 0 are ordinary values and must come back
  // unchanged, not be taken for an error or for a missing field.
  sim::CmRegistration sparse;
  sparse.creator = "addr";
  sparse.name = "C:\\a.dll";
  sparse.integrate = -1;
  sparse.priority = 0;
  AddRegistration(full);
  AddRegistration(sparse);

  std::optional<CConduitRegistration> record;
  EXPECT_EQ(ReadRegistration("date", &record), 0);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, AsRecord(full));
  // The record still holds the "date" result at this point, so equality also shows that nothing of
  // the earlier registration is left behind.
  EXPECT_EQ(ReadRegistration("addr", &record), 0);  // fields without a value read as empty
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, AsRecord(sparse));

  // A missing registration is not an error: the answer is 0 and the record is emptied. Callers
  // must therefore test the record as well as the code. An ID that is refused as invalid, such as
  // "toolong", ends the same way and differs only in its log line.
  EXPECT_EQ(ReadRegistration("none", &record), 0);
  EXPECT_FALSE(record);
  EXPECT_EQ(ReadRegistration("toolong", &record), 0);
  EXPECT_FALSE(record);
  EXPECT_NE(Log().find("No conduit \"none\"\r\n"), std::string::npos);
  EXPECT_NE(Log().find("Invalid Creator ID \"toolong\"\r\n"), std::string::npos);
  EXPECT_EQ(Reports(), 0);
}

// One unreadable field spoils the whole read: the answer is 1 and no partly filled record is
// handed out, so a caller cannot mistake a fragment for the full registration.
TEST_F(RegservTest, ReadRegistrationFailsOnAnyUnreadableField) {
  AddRegistration(OtherPartyConduit("date"));
  for (const char* call :
       {"CmGetCreatorName", "CmGetCreatorFile", "CmGetCreatorIntegrate", "CmGetCreatorArgument"}) {
    // -1013 is "no value" for a text, but a failure for an integer.
    const std::int32_t refusal = std::string(call) == "CmGetCreatorIntegrate" ? -1013 : -5;
    Refuse(call, 1, refusal);
    std::optional<CConduitRegistration> record;
    const int reports = Reports();
    EXPECT_EQ(ReadRegistration("date", &record), 1) << call;
    EXPECT_FALSE(record) << call;
    EXPECT_EQ(Reports() - reports, 2) << call;
  }
}

// Of the twelve calls a full write makes, only five are expected here: the install, the two texts
// that are set, and both integers. Priority 0 is still written, because zero is a real value and
// not an empty one.
TEST_F(RegservTest, WriteRegistrationSkipsEmptyTextsAndAlwaysSetsTheIntegers) {
  CConduitRegistration record;
  record.name = "C:\\x\\d.dll";
  record.remote = "DatebookDB";
  record.integrate = 3;
  record.priority = 0;
  EXPECT_EQ(WriteRegistration("date", record), 0);
  std::vector<std::string> calls;
  for (const auto& entry : Hsm().journal) calls.push_back(entry[0]);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"CmInstallCreator", "CmSetCreatorName", "CmSetCreatorRemote",
                                      "CmSetCreatorIntegrate", "CmSetCreatorPriority"}));
  // The creator comes from the first argument of WriteRegistration, not from the record, whose own
  // field was left empty. It is filled in here so that the two sides can match.
  record.creator = "date";
  // If nothing was registered, a blank record stands in. It differs from the expected one, so the
  // check fails without reading an empty optional.
  EXPECT_EQ(Registered("date").has_value() ? AsRecord(*Registered("date")) : CConduitRegistration{},
            record);
}

TEST_F(RegservTest, WriteRegistrationAnswersTheCodeOfTheFirstRefusedCall) {
  // Every text must be filled in here, since an empty one is skipped and its refusal would never
  // be met.
  const CConduitRegistration record = AsRecord(OtherPartyConduit("date"));
  const std::pair<const char*, int> cases[] = {
      {"CmInstallCreator", 11},   {"CmSetCreatorName", 12},     {"CmSetCreatorDirectory", 13},
      {"CmSetCreatorRemote", 14}, {"CmSetCreatorFile", 15},     {"CmSetCreatorIntegrate", 16},
      {"CmSetCreatorInfo", 17},   {"CmSetCreatorPriority", 18}, {"CmSetCreatorUser", 19},
      {"CmSetCreatorTitle", 20},  {"CmSetCreatorModule", 21},   {"CmSetCreatorArgument", 22},
  };
  for (const auto& [call, code] : cases) {
    // Each round changes a copy of the state and puts it back, starting with no registrations and
    // exactly one call set to be refused.
    auto state = Hsm();
    state.registrations.clear();
    state.Refuse(call, 1, -1);
    SetHsm(state);
    EXPECT_EQ(WriteRegistration("date", record), code) << call;
  }
  // Without the desktop settings key the write ends with 5, the "not installed" result, instead of
  // one of the codes 11 to 22.
  sim::TheRegistry().DeleteKey(kDesktopSettingsKey);
  EXPECT_EQ(WriteRegistration("date", record), 5);
}

TEST_F(RegservTest, RemoveConduitTellsResultsApart) {
  struct Case {
    std::int32_t answer;
    int code;
    const char* logLine;
  };
  // An answer of 1 means success. The two negative answers mean there was nothing to remove, which
  // also gives 0 but leaves a log line. Other counts are failures: an answer of 2 gives code 8,
  // one report and a line ending in "(#2)".
  const Case cases[] = {
      {-1012, 0, "Invalid Creator ID \"date\"\r\n"},
      {-1003, 0, "No conduit \"date\"\r\n"},
      {1, 0, nullptr},
      {0, 8, "Error removing conduit by creator\"date\" (#0)\r\n"},
      {2, 8, "Error removing conduit by creator\"date\" (#2)\r\n"},
  };
  for (const Case& c : cases) {
    auto state = Hsm();
    state.registrations = {OtherPartyConduit("date")};
    state.Refuse("CmRemoveConduitByCreatorID", 1, c.answer);
    SetHsm(state);
    const int reports = Reports();
    EXPECT_EQ(RemoveConduit("date"), c.code) << c.answer;
    EXPECT_EQ(Reports() - reports, c.code == 8 ? 1 : 0) << c.answer;
    // Each expected line differs from the others, so searching the whole log cannot match one left
    // by an earlier round. For the answer 1 the log is not checked.
    if (c.logLine) {
      EXPECT_NE(Log().find(c.logLine), std::string::npos) << c.answer;
    }
  }
}

TEST_F(RegservTest, InstallMarks) {
  EXPECT_FALSE(HasInstallMark("date"));
  // Deleting gives 10 both when the key is missing and, further down, when only the value is gone,
  // so the code alone does not tell the two apart.
  EXPECT_EQ(DeleteInstallMark("date"), 10);  // no key yet
  EXPECT_EQ(SetInstallMark("date", kInstallMarkValue), 0);
  EXPECT_EQ(Mark("date"), 218u);
  EXPECT_TRUE(HasInstallMark("date"));
  EXPECT_EQ(DeleteInstallMark("date"), 0);
  EXPECT_FALSE(HasInstallMark("date"));
  EXPECT_EQ(DeleteInstallMark("date"), 10);  // the value is gone
  // The next registry write is made to fail, which SetInstallMark must answer with 9, distinct
  // from the 10 of a failed delete.
  sim::TheRegistry().Faults().FailNth("RegSetDword", 1, 0);
  EXPECT_EQ(SetInstallMark("addr", kInstallMarkValue), 9);
}

}  // namespace
}  // namespace tes::testing
