// The crash report the conduit writes into its current log when an exception
// in the host process goes unhandled: the exception code and its name, the
// processor registers, and the return addresses found by following the chain
// of saved frame pointers. Portable: the Windows filter (crash_filter_win32)
// supplies the registers, a memory probe and the system's message lookup.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tes {

// The name of an exception code we know, or nullptr.
const char* ExceptionName(std::uint32_t code);

// Looks up the system's text for an exception code into buffer (size bytes,
// terminated); false when there is none.
using SystemTextLookup = bool (*)(std::uint32_t code, char* buffer, std::size_t size);

// The name written after an exception code: the table's, else the system's
// text for it. The text of the last successful lookup stays when a later one
// fails (empty before the first), so one object lives for the process.
class CExceptionNamer {
 public:
  static constexpr std::size_t kTextSize = 512;

  const char* NameOf(std::uint32_t code, SystemTextLookup lookup);

 private:
  char text_[kTextSize] = {};
};

// The registers as the report shows them. 32-bit x86 fills the low halves and
// the report shows EAX...EIP; the 64-bit build sets wide and shows RAX...RIP.
struct CrashRegisters {
  bool wide = false;
  std::uint64_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  std::uint64_t ip = 0, sp = 0, bp = 0;
  std::uint32_t flags = 0;
  std::uint16_t cs = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
};

// Reads memory of the crashed process only where it is safe to: copies size
// bytes from address when every one of them is committed writable memory.
class CCrashMemory {
 public:
  virtual ~CCrashMemory() = default;
  virtual bool ReadIfWritable(std::uint64_t address, std::uint8_t* out, std::size_t size) = 0;
};

// A chain of frames that keeps going up through writable memory is cut here,
// so that a report of garbage links cannot push its own start out of the log
// (the log keeps only its newer half once it passes its maximum size).
constexpr int kMaxTraceFrames = 1000;

// Writes the whole report through ReportPrintf. Never throws.
void WriteCrashReport(std::uint32_t code, const char* name, const CrashRegisters& registers,
                      CCrashMemory& memory);

}  // namespace tes

namespace tes {

// Windows build (crash_filter_win32.cpp): the process-wide unhandled-exception
// filter that writes the report, installed when the library is loaded and
// removed when it is unloaded, restoring exactly the filter it replaced.
void InstallCrashFilter();
void RemoveCrashFilter();

}  // namespace tes
