#include "TY_Conduit/crash_report.h"

#include <cstring>

#include "Shared/logfile.h"
#include "platform/byte_coding.h"

namespace tes {
namespace {

struct NamedCode {
  std::uint32_t code;
  const char* name;
};

constexpr NamedCode kExceptionNames[] = {
    {0x80000001u, "GUARD_PAGE"},
    {0x80000002u, "DATATYPE_MISALIGNMENT"},
    {0x80000003u, "BREAKPOINT"},
    {0x80000004u, "SINGLE_STEP"},
    {0xC0000005u, "ACCESS_VIOLATION"},
    {0xC0000006u, "IN_PAGE_ERROR"},
    {0xC0000008u, "INVALID_HANDLE"},
    {0xC000001Du, "ILLEGAL_INSTRUCTION"},
    {0xC0000025u, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026u, "INVALID_DISPOSITION"},
    {0xC000008Cu, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Du, "FLT_DENORMAL_OPERAND"},
    {0xC000008Eu, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008Fu, "FLT_INEXACT_RESULT"},
    {0xC0000090u, "FLT_INVALID_OPERATION"},
    {0xC0000091u, "FLT_OVERFLOW"},
    {0xC0000092u, "FLT_STACK_CHECK"},
    {0xC0000093u, "FLT_UNDERFLOW"},
    {0xC0000094u, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095u, "INT_OVERFLOW"},
    {0xC0000096u, "PRIV_INSTRUCTION"},
    {0xC00000FDu, "STACK_OVERFLOW"},
};

constexpr char kFirstLineFormat[] = "======= Exception code: %08X %.*s\n";
// What the first line holds besides the name: "======= Exception code: " (24),
// eight digits, a blank and the line feed.
constexpr std::size_t kFirstLineFixedChars = 24 + 8 + 1 + 1;
// A name longer than this is cut, so that the line keeps within the log's
// formatting limit and the code is always written.
constexpr std::size_t kMaxNameChars = kMaxFormattedChars - kFirstLineFixedChars;

unsigned High(std::uint64_t value) { return static_cast<unsigned>(value >> 32); }
unsigned Low(std::uint64_t value) { return static_cast<unsigned>(value & 0xFFFFFFFFu); }

// The name as one line: a system text may end in a line break or carry one
// inside ("{Title}\r\nText"); each break becomes a blank, trailing ones go.
void OneLineName(const char* name, char* out, std::size_t outSize) {
  std::size_t length = 0;
  bool pendingBlank = false;
  for (const char* c = name ? name : ""; *c != '\0' && length + 1 < outSize; ++c) {
    if (*c == '\r' || *c == '\n') {
      pendingBlank = length > 0;
      continue;
    }
    if (pendingBlank && length + 2 < outSize) out[length++] = ' ';
    pendingBlank = false;
    out[length++] = *c;
  }
  while (length > 0 && out[length - 1] == ' ') --length;
  out[length] = '\0';
}

void WriteRegisters(const CrashRegisters& r) {
  if (r.wide) {
    ReportPrintf(
        "\n RAX:%08X%08X    RBX:%08X%08X\n RCX:%08X%08X    RDX:%08X%08X\n"
        " RSI:%08X%08X    RDI:%08X%08X\n",
        High(r.ax), Low(r.ax), High(r.bx), Low(r.bx), High(r.cx), Low(r.cx), High(r.dx), Low(r.dx),
        High(r.si), Low(r.si), High(r.di), Low(r.di));
    ReportPrintf(" CS:RIP:%04X:%08X%08X\n", unsigned{r.cs}, High(r.ip), Low(r.ip));
    ReportPrintf(" SS:RSP:%04X:%08X%08X  RBP:%08X%08X\n", unsigned{r.ss}, High(r.sp), Low(r.sp),
                 High(r.bp), Low(r.bp));
  } else {
    ReportPrintf("\n EAX:%08X    EBX:%08X\n ECX:%08X    EDX:%08X\n ESI:%08X    EDI:%08X\n",
                 Low(r.ax), Low(r.bx), Low(r.cx), Low(r.dx), Low(r.si), Low(r.di));
    ReportPrintf(" CS:EIP:%04X:%08X\n", unsigned{r.cs}, Low(r.ip));
    ReportPrintf(" SS:ESP:%04X:%08X  EBP:%08X\n", unsigned{r.ss}, Low(r.sp), Low(r.bp));
  }
  ReportPrintf(" DS:%04X  ES:%04X  FS:%04X  GS:%04X\n", unsigned{r.ds}, unsigned{r.es},
               unsigned{r.fs}, unsigned{r.gs});
  ReportPrintf(" Flags:%08X\n", unsigned{r.flags});
}

void WriteTraceLine(bool wide, std::uint64_t address) {
  if (wide) {
    ReportPrintf(" %08X%08X  \n", High(address), Low(address));
  } else {
    ReportPrintf(" %08X  \n", Low(address));
  }
}

// A frame record: the saved frame address, then the return address, each one
// machine word (little-endian).
struct Frame {
  std::uint64_t saved = 0;
  std::uint64_t returnAddress = 0;
};

bool ReadFrame(CCrashMemory& memory, std::uint64_t address, std::size_t word, Frame& frame) {
  std::uint8_t bytes[16] = {};
  if (address % word != 0 || !memory.ReadIfWritable(address, bytes, 2 * word)) return false;
  if (word == 8) {
    frame = {LoadLE64(bytes), LoadLE64(bytes + 8)};
  } else {
    frame = {LoadLE32(bytes), LoadLE32(bytes + 4)};
  }
  return true;
}

// The return address of a frame is written only when its saved frame address
// leads to a further valid frame: above it, aligned, and writable. Nothing is
// read that failed that test.
void WriteFrameWalk(const CrashRegisters& r, CCrashMemory& memory) {
  const std::size_t word = r.wide ? 8 : 4;
  const std::uint64_t mask = r.wide ? ~std::uint64_t{0} : 0xFFFFFFFFu;
  std::uint64_t address = r.bp & mask;
  Frame frame;
  if (!ReadFrame(memory, address, word, frame)) return;
  for (int written = 0;; ++written) {
    const std::uint64_t next = frame.saved & mask;
    Frame nextFrame;
    if (next <= address || !ReadFrame(memory, next, word, nextFrame)) return;
    if (written == kMaxTraceFrames) {
      ReportPrintf(" (stack trace cut after %d frames)\n", kMaxTraceFrames);
      return;
    }
    WriteTraceLine(r.wide, frame.returnAddress & mask);
    address = next;
    frame = nextFrame;
  }
}

}  // namespace

const char* ExceptionName(std::uint32_t code) {
  for (const NamedCode& entry : kExceptionNames) {
    if (entry.code == code) return entry.name;
  }
  return nullptr;
}

const char* CExceptionNamer::NameOf(std::uint32_t code, SystemTextLookup lookup) {
  if (const char* name = ExceptionName(code)) return name;
  // The lookup writes into a buffer of its own, so a failing one (which may
  // leave a partial text behind) cannot spoil the text kept from before.
  char found[kTextSize] = {};
  if (lookup && lookup(code, found, sizeof found)) {
    found[kTextSize - 1] = '\0';
    std::memcpy(text_, found, kTextSize);
  }
  return text_;
}

void WriteCrashReport(std::uint32_t code, const char* name, const CrashRegisters& registers,
                      CCrashMemory& memory) {
  try {
    char oneLine[CExceptionNamer::kTextSize];
    OneLineName(name, oneLine, sizeof oneLine);
    const std::size_t nameLength = std::strlen(oneLine);
    ReportPrintf(kFirstLineFormat, static_cast<unsigned>(code),
                 static_cast<int>(nameLength < kMaxNameChars ? nameLength : kMaxNameChars),
                 oneLine);
    WriteRegisters(registers);
    ReportPrintf("\nstack trace:\n");
    WriteTraceLine(registers.wide, registers.ip);
    WriteFrameWalk(registers, memory);
  } catch (...) {
    // The report is written from a broken process: whatever fails, it ends here.
  }
}

}  // namespace tes
