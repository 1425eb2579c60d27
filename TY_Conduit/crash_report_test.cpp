#include "TY_Conduit/crash_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/logfile.h"
#include "platform/sim/scratch_directory.h"
#include "platform/sim/sim_files.h"

namespace tes {
namespace {

// Writable memory of a pretend crashed process: only the bytes put here can
// be read.
class FakeMemory : public CCrashMemory {
 public:
  // Low byte first, the order in which ReadFrame puts a word together again: 0x0012FF80 is stored
  // as 80 FF 12 00.
  void PutWord32(std::uint64_t address, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_[address + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  void PutWord64(std::uint64_t address, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes_[address + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  // A 32-bit frame record: saved frame address, then return address.
  void PutFrame32(std::uint32_t at, std::uint32_t saved, std::uint32_t returnAddress) {
    PutWord32(at, saved);
    PutWord32(at + 4, returnAddress);
  }
  // One absent byte refuses the whole read, as one unwritable page does in the real probe. Bytes
  // before the gap may already be in out by then, so callers must ignore out after false, as
  // ReadFrame does.
  bool ReadIfWritable(std::uint64_t address, std::uint8_t* out, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) {
      const auto found = bytes_.find(address + i);
      if (found == bytes_.end()) return false;
      out[i] = found->second;
    }
    return true;
  }

 private:
  // One entry per byte, so words may overlap and a later Put replaces the shared bytes. The frame
  // walk test builds its misaligned cases that way.
  std::map<std::uint64_t, std::uint8_t> bytes_;
};

class CrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ReportPrintf writes to the current log, so this must be in place before WriteCrashReport
    // runs. The directory is given in Windows form and ends in a backslash because the file name
    // is passed separately.
    SetCurrentLog(std::make_shared<CLogFile>(sim::SimFiles::WindowsPath(scratch_.Path()) + "\\",
                                             "TYCND.LOG", kMaxLogSize));
  }
  // Runs before the fixture's members are destroyed, so the log in the scratch directory stops
  // being the current one while that directory still exists.
  void TearDown() override { SetCurrentLog(nullptr); }
  // The log as written on disk (CR LF line ends), emptied for the next case.
  std::string TakeLog() const {
    // Read first, then removed: the next report in the same test begins a new file, which lets
    // table-driven cases compare from the start of the log.
    const std::string bytes = scratch_.Get("TYCND.LOG");
    std::filesystem::remove(scratch_.HostPath("TYCND.LOG"));
    return bytes;
  }
  // Only the lines after "stack trace:".
  std::string TakeTrace() const {
    const std::string log = TakeLog();
    // The marker begins with the line end that makes the empty line before the heading. If it is
    // missing, the result is "(no trace)", which equals no expected trace, so the case fails
    // instead of comparing the wrong part.
    const std::string marker = "\r\nstack trace:\r\n";
    const std::size_t at = log.find(marker);
    return at == std::string::npos ? "(no trace)" : log.substr(at + marker.size());
  }

  // wide stays false, which selects the 32-bit layout and four-byte frame words. The values differ
  // in length so that the zero padding shows: 0x1 must come out as 00000001. bp is the address
  // where the tests put their first frame.
  static CrashRegisters Registers32() {
    CrashRegisters r;
    r.ax = 0x1;
    r.bx = 0xABCDEF;
    r.cx = 0xFFFFFFFF;
    r.dx = 0x10;
    r.si = 0x7FFE0000;
    r.di = 0xDEADBEEF;
    r.ip = 0x10001234;
    r.sp = 0x0012FF00;
    r.bp = 0x0012FF40;
    r.flags = 0x10246;
    r.cs = 0x1B;
    r.ss = 0x23;
    r.ds = 0x23;
    r.es = 0x23;
    r.fs = 0x3B;
    r.gs = 0;
    return r;
  }

  sim::ScratchDirectory scratch_;
};

// The exception codes as the platform documents them for GetExceptionCode
// and EXCEPTION_RECORD: each EXCEPTION_ name with the NTSTATUS value it
// stands for, in the documentation's order (by name), copied from there and
// not from the conduit's table.
struct DocumentedCode {
  const char* exceptionName;  // without its prefix "EXCEPTION_"
  const char* statusName;     // the NTSTATUS constant it equals
  std::uint32_t value;
};
constexpr DocumentedCode kDocumentedCodes[] = {
    {"ACCESS_VIOLATION", "STATUS_ACCESS_VIOLATION", 0xC0000005u},
    {"ARRAY_BOUNDS_EXCEEDED", "STATUS_ARRAY_BOUNDS_EXCEEDED", 0xC000008Cu},
    {"BREAKPOINT", "STATUS_BREAKPOINT", 0x80000003u},
    {"DATATYPE_MISALIGNMENT", "STATUS_DATATYPE_MISALIGNMENT", 0x80000002u},
    {"FLT_DENORMAL_OPERAND", "STATUS_FLOAT_DENORMAL_OPERAND", 0xC000008Du},
    {"FLT_DIVIDE_BY_ZERO", "STATUS_FLOAT_DIVIDE_BY_ZERO", 0xC000008Eu},
    {"FLT_INEXACT_RESULT", "STATUS_FLOAT_INEXACT_RESULT", 0xC000008Fu},
    {"FLT_INVALID_OPERATION", "STATUS_FLOAT_INVALID_OPERATION", 0xC0000090u},
    {"FLT_OVERFLOW", "STATUS_FLOAT_OVERFLOW", 0xC0000091u},
    {"FLT_STACK_CHECK", "STATUS_FLOAT_STACK_CHECK", 0xC0000092u},
    {"FLT_UNDERFLOW", "STATUS_FLOAT_UNDERFLOW", 0xC0000093u},
    {"GUARD_PAGE", "STATUS_GUARD_PAGE_VIOLATION", 0x80000001u},
    {"ILLEGAL_INSTRUCTION", "STATUS_ILLEGAL_INSTRUCTION", 0xC000001Du},
    {"IN_PAGE_ERROR", "STATUS_IN_PAGE_ERROR", 0xC0000006u},
    {"INT_DIVIDE_BY_ZERO", "STATUS_INTEGER_DIVIDE_BY_ZERO", 0xC0000094u},
    {"INT_OVERFLOW", "STATUS_INTEGER_OVERFLOW", 0xC0000095u},
    {"INVALID_DISPOSITION", "STATUS_INVALID_DISPOSITION", 0xC0000026u},
    {"INVALID_HANDLE", "STATUS_INVALID_HANDLE", 0xC0000008u},
    {"NONCONTINUABLE_EXCEPTION", "STATUS_NONCONTINUABLE_EXCEPTION", 0xC0000025u},
    {"PRIV_INSTRUCTION", "STATUS_PRIVILEGED_INSTRUCTION", 0xC0000096u},
    {"SINGLE_STEP", "STATUS_SINGLE_STEP", 0x80000004u},
    {"STACK_OVERFLOW", "STATUS_STACK_OVERFLOW", 0xC00000FDu},
};

// The documented values themselves, by the NTSTATUS layout: the warnings
// (severity 2) are the four a debugger or the memory manager raises, every
// other is an error (severity 3); none has a facility, customer or reserved
// bit. A value mistyped in the table above shows here first.
TEST(ExceptionNames, TheDocumentedCodesAreSystemStatusValues) {
  for (const DocumentedCode& code : kDocumentedCodes) {
    SCOPED_TRACE(code.statusName);
    const bool warning = std::string_view(code.exceptionName) == "BREAKPOINT" ||
                         std::string_view(code.exceptionName) == "SINGLE_STEP" ||
                         std::string_view(code.exceptionName) == "GUARD_PAGE" ||
                         std::string_view(code.exceptionName) == "DATATYPE_MISALIGNMENT";
    EXPECT_EQ(code.value >> 30, warning ? 2u : 3u);
    EXPECT_EQ(code.value & 0x3FFF0000u, 0u) << "customer, reserved or facility bits set";
  }
}

// Every documented code has its documented name, and no other code in the
// system's ranges has a name (so that a code the report names is never
// given another's name); those others fall back to the system's text.
TEST(ExceptionNames, EachDocumentedCodeHasItsNameAndNoOtherCodeHasOne) {
  for (const DocumentedCode& code : kDocumentedCodes) {
    SCOPED_TRACE(code.statusName);
    const char* name = ExceptionName(code.value);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, code.exceptionName);
  }
  std::set<std::uint32_t> documented;
  for (const DocumentedCode& code : kDocumentedCodes) documented.insert(code.value);
  for (const std::uint32_t severity : {0x00000000u, 0x40000000u, 0x80000000u, 0xC0000000u}) {
    for (std::uint32_t low = 0; low < 0x400; ++low) {
      const std::uint32_t value = severity | low;
      if (documented.count(value) != 0) continue;
      EXPECT_EQ(ExceptionName(value), nullptr) << std::hex << value;
    }
  }
  for (const std::uint32_t value : {0xC0000409u, 0xE06D7363u, 0xFFFFFFFFu}) {
    EXPECT_EQ(ExceptionName(value), nullptr) << std::hex << value;
  }
}

// The system lookup as the tests script it: the next answer, and whether it
// may leave a partial text behind when it fails.
struct ScriptedLookup {
  // The script is static because SystemTextLookup is a plain function pointer and can carry no
  // object. The values therefore outlive a test, and a test has to set what it relies on.
  static inline const char* answer = nullptr;
  static inline bool scribbleOnFailure = false;
  static inline int calls = 0;
  static bool Lookup(std::uint32_t, char* buffer, std::size_t size) {
    ++calls;
    if (answer == nullptr) {
      // Leaves a fragment in the buffer and still reports failure. NameOf must then throw the
      // buffer away; a namer that let the lookup write straight into its kept text would return
      // "half a te".
      if (scribbleOnFailure) std::strncpy(buffer, "half a te", size - 1);
      return false;
    }
    // strncpy adds no terminator when the text fills the given length, hence the explicit zero.
    // With a 512-byte buffer, 511 characters fit.
    std::strncpy(buffer, answer, size - 1);
    buffer[size - 1] = '\0';
    return true;
  }
};

TEST(ExceptionNamer, SystemTextOfTheLastSuccessfulLookupStays) {
  CExceptionNamer namer;
  ScriptedLookup::calls = 0;
  ScriptedLookup::scribbleOnFailure = true;

  ScriptedLookup::answer = nullptr;
  // Nothing has succeeded yet, so the kept text is still the empty one the object starts with, in
  // spite of the scribbled fragment.
  EXPECT_STREQ(namer.NameOf(0xC0000017u, &ScriptedLookup::Lookup), "");
  ScriptedLookup::answer = "{Not Enough Quota}";
  EXPECT_STREQ(namer.NameOf(0xC0000017u, &ScriptedLookup::Lookup), "{Not Enough Quota}");
  ScriptedLookup::answer = nullptr;
  // The kept text belongs to the last success and not to the code asked for: 0xC0000135 is
  // answered with the text found for 0xC0000017.
  EXPECT_STREQ(namer.NameOf(0xC0000135u, &ScriptedLookup::Lookup), "{Not Enough Quota}");
  // A null lookup is allowed and counts as a failed one. It makes no call, which is why the
  // counter below stands at 3 after four requests.
  EXPECT_STREQ(namer.NameOf(0xC0000135u, nullptr), "{Not Enough Quota}");
  EXPECT_EQ(ScriptedLookup::calls, 3);

  // Codes of the table never ask the system.
  EXPECT_STREQ(namer.NameOf(0xC0000005u, &ScriptedLookup::Lookup), "ACCESS_VIOLATION");
  EXPECT_EQ(ScriptedLookup::calls, 3);

  // A text that fills the whole buffer stays terminated.
  const std::string longest(CExceptionNamer::kTextSize - 1, 'x');
  ScriptedLookup::answer = longest.c_str();
  EXPECT_EQ(std::string(namer.NameOf(0xC0000017u, &ScriptedLookup::Lookup)), longest);
}

TEST_F(CrashReportTest, ReportOf32BitRegistersAndAThreeFrameChain) {
  FakeMemory memory;
  // F0 (where EBP points) -> F1 -> F2, whose saved frame address 0 ends the
  // chain: F2's return address is not written.
  memory.PutFrame32(0x0012FF40, 0x0012FF80, 0x10002000);
  memory.PutFrame32(0x0012FF80, 0x0012FFC0, 0x10003000);
  memory.PutFrame32(0x0012FFC0, 0x00000000, 0x7C816FD7);

  // The trace starts with EIP, followed by the return addresses of F0 and F1. The two blanks at
  // the end of a trace line are part of the format.
  WriteCrashReport(0xC0000005u, "ACCESS_VIOLATION", Registers32(), memory);
  EXPECT_EQ(TakeLog(),
            "======= Exception code: C0000005 ACCESS_VIOLATION\r\n"
            "\r\n EAX:00000001    EBX:00ABCDEF\r\n"
            " ECX:FFFFFFFF    EDX:00000010\r\n"
            " ESI:7FFE0000    EDI:DEADBEEF\r\n"
            " CS:EIP:001B:10001234\r\n"
            " SS:ESP:0023:0012FF00  EBP:0012FF40\r\n"
            " DS:0023  ES:0023  FS:003B  GS:0000\r\n"
            " Flags:00010246\r\n"
            "\r\nstack trace:\r\n"
            " 10001234  \r\n"
            " 10002000  \r\n"
            " 10003000  \r\n");
}

// The instruction pointer is written before the walk begins, so even a useless frame pointer
// leaves one trace line. A second line, F0's return address, appears only when F0's link passes
// every test.
TEST_F(CrashReportTest, FrameWalkStopsAtTheFirstLinkThatIsNotAFrame) {
  constexpr std::uint32_t kF0 = 0x0012FF40;
  constexpr std::uint32_t kF1 = 0x0012FF80;
  struct Case {
    const char* name;
    std::uint32_t bp;
    std::uint32_t f0Saved;  // F0 links to this
    bool f1Writable;        // F1 (at kF1) holds a frame linking to 0
    const char* trace;
  };
  const Case cases[] = {
      {"next frame valid", kF0, kF1, true, " 10001234  \r\n 10002000  \r\n"},
      {"next frame misaligned", kF0, kF1 + 2, true, " 10001234  \r\n"},
      {"next frame at the same place", kF0, kF0, true, " 10001234  \r\n"},
      {"next frame below", kF0, kF0 - 0x40, true, " 10001234  \r\n"},
      {"next frame not writable", kF0, kF1, false, " 10001234  \r\n"},
      {"first frame not writable", 0x00400000, kF1, true, " 10001234  \r\n"},
      {"first frame misaligned", kF0 + 1, kF1, true, " 10001234  \r\n"},
      {"no frame pointer", 0, kF1, true, " 10001234  \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMemory memory;
    // The frame put below F0 is complete and links back up to F0, so the rule that a link must go
    // upwards is the one that refuses it. Without that rule the walk would circle between the two.
    memory.PutFrame32(kF0, c.f0Saved, 0x10002000);
    // Bytes around F0 are writable too, so the misaligned cases are refused
    // for their alignment and not for missing memory.
    memory.PutFrame32(kF0 - 0x40, kF0, 0x10004000);
    // Makes the bytes up to 0x0012FF4B readable; a frame at kF0 + 1 would take 0x0012FF41 to
    // 0x0012FF48.
    memory.PutWord32(kF0 + 8, 0);
    // A frame at kF1 + 2 would take 0x0012FF82 to 0x0012FF89. This word supplies the last four
    // bytes and F1 the others; without F1, the bytes from kF1 on are missing and the link counts
    // as not writable.
    memory.PutWord32(kF1 + 4 + 2, 0);
    if (c.f1Writable) memory.PutFrame32(kF1, 0, 0x10003000);
    CrashRegisters r = Registers32();
    r.bp = c.bp;
    WriteCrashReport(0xC0000005u, "ACCESS_VIOLATION", r, memory);
    EXPECT_EQ(TakeTrace(), c.trace);
  }
}

TEST_F(CrashReportTest, FirstLineNamesEveryCodeOnOneLineWithinTheFormatLimit) {
  struct Case {
    const char* label;
    std::uint32_t code;
    std::string name;
    std::string firstLine;
  };
  const std::string longName(600, 'n');
  // A CR LF pair inside a text becomes one blank, and a pair at the end leaves none. The overlong
  // name is cut twice: OneLineName keeps 511 of the 600 letters, then the precision in the format
  // keeps 477, because the other parts of the line take 34 and 477 + 34 = 511.
  const Case cases[] = {
      {"table name", 0xC00000FDu, "STACK_OVERFLOW",
       "======= Exception code: C00000FD STACK_OVERFLOW\r\n"},
      {"no system text", 0xC0000017u, "", "======= Exception code: C0000017 \r\n"},
      {"system text with line breaks", 0xC0000017u,
       "{Not Enough Quota}\r\nNot enough virtual memory.\r\n",
       "======= Exception code: C0000017 {Not Enough Quota} Not enough virtual memory.\r\n"},
      // A name is text, never a format.
      {"percent signs", 0xE06D7363u, "%s %n 100%",
       "======= Exception code: E06D7363 %s %n 100%\r\n"},
      // Cut so that the whole line is 511 characters: the code is never lost.
      {"overlong text", 0xC0000017u, longName,
       "======= Exception code: C0000017 " + std::string(477, 'n') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeMemory memory;
    WriteCrashReport(c.code, c.name.c_str(), Registers32(), memory);
    const std::string log = TakeLog();
    // The line feed is included in the comparison. If the log had none, npos + 1 would wrap to 0
    // and the empty string would fail the case.
    EXPECT_EQ(log.substr(0, log.find('\n') + 1), c.firstLine);
  }
}

TEST_F(CrashReportTest, WideRegistersAndFramesOfThe64BitBuild) {
  CrashRegisters r;
  // Selects the 16-digit layout and also eight-byte frame words, so the return address lies at
  // frame + 8. Several registers have different upper and lower halves, so swapped halves would
  // show.
  r.wide = true;
  r.ax = 0x0000000100000002ull;
  r.bx = 0xFFFFFFFFFFFFFFFFull;
  r.cx = 3;
  r.dx = 0x8000000000000000ull;
  r.si = 0x12345678ull;
  r.di = 0x9ABCDEF012345678ull;
  r.ip = 0x00007FF612341000ull;
  r.sp = 0x000000000022FE00ull;
  r.bp = 0x000000000022FE40ull;
  r.flags = 0x246;
  r.cs = 0x33;
  r.ss = 0x2B;
  r.ds = 0x2B;
  r.es = 0x2B;
  r.fs = 0x53;
  r.gs = 0x2B;
  FakeMemory memory;
  memory.PutWord64(0x22FE40, 0x22FE80);
  memory.PutWord64(0x22FE48, 0x00007FF612342000ull);
  memory.PutWord64(0x22FE80, 0);  // the chain ends at F1
  memory.PutWord64(0x22FE88, 0x00007FF612343000ull);

  WriteCrashReport(0xC0000094u, "INT_DIVIDE_BY_ZERO", r, memory);
  EXPECT_EQ(TakeLog(),
            "======= Exception code: C0000094 INT_DIVIDE_BY_ZERO\r\n"
            "\r\n RAX:0000000100000002    RBX:FFFFFFFFFFFFFFFF\r\n"
            " RCX:0000000000000003    RDX:8000000000000000\r\n"
            " RSI:0000000012345678    RDI:9ABCDEF012345678\r\n"
            " CS:RIP:0033:00007FF612341000\r\n"
            " SS:RSP:002B:000000000022FE00  RBP:000000000022FE40\r\n"
            " DS:002B  ES:002B  FS:0053  GS:002B\r\n"
            " Flags:00000246\r\n"
            "\r\nstack trace:\r\n"
            " 00007FF612341000  \r\n"
            " 00007FF612342000  \r\n");
}

TEST_F(CrashReportTest, ALongChainIsCutBeforeItCanPushTheReportOutOfTheLog) {
  FakeMemory memory;
  constexpr std::uint32_t kBase = 0x00100000;
  // Five frames more than the limit, so the limit ends the walk and not the end of the chain. The
  // cut line needs a valid frame beyond the one at the limit: a chain of 1001 frames would give
  // 1000 return addresses and no cut line.
  constexpr int kFrames = kMaxTraceFrames + 5;
  for (int i = 0; i < kFrames; ++i) {
    // Frames lie back to back, eight bytes apart, and the return address carries the frame's
    // number: frame 999 returns to 0x200003E7.
    const std::uint32_t at = kBase + 8u * static_cast<std::uint32_t>(i);
    memory.PutFrame32(at, i + 1 < kFrames ? at + 8 : 0,
                      0x20000000u + static_cast<std::uint32_t>(i));
  }
  CrashRegisters r = Registers32();
  r.bp = kBase;
  WriteCrashReport(0xC0000005u, "ACCESS_VIOLATION", r, memory);
  const std::string log = TakeLog();
  // rfind with position 0 can match only at the start, so this checks that the log still begins
  // with the exception line.
  EXPECT_EQ(log.rfind("======= Exception code: C0000005 ACCESS_VIOLATION\r\n", 0), 0u);
  const std::string lastFrame = " 200003E7  \r\n";  // return address of frame 999
  const std::string cut = " (stack trace cut after 1000 frames)\r\n";
  // Stops the test here if the log is too short; the unsigned subtraction below would otherwise
  // wrap and substr would throw.
  ASSERT_GE(log.size(), lastFrame.size() + cut.size());
  EXPECT_EQ(log.substr(log.size() - lastFrame.size() - cut.size()), lastFrame + cut);
  EXPECT_EQ(log.find(" 200003E8  "), std::string::npos);
}

}  // namespace
}  // namespace tes
