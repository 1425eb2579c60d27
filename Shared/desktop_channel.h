// The message channel to Tessary for Windows: finds its main window (or
// starts it), delivers a CDesktopMessage by WM_COPYDATA and returns its
// answer; after each delivered message the conduit copies the desktop's own
// sync log into the HotSync log.
//
// Each library that links this source (the conduit, the notifier) keeps its
// own remembered state: the desktop window found last, the instance this
// library started, and the sync log path last read. It lives as long as the
// library stays loaded (tests reset it with ResetDesktopChannelState()); a
// remembered window whose program has ended is forgotten, so that the next
// HotSync finds or starts Tessary for Windows again.
//
// Everything goes through the seams of CurrentServices(): registry, desktop
// windows, files. The channel never calls the HotSync log itself (the
// notifier must not import it): a caller that reports passes a reporter.
#pragma once
#include <cstdint>
#include <string>

#include "Shared/desktop_message.h"
#include "Shared/product_config.h"
#include "platform/desktop_windows.h"

namespace tes {

// Where the channel's user messages go: the conduit adds them to the HotSync
// log; the notifier passes none.
class HotSyncReporter {
 public:
  virtual ~HotSyncReporter() = default;
  virtual void Add(const std::string& text, std::int32_t type) = 0;
};

// The HotSync log type of every entry the channel adds.
constexpr std::int32_t kDesktopReportType = 22;

// How a library calls the channel. The conduit: allowLaunch set and its
// reporter; the notifier: neither (nothing started, nothing reported).
struct DesktopCaller {
  bool allowLaunch = false;
  HotSyncReporter* reporter = nullptr;  // the report flag: set when not null
};

// Registry strings are read into 260 bytes, terminator included.
constexpr std::size_t kDesktopPathBytes = 260;

// Fills the program path, the sync log path and the last opened document
// from the registry. When neither key opens, all three are left as they were.
void ReadDesktopAppPaths(std::string* program, std::string* syncLog, std::string* lastDocument);

// Delivers the message. Returns the answer (nonzero), 7 instead when the sync
// log held lines and the answer was not 2, 0 when five deliveries in a row
// were answered 0, 7 when no desktop window was found and none started.
std::int32_t SendToDesktop(const CDesktopMessage& message, const DesktopCaller& caller);

// "Unable to find Tessary for Windows..." with the maker's web address; also
// used by the conduit when the desktop application is not installed.
std::string UnableToFindDesktopText();

// The senders, one per message kind; each returns SendToDesktop's result.
// A text longer than the message carries is sent cut: the conduit sends no
// name or path that FitsDesktopText refuses. Empty path: nothing is sent,
// result 4.
std::int32_t MSG_SYNC_FILE(const std::string& exchangeFilePath, const DesktopCaller& caller);
// "#1#7#70031#70031".
std::int32_t MSG_VERSION(const DesktopCaller& caller);
std::int32_t MSG_FIND_SYNCBASE(const std::string& syncbaseName, const DesktopCaller& caller);
// "#1#v1#v2#v3#v4#name".
std::int32_t MSG_SYNCBASE_INFO(std::int32_t value1, std::int32_t value2, std::int32_t value3,
                               std::int32_t value4, const std::string& syncbaseName,
                               const DesktopCaller& caller);
// Sent only to the instance this library started, and only while that
// instance still runs; otherwise nothing is sent and the result is 0.
std::int32_t MSG_SYNC_END(const DesktopCaller& caller);
// The user identifier little-endian in text bytes 0..3, the rest zero.
std::int32_t MSG_USER_NOTIFY(std::uint32_t userId, const DesktopCaller& caller);

// The message MSG_USER_NOTIFY sends (exposed for its exact bytes).
CDesktopMessage MakeUserNotifyMessage(std::uint32_t userId);

// The remembered state of this library's copy of the channel. A window is
// remembered with the process that owned it: a window that is gone, or whose
// handle now belongs to another process, is forgotten when next looked at.
struct DesktopChannelState {
  DesktopWindows::Window window = 0;
  std::uint32_t windowProcessId = 0;
  // The instance this library started, for as long as it runs.
  bool launched = false;
  DesktopWindows::Window launchedWindow = 0;
  std::uint32_t launchedProcessId = 0;
  std::string syncLogPath;
};
DesktopChannelState RememberedDesktopState();
// True while the instance this library started is believed to run.
bool DesktopAppLaunchedByUs();
// For tests: forget everything remembered.
void ResetDesktopChannelState();

}  // namespace tes
