// Product constants that belong to the build rather than to the code.
//
// TES_MAKER_WEB_ADDRESS: the maker's web address named in the message shown
// when Tessary for Windows cannot be found. It is one setting of the build,
// the CMake cache variable of that name (the top CMakeLists.txt), passed to
// the compiler as a definition by the tes_shared target.
#pragma once

#ifndef TES_MAKER_WEB_ADDRESS
#error "TES_MAKER_WEB_ADDRESS comes from the build: link the tes_shared target"
#endif

namespace tes {

inline constexpr char kMakerWebAddress[] = TES_MAKER_WEB_ADDRESS;

// The desktop application's product name (window titles begin with it) and
// the class of its main window.
inline constexpr char kDesktopProductName[] = "Tessary";
inline constexpr char kDesktopWindowClass[] = "tyMainFrame";

// The desktop application's settings key, under HKEY_CURRENT_USER (the second
// spelling is an older one). The channel reads the program and file paths
// from it; the registration programs take its presence for the application
// being installed.
inline constexpr char kDesktopAppGeneralKey[] = "Software\\Lark Field\\Tessary\\General";
inline constexpr char kDesktopAppGeneralKeyOld[] = "Software\\LarkField\\Tessary\\General";

}  // namespace tes
