// The desktop channel's own HotSync log text, in one place so that the code,
// its tests and the troubleshooting guide's check use the very same words.
// The maker's web address (Shared/product_config.h) goes between the two parts.
#pragma once

namespace tes::msg {

inline constexpr const char kUnableToFindDesktopPrefix[] =
    "Unable to find Tessary for Windows.If it is not running, please launch it manually and "
    "perform HotSync again.If this doesn't help you may need to upgrade to a newer Tessary for "
    "Windows version.Please visit ";
inline constexpr const char kUnableToFindDesktopSuffix[] =
    " for information about the latest versions of our products.";

// The desktop's sync log is copied into the HotSync log within bounds: a
// line longer than the cap is cut and says so; lines beyond the cap of one
// message are left out with one entry saying so. The whole log stays in the
// desktop's own file. The cut line's first characters go between the parts.
inline constexpr const char kSyncLogLineCutPrefix[] = "";
inline constexpr const char kSyncLogLineCutSuffix[] =
    " [...] (line cut: the whole line is in the sync log of Tessary for Windows)";
inline constexpr const char kSyncLogLinesLeftOut[] =
    "Tessary for Windows wrote more lines to its sync log than the HotSync log takes; the rest "
    "were left out here. They are in the sync log of Tessary for Windows.";

}  // namespace tes::msg
