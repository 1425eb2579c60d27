#include "tesinstall/install_options.h"

#include "Shared/logfile.h"
#include "platform/services.h"

namespace tes {
namespace {

constexpr std::size_t kProgramPathChars = 260;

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
}

}  // namespace tes
