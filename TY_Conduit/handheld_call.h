// Remote calls into the running handheld application (creator 'Tsry', type
// 'appl') through the Sync Manager's remote module call. Every value in the
// two 64-byte blocks is big-endian; state the application hands back for a
// continuation goes into the next parameter block byte for byte.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/palm/sync_manager.h"

namespace tes {

// Action codes the handheld application understands.
enum class HandheldAction : std::uint16_t {
  kFindSyncbase = 0,
  kInsertSyncedTree = 1,
  kCheckVersion = 2,
  kGetSyncbaseInfo = 3,
  kGetState = 4,
};

constexpr std::uint32_t kHandheldCreator = 0x54737279;  // 'Tsry'
constexpr std::uint32_t kHandheldAppType = 0x6170706C;  // 'appl'
constexpr std::uint16_t kHandheldInterfaceVersion = 218;
constexpr std::size_t kRemoteBlockSize = 64;
// A handheld application that keeps asking to be called again would hold the
// HotSync forever; no sound answer needs more rounds than an outline has records.
constexpr std::uint32_t kMaxContinuationRounds = 65536;

struct HandheldState {
  std::uint8_t byte0 = 0;  // 0: nothing to do this HotSync
  std::uint8_t byte1 = 0;  // not acted on
  std::uint8_t byte2 = 0;  // 0: the application was newly installed
};

struct SyncbaseInfo {
  std::int32_t values[4] = {0, 0, 0, 0};  // passed on unchanged to the desktop
  std::uint8_t flag = 0;                  // nonzero: synchronize without asking the desktop
};

// Why FindSyncbase found nothing: the end of the walk, or a failed call.
enum class FindResult { kFound, kNotFound, kCallFailed };

class CHandheldCall {
 public:
  CHandheldCall();
  virtual ~CHandheldCall() = default;
  CHandheldCall(const CHandheldCall&) = delete;
  CHandheldCall& operator=(const CHandheldCall&) = delete;

  // True when the application answers interface version 218. Logs nothing.
  bool CheckHandheldVersion();
  // The three state bytes; all zero and false when the call fails. Logs nothing.
  bool GetHandheldState(HandheldState* state);
  // The next syncbase at or after start. Logs its own failure (type 21) and,
  // when nothing is found from index 0, that no syncbase exists (type 22).
  bool FindSyncbase(std::uint16_t start, std::uint16_t* first, std::uint16_t* count);
  // The same with the reason for a false answer.
  FindResult FindSyncbaseEx(std::uint16_t start, std::uint16_t* first, std::uint16_t* count);
  // Logs its own failure.
  bool GetSyncbaseInfo(std::uint16_t first, std::uint16_t count, std::int32_t desktopId,
                       SyncbaseInfo* info);
  // Logs its own failure; false also when the application does not confirm.
  bool InsertSyncedTree(std::uint16_t first, std::uint16_t count);

 private:
  // Clears the result block and fills the call descriptor for an action.
  void Prepare(HandheldAction action);
  bool Call();

  std::array<std::uint8_t, kRemoteBlockSize> param_{};
  std::array<std::uint8_t, kRemoteBlockSize> result_{};
  SyncRemoteCallBlock call_{};
};

}  // namespace tes
