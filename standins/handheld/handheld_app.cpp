/*
 * Plays the application on the handheld that the conduit calls remotely. Call validates the call
 * block and copies the parameters, Answer decides between another round and the final answer,
 * Continue makes up the state for a round, and Final does the action's real work on the databases.
 * Between the rounds of a resumable action, pending_ holds the first call's parameters and the
 * bytes the next call must bring back. The caller's result buffer is written only when the whole
 * call succeeds.
 */
#include "standins/handheld/handheld_app.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "standins/handheld/big_endian.h"
#include "standins/handheld/outline_builder.h"

namespace tes::sim {
namespace {

// A continuation hands result bytes back in the next parameter block.
struct Carry {
  std::size_t param;
  std::size_t result;
  std::size_t width;
};
// A continuation repeats some of the first call's parameters.
struct Repeat {
  std::size_t param;
  std::size_t width;
};

// Offsets are bytes in the 64-byte blocks. {2, 6, 2} means that result bytes 6 and 7 must come
// back as parameter bytes 2 and 3, which held the start index in the first call.
constexpr Carry kFindCarry[] = {{1, 1, 1}, {2, 6, 2}, {4, 8, 2}, {6, 4, 2}, {8, 2, 2}};
// The carried byte comes from result byte 2, not 1 as in the other two tables, because byte 1 of
// this action's answer is its done flag.
constexpr Carry kInsertCarry[] = {{1, 2, 1}, {6, 6, 2}, {8, 4, 2}, {10, 8, 2}};
constexpr Carry kInfoCarry[] = {{1, 1, 1},   {6, 2, 2},   {12, 8, 4},
                                {16, 12, 4}, {20, 16, 4}, {24, 4, 4}};
constexpr Repeat kInsertRepeat[] = {{2, 2}, {4, 2}};
constexpr Repeat kInfoRepeat[] = {{2, 2}, {4, 2}, {8, 4}};

std::span<const Carry> CarryOf(std::uint16_t action) {
  switch (action) {
    case kActionFindSyncbase:
      return kFindCarry;
    case kActionInsertSyncedTree:
      return kInsertCarry;
    case kActionGetSyncbaseInfo:
      return kInfoCarry;
    default:
      return {};
  }
}

std::span<const Repeat> RepeatOf(std::uint16_t action) {
  switch (action) {
    case kActionInsertSyncedTree:
      return kInsertRepeat;
    case kActionGetSyncbaseInfo:
      return kInfoRepeat;
    default:
      return {};
  }
}

bool Resumable(std::uint16_t action) {
  return action == kActionFindSyncbase || action == kActionInsertSyncedTree ||
         action == kActionGetSyncbaseInfo;
}

// at() is asked for the value's last byte and the pointer then steps back to its first, so an
// offset that runs over the block's end throws instead of reading beyond it: 62 works, 63 does
// not.
std::uint16_t Word(const SimHandheldApp::Block& b, std::size_t offset) {
  return LoadBE16(&b.at(offset + 1) - 1);
}
std::uint32_t Long(const SimHandheldApp::Block& b, std::size_t offset) {
  return LoadBE32(&b.at(offset + 3) - 3);
}
void SetWord(SimHandheldApp::Block& b, std::size_t offset, std::uint16_t v) {
  StoreBE16(&b.at(offset + 1) - 1, v);
}
void SetLong(SimHandheldApp::Block& b, std::size_t offset, std::uint32_t v) {
  StoreBE32(&b.at(offset + 3) - 3, v);
}

bool ReadLevel(const SimRecord& record, std::uint16_t& level) {
  if (record.data.size() < kItemLevelOffset + 2) return false;
  level = LoadBE16(&record.data[kItemLevelOffset]);
  return true;
}

// All four bytes of the flag word must be present; a shorter record counts as an ordinary item.
bool IsSyncbaseRoot(const SimRecord& record) {
  return record.data.size() >= kItemYearWordOffset + 4 &&
         (LoadBE32(&record.data[kItemYearWordOffset]) & kHandheldSyncbaseBit) != 0;
}

}  // namespace

SimSyncbaseInfo SimHandheldApp::DefaultSyncbaseInfo(const std::string& syncbaseName) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : syncbaseName) hash = (hash ^ c) * 16777619u;
  SimSyncbaseInfo info;
  // The four constants differ, so the four values differ for every name, and the same name gives
  // the same values in each run.
  for (std::uint32_t k = 0; k < 4; ++k) info.values[k] = hash ^ ((k + 1) * 0x11111111u);
  return info;
}

std::optional<SimSyncbaseExtent> SimHandheldApp::FindSyncbaseIn(const SimDatabase& outline,
                                                                std::uint16_t start) {
  if (outline.records.empty()) return std::nullopt;
  const std::size_t items = outline.records.size() - 1;  // the header record is last
  for (std::size_t i = start; i < items; ++i) {
    std::uint16_t rootLevel = 0;
    if (!IsSyncbaseRoot(outline.records[i]) || !ReadLevel(outline.records[i], rootLevel)) continue;
    // The extent ends at the first record that is not deeper than the root, or is too short to
    // hold a level. With levels 0, 1, 2, 3, 1 and the root at index 1, end stops at 4, giving
    // first 1 and count 3.
    std::size_t end = i + 1;
    std::uint16_t level = 0;
    while (end < items && ReadLevel(outline.records[end], level) && level > rootLevel) ++end;
    return SimSyncbaseExtent{static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(end - i)};
  }
  return std::nullopt;
}

bool SimHandheldApp::InsertSyncedTree(SimHandheld& handheld, std::uint16_t first,
                                      std::uint16_t count, std::string& why) {
  SimDatabase* outline = handheld.Find(kOutlineDbName);
  const SimDatabase* sync = handheld.Find(kSyncDbName);
  if (!outline || !sync) {
    why = "a database is missing";
    return false;
  }
  // The test for an empty outline must come first, since size() - 1 would wrap around. Leaving out
  // the last record keeps the header from being replaced.
  if (outline->records.empty() || count == 0 ||
      std::size_t{first} + count > outline->records.size() - 1) {
    why = "the syncbase range lies outside the outline";
    return false;
  }
  // Nothing synchronized: the syncbase stays as it is rather than vanish.
  if (sync->records.empty()) return true;
  if (outline->records.size() - count + sync->records.size() > kSimMaxRecords) {
    why = "the outline would exceed 65535 records";
    return false;
  }
  // Every record is checked first, so that a refusal changes nothing; the old
  // range goes before the copies come, so that the two are never held at once.
  std::uint16_t base = 0;
  for (std::size_t i = 0; i < sync->records.size(); ++i) {
    std::uint16_t level = 0;
    if (!ReadLevel(sync->records[i], level)) {
      why = "record " + std::to_string(i) + " of the sync database is too short";
      return false;
    }
    // The sync database's first record is the root with its absolute level; the levels after it
    // are relative to the root. With a root at level 2, a record at level 1 ends up at 3.
    if (i == 0) base = level;
  }
  auto& records = outline->records;
  records.erase(records.begin() + first, records.begin() + first + count);
  records.insert(records.begin() + first, sync->records.begin(), sync->records.end());
  for (std::size_t i = first; i < first + sync->records.size(); ++i) {
    SimRecord& record = records[i];
    if (i > first) {
      std::uint16_t level = 0;
      ReadLevel(record, level);
      StoreBE16(&record.data[kItemLevelOffset], static_cast<std::uint16_t>(level + base));
    }
    record.attributes = kSimRecordDirty;
    record.uniqueId = 0;  // fresh IDs, unique among what stays
  }
  SimHandheld::AssignNewUniqueIds(*outline, first, sync->records.size());
  handheld.Touch(*outline);
  return true;
}

// Parameters must be exactly 64 bytes, while the result buffer may be larger. On failure
// actualResultSize stays 0 once the block has been accepted.
std::int32_t SimHandheldApp::Call(SimHandheld& handheld, SyncRemoteCallBlock& call) {
  if (call.creator != kAppCreator || call.type != kAppType) return kSimErrNoApplication;
  if (call.paramSize != kRemoteBlockSize || call.resultBufferSize < kRemoteBlockSize ||
      !call.param || !call.result) {
    return kSimErrParam;
  }
  Block params{};
  Block result{};
  std::memcpy(params.data(), call.param, kRemoteBlockSize);
  call.actualResultSize = 0;
  const std::int32_t code = Answer(handheld, call.actionCode, params, result);
  if (code != 0) return code;
  std::memcpy(call.result, result.data(), kRemoteBlockSize);
  call.resultCode = 0;
  call.actualResultSize = kRemoteBlockSize;
  return 0;
}

std::int32_t SimHandheldApp::Answer(SimHandheld& handheld, std::uint16_t action,
                                    const Block& params, Block& result) {
  // The other actions bypass the continuation state, so one sent between two rounds leaves the
  // pending action as it was.
  if (!Resumable(action)) return Final(handheld, action, params, result);
  if (params[0] == 1) {
    // Byte 0 set to 1 starts an action and replaces any unfinished one. The number of rounds is
    // fixed here, so a later SetContinuationRounds affects only the next first call.
    pending_ = Pending{action, rounds_, params, {}};
  } else if (params[0] == 0) {
    // A continuation must carry exactly the state handed out with the last answer.
    bool valid = pending_ && pending_->action == action;
    if (valid) {
      for (const auto& [offset, value] : pending_->expected) {
        if (params[offset] != value) valid = false;
      }
    }
    // A refusal also drops the pending action, so the caller has to start again with a first call.
    if (!valid) {
      pending_.reset();
      return kSimErrRemoteCall;
    }
    ++continuationsAccepted_;
  } else {
    pending_.reset();
    return kSimErrRemoteCall;
  }
  // With 3 rounds, the first call and two continuations are answered by Continue, and the fourth
  // call gets the final answer.
  if (pending_->roundsLeft > 0) {
    --pending_->roundsLeft;
    Continue(action, result);
    return 0;
  }
  // The copy is needed because reset() destroys the stored block. Final gets the first call's
  // parameters, as continuations overwrite some of them, such as FindSyncbase's start index.
  const Block first = pending_->firstParams;
  pending_.reset();
  return Final(handheld, action, first, result);
}

void SimHandheldApp::Continue(std::uint16_t action, Block& result) {
  // Distinct values in every position, so that a value copied to the wrong
  // place cannot pass for the right one.
  ++stateSeed_;
  std::uint32_t k = 0;
  for (const Carry& carry : CarryOf(action)) {
    // No table has 8 entries, so the numbers of successive rounds do not overlap. Multiplying by
    // an odd constant keeps the values within a round distinct even when only their low byte is
    // used.
    const std::uint32_t value = (stateSeed_ * 8 + ++k) * 0x9E3779B1u;
    for (std::size_t i = 0; i < carry.width; ++i) {
      result[carry.result + i] = static_cast<std::uint8_t>(value >> (8 * (carry.width - 1 - i)));
    }
  }
  result[0] = 1;  // call again (InsertSyncedTree: byte 1 stays 0, not done)
  // Bytes that do not get into this map are not compared, so a continuation may hold anything
  // there.
  std::map<std::size_t, std::uint8_t> expected{{0, 0}};
  for (const Carry& carry : CarryOf(action)) {
    for (std::size_t i = 0; i < carry.width; ++i) {
      expected[carry.param + i] = result[carry.result + i];
    }
  }
  for (const Repeat& repeat : RepeatOf(action)) {
    for (std::size_t i = 0; i < repeat.width; ++i) {
      expected[repeat.param + i] = pending_->firstParams[repeat.param + i];
    }
  }
  pending_->expected = std::move(expected);
}

std::int32_t SimHandheldApp::Final(SimHandheld& handheld, std::uint16_t action, const Block& params,
                                   Block& result) {
  switch (action) {
    case kActionCheckHandheldVersion:
      SetWord(result, 0, version_);
      return 0;
    case kActionGetHandheldState:
      std::copy(state_.begin(), state_.end(), result.begin());
      return 0;
    case kActionFindSyncbase: {
      if (handheld.IsOpen(kOutlineDbName)) return kSimErrAlreadyOpen;
      const SimDatabase* outline = handheld.Find(kOutlineDbName);
      // A missing outline is answered as "not found" with code 0, not as an error.
      const auto extent = outline ? FindSyncbaseIn(*outline, Word(params, 2)) : std::nullopt;
      result[0] = 0;
      result[1] = extent ? 1 : 0;
      if (extent) {
        SetWord(result, 2, extent->first);
        SetWord(result, 4, extent->count);
      }
      return 0;
    }
    case kActionGetSyncbaseInfo: {
      const std::uint16_t first = Word(params, 2);
      // Stored before the checks below, so a refused call leaves its ID here too.
      lastDesktopId_ = Long(params, 8);
      if (handheld.IsOpen(kOutlineDbName)) return kSimErrAlreadyOpen;
      const SimDatabase* outline = handheld.Find(kOutlineDbName);
      // The last record is the header: with 4 records, index 3 is refused.
      if (!outline || std::size_t{first} + 1 >= outline->records.size() ||
          !IsSyncbaseRoot(outline->records[first])) {
        return kSimErrRemoteCall;
      }
      const auto root = DecodeSimItem(outline->records[first].data);
      if (!root) return kSimErrRemoteCall;
      auto it = info_.find(root->caption);
      const SimSyncbaseInfo info =
          it != info_.end() ? it->second : DefaultSyncbaseInfo(root->caption);
      result[0] = 0;
      result[1] = info.flag;
      for (std::size_t k = 0; k < 4; ++k) SetLong(result, 4 + 4 * k, info.values[k]);
      return 0;
    }
    case kActionInsertSyncedTree: {
      if (handheld.IsOpen(kOutlineDbName) || handheld.IsOpen(kSyncDbName)) {
        return kSimErrAlreadyOpen;
      }
      std::string why;
      // A refusal still returns code 0 and shows only in result byte 0. Success sets both bytes,
      // because 1 followed by 0 would ask for another round.
      if (InsertSyncedTree(handheld, Word(params, 2), Word(params, 4), why)) {
        ++insertions_;
        result[0] = 1;
        result[1] = 1;
      } else {
        result[0] = 0;  // refused; the outline is unchanged
      }
      return 0;
    }
    default:
      return kSimErrRemoteCall;
  }
}

}  // namespace tes::sim
