// Builds the handheld application's databases for tests and examples, and
// reads their item records back. Encodes item records on its own, without the
// conduit's encoder, so that the two cross-check the record format.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "standins/handheld/sim_handheld.h"
#include "standins/sim_export.h"

namespace tes::sim {

constexpr std::uint32_t FourCC(const char (&code)[5]) {
  return (std::uint32_t{static_cast<std::uint8_t>(code[0])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(code[1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(code[2])} << 8) |
         std::uint32_t{static_cast<std::uint8_t>(code[3])};
}

inline constexpr char kOutlineDbName[] = "Tessary Outline DB";
inline constexpr char kSyncDbName[] = "TY Sync DB";
constexpr std::uint32_t kAppCreator = FourCC("Tsry");
constexpr std::uint32_t kAppType = FourCC("appl");
constexpr std::uint32_t kOutlineDbType = FourCC("DATA");
constexpr std::uint32_t kSyncDbType = FourCC("TMPS");
constexpr std::size_t kItemHeadSize = 58;
constexpr std::size_t kHeaderRecordSize = 540;
constexpr std::uint32_t kHeaderVersion = 11;

// Offsets in an item record used by the handheld application.
constexpr std::size_t kItemLevelOffset = 6;
constexpr std::size_t kItemSyncBlockOffset = 14;
constexpr std::size_t kItemYearWordOffset = kItemSyncBlockOffset + 4;
constexpr std::uint32_t kHandheldSyncbaseBit = 1u << 18;  // in the handheld yearWord

// The sync block's fields by meaning (the host form's bit numbering for the
// one-bit flags: yearFlags uses bits 14-31, stateFlags bits 0-7).
struct SimSyncFields {
  std::uint8_t second = 0, minute = 0, hour = 0, day = 0, month = 0;
  bool spare = false;  // bit 31 of the host dateTime word
  std::uint16_t year = 0;
  std::uint32_t yearFlags = 0;
  std::uint8_t stateFlags = 0;
  std::array<std::uint8_t, 3> reserved{};
  std::uint32_t baseStamp = 0, number = 0, counter1 = 0, counter2 = 0;
  bool operator==(const SimSyncFields&) const = default;
};

struct SimItem {
  std::string caption;
  std::string text;  // handheld form (lines end with LF); empty = no text
  std::uint16_t level = 0;
  bool syncbase = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> history;  // only on a syncbase
  SimSyncFields sync;
  std::uint8_t flagA = 0, flagB = 0, flagC = 0, flagD = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> aux;
  bool operator==(const SimItem&) const = default;
};

// Short ways to make the common items.
TES_SIM_CXX SimItem PlainItem(std::string caption, std::uint16_t level, std::string text = {});
TES_SIM_CXX SimItem SyncbaseItem(std::string caption, std::uint16_t level,
                                 std::vector<std::pair<std::uint32_t, std::uint32_t>> history = {});

// The 28-byte sync block in handheld form, and back.
TES_SIM_CXX std::array<std::uint8_t, 28> EncodeSimSyncBlock(const SimSyncFields& fields,
                                                            bool syncbase);
TES_SIM_CXX SimSyncFields DecodeSimSyncBlock(std::span<const std::uint8_t, 28> block,
                                             bool* syncbase = nullptr);

// The item record of an item. Throws std::invalid_argument for an item the
// format cannot hold (text together with history pairs, history without the
// syncbase flag, a NUL inside the caption or text, sizes beyond 16 bits).
TES_SIM_CXX std::vector<std::uint8_t> EncodeSimItem(const SimItem& item);
// Decodes an item record of exactly record.size() bytes; nullopt with a
// message when it is short or malformed.
TES_SIM_CXX std::optional<SimItem> DecodeSimItem(std::span<const std::uint8_t> record,
                                                 std::string* error = nullptr);

// The outline database's header record ("TYPP DB", version, preference byte).
TES_SIM_CXX std::vector<std::uint8_t> EncodeSimHeader(std::uint32_t version = kHeaderVersion,
                                                      std::uint8_t passedPreference = 0);

// A database of item records: creator 'Tsry', fixed dates, unique IDs 1..n.
TES_SIM_CXX SimDatabase MakeItemDatabase(std::string name, std::uint32_t type,
                                         const std::vector<SimItem>& items);
// "TY Sync DB" holding the items, as the conduit leaves it.
TES_SIM_CXX SimDatabase MakeSyncDb(const std::vector<SimItem>& items);
// The caption of each record of a database, "<undecodable>" for a record
// that does not decode; none for a missing database.
TES_SIM_CXX std::vector<std::string> RecordCaptions(const SimDatabase* db);
// The items of an outline database (every record but the header record).
TES_SIM_CXX bool DecodeOutline(const SimDatabase& outline, std::vector<SimItem>& items,
                               std::string& error);

// The handheld application's outline, built item by item:
//   OutlineBuilder().Syncbase("Work", 0).Item("Plan", 1, "text").Build()
class TES_SIM_CXX OutlineBuilder {
 public:
  OutlineBuilder& Add(SimItem item);
  OutlineBuilder& Item(std::string caption, std::uint16_t level, std::string text = {});
  OutlineBuilder& Syncbase(std::string caption, std::uint16_t level,
                           std::vector<std::pair<std::uint32_t, std::uint32_t>> history = {});
  OutlineBuilder& Header(std::uint32_t version, std::uint8_t passedPreference);
  const std::vector<SimItem>& Items() const { return items_; }

  // "Tessary Outline DB": the items, then the header record.
  SimDatabase Build() const;
  // Puts the outline onto the handheld, replacing an earlier one.
  void InstallInto(SimHandheld& handheld) const;

 private:
  std::vector<SimItem> items_;
  std::uint32_t version_ = kHeaderVersion;
  std::uint8_t passedPreference_ = 0;
};

}  // namespace tes::sim
