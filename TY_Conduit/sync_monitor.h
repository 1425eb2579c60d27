// CSyncMonitor: the conduit's work for one HotSync. It carries each syncbase
// the handheld application reports to Tessary for Windows through an exchange
// file, and the synchronized result back into "TY Sync DB", from which the
// handheld application inserts it into its outline. It merges nothing itself.
//
// It also owns the access to the two handheld databases; at most one is open
// at a time, and every operation that opens one closes the previous one.
//
// Results: 0 success, -1 failure, -2 no room on the handheld. Every message
// for the user goes to the HotSync log where the failure arises.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "TY_Conduit/data_storage.h"
#include "TY_Conduit/hotsync_records.h"
#include "TY_Conduit/item_record.h"
#include "TY_Conduit/record_buffer.h"
#include "TY_Conduit/returned_tree.h"

namespace tes {

class CHandheldCall;

enum class HandheldDb { kOutline = 0, kSync = 1 };

inline constexpr char kOutlineDbName[] = "Tessary Outline DB";
inline constexpr char kSyncDbName[] = "TY Sync DB";
constexpr std::uint32_t kSyncDbCreator = 0x54737279;  // 'Tsry'
constexpr std::uint32_t kSyncDbType = 0x544D5053;     // 'TMPS'
// The name a syncbase must carry to be synchronized whatever the desktop's
// identifier says.
inline constexpr char kAlwaysSyncName[] = "POPC";
// Registry key whose presence says Tessary for Windows is installed.
inline constexpr char kDesktopAppKey[] = "Software\\Lark Field\\Tessary";

// Answers of Tessary for Windows the driver acts on.
constexpr std::int32_t kAnswerNone = 0;  // every delivery answered 0: no answer at all
constexpr std::int32_t kAnswerOk = 2;
constexpr std::int32_t kAnswerStop = 4;         // MSG_SYNCBASE_INFO: end the HotSync
constexpr std::int32_t kAnswerSynchronize = 6;  // MSG_SYNCBASE_INFO
constexpr std::int32_t kAnswerReported = 7;     // the reason is already in the HotSync log
constexpr std::int32_t kAnswerSkipQuietly = 9;  // MSG_FIND_SYNCBASE
constexpr std::int32_t kFirstDesktopId = 10;    // MSG_FIND_SYNCBASE: identifiers start here

class CSyncMonitor {
 public:
  explicit CSyncMonitor(const SyncProperties& properties);
  virtual ~CSyncMonitor();  // closes any open database
  CSyncMonitor(const CSyncMonitor&) = delete;
  CSyncMonitor& operator=(const CSyncMonitor&) = delete;

  // --- the driver ---
  // The whole run; returns what OpenConduit returns (the result of ending the
  // Sync Manager registration, or the registration's own failure).
  std::int32_t Run();
  std::int32_t CheckAndSynchronize();
  std::int32_t Synchronize();
  // One syncbase the search found: decided with both applications and, when
  // it is to be synchronized, carried to the desktop and back. *leftAsItWas:
  // it was left unchanged for a reason already reported, so the run goes on
  // but must not end as a success. -1 stops the run.
  std::int32_t SynchronizeSyncbase(CHandheldCall& handheld, std::uint16_t first,
                                   std::uint16_t count, bool* leftAsItWas);
  // What becomes of a syncbase. kLeftAsItWas: it cannot be handled (its name
  // does not fit a desktop message), which is reported.
  enum class SyncbaseDecision { kSkip, kSynchronize, kLeftAsItWas };
  // -1 stops the run.
  std::int32_t CheckSyncbase(std::uint16_t first, std::uint16_t count, SyncbaseDecision* decision);
  std::int32_t ExportSyncbase(std::uint16_t first, std::uint16_t count);
  // What became of the syncbase the desktop sent back. kEmpty: the exchange
  // file held no item (or was in a newer format); kRefused: the tree does not
  // fit where the syncbase lies (CReturnedTreeCheck), or an item has no
  // handheld record form (reported). In both "TY Sync DB" is left as it was,
  // and its old content must not be inserted in place of this syncbase.
  enum class ImportOutcome { kWritten, kEmpty, kRefused };
  std::int32_t ImportSyncbase(ImportOutcome* outcome);
  // The root the returned tree must begin with: set by ExportSyncbase from
  // the root it sent.
  const SentRoot& ExpectedRoot() const { return sentRoot_; }
  void SetExpectedRoot(SentRoot root) { sentRoot_ = std::move(root); }

  // --- handheld database access ---
  // 0, or the Sync Manager's non-zero result.
  std::int32_t OpenDb(HandheldDb db);
  void CloseDb();
  // The decoded record of the open database; null when it cannot be read.
  std::unique_ptr<CPPItem> ReadItem(std::uint16_t index);
  std::int32_t WriteItem(const CPPItem& item);
  // Hands out an item that stays valid until its next call, or nullptr when
  // it has none.
  using ItemSource = std::function<const CPPItem*()>;
  // Replaces the open database's records by `count` items taken in turn from
  // `next`. On any failure the database is left empty: -1 when the handheld
  // refused, -2 when it is full, -3 when `next` threw. More items than a
  // database holds: -2 before anything changes.
  std::int32_t WriteSyncDb(std::size_t count, const ItemSource& next);
  // The same with the storage's items.
  std::int32_t WriteSyncDb(const CPPDataStorage& storage);
  // Sets the syncbase name from its first record, once its extent was
  // checked (CheckSyncbaseExtent).
  std::int32_t ReadSyncbaseName(std::uint16_t first, std::uint16_t count);
  // With the outline database open: 0 when the syncbase's records are items
  // of the outline (at least the root, none of them the header record);
  // otherwise logged and -1.
  std::int32_t CheckSyncbaseExtent(std::uint16_t first, std::uint16_t count);
  std::int32_t ReadDbHeader();
  // Hands the syncbase's items, levels rebased to its root, one by one to
  // `take` (whose exceptions pass through); leaves the outline database open
  // for the caller.
  using ItemSink = std::function<void(std::unique_ptr<CPPItem>)>;
  std::int32_t ReadSyncbaseItems(std::uint16_t first, std::uint16_t count, const ItemSink& take);
  // The same, appending them to the storage.
  std::int32_t ReadSyncbaseItems(std::uint16_t first, std::uint16_t count, CPPDataStorage& storage);

  std::uint8_t DbHandle() const { return db_; }
  const CPPHeader& Header() const { return header_; }
  const std::string& SyncbaseName() const { return syncbaseName_; }
  std::string ExchangeFilePath() const { return properties_.path + properties_.localName; }

 private:
  std::uint8_t db_ = 0;
  SyncProperties properties_;
  CPPHeader header_;
  std::string syncbaseName_;
  SentRoot sentRoot_;                            // the root of the syncbase last exported
  CRecordBuffer record_{kItemRecordBufferSize};  // shared by every item read and written
};

// Whether a syncbase of `count` records from `first` lies within the items of
// an outline database of `recordCount` records (its last is the header) and
// holds at least its root.
bool SyncbaseExtentFits(std::uint16_t recordCount, std::uint16_t first, std::uint16_t count);

// Reads and checks the header record of the database whose handle the header
// carries; logs its own reason and returns false when it is not usable.
bool ReadHeader(CPPHeader& header);

}  // namespace tes
