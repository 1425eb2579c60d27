// The conduit library's unhandled-exception filter (Windows build): a crash
// anywhere in the host process leaves a report in the conduit log, then the
// filter that was in force before decides what happens, as if we were not
// there. It runs on a broken process: it reads memory only after asking the
// system whether it may, and never lets anything escape.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "TY_Conduit/crash_report.h"

namespace tes {
namespace {

constexpr DWORD kWritableProtection =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// Memory of this process, read only where every byte lies in committed,
// writable pages that are not guard pages (touching a guard page would fire
// it, and the stack's guard page is what lets the stack grow).
class CProbedMemory : public CCrashMemory {
 public:
  bool ReadIfWritable(std::uint64_t address, std::uint8_t* out, std::size_t size) override {
    if (size == 0) return true;
    if (address > UINTPTR_MAX || size - 1 > UINTPTR_MAX - address) return false;
    const auto begin = static_cast<std::uintptr_t>(address);
    const std::uintptr_t last = begin + (size - 1);
    std::uintptr_t at = begin;
    for (;;) {
      MEMORY_BASIC_INFORMATION info{};
      if (VirtualQuery(reinterpret_cast<LPCVOID>(at), &info, sizeof info) != sizeof info) {
        return false;
      }
      if (info.State != MEM_COMMIT || (info.Protect & PAGE_GUARD) != 0 ||
          (info.Protect & kWritableProtection) == 0) {
        return false;
      }
      const auto regionLast =
          reinterpret_cast<std::uintptr_t>(info.BaseAddress) + (info.RegionSize - 1);
      if (regionLast >= last) break;
      at = regionLast + 1;
    }
    std::memcpy(out, reinterpret_cast<const void*>(begin), size);
    return true;
  }
};

// The system's message text for an exception code, from NTDLL's message
// table (no insert processing: the texts carry %-inserts we cannot fill).
bool NtdllMessageText(std::uint32_t code, char* buffer, std::size_t size) {
  HMODULE ntdll = GetModuleHandleA("NTDLL.DLL");
  if (ntdll == nullptr || size == 0) return false;
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      ntdll, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                      buffer, static_cast<DWORD>(size), nullptr);
  return length > 0 && length < size;
}

CrashRegisters RegistersOf(const CONTEXT& c) {
  CrashRegisters r;
#if defined(__x86_64__)
  r.wide = true;
  r.ax = c.Rax;
  r.bx = c.Rbx;
  r.cx = c.Rcx;
  r.dx = c.Rdx;
  r.si = c.Rsi;
  r.di = c.Rdi;
  r.ip = c.Rip;
  r.sp = c.Rsp;
  r.bp = c.Rbp;
#elif defined(__i386__)
  r.ax = c.Eax;
  r.bx = c.Ebx;
  r.cx = c.Ecx;
  r.dx = c.Edx;
  r.si = c.Esi;
  r.di = c.Edi;
  r.ip = c.Eip;
  r.sp = c.Esp;
  r.bp = c.Ebp;
#else
#error "the crash report knows the registers of x86 and x86-64 only"
#endif
  r.flags = c.EFlags;
  r.cs = static_cast<std::uint16_t>(c.SegCs);
  r.ss = static_cast<std::uint16_t>(c.SegSs);
  r.ds = static_cast<std::uint16_t>(c.SegDs);
  r.es = static_cast<std::uint16_t>(c.SegEs);
  r.fs = static_cast<std::uint16_t>(c.SegFs);
  r.gs = static_cast<std::uint16_t>(c.SegGs);
  return r;
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers);

// The process-wide handler: the filter it replaced, and the system texts kept
// from one report to the next.
class CCrashHandler {
 public:
  void Install() {
    if (installed_) return;
    LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(&CrashFilter);
    previous_.store(previous == &CrashFilter ? nullptr : previous);
    installed_ = true;
  }

  void Remove() {
    if (!installed_) return;
    SetUnhandledExceptionFilter(previous_.load());
    installed_ = false;
  }

  LONG Handle(EXCEPTION_POINTERS* pointers) {
    // A fault inside the report comes back here on the same thread: that one
    // goes straight on to the previous filter instead of reporting forever.
    const DWORD thread = GetCurrentThreadId();
    DWORD reporting = 0;
    const bool first = reportingThread_.compare_exchange_strong(reporting, thread);
    if (first || reporting != thread) Report(pointers);
    if (first) reportingThread_.store(0);
    LPTOP_LEVEL_EXCEPTION_FILTER previous = previous_.load();
    return previous != nullptr ? previous(pointers) : EXCEPTION_CONTINUE_SEARCH;
  }

 private:
  void Report(EXCEPTION_POINTERS* pointers) {
    try {
      if (pointers == nullptr || pointers->ExceptionRecord == nullptr) return;
      const auto code = static_cast<std::uint32_t>(pointers->ExceptionRecord->ExceptionCode);
      const CrashRegisters registers = pointers->ContextRecord != nullptr
                                           ? RegistersOf(*pointers->ContextRecord)
                                           : CrashRegisters{};
      CProbedMemory memory;
      WriteCrashReport(code, namer_.NameOf(code, &NtdllMessageText), registers, memory);
    } catch (...) {
      // Nothing may leave the filter: the previous one still gets its turn.
    }
  }

  bool installed_ = false;
  std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> previous_{nullptr};
  std::atomic<DWORD> reportingThread_{0};
  CExceptionNamer namer_;
};

// Constant-initialised: no guard, no constructor order, nothing to destroy.
constinit CCrashHandler gHandler;

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers) { return gHandler.Handle(pointers); }

}  // namespace

void InstallCrashFilter() { gHandler.Install(); }
void RemoveCrashFilter() { gHandler.Remove(); }

}  // namespace tes
