// What the tools need of their own program: the tool directory (where every
// file they register, copy or open lies) and tesinstall's command line options.
#pragma once
#include <string>

namespace tes {

// The directory of the running program file, ending in its separator (empty
// when the path is unavailable or has none), spelled for the 8-bit calls: by
// its long name, or where the code page lacks a letter of it, its short one.
// Empty too when it has neither; *shown then (and always) receives the
// directory as the file system names it, '?' for each letter the code page
// lacks (empty only when the path is unavailable).
std::string ToolDirectory(std::string* shown = nullptr);

// The programs' options: each counts as present when its text occurs anywhere
// in the command line, letter case aside; everything else is ignored.
// tesremove takes only /QUIET.
struct CInstallOptions {
  explicit CInstallOptions(std::string commandLine);

  std::string commandLine;
  bool installTypConduit = false;          // /INSTALL_TY_CONDUIT
  bool installAddressBookConduit = false;  // /INSTALL_AB_CONDUIT
  bool installDatebookConduit = false;     // /INSTALL_DAT_CONDUIT
  // No boxes: their texts go to the log and standard error, and the exit code
  // names the first failure (for setup programs that run without a user).
  bool quiet = false;  // /QUIET
  // /CHECK_CONDUIT_LIBRARY=<path>, the path running to the end of the
  // command line (quotes around it dropped): only tells whether that file is
  // a HotSync conduit library (exit code 0, or 16 when it is not, 4 when it
  // cannot be read) and registers nothing. Empty when not given.
  std::string checkConduitLibrary;

  bool AnyConduit() const {
    return installTypConduit || installAddressBookConduit || installDatebookConduit;
  }
};

}  // namespace tes
