// Windows seam for the desktop message channel: top-level windows, the
// processes behind them, WM_COPYDATA delivery and starting a program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tes {

class DesktopWindows {
 public:
  using Window = std::uintptr_t;   // 0 = none
  using Process = std::uintptr_t;  // an open process handle, 0 = none
  virtual ~DesktopWindows() = default;

  // All top-level windows in enumeration order; false when the enumeration fails.
  virtual bool EnumerateTopLevel(std::vector<Window>* windows) = 0;
  // Title / class name read into a buffer of maxChars characters (terminator
  // included, so at most maxChars - 1 come back); nullopt when unreadable.
  virtual std::optional<std::string> WindowTitle(Window window, std::size_t maxChars) = 0;
  virtual std::optional<std::string> WindowClass(Window window, std::size_t maxChars) = 0;
  // Whether the window still exists (a remembered window dies with its
  // program, and its handle says nothing about that by itself).
  virtual bool WindowExists(Window window) = 0;
  // Identifier of the process that owns the window; 0 when unknown.
  virtual std::uint32_t WindowProcessId(Window window) = 0;
  // Creation time of a process (opened for querying information only), in
  // 100 ns units; nullopt when it cannot be read.
  virtual std::optional<std::uint64_t> ProcessCreationTime(std::uint32_t processId) = 0;

  // Sends WM_COPYDATA (first parameter 0) with the given data word and bytes;
  // blocks until the window procedure returns and yields its answer.
  virtual std::intptr_t SendCopyData(Window window, std::uint32_t dataWord, const void* data,
                                     std::uint32_t size) = 0;

  struct Started {
    Process process = 0;
    std::uint32_t processId = 0;
  };
  // Starts a program at normal priority, no inherited handles, the caller's
  // environment, main window shown minimized. commandLine may be empty.
  virtual std::optional<Started> StartProcess(const std::string& program,
                                              const std::string& commandLine,
                                              const std::string& workingDirectory) = 0;
  virtual void WaitForInputIdle(Process process, std::uint32_t milliseconds) = 0;
  virtual void CloseProcess(Process process) = 0;

  virtual void Sleep(std::uint32_t milliseconds) = 0;
};

}  // namespace tes
