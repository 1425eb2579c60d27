#include "tesinstall/install_options.h"

#include <string_view>

#include "Shared/logfile.h"
#include "platform/services.h"

namespace tes {
namespace {

constexpr std::size_t kProgramPathChars = 260;

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::string ToolDirectory(std::string* shown) {
  // Any address inside the program will do: the services are linked into it.
  const PathSpelling forms = CurrentServices().modules->ModulePathForms(
      reinterpret_cast<const void*>(&ToolDirectory), kProgramPathChars);
  if (shown) *shown = ModuleDirectory(forms.shown);
  return ModuleDirectory(forms.path);
}

CInstallOptions::CInstallOptions(std::string text) : commandLine(std::move(text)) {
  const std::string upper = Upper(commandLine);
  installTypConduit = upper.find("/INSTALL_TY_CONDUIT") != std::string::npos;
  installAddressBookConduit = upper.find("/INSTALL_AB_CONDUIT") != std::string::npos;
  installDatebookConduit = upper.find("/INSTALL_DAT_CONDUIT") != std::string::npos;
  quiet = upper.find("/QUIET") != std::string::npos;
  constexpr std::string_view kCheck = "/CHECK_CONDUIT_LIBRARY=";
  if (const std::size_t at = upper.find(kCheck); at != std::string::npos) {
    std::string path = commandLine.substr(at + kCheck.size());
    while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.pop_back();
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
      path = path.substr(1, path.size() - 2);
    }
    checkConduitLibrary = path;
  }
}

}  // namespace tes
