// tesreport: writes the conduit report (conduit_report.h) to TESREPORT.TXT
// in the user's temporary folder and has the shell open it, or with /QUIET
// writes it to standard output. It changes no registration, no record of
// ours and no file of the program's folder, and keeps no log: what it would
// log is what the report says.
#include <cstdio>
#include <string>

#include "Shared/logfile.h"
#include "platform/file_versions.h"
#include "platform/services.h"
#include "tesinstall/conduit_report.h"
#include "tesinstall/install_options.h"
#include "tesinstall/programs.h"
#include "tesinstall/report_messages.h"

namespace tes {
namespace {

constexpr char kReportFileName[] = "TESREPORT.TXT";

// Notepad of older Windows versions shows only CR LF line ends.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 40);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool WriteReportFile(const std::string& path, const std::string& text) {
  Files& files = *CurrentServices().files;
  auto file = files.Open(path, OpenMode::kCreateWrite);
  const std::string bytes = WithCrLf(text);
  return file && file->Write(bytes.data(), bytes.size());
}

void Tell(ReportBox box, const std::string& path) {
  CurrentServices().ui->ShowStopMessage("Error", ReportBoxText(box, path));
}

int Report(bool quiet) {
  // Nothing this run reads is logged anywhere: a log left by an earlier run
  // in this process is not this program's.
  ReleaseCurrentLog();
  std::string shown;
  const std::string toolDirectory = ToolDirectory(&shown);
  const std::string text = BuildConduitReport(toolDirectory, shown, DefaultFileVersions());
  if (quiet) {
    const bool written =
        std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    return written ? kReportDone : kReportNotWritten;
  }
  const std::string folder = CurrentServices().files->TemporaryFolder();
  if (folder.empty()) {
    Tell(ReportBox::kNoTemporaryFolder, "");
    return kReportNotWritten;
  }
  const std::string path = folder + kReportFileName;
  if (!WriteReportFile(path, text)) {
    Tell(ReportBox::kNotWritten, path);
    return kReportNotWritten;
  }
  if (!CurrentServices().ui->ShellOpen(path, folder)) {
    Tell(ReportBox::kNotOpened, path);
    return kReportNotOpened;
  }
  return kReportDone;
}

}  // namespace

int RunTesreport(const std::string& commandLine) {
  try {
    return Report(CInstallOptions(commandLine).quiet);
  } catch (...) {
    // Only a failed allocation can get here.
    return kReportInternalError;
  }
}

}  // namespace tes
