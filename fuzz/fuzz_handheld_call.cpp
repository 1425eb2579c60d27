// Answers the conduit's remote calls into the handheld application with
// arbitrary blocks, through the resumable loop. The input is a script: two
// bytes of arguments for the calls, then per answer one control byte (bit 0:
// the Sync Manager reports failure; bit 1: it hands the descriptor back with
// pointers and sizes of its own) and 64 bytes of result block. When the
// script runs out every further call fails, so each run ends.
// Properties: every call carries creator, type, action code, both 64-byte
// sizes, the conduit's own blocks and a cleared result block; a continuation
// carries the previous answer's state in the positions of its table, byte for
// byte; the outputs are read from the final answer; a failure is logged with
// the operation's own fixed message and nothing else reaches the log.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TY_Conduit/handheld_call.h"
#include "TY_Conduit/hotsync_messages.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_coding.h"
#include "platform/palm/hotsync_log.h"

namespace {

using tes::fuzz::Check;
using Block = std::array<std::uint8_t, tes::kRemoteBlockSize>;

struct Call {
  std::uint16_t action;
  Block param;
  Block result;
  bool failed;
};

class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::int32_t Answer(SyncRemoteCallBlock* call) {
    Check(call->creator == tes::kHandheldCreator && call->type == tes::kHandheldAppType,
          "remote call to another application");
    Check(call->actionCode <= 4, "unknown action code");
    Check(
        call->paramSize == tes::kRemoteBlockSize && call->resultBufferSize == tes::kRemoteBlockSize,
        "blocks are not 64 bytes");
    Check(call->param != nullptr && call->result != nullptr && call->param != call->result,
          "the conduit's blocks are missing");
    Check(call->reserved == 0, "reserved word not 0");
    Call made{call->actionCode, {}, {}, true};
    std::memcpy(made.param.data(), call->param, tes::kRemoteBlockSize);
    const auto* result = static_cast<const std::uint8_t*>(call->result);
    for (std::size_t i = 0; i < tes::kRemoteBlockSize; ++i) {
      Check(result[i] == 0, "result block not cleared before the call");
    }
    if (size_ - pos_ < 1 + tes::kRemoteBlockSize) {
      calls.push_back(made);
      return 1;
    }
    const std::uint8_t control = data_[pos_];
    std::memcpy(made.result.data(), data_ + pos_ + 1, tes::kRemoteBlockSize);
    pos_ += 1 + tes::kRemoteBlockSize;
    std::memcpy(call->result, made.result.data(), tes::kRemoteBlockSize);
    call->actualResultSize = tes::kRemoteBlockSize;
    if (control & 2) {  // a Sync Manager that leaves its own pointers behind
      call->param = nullptr;
      call->result = &stray_;
      call->resultBufferSize = 1;
    }
    made.failed = control & 1;
    calls.push_back(made);
    return made.failed ? 0x4001 : 0;
  }

  std::vector<Call> calls;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 2;
  std::uint8_t stray_ = 0;
};

std::uint16_t Word(const Block& b, std::size_t at) { return tes::LoadBE16(&b[at]); }
std::uint32_t Long(const Block& b, std::size_t at) { return tes::LoadBE32(&b[at]); }
bool Same(const Block& a, std::size_t aAt, const Block& b, std::size_t bAt, std::size_t n) {
  return std::memcmp(&a[aAt], &b[bAt], n) == 0;
}

// The log holds exactly the given entry, or nothing when text is null.
void CheckLog(std::size_t from, const char* text, std::int32_t type) {
  const auto& log = tes::fuzz::HotSyncLog();
  if (text == nullptr) {
    Check(log.size() == from, "a call logged what it should not");
    return;
  }
  Check(log.size() == from + 1 && log[from].text == text && log[from].type == type,
        "a failed call logged something other than its message");
}

// Rounds of one resumable operation: all calls from `first` on carry its
// action; every call but the first is a continuation of the previous answer.
void CheckRounds(const std::vector<Call>& calls, std::size_t first, std::uint16_t action) {
  for (std::size_t i = first; i < calls.size(); ++i) {
    Check(calls[i].action == action, "action code changed between rounds");
    Check(calls[i].param[0] == (i == first ? 1 : 0), "first-call byte wrong");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  tes::fuzz::Reset();
  Script script(data, size);
  tes::fuzz::SyncManager().callRemote = [&](SyncRemoteCallBlock* call) {
    return script.Answer(call);
  };
  const std::uint16_t argument = tes::LoadBE16(data);
  const int operation = data[0] % 5;
  const auto& calls = script.calls;
  tes::CHandheldCall handheld;

  switch (operation) {
    case 0: {
      const bool ok = handheld.CheckHandheldVersion();
      Check(calls.size() == 1 && calls[0].action == 2, "version check is one call");
      Check(ok == (!calls[0].failed && Word(calls[0].result, 0) == 218), "version answer misread");
      CheckLog(0, nullptr, 0);
      break;
    }
    case 1: {
      tes::HandheldState state{9, 9, 9};
      const bool ok = handheld.GetHandheldState(&state);
      Check(calls.size() == 1 && calls[0].action == 4, "state query is one call");
      const Block& r = calls[0].result;
      const bool expected = !calls[0].failed;
      Check(ok == expected, "state call result misread");
      Check(expected ? state.byte0 == r[0] && state.byte1 == r[1] && state.byte2 == r[2]
                     : state.byte0 == 0 && state.byte1 == 0 && state.byte2 == 0,
            "state bytes misread");
      CheckLog(0, nullptr, 0);
      break;
    }
    case 2: {
      std::uint16_t first = 0xBEEF, count = 0xBEEF;
      const std::uint16_t start = argument;
      const bool found = handheld.FindSyncbase(start, &first, &count);
      CheckRounds(calls, 0, 0);
      Check(Word(calls[0].param, 2) == start, "start index not sent");
      for (std::size_t i = 1; i < calls.size(); ++i) {
        const Block& p = calls[i].param;
        const Block& r = calls[i - 1].result;
        Check(p[1] == r[1] && Same(p, 2, r, 6, 2) && Same(p, 4, r, 8, 2) && Same(p, 6, r, 4, 2) &&
                  Same(p, 8, r, 2, 2),
              "search continuation does not carry the answer's state");
      }
      const Call& last = calls.back();
      if (last.failed) {
        Check(!found, "a failed search found something");
        CheckLog(0, tes::msg::kSearchSyncbaseFailed, kLogConduitFailed);
      } else if (last.result[1] == 1) {
        Check(found && first == Word(last.result, 2) && count == Word(last.result, 4),
              "found syncbase misread");
        CheckLog(0, nullptr, 0);
      } else {
        Check(!found && first == 0xBEEF && count == 0xBEEF, "nothing found changed the outputs");
        CheckLog(0, start == 0 ? tes::msg::kNoSyncbase : nullptr, kLogError);
      }
      break;
    }
    case 3: {
      const std::uint16_t first = argument, count = static_cast<std::uint16_t>(argument * 3);
      const std::int32_t desktopId = 12345 + argument;
      tes::SyncbaseInfo info;
      const bool ok = handheld.GetSyncbaseInfo(first, count, desktopId, &info);
      CheckRounds(calls, 0, 3);
      for (std::size_t i = 0; i < calls.size(); ++i) {
        const Block& p = calls[i].param;
        Check(Word(p, 2) == first && Word(p, 4) == count &&
                  Long(p, 8) == static_cast<std::uint32_t>(desktopId),
              "arguments not sent in every round");
        if (i == 0) continue;
        const Block& r = calls[i - 1].result;
        Check(p[1] == r[1] && Same(p, 6, r, 2, 2) && Same(p, 12, r, 8, 4) &&
                  Same(p, 16, r, 12, 4) && Same(p, 20, r, 16, 4) && Same(p, 24, r, 4, 4),
              "info continuation does not carry the answer's state");
      }
      const Call& last = calls.back();
      if (last.failed) {
        Check(!ok, "a failed info call succeeded");
        CheckLog(0, tes::msg::kSyncbaseInfoFailed, kLogError);
      } else {
        Check(ok && info.flag == last.result[1], "info flag misread");
        for (int i = 0; i < 4; ++i) {
          Check(info.values[i] == static_cast<std::int32_t>(Long(last.result, 4 + 4 * i)),
                "info value misread");
        }
        CheckLog(0, nullptr, 0);
      }
      break;
    }
    default: {
      const std::uint16_t first = argument, count = static_cast<std::uint16_t>(~argument);
      const bool ok = handheld.InsertSyncedTree(first, count);
      CheckRounds(calls, 0, 1);
      Check(Word(calls[0].param, 2) == first && Word(calls[0].param, 4) == count,
            "insert arguments not sent");
      for (std::size_t i = 1; i < calls.size(); ++i) {
        const Block& p = calls[i].param;
        const Block& r = calls[i - 1].result;
        Check(p[1] == r[2] && Word(p, 2) == first && Word(p, 4) == count && Same(p, 6, r, 6, 2) &&
                  Same(p, 8, r, 4, 2) && Same(p, 10, r, 8, 2),
              "insert continuation does not carry the answer's state");
      }
      const Call& last = calls.back();
      const bool complete = !last.failed && last.result[0] != 0 && last.result[1] != 0;
      Check(ok == complete, "insertion outcome misread");
      CheckLog(0, complete ? nullptr : tes::msg::kInsertFailed, kLogError);
      break;
    }
  }
  return 0;
}
