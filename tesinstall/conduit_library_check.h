// The tools register a library as a conduit only when it is one: a file the
// HotSync Manager cannot load as a conduit (a text file, a program, a library
// for another processor or without a conduit's functions) would fail every
// HotSync. The file is read, never loaded.
#pragma once
#include <string>

#include "tesinstall/registration_messages.h"

namespace tes {

// kRegOk for a conduit library; kRegFileNotFound when the file cannot be
// opened or read; kRegNotConduitLibrary otherwise, with what the file is
// written to the log.
RegResult CheckConduitLibrary(const std::string& path);

// The run of `tesinstall /CHECK_CONDUIT_LIBRARY=<path>`, which the setup
// program asks before it offers a conduit: tells a failure as every run does
// (a box, or with /QUIET standard error) and answers its result code.
RegResult CheckConduitLibraryRun(const std::string& path);

}  // namespace tes
