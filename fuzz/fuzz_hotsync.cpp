// Runs whole HotSyncs through OpenConduit against a handheld and a Tessary
// for Windows whose every answer is the fuzz input.
//
// The input starts with the handheld's outline: the sync type (1 byte), the
// number of items (1 byte, at most 8), each item (a control byte: bit 0 a
// record of raw bytes instead of an encoded item; then for an item the
// caption's length and bytes, its level and its flags, for raw bytes their
// length and the bytes), and the header record (a control byte: bit 0 a
// damaged signature, bit 1 another version; then the preference byte). The
// rest is read as the run asks, in the order it asks:
//  - every Sync Manager call: a result byte (below 0xF8 success, else one of
//    the failures, handheld memory full among them); a record read also a
//    byte for the size it reports (the record's own, none, 0, past the
//    buffer, or smaller);
//  - every remote call into the handheld application: a control byte (bit
//    0 the call fails) and the first 24 bytes of its result block (the
//    syncbase search's first and count, the syncbase information, the
//    continuation state); a call with fewer bytes left fails, so every run
//    ends;
//  - every message to Tessary for Windows: its answer (a byte below 0x80 as
//    it stands, else the next four bytes); before answering the merge
//    message, what it does to the exchange file: leaves it, replaces it by
//    bytes of the input, deletes it, or cuts it short.
// With TES_FUZZ_HOTSYNC_LOG set, each run prints the desktop messages with
// their answers, its HotSync log and what OpenConduit returned (to see where
// a seed of one's own goes).
// Properties: OpenConduit returns; every database opened is closed again; the
// outline database is never written; "TY Sync DB" is purged or written only
// after Tessary for Windows answered the merge message, only with a returned
// file the conduit read to its end, that loads and whose tree fits the root
// the conduit sent (CheckReturnedTree), and then only with that file's items
// in their order, each record exactly the item's encoding; the handheld is asked to insert the
// synced tree only when "TY Sync DB" holds the whole of it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Shared/desktop_channel.h"
#include "Shared/desktop_message.h"
#include "Shared/product_config.h"
#include "TY_Conduit/archive.h"
#include "TY_Conduit/conduit_exports.h"
#include "TY_Conduit/data_storage.h"
#include "TY_Conduit/handheld_call.h"
#include "TY_Conduit/hotsync_records.h"
#include "TY_Conduit/item_record.h"
#include "TY_Conduit/returned_tree.h"
#include "TY_Conduit/sync_monitor.h"
#include "TY_Conduit/test_memory_file.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_coding.h"
#include "platform/services.h"

namespace {

using tes::fuzz::Check;
using Bytes = std::vector<std::uint8_t>;

constexpr char kUserFolder[] = "C:\\Users\\Demo\\Tessary\\";
constexpr char kLocalName[] = "Tessary.ppd";
constexpr char kProgram[] = "C:\\Tessary\\ty.exe";
constexpr tes::DesktopWindows::Window kWindow = 0x100;
constexpr std::uint8_t kOutlineHandle = 1;
constexpr std::uint8_t kSyncHandle = 2;
constexpr std::size_t kMaxItems = 8;
constexpr std::size_t kAnswerBlockBytes = 24;

// The input, read in order; past its end every byte reads as 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::size_t Left() const { return size_ - pos_; }
  Bytes Take(std::size_t n) {
    n = std::min(n, Left());
    Bytes bytes(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return bytes;
  }
  std::uint32_t Word32() {
    std::uint8_t b[4] = {Byte(), Byte(), Byte(), Byte()};
    return tes::LoadLE32(b);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

Bytes Encoded(const tes::CPPItem& item) {
  Bytes buffer(tes::kItemRecordBufferSize);
  std::size_t size = 0;
  if (tes::EncodeItemRecord(item, buffer.data(), buffer.size(), &size) != tes::RecordError::kNone) {
    return {};
  }
  buffer.resize(size);
  return buffer;
}

// The outline database as the input describes it: its items, then the header.
std::vector<Bytes> OutlineRecords(Input& in) {
  std::vector<Bytes> records;
  const std::size_t items = in.Byte() % (kMaxItems + 1);
  for (std::size_t i = 0; i < items; ++i) {
    const std::uint8_t control = in.Byte();
    if (control & 1) {
      records.push_back(in.Take(in.Byte()));
      continue;
    }
    tes::CPPItem item;
    const Bytes caption = in.Take(in.Byte() % 32);
    item.caption.assign(caption.begin(), caption.end());
    item.level = in.Byte() % 4;
    const std::uint8_t flags = in.Byte();
    item.flagA = flags & 1;
    item.flagB = (flags >> 1) & 1;
    item.flagC = (flags >> 2) & 1;
    item.flagD = (flags >> 3) & 1;
    if (flags & 0x10) item.text = "text\nof " + item.caption;
    records.push_back(Encoded(item));
  }
  const std::uint8_t control = in.Byte();
  Bytes header(32, 0);
  std::memcpy(header.data(), tes::kHeaderSignature, sizeof tes::kHeaderSignature);
  if (control & 1) header[0] ^= 0x20;
  tes::StoreBE32(header.data() + tes::kHeaderVersionOffset,
                 (control & 2) ? control : tes::kSupportedHeaderVersion);
  header[tes::kHeaderPassedPreferenceOffset] = in.Byte();
  records.push_back(header);
  return records;
}

// The PC's files, in memory.
class MemoryFiles : public tes::Files {
 public:
  class OpenFile : public tes::File {
   public:
    OpenFile(MemoryFiles& files, std::string path) : files_(files), path_(std::move(path)) {}
    bool Read(void* out, std::size_t size, std::size_t* got) override {
      Bytes& bytes = files_.files_[path_];
      *got = std::min(size, bytes.size() - std::min(pos_, bytes.size()));
      if (*got > 0) std::memcpy(out, bytes.data() + pos_, *got);
      pos_ += *got;
      if (pos_ >= bytes.size()) files_.readToEnd_.insert(path_);
      return true;
    }
    bool Write(const void* data, std::size_t size) override {
      Bytes& bytes = files_.files_[path_];
      if (bytes.size() < pos_ + size) bytes.resize(pos_ + size);
      if (size > 0) std::memcpy(bytes.data() + pos_, data, size);
      pos_ += size;
      return true;
    }
    bool Seek(std::uint64_t offset) override {
      pos_ = static_cast<std::size_t>(offset);
      return true;
    }
    std::optional<std::uint64_t> Size() override { return files_.files_[path_].size(); }
    bool Truncate() override {
      files_.files_[path_].resize(pos_);
      return true;
    }

   private:
    MemoryFiles& files_;
    std::string path_;
    std::size_t pos_ = 0;
  };

  std::unique_ptr<tes::File> Open(const std::string& path, tes::OpenMode mode,
                                  tes::OpenError* error) override {
    const bool exists = files_.count(path) != 0;
    const bool creates =
        mode == tes::OpenMode::kCreateWrite || mode == tes::OpenMode::kCreateExclusive;
    if ((!exists && !creates) || (exists && mode == tes::OpenMode::kCreateExclusive)) {
      if (error) *error = exists ? tes::OpenError::kOther : tes::OpenError::kNotFound;
      return nullptr;
    }
    if (mode == tes::OpenMode::kCreateWrite || !exists) files_[path].clear();
    if (error) *error = tes::OpenError::kNone;
    return std::make_unique<OpenFile>(*this, path);
  }
  bool Exists(const std::string& path) override {
    return path == kProgram || files_.count(path) != 0;
  }
  bool Copy(const std::string& from, const std::string& to) override {
    if (files_.count(from) == 0) return false;
    files_[to] = files_[from];
    return true;
  }
  bool Delete(const std::string& path) override { return files_.erase(path) != 0; }
  bool Rename(const std::string& from, const std::string& to) override {
    if (files_.count(from) == 0) return false;
    files_[to] = files_[from];
    files_.erase(from);
    return true;
  }

  std::map<std::string, Bytes> files_;
  std::set<std::string> readToEnd_;  // files a read has reached the end of
};

class Registry : public tes::Registry {
 public:
  bool OpenKey(const std::string& path, Key* key) override {
    *key = 1;
    return path == tes::kDesktopAppKey || path == tes::kDesktopAppGeneralKey;
  }
  bool CreateKey(const std::string&, Key*) override { return false; }
  void CloseKey(Key) override {}
  std::optional<std::string> ReadString(Key, const std::string& name, std::size_t) override {
    if (name == "ExeFileName") return kProgram;
    return std::nullopt;
  }
  std::optional<std::uint32_t> ReadDword(Key, const std::string&) override { return std::nullopt; }
  bool SetDword(Key, const std::string&, std::uint32_t) override { return false; }
  bool SetString(Key, const std::string&, const std::string&) override { return false; }
  std::optional<std::string> ReadBinary(Key, const std::string&, std::size_t) override {
    return std::nullopt;
  }
  bool SetBinary(Key, const std::string&, const std::string&) override { return false; }
  bool DeleteValue(Key, const std::string&) override { return false; }
  Presence ValuePresence(const std::string&, const std::string&) override {
    return Presence::kMissing;
  }
};

// What the run did, for the properties checked at its end.
struct Observed {
  std::optional<tes::SentRoot> sentRoot;  // the root of the exchange file the conduit sent
  bool mergeAnswered = false;             // Tessary for Windows answered the merge message
  std::optional<Bytes> returnedFile;      // the exchange file as it was then
  std::vector<Bytes> syncDb;              // "TY Sync DB" as the conduit left it
  bool touchedSinceMerge = false;         // "TY Sync DB" changed since that answer
};

// A file loaded whole, or nullptr when it does not load.
std::unique_ptr<tes::CPPDataStorage> LoadStorage(const Bytes& file) {
  auto storage = std::make_unique<tes::CPPDataStorage>();
  try {
    tes::testing::MemoryFile memory(file);
    tes::CArchive archive(memory, tes::CArchive::Mode::kLoad, "exchange.ppd");
    storage->Serialize(archive);
  } catch (const std::exception&) {
    return nullptr;
  }
  return storage;
}

// The records a file's items encode to, or nullopt when the file does not
// load (or holds an item with no record form).
std::optional<std::vector<Bytes>> LoadItems(const Bytes& file) {
  const auto storage = LoadStorage(file);
  if (!storage) return std::nullopt;
  std::vector<Bytes> records;
  for (int i = 0; i < storage->Count(); ++i) {
    Bytes record = Encoded(*storage->GetAt(i));
    if (record.empty()) return std::nullopt;
    records.push_back(std::move(record));
  }
  return records;
}

// Tessary for Windows: one window, answers from the input.
class Desktop : public tes::DesktopWindows {
 public:
  Desktop(Input& in, MemoryFiles& files, Observed& seen, std::string exchangePath)
      : in_(in), files_(files), seen_(seen), exchangePath_(std::move(exchangePath)) {}
  bool EnumerateTopLevel(std::vector<Window>* windows) override {
    windows->push_back(kWindow);
    return true;
  }
  std::optional<std::string> WindowTitle(Window, std::size_t maxChars) override {
    return std::string("Tessary").substr(0, maxChars - 1);
  }
  std::optional<std::string> WindowClass(Window, std::size_t maxChars) override {
    return std::string("tyMainFrame").substr(0, maxChars - 1);
  }
  bool WindowExists(Window window) override { return window == kWindow; }
  std::uint32_t WindowProcessId(Window) override { return 1; }
  std::optional<std::uint64_t> ProcessCreationTime(std::uint32_t) override { return 1; }
  std::intptr_t SendCopyData(Window window, std::uint32_t, const void* data,
                             std::uint32_t size) override {
    Check(window == kWindow, "message sent to another window");
    const auto message = tes::CDesktopMessage::Decode(data, size);
    Check(message.has_value(), "a desktop message of another size");
    if (message->kind == tes::kMsgSyncFile) {
      // A message delivered again after no answer finds the file as this
      // desktop left it, not as the conduit sent it.
      if (!redelivery_) RememberSentRoot();
      ActOnExchangeFile(message->Text());
    }
    const std::uint8_t first = in_.Byte();
    const std::int32_t answer = first < 0x80 ? first : static_cast<std::int32_t>(in_.Word32());
    if (std::getenv("TES_FUZZ_HOTSYNC_LOG") != nullptr) {
      std::fprintf(stderr, "desktop message %d answered %d\n", static_cast<int>(message->kind),
                   static_cast<int>(answer));
    }
    redelivery_ = message->kind == tes::kMsgSyncFile && answer == 0;
    if (message->kind == tes::kMsgSyncFile && answer != 0) {
      seen_.mergeAnswered = true;
      seen_.touchedSinceMerge = false;
      const auto file = files_.files_.find(exchangePath_);
      seen_.returnedFile =
          file == files_.files_.end() ? std::nullopt : std::optional<Bytes>(file->second);
      files_.readToEnd_.erase(exchangePath_);
    }
    return answer;
  }
  std::optional<Started> StartProcess(const std::string&, const std::string&,
                                      const std::string&) override {
    tes::fuzz::Fail("started the desktop application although it runs");
  }
  void WaitForInputIdle(Process, std::uint32_t) override {}
  void CloseProcess(Process) override {}
  void Sleep(std::uint32_t) override {}

 private:
  // The conduit's own file, as it sends it: what comes back must keep its root.
  void RememberSentRoot() {
    seen_.sentRoot.reset();
    const auto file = files_.files_.find(exchangePath_);
    if (file == files_.files_.end()) return;
    const auto storage = LoadStorage(file->second);
    Check(storage != nullptr, "the conduit sent an exchange file that does not load");
    if (storage->Count() > 0) seen_.sentRoot = tes::SentRootOf(*storage->GetAt(0));
  }

  void ActOnExchangeFile(const std::string& path) {
    Check(path == exchangePath_, "merge message names another file");
    const std::uint8_t action = in_.Byte() % 4;
    if (action == 1) {
      const std::size_t length = in_.Byte() | (std::size_t{in_.Byte()} << 8);
      files_.files_[path] = in_.Take(length % 4096);
    } else if (action == 2) {
      files_.files_.erase(path);
    } else if (action == 3 && files_.files_.count(path) != 0) {
      Bytes& bytes = files_.files_[path];
      bytes.resize(std::min<std::size_t>(bytes.size(), in_.Byte()));
    }
  }

  Input& in_;
  MemoryFiles& files_;
  Observed& seen_;
  std::string exchangePath_;
  bool redelivery_ = false;
};

// The handheld behind the Sync Manager: the outline database, "TY Sync DB",
// and the running application's answers.
class Handheld {
 public:
  Handheld(Input& in, std::vector<Bytes> outline, Observed& seen, MemoryFiles& files,
           std::string exchangePath)
      : in_(in),
        outline_(std::move(outline)),
        seen_(seen),
        files_(files),
        exchangePath_(std::move(exchangePath)) {}

  void Install() {
    auto& sync = tes::fuzz::SyncManager();
    sync.registerConduit = [this](std::uint32_t* registration) {
      *registration = 7;
      const std::int32_t result = Result();
      registered_ = result == 0;
      return result;
    };
    sync.unregisterConduit = [this](std::uint32_t registration) {
      Check(registered_ && registration == 7, "unregistered what was not registered");
      registered_ = false;
      return Result();
    };
    sync.openDatabase = [this](const char* name, std::uint8_t* handle) {
      const std::string db(name);
      Check(db == tes::kOutlineDbName || db == tes::kSyncDbName, "opened another database");
      const std::uint8_t wanted = db == tes::kOutlineDbName ? kOutlineHandle : kSyncHandle;
      Check(open_.count(wanted) == 0, "a database opened twice");
      const std::int32_t result = Result();
      if (result == 0) {
        *handle = wanted;
        open_.insert(wanted);
      }
      return result;
    };
    sync.createDatabase = [this](SyncCreateBlock* block) {
      Check(std::string(block->name) == tes::kSyncDbName, "created another database");
      Check(open_.count(kSyncHandle) == 0, "a database created while open");
      const std::int32_t result = Result();
      if (result == 0) {
        block->dbHandle = kSyncHandle;
        open_.insert(kSyncHandle);
      }
      return result;
    };
    sync.closeDatabase = [this](std::uint8_t handle) {
      Check(open_.erase(handle) == 1, "closed a database that was not open");
      return Result();
    };
    sync.recordCount = [this](std::uint8_t handle, std::uint16_t* count) {
      Check(open_.count(handle) == 1, "counted the records of a closed database");
      *count = static_cast<std::uint16_t>(handle == kOutlineHandle ? outline_.size()
                                                                   : seen_.syncDb.size());
      return Result();
    };
    sync.readRecord = [this](SyncRecordBlock* block) { return Read(block); };
    sync.purgeAllRecords = [this](std::uint8_t handle) {
      CheckSyncDbWrite(handle);
      const std::int32_t result = Result();
      if (result == 0) seen_.syncDb.clear();
      return result;
    };
    sync.writeRecord = [this](SyncRecordBlock* block) {
      CheckSyncDbWrite(block->dbHandle);
      Check(block->buffer != nullptr && block->recordSize <= block->bufferSize,
            "a record written past its buffer");
      const std::int32_t result = Result();
      const std::uint8_t* buffer = block->buffer;  // a packed field: copied, not bound
      if (result == 0) seen_.syncDb.emplace_back(buffer, buffer + block->recordSize);
      return result;
    };
    sync.callRemote = [this](SyncRemoteCallBlock* call) { return Remote(call); };
  }

  bool Registered() const { return registered_; }
  const std::set<std::uint8_t>& Open() const { return open_; }

 private:
  std::int32_t Result() {
    const std::uint8_t b = in_.Byte();
    if (b < 0xF8) return 0;
    constexpr std::int32_t kFailures[] = {
        kSyncErrNoRoom, kSyncErrNoRoomCard, 0x4001, 0x4002, 0x4005, 0x4007, 0x400A, -1};
    return kFailures[b & 7];
  }

  std::int32_t Read(SyncRecordBlock* block) {
    Check(open_.count(block->dbHandle) == 1, "read from a closed database");
    Check(block->dbHandle == kOutlineHandle, "read from TY Sync DB");
    Check(block->buffer != nullptr, "read without a buffer");
    const std::int32_t result = Result();
    const std::uint8_t sizeChoice = in_.Byte();
    if (result != 0) return result;
    if (block->recordIndex >= outline_.size()) return 0x4005;  // no such record
    const Bytes& record = outline_[block->recordIndex];
    if (!record.empty()) {
      std::memcpy(block->buffer, record.data(),
                  std::min<std::size_t>(record.size(), block->bufferSize));
    }
    switch (sizeChoice % 5) {
      case 1:
        break;  // left as the conduit preset it
      case 2:
        block->recordSize = 0;
        break;
      case 3:
        block->recordSize = 0x10000u + sizeChoice;
        break;
      case 4:
        block->recordSize = static_cast<std::uint32_t>(
            record.size() - std::min<std::size_t>(record.size(), sizeChoice >> 3));
        break;
      default:
        block->recordSize = static_cast<std::uint32_t>(record.size());
    }
    return 0;
  }

  // "TY Sync DB" changes only after the desktop answered the merge message,
  // with a returned file the conduit read to its end, that loads, and whose
  // tree fits the root the conduit sent.
  void CheckSyncDbWrite(std::uint8_t handle) {
    Check(handle == kSyncHandle, "the outline database written");
    Check(open_.count(handle) == 1, "wrote to a closed database");
    Check(seen_.mergeAnswered && seen_.returnedFile.has_value(),
          "TY Sync DB written before a file came back");
    if (seen_.touchedSinceMerge) return;  // checked at the first change
    seen_.touchedSinceMerge = true;
    Check(files_.readToEnd_.count(exchangePath_) != 0,
          "TY Sync DB written from a returned file not read to its end");
    const auto storage = LoadStorage(*seen_.returnedFile);
    Check(storage != nullptr, "TY Sync DB written from a file that does not load");
    Check(seen_.sentRoot.has_value(), "TY Sync DB written for a syncbase sent without a root");
    Check(tes::CheckReturnedTree(*seen_.sentRoot, *storage) == tes::TreeError::kNone,
          "TY Sync DB written from a tree that does not fit the syncbase sent");
  }

  std::int32_t Remote(SyncRemoteCallBlock* call) {
    Check(call->param != nullptr && call->result != nullptr &&
              call->resultBufferSize == tes::kRemoteBlockSize,
          "remote call without the conduit's blocks");
    if (call->actionCode == static_cast<std::uint16_t>(tes::HandheldAction::kInsertSyncedTree)) {
      insertAsked_ = true;
      Check(WholeTreeInSyncDb(), "insert asked before TY Sync DB holds the whole tree");
    }
    if (in_.Left() < 1 + kAnswerBlockBytes) return 1;
    const std::uint8_t control = in_.Byte();
    const Bytes answer = in_.Take(kAnswerBlockBytes);
    std::memcpy(call->result, answer.data(), answer.size());
    call->actualResultSize = tes::kRemoteBlockSize;
    return (control & 1) ? 0x4001 : 0;
  }

  // "TY Sync DB" holds exactly the items of the file that came back.
  bool WholeTreeInSyncDb() const {
    if (!seen_.returnedFile) return false;
    const auto items = LoadItems(*seen_.returnedFile);
    if (!items || items->empty() || items->size() != seen_.syncDb.size()) return false;
    for (std::size_t i = 0; i < items->size(); ++i) {
      if ((*items)[i] != seen_.syncDb[i]) return false;
    }
    return true;
  }

 public:
  bool insertAsked_ = false;

 private:
  Input& in_;
  std::vector<Bytes> outline_;
  Observed& seen_;
  MemoryFiles& files_;
  std::string exchangePath_;
  std::set<std::uint8_t> open_;
  bool registered_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tes::fuzz::Reset();
  tes::ResetDesktopChannelState();
  Input in(data, size);
  tes::SyncProperties properties;
  properties.syncType = in.Byte() % 8;
  properties.path = kUserFolder;
  properties.localName = kLocalName;
  properties.userName = "Demo User";
  std::vector<Bytes> outline = OutlineRecords(in);
  const std::string exchangePath = std::string(kUserFolder) + kLocalName;

  Observed seen;
  MemoryFiles files;
  Registry registry;
  Desktop desktop(in, files, seen, exchangePath);
  Handheld handheld(in, std::move(outline), seen, files, exchangePath);
  handheld.Install();
  const tes::ScopedServices services(
      tes::Services{.registry = &registry, .desktop = &desktop, .files = &files});

  std::uint8_t record[tes::kSyncPropertiesSize] = {};
  tes::WriteSyncProperties(properties, record);
  int progress = 0;
  const std::int32_t result = OpenConduit(&progress, record);
  if (std::getenv("TES_FUZZ_HOTSYNC_LOG") != nullptr) {
    for (const auto& entry : tes::fuzz::HotSyncLog()) {
      std::fprintf(stderr, "%3d %s\n", static_cast<int>(entry.type), entry.text.c_str());
    }
    std::fprintf(stderr, "OpenConduit returned %d; TY Sync DB holds %zu records\n",
                 static_cast<int>(result), seen.syncDb.size());
  }

  Check(handheld.Open().empty(), "a database left open");
  Check(!handheld.Registered(), "the conduit's registration left behind");
  if (seen.touchedSinceMerge) {
    // Every record the conduit left is the returned file's item at its place
    // (a write that failed half way may leave fewer).
    const auto items = LoadItems(*seen.returnedFile);
    Check(items.has_value(), "TY Sync DB written from a file that does not load");
    Check(seen.syncDb.size() <= items->size() &&
              std::equal(seen.syncDb.begin(), seen.syncDb.end(), items->begin()),
          "TY Sync DB holds other records than the returned file's items");
  }
  return 0;
}
