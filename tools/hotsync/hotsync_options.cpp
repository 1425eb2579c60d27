/*
 * Holds the usage text and turns hotsync's arguments into an Options record. Parse reads them left
 * to right through tools::Arguments, which fetches each value, and checks the rules that span
 * several options once the whole line is read. A command line it cannot use throws
 * tools::UsageError, which StartTool turns into a message and kExitUsage. When an option that
 * takes a value is repeated, the last value stays. The native and Windows builds accept different
 * options.
 */
#include "tools/hotsync/hotsync_options.h"

#include <climits>

#include "tools/common/command_line.h"

namespace tes::hotsync {

// Adjacent literals join into one string, so the #if inside it drops the native options from the
// Windows text. Parse has a matching #if, and the two must change together. The exit codes are
// spelled out here and have to follow the constants.
const char kUsage[] =
    "usage: hotsync --handheld DIR [options]\n"
    "       hotsync --configure [--conduit FILE] [--sync-type N]\n"
    "Runs one HotSync through the conduit library against a handheld kept as a folder\n"
    "of PDB files, and prints the HotSync log as the user would see it.\n"
    "  --handheld DIR     the handheld: a folder of PDB files, saved back after the run\n"
    "  --work DIR         the PC side: DIR/user is the conduit's folder for this user\n"
    "                     (default: hotsync-work)\n"
    "  --conduit FILE     the conduit library (default: beside this program)\n"
    "  --sync-type N      0 or 1 synchronize, 6 do nothing, others: no synchronization\n"
    "  --card N           handheld memory card number, 0 to 255 (default 0)\n"
    "  --rounds N         continuation rounds the handheld application asks for (default 0)\n"
    "  --no-save          leave the PDB files as they were\n"
    "  --read-size MODE   record size the Sync Manager reports after a read: actual\n"
    "                     (default), unset (left at 0), beyond (more than the buffer)\n"
    "  --configure        show the conduit's HotSync action dialog for the sync type\n"
    "                     and print what it wrote back; no HotSync (Windows build only)\n"
#if !defined(_WIN32)
    "  --scenario FILE    Tessary for Windows' scenario: answers, log lines, edits\n"
    "                     (docs/simulator.md)\n"
    "  --desktop MODE     startable (default: the conduit starts it), running, absent\n"
    "  --show-outline     print the handheld outline before and after\n"
#endif
    "  --help             print this text\n"
    "  --version          print the version\n"
    "Exit code: 0 the HotSync ended well, 1 OpenConduit returned non-zero, 2 the conduit\n"
    "reported a failure, 3 the conduit, handheld, scenario or work folder could not be\n"
    "used, 64 a command line it cannot use.\n";

Options Parse(int argc, char** argv) {
  Options options;
  tools::Arguments args(argc, argv);
  while (!args.Done()) {
    const std::string arg = args.Next();
    if (arg == "--handheld") {
      options.handheld = args.Value(arg, "a folder of PDB files");
    } else if (arg == "--work") {
      options.work = args.Value(arg, "a folder for the PC side");
    } else if (arg == "--conduit") {
      options.conduit = args.Value(arg, "the conduit library file");
    } else if (arg == "--sync-type") {
      // Number works in 64 bits; the limits passed to it are what make the narrowing cast
      // lossless. Values other than those the text names are accepted and handed on to the
      // conduit.
      options.syncType = static_cast<std::int32_t>(
          args.Number(arg, INT32_MIN, INT32_MAX,
                      "a whole number: 0 or 1 synchronize, 6 do nothing, others no "
                      "synchronization"));
    } else if (arg == "--card") {
      // OpenConduit later casts the card to std::uint8_t, where 256 would turn into 0, so the
      // range has to stay within a byte.
      options.card = static_cast<int>(args.Number(arg, 0, 255, "a whole number from 0 to 255"));
    } else if (arg == "--rounds") {
      options.rounds =
          static_cast<int>(args.Number(arg, 0, INT32_MAX, "a whole number, 0 or more"));
    } else if (arg == "--no-save") {
      options.save = false;
    } else if (arg == "--read-size") {
      const std::string mode = args.Choice(arg, {"actual", "unset", "beyond"});
      // Choice allows just these three words, so the last branch can only be "beyond": actual is
      // 0, unset 1, beyond 2.
      options.readSize = mode == "actual" ? 0 : mode == "unset" ? 1 : 2;
#if !defined(_WIN32)
    } else if (arg == "--scenario") {
      options.scenario = args.Value(arg, "a scenario file (docs/simulator.md)");
    } else if (arg == "--desktop") {
      options.desktop = args.Choice(arg, {"startable", "running", "absent"});
    } else if (arg == "--show-outline") {
      options.showOutline = true;
#else
    } else if (arg == "--scenario" || arg == "--desktop" || arg == "--show-outline") {
      // Gets its own message instead of Unknown's, because the option does exist in the other
      // build.
      throw tools::UsageError(arg +
                              " is an option of the native build; here Tessary for Windows is "
                              "ty.exe, which reads its scenario from the file that "
                              "TES_TY_SCENARIO names (default ty_scenario.txt beside it)");
#endif
    } else if (arg == "--configure") {
      options.configure = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else {
      throw tools::Arguments::Unknown(arg);
    }
  }
  // These need no handheld, so they skip the checks below. They do not cut the loop short: an
  // unknown option after --help still throws.
  if (options.help || options.version || options.configure) return options;
  if (options.handheld.empty()) {
    throw tools::UsageError("--handheld DIR is needed: the handheld, a folder of PDB files");
  }
  // Checked after the loop so that the order of the two options does not matter. SetUpDesktop
  // returns before it reads a scenario when the desktop is absent, so the file would otherwise be
  // ignored without a word.
  if (options.desktop == "absent" && !options.scenario.empty()) {
    throw tools::UsageError("--scenario has no effect with --desktop absent");
  }
  return options;
}

}  // namespace tes::hotsync
