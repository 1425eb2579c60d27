// Syncbase names and exchange file paths longer than a message to Tessary for
// Windows carries: such a syncbase is not sent at all (cut, two of them would
// arrive as one), it is named in the HotSync log, left as it was on both
// sides, and the run goes on to end as a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Shared/desktop_message.h"
#include "TY_Conduit/hotsync_messages.h"
#include "platform/palm/hotsync_log.h"
#include "standins/handheld/handheld_app.h"
#include "standins/syncmgr/sync_manager_sim.h"
#include "tests/e2e/hotsync_fixture.h"

namespace tes::e2e {
namespace {

using Items = std::vector<std::string>;
using Kinds = std::vector<std::int32_t>;

// The desktop adds one item under every syncbase it synchronizes.
void AddChild(const std::string&, CPPDataStorage& storage) {
  auto item = std::make_unique<CPPItem>();
  item->caption = "Added";
  item->level = 1;
  storage.Add(std::move(item));
}

// Long texts are shown by their first 64 characters.
std::string Shown(const std::string& text) { return text.substr(0, 64) + "..."; }

LogEntry NameTooLong(const std::string& name) {
  return {msg::kNameTooLongPrefix + Shown(name) + msg::kNameTooLongSuffix, kLogError};
}

LogEntry PathTooLong(const std::string& name, const std::string& path) {
  return {msg::kPathTooLongPrefix + name + msg::kPathTooLongPath + Shown(path) +
              msg::kPathTooLongSuffix,
          kLogError};
}

class DesktopTextFitTest : public HotSyncTest {};

TEST_F(DesktopTextFitTest, TwoSyncbasesAlikeInTheirFirst259CharactersAreNeitherSent) {
  const std::string alike(259, 'P');
  const std::string first = alike + " one";
  const std::string second = alike + " two";
  InstallOutline(sim::OutlineBuilder()
                     .Syncbase(first, 0)
                     .Item("a", 1)
                     .Syncbase(second, 0)
                     .Item("b", 1)
                     .Syncbase("Work", 0));
  desktop.merge = AddChild;

  EXPECT_EQ(RunHotSync(), 0);

  EXPECT_EQ(MiddleOfLog(), (Log{NameTooLong(first), NameTooLong(second)}));
  EXPECT_EQ(EndType(), kLogConduitFailed);
  // Only "Work" reached the desktop, and only it changed.
  EXPECT_EQ(ReceivedKinds(),
            (Kinds{kMsgVersion, kMsgFindSyncbase, kMsgSyncbaseInfo, kMsgSyncFile}));
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received[1].text, "Work");
  EXPECT_EQ(OutlineItems(),
            (Items{first + "@0", "a@1", second + "@0", "b@1", "Work@0", "Added@1"}));
  EXPECT_EQ(sim::HandheldApp().Insertions(), 1);
}

// The search message carries the name alone; the information message puts
// four numbers before it ("#1#1#2#3#4#": 11 characters), so less of the name
// fits there. A syncbase the handheld marks for synchronization skips that
// message.
TEST_F(DesktopTextFitTest, ANameIsSentOnlyInMessagesThatCarryItWhole) {
  const struct {
    std::size_t length;
    std::uint8_t handheldFlag;
    Kinds kinds;  // after the version message
    bool synchronized;
  } cases[] = {
      {247, 0, {kMsgFindSyncbase, kMsgSyncbaseInfo, kMsgSyncFile}, true},
      {248, 0, {kMsgFindSyncbase}, false},
      {259, 0, {kMsgFindSyncbase}, false},
      {259, 1, {kMsgFindSyncbase, kMsgSyncFile}, true},
      {260, 1, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " flag " + std::to_string(c.handheldFlag));
    SetUp();
    const std::string name(c.length, 'N');
    InstallOutline(sim::OutlineBuilder().Syncbase(name, 0).Item("a", 1));
    sim::HandheldApp().SetSyncbaseInfo(name, {{1, 2, 3, 4}, c.handheldFlag});
    desktop.merge = AddChild;

    EXPECT_EQ(RunHotSync(), 0);

    Kinds kinds = {kMsgVersion};
    kinds.insert(kinds.end(), c.kinds.begin(), c.kinds.end());
    EXPECT_EQ(ReceivedKinds(), kinds);
    for (const ReceivedMessage& m : received) {
      if (m.kind == kMsgFindSyncbase) {
        EXPECT_EQ(m.text, name);
      }
      if (m.kind == kMsgSyncbaseInfo) {
        EXPECT_EQ(m.text, "#1#1#2#3#4#" + name);
      }
    }
    if (c.synchronized) {
      EXPECT_EQ(MiddleOfLog(), Log{});
      EXPECT_EQ(EndType(), kLogConduitOk);
      EXPECT_EQ(OutlineItems(), (Items{name + "@0", "a@1", "Added@1"}));
    } else {
      EXPECT_EQ(MiddleOfLog(), Log{NameTooLong(name)});
      EXPECT_EQ(EndType(), kLogConduitFailed);
      EXPECT_EQ(OutlineItems(), (Items{name + "@0", "a@1"}));
    }
    TearDown();
  }
}

// The exchange file's path goes in the file message. One that does not fit
// leaves every syncbase as it was, each named once; nothing is written.
TEST_F(DesktopTextFitTest, AnExchangeFilePathIsSentOnlyWhole) {
  for (const std::size_t length : {259u, 260u}) {
    SCOPED_TRACE(length);
    SetUp();
    // The file's own name makes up the length: its folder is the test's.
    props.localName = std::string(length - props.path.size() - 4, 'f') + ".ppd";
    ASSERT_EQ(ExchangePath().size(), length);
    InstallOutline(
        sim::OutlineBuilder().Syncbase("Work", 0).Item("a", 1).Syncbase("Home", 0).Item("b", 1));
    desktop.merge = AddChild;

    EXPECT_EQ(RunHotSync(), 0);

    if (length == 259) {
      EXPECT_EQ(MiddleOfLog(), Log{});
      EXPECT_EQ(EndType(), kLogConduitOk);
      EXPECT_EQ(OutlineItems(), (Items{"Work@0", "a@1", "Added@1", "Home@0", "b@1", "Added@1"}));
      ASSERT_EQ(received.size(), 7u);
      EXPECT_EQ(received[3].text, ExchangePath());
    } else {
      EXPECT_EQ(MiddleOfLog(),
                (Log{PathTooLong("Work", ExchangePath()), PathTooLong("Home", ExchangePath())}));
      EXPECT_EQ(EndType(), kLogConduitFailed);
      EXPECT_EQ(OutlineItems(), (Items{"Work@0", "a@1", "Home@0", "b@1"}));
      EXPECT_EQ(ReceivedKinds(), (Kinds{kMsgVersion, kMsgFindSyncbase, kMsgSyncbaseInfo,
                                        kMsgFindSyncbase, kMsgSyncbaseInfo}));
      EXPECT_FALSE(std::filesystem::exists(ExchangeHostPath()));
      EXPECT_EQ(sim::Handheld().Find("TY Sync DB"), nullptr);
    }
    EXPECT_EQ(sim::Handheld().OpenCount(), 0);
    TearDown();
  }
}

}  // namespace
}  // namespace tes::e2e
