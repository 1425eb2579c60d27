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

}  // namespace tes::msg
