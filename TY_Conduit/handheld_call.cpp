/*
 * Asks the handheld application to do one action at a time through the Sync Manager's remote
 * module call. Each public method puts its arguments into the parameter block, lets Prepare set up
 * the call and Call send it, and then reads the answer from the result block. Searching, reading
 * syncbase information and inserting may take many rounds: the application returns its state,
 * which the method copies into the parameter block before calling again. Both blocks and the
 * descriptor are members shared by all the methods, so one call must be finished before the next
 * begins.
 */
#include "TY_Conduit/handheld_call.h"

#include <cstring>

#include "TY_Conduit/hotsync_messages.h"
#include "platform/byte_coding.h"
#include "platform/palm/hotsync_log.h"

namespace tes {
namespace {

using Block = std::array<std::uint8_t, kRemoteBlockSize>;

// Big-endian access at fixed offsets of a 64-byte block; every offset used
// below is a constant well inside the block.
std::uint16_t Word(const Block& b, std::size_t at) { return LoadBE16(&b[at]); }
std::uint32_t Long(const Block& b, std::size_t at) { return LoadBE32(&b[at]); }
void SetWord(Block& b, std::size_t at, std::uint16_t v) { StoreBE16(&b[at], v); }
void SetLong(Block& b, std::size_t at, std::uint32_t v) { StoreBE32(&b[at], v); }
// Continuation state goes back unconverted, byte for byte.
void CopyWord(Block& to, std::size_t toAt, const Block& from, std::size_t fromAt) {
  // Copying the bytes keeps them in the handheld's order whatever the order on this machine.
  std::memcpy(&to[toAt], &from[fromAt], 2);
}
void CopyLong(Block& to, std::size_t toAt, const Block& from, std::size_t fromAt) {
  std::memcpy(&to[toAt], &from[fromAt], 4);
}

}  // namespace

// The target is the same for every action, so it is set once; Prepare fills in the other fields.
CHandheldCall::CHandheldCall() {
  call_.creator = kHandheldCreator;
  call_.type = kHandheldAppType;
}

// The result block is cleared so that nothing from the last round can be read as a new answer. The
// parameter block must not be cleared here: the callers have already put their arguments or the
// continuation state into it.
void CHandheldCall::Prepare(HandheldAction action) {
  result_.fill(0);
  call_.actionCode = static_cast<std::uint16_t>(action);
  call_.paramSize = kRemoteBlockSize;
  call_.param = param_.data();
  call_.resultBufferSize = kRemoteBlockSize;
  call_.result = result_.data();
  call_.reserved = 0;
}

// True says only that the remote call itself returned 0. Whether the application did what was
// asked is in the result block, which the callers judge.
bool CHandheldCall::Call() {
  // A call that comes back with a pointer or size of its own would leave us
  // reading memory we do not own; the blocks are always ours.
  const bool ok = SyncCallRemoteModule(&call_) == 0;
  call_.param = param_.data();
  call_.result = result_.data();
  return ok;
}

bool CHandheldCall::CheckHandheldVersion() {
  Prepare(HandheldAction::kCheckVersion);
  // The version is a big-endian word, so 218 arrives as the bytes 00 DA.
  return Call() && Word(result_, 0) == kHandheldInterfaceVersion;
}

bool CHandheldCall::GetHandheldState(HandheldState* state) {
  Prepare(HandheldAction::kGetState);
  const bool ok = Call();
  *state = ok ? HandheldState{result_[0], result_[1], result_[2]} : HandheldState{};
  return ok;
}

bool CHandheldCall::FindSyncbase(std::uint16_t start, std::uint16_t* first, std::uint16_t* count) {
  return FindSyncbaseEx(start, first, count) == FindResult::kFound;
}

// Byte 0 of the parameters is 1 in the first round and 0 in a continuation. In the answer, a
// nonzero byte 0 asks for another round; once it is 0, byte 1 tells whether a syncbase was found.
// The outputs are written only for kFound.
FindResult CHandheldCall::FindSyncbaseEx(std::uint16_t start, std::uint16_t* first,
                                         std::uint16_t* count) {
  param_[0] = 1;
  SetWord(param_, 2, start);
  for (std::uint32_t round = 0;; ++round) {
    Prepare(HandheldAction::kFindSyncbase);
    // The limit is tested before the call, so at most 65536 calls are made.
    if (round >= kMaxContinuationRounds || !Call()) {
      HsLogAdd(msg::kSearchSyncbaseFailed, kLogConduitFailed, 0);
      return FindResult::kCallFailed;
    }
    if (result_[0] == 0) break;
    param_[0] = 0;
    param_[1] = result_[1];
    // The state words change places on the way back, and the first of them overwrites the start
    // index, which is not sent again.
    CopyWord(param_, 2, result_, 6);
    CopyWord(param_, 4, result_, 8);
    CopyWord(param_, 6, result_, 4);
    CopyWord(param_, 8, result_, 2);
  }
  if (result_[1] == 1) {
    *first = Word(result_, 2);
    *count = Word(result_, 4);
    return FindResult::kFound;
  }
  // A search from a later index that finds nothing is the normal end of the walk and is not
  // logged.
  if (start == 0) HsLogAdd(msg::kNoSyncbase, kLogError, 0);
  return FindResult::kNotFound;
}

bool CHandheldCall::GetSyncbaseInfo(std::uint16_t first, std::uint16_t count,
                                    std::int32_t desktopId, SyncbaseInfo* info) {
  const auto setArguments = [&] {
    SetWord(param_, 2, first);
    SetWord(param_, 4, count);
    SetLong(param_, 8, static_cast<std::uint32_t>(desktopId));
  };
  param_[0] = 1;
  setArguments();
  for (std::uint32_t round = 0;; ++round) {
    Prepare(HandheldAction::kGetSyncbaseInfo);
    if (round >= kMaxContinuationRounds || !Call()) {
      HsLogAdd(msg::kSyncbaseInfoFailed, kLogError, 0);
      return false;
    }
    if (result_[0] == 0) break;
    param_[0] = 0;
    param_[1] = result_[1];
    // Unlike the search, each continuation repeats the arguments. The state goes to offsets 6 and
    // 12 to 27, clear of the arguments at 2 to 5 and 8 to 11.
    setArguments();
    CopyWord(param_, 6, result_, 2);
    CopyLong(param_, 12, result_, 8);
    CopyLong(param_, 16, result_, 12);
    CopyLong(param_, 20, result_, 16);
    CopyLong(param_, 24, result_, 4);
  }
  // The four values are at offsets 4, 8, 12 and 16 of the last answer.
  for (int i = 0; i < 4; ++i) info->values[i] = static_cast<std::int32_t>(Long(result_, 4 + 4 * i));
  info->flag = result_[1];
  return true;
}

// The answer is read differently here: byte 0 equal to 0 means failure, and a nonzero byte 1 means
// the work is done. An answer left all zero therefore counts as a failure.
bool CHandheldCall::InsertSyncedTree(std::uint16_t first, std::uint16_t count) {
  param_[0] = 1;
  SetWord(param_, 2, first);
  SetWord(param_, 4, count);
  for (std::uint32_t round = 0;; ++round) {
    Prepare(HandheldAction::kInsertSyncedTree);
    if (round >= kMaxContinuationRounds || !Call() || result_[0] == 0) {
      HsLogAdd(msg::kInsertFailed, kLogError, 0);
      return false;
    }
    if (result_[1] != 0) return true;
    param_[0] = 0;
    param_[1] = result_[2];
    // The count at offset 4 is still there from the first round, since no continuation word is
    // copied over it.
    SetWord(param_, 2, first);
    CopyWord(param_, 6, result_, 6);
    CopyWord(param_, 8, result_, 4);
    CopyWord(param_, 10, result_, 8);
  }
}

}  // namespace tes
