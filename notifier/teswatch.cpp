// The notifier's exports. Nothing escapes them: every failure ends silently
// and HS_Notify still answers 1.
#include "Shared/desktop_channel.h"
#include "notifier/notifier.h"

extern "C" {

std::int32_t TES_CDECL GetNotifierVersion(void) { return 0; }

std::int32_t TES_CDECL HS_Notify(std::int32_t event, std::uint32_t userId) {
  try {
    tes::CopyOutlineBackup(userId);  // its outcome changes nothing
  } catch (...) {
  }
  if (event == tes::kNotifyUserEvent) {
    try {
      // The notifier's own copy of the channel: never starts Tessary for
      // Windows, reports nothing, and does not look at the answer.
      tes::MSG_USER_NOTIFY(userId, tes::DesktopCaller{});
    } catch (...) {
    }
  }
  return 1;
}

}  // extern "C"
