// tessync.dll as delivered, under Wine: its unhandled-exception filter writes
// the crash report into TYCND.LOG beside the library, hands the exception to
// the filter it replaced, and is gone again once the library is unloaded.
// Each test loads a private copy of the library from a fresh directory, so its
// log is its own (the stand-in Palm DLLs are found beside this program).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TY_Conduit/hotsync_records.h"
#include "platform/palm/calling.h"

namespace {

using OpenConduitFn = std::int32_t(TES_CDECL*)(void*, void*);

constexpr UINT kChildFilterExit = 0x7E57;  // only the child's own filter exits so

std::string ProgramPath() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length < MAX_PATH ? length : 0);
}

std::string ProgramDirectory() {
  const std::string path = ProgramPath();
  return path.substr(0, path.rfind('\\') + 1);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Hexadecimal of a machine word as the report writes it (8 or 16 digits).
std::string Word(std::uintptr_t value) {
  char text[24];
  if (sizeof value == 8) {
    std::snprintf(text, sizeof text, "%08X%08X", static_cast<unsigned>(std::uint64_t{value} >> 32),
                  static_cast<unsigned>(value & 0xFFFFFFFFu));
  } else {
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  }
  return text;
}

// Loads the library and runs OpenConduit with sync type 6, which only writes
// the start line and makes the log current. Returns the module or nullptr.
HMODULE LoadConduitWithLog(const std::string& library) {
  HMODULE module = LoadLibraryA(library.c_str());
  if (module == nullptr) return nullptr;
  auto open = reinterpret_cast<OpenConduitFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "OpenConduit")));
  if (open == nullptr) return module;
  std::vector<std::uint8_t> properties(tes::kSyncPropertiesSize, 0);
  tes::SyncProperties props;
  props.syncType = tes::kSyncTypeDoNothing;
  tes::WriteSyncProperties(props, properties.data());
  int progress = 0;
  open(&progress, properties.data());
  return module;
}

// ---- the child: loads the library, then really crashes ----

LONG WINAPI ChildFilter(EXCEPTION_POINTERS*) { ExitProcess(kChildFilterExit); }

// Three frames deep, so that the report's frame walk has callers to list;
// the empty statement after each call keeps it a real call (no tail jump).
extern "C" __attribute__((noinline)) void CrashDepth0() {
  // An address the compiler cannot see through, so the store is really made.
  volatile std::uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
}
extern "C" __attribute__((noinline)) void CrashDepth1() {
  CrashDepth0();
  asm volatile("");
}
extern "C" __attribute__((noinline)) void CrashDepth2() {
  CrashDepth1();
  asm volatile("");
}

// Where the child's three crash functions begin, as the child writes them.
std::string FramesFile(const std::string& library) {
  return library.substr(0, library.rfind('\\') + 1) + "frames.txt";
}

int RunCrashingChild(const char* library, const char* mode) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(std::strcmp(mode, "chained") == 0 ? &ChildFilter : nullptr);
  if (LoadConduitWithLog(library) == nullptr) return 2;
  if (std::FILE* frames = std::fopen(FramesFile(library).c_str(), "w")) {
    std::fprintf(frames, "%lu %lu %lu\n",
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&CrashDepth0)),
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&CrashDepth1)),
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&CrashDepth2)));
    std::fclose(frames);
  }
  CrashDepth2();
  return 3;
}

// The code selector this process runs with: 0x23 for a 32-bit process on a
// 64-bit Windows (WoW64), 0x1B on a 32-bit Windows, 0x33 in 64 bits.
unsigned CodeSelector() {
  unsigned short cs = 0;
  asm volatile("mov %%cs, %0" : "=r"(cs));
  return cs;
}

// ---- the tests ----

class CrashFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    dir_ = std::string(temp) + "tes_crash_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(GetTickCount()) + "\\";
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr));
    library_ = dir_ + "tessync.dll";
    ASSERT_TRUE(CopyFileA((ProgramDirectory() + "tessync.dll").c_str(), library_.c_str(), TRUE));
  }
  void TearDown() override {
    DeleteFileA(FramesFile(library_).c_str());
    DeleteFileA(library_.c_str());
    DeleteFileA(Log().c_str());
    RemoveDirectoryA(dir_.c_str());
  }
  std::string Log() const { return dir_ + "TYCND.LOG"; }

  // Runs this program as the crashing child; its exit code.
  DWORD RunChild(const char* mode) {
    std::string line = "\"" + ProgramPath() + "\" --crash-child \"" + library_ + "\" " + mode;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      return 0xFFFFFFFF;
    }
    CloseHandle(process.hThread);
    DWORD code = 0xFFFFFFFE;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process.hProcess, &code);
    } else {
      TerminateProcess(process.hProcess, 99);
    }
    CloseHandle(process.hProcess);
    return code;
  }

  std::string dir_;
  std::string library_;
};

// The value of a register line "<label><hex>" in the report, or "".
std::string RegisterText(const std::string& log, const std::string& label) {
  const std::size_t at = log.find(label);
  if (at == std::string::npos) return {};
  return log.substr(at + label.size(), sizeof(void*) * 2);
}

TEST_F(CrashFilter, RealAccessViolationLeavesItsReportThenTheProcessGoesOn) {
  struct Case {
    const char* mode;
    DWORD exitCode;  // the previous filter's exit, or the system's default handling
  };
  for (const Case& c : {Case{"chained", kChildFilterExit}, Case{"alone", 0xC0000005}}) {
    SCOPED_TRACE(c.mode);
    DeleteFileA(Log().c_str());
    EXPECT_EQ(RunChild(c.mode), c.exitCode);
    const std::string log = ReadAll(Log());
    const std::size_t start = log.find(" TY Conduit started : ");
    const std::size_t first = log.find("======= Exception code: C0000005 ACCESS_VIOLATION\r\n");
    ASSERT_NE(start, std::string::npos) << log;
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_LT(start, first);
    // The selector the CPU had, whichever the system gives 32-bit code.
    char cs[8];
    std::snprintf(cs, sizeof cs, "%04X", CodeSelector());
#if defined(__x86_64__)
    const std::string ipLabel = std::string(" CS:RIP:") + cs + ":";
    EXPECT_NE(log.find("\r\n RAX:", first), std::string::npos) << log;
#else
    const std::string ipLabel = std::string(" CS:EIP:") + cs + ":";
    EXPECT_NE(log.find("\r\n EAX:", first), std::string::npos) << log;
#endif
    // The trace begins with the address of the faulting instruction.
    const std::string ip = RegisterText(log, ipLabel);
    ASSERT_EQ(ip.size(), sizeof(void*) * 2) << log;
    EXPECT_NE(log.find("\r\nstack trace:\r\n " + ip + "  \r\n", first), std::string::npos) << log;
    EXPECT_EQ(log.find("TY Conduit finished"), std::string::npos);

    // The trace names the faulting instruction in CrashDepth0, then the
    // return addresses into its callers CrashDepth1 and CrashDepth2.
    unsigned long starts[3] = {};
    std::FILE* frames = std::fopen(FramesFile(library_).c_str(), "r");
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(std::fscanf(frames, "%lu %lu %lu", &starts[0], &starts[1], &starts[2]), 3);
    std::fclose(frames);
    const std::size_t trace = log.find("\r\nstack trace:\r\n", first);
    ASSERT_NE(trace, std::string::npos) << log;
    std::istringstream lines(log.substr(trace + 15));
    for (int depth = 0; depth < 3; ++depth) {
      SCOPED_TRACE(depth);
      std::string word;
      ASSERT_TRUE(lines >> word) << log;
      const unsigned long address = std::stoul(word, nullptr, 16);
      // Each crash function is a few dozen bytes long.
      EXPECT_GE(address, starts[depth]) << log;
      EXPECT_LT(address, starts[depth] + 128) << log;
    }
  }
}

LONG WINAPI PreviousFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_EXECUTION; }

TEST_F(CrashFilter, ChainsToThePreviousFilterAndIsRemovedWithTheLibrary) {
  struct Case {
    const char* name;
    LPTOP_LEVEL_EXCEPTION_FILTER previous;
    LONG answer;
  };
  const LPTOP_LEVEL_EXCEPTION_FILTER original = SetUnhandledExceptionFilter(nullptr);
  for (const Case& c : {Case{"previous filter", &PreviousFilter, EXCEPTION_CONTINUE_EXECUTION},
                        Case{"none before", nullptr, EXCEPTION_CONTINUE_SEARCH}}) {
    SCOPED_TRACE(c.name);
    DeleteFileA(Log().c_str());
    SetUnhandledExceptionFilter(c.previous);
    HMODULE module = LoadConduitWithLog(library_);
    ASSERT_NE(module, nullptr);
    const LPTOP_LEVEL_EXCEPTION_FILTER installed = SetUnhandledExceptionFilter(c.previous);
    SetUnhandledExceptionFilter(installed);
    HMODULE owner = nullptr;
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(reinterpret_cast<void*>(installed)), &owner);
    EXPECT_EQ(owner, module) << "the library's filter is in force";

    // A chain of three frames in writable memory: F0 -> F1 -> F2 (saved 0).
    alignas(16) std::uintptr_t frames[6] = {};
    frames[0] = reinterpret_cast<std::uintptr_t>(&frames[2]);
    frames[1] = 0x10002000;
    frames[2] = reinterpret_cast<std::uintptr_t>(&frames[4]);
    frames[3] = 0x10003000;
    frames[4] = 0;
    frames[5] = 0x10004000;
    EXCEPTION_RECORD record{};
    CONTEXT context{};
    const auto f0 = reinterpret_cast<std::uintptr_t>(&frames[0]);
#if defined(__x86_64__)
    context.Rax = 0x1122334455667788ull;
    context.Rip = 0x10001000;
    context.Rbp = f0;
    context.SegCs = 0x33;
#else
    context.Eax = 0x11223344;
    context.Eip = 0x10001000;
    context.Ebp = f0;
    context.SegCs = 0x1B;
#endif
    EXCEPTION_POINTERS pointers{&record, &context};

    record.ExceptionCode = 0xC0000005;
    EXPECT_EQ(installed(&pointers), c.answer);
    // A code the table lacks: the system's text for it (none under Wine).
    record.ExceptionCode = 0xC0000017;
    EXPECT_EQ(installed(&pointers), c.answer);

    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), c.previous) << "restored exactly";

    const std::string log = ReadAll(Log());
    const std::string trace = "\r\nstack trace:\r\n " + Word(0x10001000) + "  \r\n " +
                              Word(0x10002000) + "  \r\n " + Word(0x10003000) + "  \r\n";
    const std::size_t first = log.find("======= Exception code: C0000005 ACCESS_VIOLATION\r\n");
    ASSERT_NE(first, std::string::npos) << log;
#if defined(__x86_64__)
    EXPECT_NE(log.find("\r\n RAX:1122334455667788 ", first), std::string::npos) << log;
    EXPECT_NE(log.find(" SS:RSP:0000:0000000000000000  RBP:" + Word(f0) + "\r\n"),
              std::string::npos)
        << log;
#else
    EXPECT_NE(log.find("\r\n EAX:11223344 ", first), std::string::npos) << log;
    EXPECT_NE(log.find(" SS:ESP:0000:00000000  EBP:" + Word(f0) + "\r\n"), std::string::npos)
        << log;
#endif
    const std::size_t firstTrace = log.find(trace, first);
    EXPECT_NE(firstTrace, std::string::npos) << log;
    EXPECT_EQ(log.find(Word(0x10004000)), std::string::npos) << "F2's return address";

    char text[512] = {};
    const bool systemHasText =
        FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                       GetModuleHandleA("NTDLL.DLL"), 0xC0000017,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr) > 0;
    const std::size_t second = log.find("======= Exception code: C0000017 ", first);
    ASSERT_NE(second, std::string::npos) << log;
    if (!systemHasText) {
      EXPECT_EQ(log.find("======= Exception code: C0000017 \r\n"), second) << log;
    }
    EXPECT_NE(log.find(trace, second), std::string::npos) << log;
  }
  SetUnhandledExceptionFilter(original);
}

// A frame chain that leads into memory the report must not read: the walk
// stops before it, reading nothing there (a guard page stays armed), and the
// report still ends in order.
TEST_F(CrashFilter, FrameWalkStopsAtMemoryItMayNotRead) {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const std::size_t page = system.dwPageSize;
  struct Case {
    const char* name;
    DWORD protection;  // of the page after the first frame; 0 = reserved only
  };
  for (const Case& c :
       {Case{"read-only page", PAGE_READONLY}, Case{"guard page", PAGE_READWRITE | PAGE_GUARD},
        Case{"reserved page", 0}}) {
    SCOPED_TRACE(c.name);
    DeleteFileA(Log().c_str());
    auto* block =
        static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(block, nullptr);
    ASSERT_NE(VirtualAlloc(block, page, MEM_COMMIT, PAGE_READWRITE), nullptr);
    if (c.protection != 0) {
      ASSERT_NE(VirtualAlloc(block + page, page, MEM_COMMIT, c.protection), nullptr);
    }
    // F0 at the end of the writable page links to the start of the next page.
    auto* f0 = reinterpret_cast<std::uintptr_t*>(block + page - 2 * sizeof(std::uintptr_t));
    f0[0] = reinterpret_cast<std::uintptr_t>(block + page);
    f0[1] = 0x10002000;

    HMODULE module = LoadConduitWithLog(library_);
    ASSERT_NE(module, nullptr);
    const LPTOP_LEVEL_EXCEPTION_FILTER installed = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(installed);
    EXCEPTION_RECORD record{};
    record.ExceptionCode = 0xC0000005;
    CONTEXT context{};
#if defined(__x86_64__)
    context.Rip = 0x10001000;
    context.Rbp = reinterpret_cast<std::uintptr_t>(f0);
#else
    context.Eip = 0x10001000;
    context.Ebp = reinterpret_cast<std::uintptr_t>(f0);
#endif
    EXCEPTION_POINTERS pointers{&record, &context};
    installed(&pointers);
    EXPECT_TRUE(FreeLibrary(module));

    const std::string log = ReadAll(Log());
    EXPECT_NE(log.find("\r\nstack trace:\r\n " + Word(0x10001000) + "  \r\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find(Word(0x10002000)), std::string::npos) << "F0's return address";
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(VirtualQuery(block + page, &info, sizeof info), sizeof info);
    if (c.protection & PAGE_GUARD) {
      EXPECT_NE(info.Protect & PAGE_GUARD, 0u) << "guard page fired";
    }
    VirtualFree(block, 0, MEM_RELEASE);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--crash-child") == 0) {
    return RunCrashingChild(argv[2], argv[3]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
