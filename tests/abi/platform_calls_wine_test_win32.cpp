// The calls across the Palm platform boundary, made as the deliverables make
// them, in the 32-bit build: each must leave the caller's stack pointer where
// it was. A caller that declares __cdecl for a callee that pops its arguments
// (__stdcall), or the reverse, moves it by the size of the arguments; in the
// compiled deliverables that corrupts the caller's frame and crashes the
// HotSync Manager. Also: the byte layouts of the Palm records the conduit
// passes, read back from memory at run time.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "notifier/notifier.h"
#include "platform/palm/conduit_manager.h"
#include "platform/palm/desktop_common.h"
#include "platform/palm/hotsync_log.h"
#include "platform/palm/sync_manager.h"
#include "platform/palm/user_data.h"
#include "platform/sim/env_var.h"
#include "standins/userdata/user_data_sim.h"
#include "tesinstall/conduit_manager_api.h"

static_assert(sizeof(void*) == 4, "these checks are about the 32-bit deliverables");

namespace {

// How far the stack pointer moved across call(): 0 when caller and callee
// agree on who pops the arguments. The call is inlined between the two reads;
// this function's own frame (EBP) brings the stack pointer back afterwards
// even when it did move.
template <typename Call>
__attribute__((noinline)) long StackDrift(const Call& call) {
  std::uintptr_t before = 0;
  std::uintptr_t after = 0;
  asm volatile("movl %%esp, %0" : "=r"(before) : : "memory");
  call();
  asm volatile("movl %%esp, %0" : "=r"(after) : : "memory");
  return static_cast<long>(after - before);
}

// Forces the lambda's body (the platform call) into StackDrift itself.
#define TES_INLINE_CALL __attribute__((always_inline))

std::string ProgramDirectory() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, length < MAX_PATH ? length : 0);
  return text.substr(0, text.rfind('\\') + 1);
}

std::string NewTempDirectory(const char* name) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + name + std::to_string(GetCurrentProcessId()) + "_" +
                          std::to_string(GetTickCount()) + "\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

// ---- the check itself ----

extern "C" __attribute__((noinline)) int TES_CDECL PopsNothing(int a, int b) { return a + b; }
extern "C" __attribute__((noinline)) int TES_STDCALL PopsItsArguments(int a, int b) {
  return a - b;
}

TEST(StackDrift, SeesACallerAndCalleeThatDisagree) {
  using AsStdcall = int(TES_STDCALL*)(int, int);
  using AsCdecl = int(TES_CDECL*)(int, int);
  // volatile: the compiler must not see which function it calls.
  AsCdecl volatile cdeclFn = &PopsNothing;
  AsStdcall volatile stdcallFn = &PopsItsArguments;
  EXPECT_EQ(StackDrift([&]() TES_INLINE_CALL { cdeclFn(1, 2); }), 0);
  EXPECT_EQ(StackDrift([&]() TES_INLINE_CALL { stdcallFn(1, 2); }), 0);
  auto cdeclAsStdcall = reinterpret_cast<AsStdcall>(reinterpret_cast<void*>(cdeclFn));
  auto stdcallAsCdecl = reinterpret_cast<AsCdecl>(reinterpret_cast<void*>(stdcallFn));
  EXPECT_EQ(StackDrift([&]() TES_INLINE_CALL { cdeclAsStdcall(1, 2); }), -8)
      << "nobody pops the arguments";
  EXPECT_EQ(StackDrift([&]() TES_INLINE_CALL { stdcallAsCdecl(1, 2); }), 8)
      << "both pop the arguments";
}

// ---- the user data queries (the notifier) ----

class UserDataCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    UdSimReset();
    dataFolder_ = NewTempDirectory("tes_abi_userdata_");
    UdSimSetDataFolder(dataFolder_.c_str());
    UdSimSetUserFolder(7, "Someone");
  }
  void TearDown() override {
    UdSimReset();
    RemoveDirectoryA(dataFolder_.c_str());
  }
  std::string dataFolder_;
};

TEST_F(UserDataCalls, BothQueriesThroughOurDeclarationsKeepTheStack) {
  char buffer[MAX_PATH] = {};
  std::uint16_t size = sizeof buffer;
  std::int32_t result = 0;
  EXPECT_EQ(StackDrift([&]() TES_INLINE_CALL { result = UdGetDataFolder(buffer, &size); }), 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(std::string(buffer), dataFolder_);
  size = sizeof buffer;
  EXPECT_EQ(StackDrift([&]() TES_INLINE_CALL { result = UdGetUserFolder(7, buffer, &size); }), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::string(buffer), "Someone");
}

// The library's exports themselves pop their arguments: a caller built for
// __cdecl (as our declarations once were) would be off by the argument bytes.
TEST_F(UserDataCalls, TheLibrarysQueriesPopTheirArguments) {
  HMODULE library = GetModuleHandleA("UserData.dll");
  ASSERT_NE(library, nullptr);
  using UserFolderAsCdecl = std::int32_t(TES_CDECL*)(std::uint32_t, char*, std::uint16_t*);
  using DataFolderAsCdecl = std::int32_t(TES_CDECL*)(char*, std::uint16_t*);
  auto userFolder = reinterpret_cast<UserFolderAsCdecl>(
      reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(104))));
  auto dataFolder = reinterpret_cast<DataFolderAsCdecl>(
      reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(105))));
  ASSERT_NE(userFolder, nullptr);
  ASSERT_NE(dataFolder, nullptr);
  char buffer[MAX_PATH] = {};
  std::uint16_t size = sizeof buffer;
  EXPECT_EQ(StackDrift([&]() TES_INLINE_CALL { userFolder(7, buffer, &size); }), 12);
  size = sizeof buffer;
  EXPECT_EQ(StackDrift([&]() TES_INLINE_CALL { dataFolder(buffer, &size); }), 8);
}

// teswatch.dll as delivered, against the stand-in UserData.dll: HS_Notify
// makes both queries (and on event 2 looks for Tessary for Windows) and comes
// back with the caller's stack as it was.
TEST_F(UserDataCalls, NotifierComesBackWithTheCallersStack) {
  HMODULE notifier = LoadLibraryA((ProgramDirectory() + "teswatch.dll").c_str());
  ASSERT_NE(notifier, nullptr);
  auto notify = reinterpret_cast<decltype(&HS_Notify)>(
      reinterpret_cast<void*>(GetProcAddress(notifier, "HS_Notify")));
  ASSERT_NE(notify, nullptr);
  for (std::int32_t event : {0, 1, 2, 3}) {
    SCOPED_TRACE(event);
    std::int32_t answer = 0;
    EXPECT_EQ(StackDrift([&]() TES_INLINE_CALL { answer = notify(event, 7); }), 0);
    EXPECT_EQ(answer, 1);
  }
  FreeLibrary(notifier);
}

// teswatch.dll as delivered, with the real file calls: the user-folder query
// gets the room the data-folder query left, whatever that is, and only a
// folder that ends within it is used ("Someone" needs 8 bytes).
TEST_F(UserDataCalls, NotifierUsesOnlyAUserFolderThatFitsItsRoom) {
  const std::string user = dataFolder_ + "Someone";
  const std::string backup = user + "\\Backup\\Tessary_Outline_DB.PDB";
  const std::string copy = user + "\\Tessary\\Tessary_Outline_DB.PDB";
  CreateDirectoryA(user.c_str(), nullptr);
  CreateDirectoryA((user + "\\Backup").c_str(), nullptr);
  CreateDirectoryA((user + "\\Tessary").c_str(), nullptr);
  std::ofstream(backup, std::ios::binary) << "fresh backup";
  const auto readCopy = [&copy] {
    std::ifstream in(copy, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  HMODULE notifier = LoadLibraryA((ProgramDirectory() + "teswatch.dll").c_str());
  ASSERT_NE(notifier, nullptr);
  auto notify = reinterpret_cast<decltype(&HS_Notify)>(
      reinterpret_cast<void*>(GetProcAddress(notifier, "HS_Notify")));
  ASSERT_NE(notify, nullptr);
  const struct {
    std::int32_t sizeLeft;  // by the data-folder query; -1: as it was given
    bool cutToFit;
    std::int32_t roomGiven;
    bool copied;
  } cases[] = {
      {-1, false, 260, true}, {8, false, 8, true}, {7, false, 7, false},
      {7, true, 7, false},    {0, true, 0, false}, {65535, false, 65535, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sizeLeft) + (c.cutToFit ? " cut" : ""));
    UdSimSetSizeAfterDataFolder(c.sizeLeft);
    UdSimSetCutToFit(c.cutToFit);
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << "older copy";
    std::int32_t answer = 0;
    EXPECT_EQ(StackDrift([&]() TES_INLINE_CALL { answer = notify(1, 7); }), 0);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(UdSimUserFolderRoomGiven(), c.roomGiven);
    EXPECT_EQ(readCopy(), c.copied ? "fresh backup" : "older copy");
  }
  FreeLibrary(notifier);
  DeleteFileA(backup.c_str());
  DeleteFileA(copy.c_str());
  RemoveDirectoryA((user + "\\Backup").c_str());
  RemoveDirectoryA((user + "\\Tessary").c_str());
  RemoveDirectoryA(user.c_str());
}

// ---- the Sync Manager, HotSync log and desktop common calls (the conduit) ----

TEST(ConduitPlatformCalls, EveryCallKeepsTheStack) {
  std::uint32_t registration = 0;
  std::uint8_t handle = 0;
  std::uint16_t count = 0;
  std::vector<std::uint8_t> buffer(64);
  SyncRecordBlock record{};
  record.buffer = buffer.data();
  record.bufferSize = static_cast<std::uint16_t>(buffer.size());
  SyncCreateBlock create{};
  std::strcpy(create.name, "TES ABI DB");
  SyncRemoteCallBlock remote{};
  std::vector<std::uint8_t> param(64), result(64);
  remote.param = param.data();
  remote.paramSize = 64;
  remote.result = result.data();
  remote.resultBufferSize = 64;

  struct Row {
    const char* name;
    long drift;
  };
  // Every call of the platform's Sync Manager, HotSync log and desktop common
  // libraries that the conduit makes; answers do not matter here.
  const Row rows[] = {
      {"SyncRegister", StackDrift([&]() TES_INLINE_CALL { SyncRegister(&registration); })},
      {"SyncOpenDatabase",
       StackDrift([&]() TES_INLINE_CALL { SyncOpenDatabase("TES ABI DB", 0, &handle, 0xE0); })},
      {"SyncCreateDatabase", StackDrift([&]() TES_INLINE_CALL { SyncCreateDatabase(&create); })},
      {"SyncGetDBRecordCount",
       StackDrift([&]() TES_INLINE_CALL { SyncGetDBRecordCount(handle, &count); })},
      {"SyncReadRecordByIndex",
       StackDrift([&]() TES_INLINE_CALL { SyncReadRecordByIndex(&record); })},
      {"SyncWriteRecord", StackDrift([&]() TES_INLINE_CALL { SyncWriteRecord(&record); })},
      {"SyncPurgeAllRecords", StackDrift([&]() TES_INLINE_CALL { SyncPurgeAllRecords(handle); })},
      {"SyncCloseDatabase", StackDrift([&]() TES_INLINE_CALL { SyncCloseDatabase(handle); })},
      {"SyncCallRemoteModule",
       StackDrift([&]() TES_INLINE_CALL { SyncCallRemoteModule(&remote); })},
      {"SyncHHToHostWord", StackDrift([&]() TES_INLINE_CALL { SyncHHToHostWord(0x1234); })},
      {"SyncHostToHHWord", StackDrift([&]() TES_INLINE_CALL { SyncHostToHHWord(0x1234); })},
      {"SyncHHToHostDWord", StackDrift([&]() TES_INLINE_CALL { SyncHHToHostDWord(0x12345678); })},
      {"SyncHostToHHDWord", StackDrift([&]() TES_INLINE_CALL { SyncHostToHHDWord(0x12345678); })},
      {"SyncUnregister", StackDrift([&]() TES_INLINE_CALL { SyncUnregister(registration); })},
      {"HsLogAdd", StackDrift([&]() TES_INLINE_CALL { HsLogAdd("abi check", kLogPlain, 0); })},
      {"InitPdcmn5DLL", StackDrift([&]() TES_INLINE_CALL { InitPdcmn5DLL(); })},
  };
  for (const Row& row : rows) EXPECT_EQ(row.drift, 0) << row.name;
}

// ---- the conduit manager and HotSync API (the registration tools) ----

// Calls every one of the 31 bound entries through the function type with which
// the registration tools call it.
TEST(RegistrationPlatformCalls, EveryBoundCallKeepsTheStack) {
  const std::string state = NewTempDirectory("tes_abi_hsm_");
  tes::sim::SetEnvVar("TES_SIM_STATE_DIR", state.substr(0, state.size() - 1));
  tes::CConduitManagerApi api;
  ASSERT_EQ(api.Bind(ProgramDirectory()), 0);

  char text[256] = {};
  std::int32_t size = sizeof text;
  std::int32_t number = 0;
  std::uint8_t conduit[1024] = {};
  const char* creator = "Tabi";
  auto drift = [&](tes::CmCall call) -> long {
    size = sizeof text;
    switch (call) {
      case tes::kCmInstallCreator:
        return StackDrift([&]()
                              TES_INLINE_CALL { api.Entry<CmInstallCreatorFn>(call)(creator, 0); });
      case tes::kCmSetCreatorIntegrate:
      case tes::kCmSetCreatorPriority:
        return StackDrift([&]() TES_INLINE_CALL { api.Entry<CmSetIntFn>(call)(creator, 2); });
      case tes::kCmGetCreatorIntegrate:
      case tes::kCmGetCreatorPriority:
        return StackDrift([&]() TES_INLINE_CALL { api.Entry<CmGetIntFn>(call)(creator, &number); });
      case tes::kCmGetConduitByCreator:
        return StackDrift(
            [&]() TES_INLINE_CALL { api.Entry<CmGetConduitByCreatorFn>(call)(creator, conduit); });
      case tes::kCmRemoveConduitByCreatorID:
        return StackDrift(
            [&]() TES_INLINE_CALL { api.Entry<CmRemoveConduitByCreatorIdFn>(call)(creator); });
      case tes::kNmGetCount:
        return StackDrift([&]() TES_INLINE_CALL { api.Entry<NmGetCountFn>(call)(&number); });
      case tes::kNmGetByIndex:
        return StackDrift([&]()
                              TES_INLINE_CALL { api.Entry<NmGetByIndexFn>(call)(0, text, &size); });
      case tes::kNmRegister:
      case tes::kNmUnregister:
        return StackDrift(
            [&]() TES_INLINE_CALL { api.Entry<NmPathFn>(call)("C:\\abi\\teswatch.dll"); });
      case tes::kHsSetAppStatus:
        return StackDrift([&]() TES_INLINE_CALL { api.Entry<HsSetAppStatusFn>(call)(0, 0); });
      case tes::kHsRefreshConduitInfo:
        return StackDrift([&]() TES_INLINE_CALL { api.Entry<HsRefreshConduitInfoFn>(call)(); });
      default:
        break;
    }
    // The text fields: setters at odd rows, getters at even rows.
    if ((call - tes::kCmSetCreatorName) % 2 == 0) {
      return StackDrift([&]() TES_INLINE_CALL { api.Entry<CmSetTextFn>(call)(creator, "x"); });
    }
    return StackDrift([&]()
                          TES_INLINE_CALL { api.Entry<CmGetTextFn>(call)(creator, text, &size); });
  };
  for (int call = 0; call < tes::kCmCallCount; ++call) {
    EXPECT_EQ(drift(static_cast<tes::CmCall>(call)), 0) << kConduitManagerCallNames[call];
  }
  api.Unbind();
}

// ---- record layouts, read back from memory ----

// The bytes of an object as it sits in memory.
template <typename T>
std::vector<std::uint8_t> BytesOf(const T& object) {
  std::vector<std::uint8_t> bytes(sizeof object);
  std::memcpy(bytes.data(), &object, sizeof object);
  return bytes;
}

void PutLE(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(PalmRecordLayouts, FieldsSitWhereThePlatformReadsThem) {
  // Record block: packed, 28 bytes, the buffer pointer at 20.
  SyncRecordBlock record{};
  record.dbHandle = 0x11;
  record.recordId = 0x22232425;
  record.recordIndex = 0x3132;
  record.attributes = 0x41;
  record.category = 0x5152;
  record.reserved1 = 0x61626364;
  record.recordSize = 0x71727374;
  record.bufferSize = 0x8182;
  record.buffer = reinterpret_cast<std::uint8_t*>(0x91929394);
  record.reserved2 = 0xA1A2A3A4;
  std::vector<std::uint8_t> expected(28, 0);
  expected[0] = 0x11;
  PutLE(expected, 1, 0x22232425, 4);
  PutLE(expected, 5, 0x3132, 2);
  expected[7] = 0x41;
  PutLE(expected, 8, 0x5152, 2);
  PutLE(expected, 10, 0x61626364, 4);
  PutLE(expected, 14, 0x71727374, 4);
  PutLE(expected, 18, 0x8182, 2);
  PutLE(expected, 20, 0x91929394, 4);
  PutLE(expected, 24, 0xA1A2A3A4, 4);
  EXPECT_EQ(BytesOf(record), expected);

  // Creation block: packed, 52 bytes.
  SyncCreateBlock create{};
  create.dbHandle = 0x11;
  create.creator = 0x54737279;
  create.flags = 0x21222324;
  create.cardNumber = 0x31;
  std::memset(create.name, 'n', sizeof create.name);
  create.type = 0x41424344;
  create.version = 0x5152;
  create.reserved = 0x61626364;
  expected.assign(52, 0);
  expected[0] = 0x11;
  PutLE(expected, 1, 0x54737279, 4);
  PutLE(expected, 5, 0x21222324, 4);
  expected[9] = 0x31;
  std::memset(expected.data() + 10, 'n', 32);
  PutLE(expected, 42, 0x41424344, 4);
  PutLE(expected, 46, 0x5152, 2);
  PutLE(expected, 48, 0x61626364, 4);
  EXPECT_EQ(BytesOf(create), expected);

  // Remote call block: natural alignment, 40 bytes, two bytes of padding
  // after the action code.
  SyncRemoteCallBlock remote;
  std::memset(&remote, 0, sizeof remote);
  remote.creator = 0x54737279;
  remote.type = 0x6170706C;
  remote.actionCode = 0x3132;
  remote.paramSize = 0x41424344;
  remote.param = reinterpret_cast<void*>(0x51525354);
  remote.resultBufferSize = 0x61626364;
  remote.result = reinterpret_cast<void*>(0x71727374);
  remote.resultCode = 0x81828384;
  remote.actualResultSize = 0x91929394;
  remote.reserved = 0xA1A2A3A4;
  expected.assign(40, 0);
  PutLE(expected, 0, 0x54737279, 4);
  PutLE(expected, 4, 0x6170706C, 4);
  PutLE(expected, 8, 0x3132, 2);
  PutLE(expected, 12, 0x41424344, 4);
  PutLE(expected, 16, 0x51525354, 4);
  PutLE(expected, 20, 0x61626364, 4);
  PutLE(expected, 24, 0x71727374, 4);
  PutLE(expected, 28, 0x81828384, 4);
  PutLE(expected, 32, 0x91929394, 4);
  PutLE(expected, 36, 0xA1A2A3A4, 4);
  EXPECT_EQ(BytesOf(remote), expected);
}

}  // namespace
