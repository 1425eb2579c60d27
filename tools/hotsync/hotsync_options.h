// hotsync's command line: its options, the usage text and the exit codes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace tes::hotsync {

inline constexpr char kTool[] = "hotsync";

// Exit codes (docs/simulator.md lists them in its table of the tools).
constexpr int kExitOpenConduitFailed = 1;  // OpenConduit (or ConfigureConduit) returned non-zero
constexpr int kExitConduitFailure = 2;     // the conduit reported a failure in the HotSync log
constexpr int kExitCannotRun = 3;          // conduit, handheld, scenario or work folder unusable

extern const char kUsage[];

struct Options {
  std::filesystem::path handheld;
  std::filesystem::path work = "hotsync-work";
  std::filesystem::path conduit;
  std::int32_t syncType = 0;
  int card = 0;
  int rounds = 0;
  bool save = true;
  std::int32_t readSize = 0;  // SyncSimSetReadSizeReport's mode
  std::filesystem::path scenario;
  std::string desktop = "startable";
  bool showOutline = false;
  bool configure = false;
  bool help = false;
  bool version = false;
};

// The options of the command line; throws tools::UsageError for one it
// cannot use (as tools::StartTool expects).
Options Parse(int argc, char** argv);

}  // namespace tes::hotsync
