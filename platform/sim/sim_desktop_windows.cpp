/*
 * Plays a desktop in memory, with windows, processes and installed programs kept in tables that a
 * test fills and the seam calls read. StartProcess registers a process and a handle, then runs the
 * program's launcher or queues it; Sleep and WaitForInputIdle both go through Step, which counts
 * the queue down and runs what is due. Launchers and copy-data handlers may call back into the
 * same object, so they are copied or moved out of its tables before they run.
 */
#include "platform/sim/sim_desktop_windows.h"

#include <algorithm>

#include "platform/sim/sim_instances.h"

namespace tes::sim {
namespace {

// Digits come lowest first, so each goes in at the front; the do-while makes 0 come out as "0x0"
// and not as a bare prefix.
std::string Hex(std::uintptr_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "0x" + out;
}

std::optional<std::string> ReadInto(const std::string& text, std::size_t maxChars) {
  // maxChars counts the terminating null, as a Win32 text buffer does: 8 reads "Tessary" from
  // "Tessary - Plan". Zero is answered first, since 0 - 1 would wrap round and return the whole
  // text.
  if (maxChars == 0) return std::string();
  return text.substr(0, maxChars - 1);
}

}  // namespace

std::string SimDesktopWindows::Fold(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool SimDesktopWindows::EnumerateTopLevel(std::vector<Window>* windows) {
  journal_.push_back("Enumerate");
  // Emptied before the fault check, so a failed enumeration leaves no stale handles with the
  // caller.
  windows->clear();
  if (faults_.Check("EnumWindows")) return false;
  *windows = order_;
  return true;
}

std::optional<std::string> SimDesktopWindows::WindowTitle(Window window, std::size_t maxChars) {
  journal_.push_back("Title " + Hex(window) + " " + std::to_string(maxChars));
  if (faults_.Check("WindowTitle")) return std::nullopt;
  auto it = windows_.find(window);
  if (it == windows_.end() || it->second.titleUnreadable) return std::nullopt;
  return ReadInto(it->second.title, maxChars);
}

std::optional<std::string> SimDesktopWindows::WindowClass(Window window, std::size_t maxChars) {
  journal_.push_back("Class " + Hex(window) + " " + std::to_string(maxChars));
  if (faults_.Check("WindowClass")) return std::nullopt;
  auto it = windows_.find(window);
  if (it == windows_.end() || it->second.classUnreadable) return std::nullopt;
  return ReadInto(it->second.className, maxChars);
}

bool SimDesktopWindows::WindowExists(Window window) {
  journal_.push_back("Exists " + Hex(window));
  return windows_.count(window) != 0;
}

std::uint32_t SimDesktopWindows::WindowProcessId(Window window) {
  journal_.push_back("ProcessOf " + Hex(window));
  auto it = windows_.find(window);
  return it == windows_.end() ? 0 : it->second.processId;
}

std::optional<std::uint64_t> SimDesktopWindows::ProcessCreationTime(std::uint32_t processId) {
  journal_.push_back("ProcessTimes " + std::to_string(processId));
  if (faults_.Check("ProcessTimes")) return std::nullopt;
  auto it = processes_.find(processId);
  return it == processes_.end() ? std::nullopt : it->second;
}

std::intptr_t SimDesktopWindows::SendCopyData(Window window, std::uint32_t dataWord,
                                              const void* data, std::uint32_t size) {
  Delivery delivery;
  delivery.window = window;
  delivery.dataWord = dataWord;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  delivery.data.assign(bytes, bytes + size);
  if (auto fault = faults_.Check("SendCopyData")) {
    delivery.answer = *fault;
  } else if (auto it = windows_.find(window); it != windows_.end() && it->second.onCopyData) {
    // A copy: the handler may add or remove windows while it runs.
    CopyDataHandler handler = it->second.onCopyData;
    delivery.answer = handler(dataWord, delivery.data);
  }
  // Written after the handler has run, because the line carries the answer; calls the handler
  // makes on the desktop therefore appear above it.
  journal_.push_back("Send " + Hex(window) + " word=" + std::to_string(dataWord) +
                     " size=" + std::to_string(size) + " -> " + std::to_string(delivery.answer));
  deliveries_.push_back(std::move(delivery));
  return deliveries_.back().answer;
}

std::optional<DesktopWindows::Started> SimDesktopWindows::StartProcess(
    const std::string& program, const std::string& commandLine,
    const std::string& workingDirectory) {
  journal_.push_back("Start " + program + " | " + commandLine + " | " + workingDirectory);
  if (faults_.Check("StartProcess")) return std::nullopt;
  auto it = programs_.find(Fold(program));
  if (it == programs_.end()) return std::nullopt;

  Launch launch{program, commandLine, workingDirectory, 0};
  // A millisecond is 10000 units of 100 ns, so a start after Sleep(500) is stamped kClockBase +
  // 5000000.
  launch.processId = AddProcess(kClockBase + elapsedMs_ * 10000);
  starts_.push_back(launch);
  const Process process = nextProcess_;
  nextProcess_ += 4;
  openProcesses_[process] = launch.processId;

  // Copied because the launcher may install or uninstall programs, which could destroy the stored
  // function while it runs.
  Launcher launcher = it->second.first;
  if (it->second.second <= 0) {
    if (launcher) launcher(*this, launch);
  } else {
    pending_.push_back({launch, launcher, it->second.second});
  }
  return Started{process, launch.processId};
}

void SimDesktopWindows::WaitForInputIdle(Process process, std::uint32_t milliseconds) {
  journal_.push_back("WaitForInputIdle " + Hex(process) + " " + std::to_string(milliseconds));
  Step(0);
}

void SimDesktopWindows::CloseProcess(Process process) {
  journal_.push_back("CloseProcess " + Hex(process));
  openProcesses_.erase(process);
}

void SimDesktopWindows::Sleep(std::uint32_t milliseconds) {
  journal_.push_back("Sleep " + std::to_string(milliseconds));
  sleeps_.push_back(milliseconds);
  Step(milliseconds);
}

// One call is one step whatever its length: with readySteps 2 the first wait leaves 1 and the
// second reaches 0 and launches. The clock moves first, so a process started by a launcher is
// stamped with the time after the wait.
void SimDesktopWindows::Step(std::uint32_t milliseconds) {
  elapsedMs_ += milliseconds;
  // Due entries leave the queue before any launcher runs, since a launcher may start programs or
  // sleep, and both can change pending_ during the loop.
  std::vector<Pending> ready;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (--it->stepsLeft <= 0) {
      ready.push_back(std::move(*it));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  for (Pending& pending : ready) {
    if (pending.launcher) pending.launcher(*this, pending.launch);
  }
}

std::uint32_t SimDesktopWindows::AddProcess(std::optional<std::uint64_t> creationTime) {
  const std::uint32_t id = nextProcessId_;
  nextProcessId_ += 4;
  processes_[id] = creationTime;
  return id;
}

DesktopWindows::Window SimDesktopWindows::AddWindow(WindowInfo info) {
  const Window window = nextWindow_;
  nextWindow_ += 0x10;
  windows_[window] = std::move(info);
  order_.push_back(window);
  return window;
}

void SimDesktopWindows::RemoveWindow(Window window) {
  // The map and the enumeration order must change together, or EnumerateTopLevel would hand out a
  // handle without a window.
  windows_.erase(window);
  order_.erase(std::remove(order_.begin(), order_.end(), window), order_.end());
}

// The pointer leads into the map: adding other windows keeps it valid, removing this one or
// clearing ends it.
SimDesktopWindows::WindowInfo* SimDesktopWindows::FindWindow(Window window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

std::vector<DesktopWindows::Window> SimDesktopWindows::Windows() const { return order_; }

void SimDesktopWindows::InstallProgram(const std::string& path, Launcher launcher, int readySteps) {
  programs_[Fold(path)] = {std::move(launcher), readySteps};
}

void SimDesktopWindows::UninstallProgram(const std::string& path) { programs_.erase(Fold(path)); }

void SimDesktopWindows::ClearJournal() {
  journal_.clear();
  deliveries_.clear();
  starts_.clear();
  sleeps_.clear();
}

// The handle and id counters keep running, so a handle from before the clear does not match a
// window added later.
void SimDesktopWindows::Clear() {
  windows_.clear();
  order_.clear();
  processes_.clear();
  programs_.clear();
  openProcesses_.clear();
  pending_.clear();
  ClearJournal();
  elapsedMs_ = 0;
  faults_.Clear();
}

SimDesktopWindows& TheDesktopWindows() {
  static SimDesktopWindows* desktop = new SimDesktopWindows();  // lives until the process ends
  return *desktop;
}

DesktopWindows* DefaultDesktopWindows() { return &TheDesktopWindows(); }

}  // namespace tes::sim
