// The conduit's texts for the HotSync log, in one place so that the code, the
// tests and the troubleshooting guide (docs/troubleshooting.md) use the very
// same words. They reach HsLogAdd as data, never as a printf format.
#pragma once

#include <array>

#include "Shared/desktop_channel_messages.h"

namespace tes::msg {

inline constexpr const char kConduitName[] = "Tessary";
inline constexpr const char kCannotInitLog[] = "Cannot initialize log file.";
inline constexpr const char kSynchronizing[] =
    "Synchronizing Tessary for Palm with Tessary for Windows...";
inline constexpr const char kNotAppropriate[] =
    "The data transfer Conduit program is not appropriate for Tessary for Palm.\n"
    "Please reinstall Tessary for Palm.";
inline constexpr const char kNewInstallation[] =
    "Due to a new installation of Tessary, please Hot Sync again.";
// A failed state call used to read as "nothing to do"; the user now learns of it.
inline constexpr const char kStateFailed[] =
    "An error occurred while reading the state of Tessary for Palm.";
// Something no step handles (memory exhausted) stopped the run.
inline constexpr const char kUnexpectedError[] =
    "An unexpected error occurred. Current process canceled.";
inline constexpr const char kHeaderFailed[] = "An error occurred while reading database header.";
inline constexpr const char kNewerDesktopRequired[] =
    "A newer version of Tessary for Windows is required. Please, upgrade to the latest release "
    "of version 7.\nIf  more then one version of Tessary for Windows resides on your PC, remove "
    "all but the newest version.";
inline constexpr const char kWriteStorageFailed[] =
    "An error occurred while writing data storage file.";
inline constexpr const char kReadStorageFailed[] =
    "An error occurred while reading data storage file.";
// The exchange file came back in a format newer than this conduit reads.
inline constexpr const char kNewExchangeFormat[] =
    "Cannot read new format of Palm Organizer data. Please reinstall Tessary.";
inline constexpr const char kSaveToPalmFailed[] =
    "An error occurred while saving data to Palm Organizer. Possibly not enough memory.";
inline constexpr const char kInsufficientMemoryPrefix[] = "Insufficient memory for Syncbase \"";
inline constexpr const char kInsufficientMemorySuffix[] =
    "\". Dividing your data to multiple smaller Syncbases may help";
// Tessary for Windows answered 0 to every delivery of a message about a
// syncbase (its search, its information or its file): hung, ended, or it
// could not load the exchange file.
inline constexpr const char kNoDesktopAnswerPrefix[] = "Syncbase \"";
inline constexpr const char kNoDesktopAnswerSuffix[] =
    "\" was not synchronized: Tessary for Windows did not answer. Please restart Tessary for "
    "Windows and perform HotSync again.";
// An item of the synchronized syncbase has no handheld record form; the
// syncbase is left as it was and the next syncbases go on.
inline constexpr const char kItemNotStorablePrefix[] = "Syncbase \"";
inline constexpr const char kItemNotStorableItem[] = "\" was not synchronized: item \"";
inline constexpr const char kItemNotStorableReason[] = "\" cannot be stored on Palm Organizer (";
inline constexpr const char kItemNotStorableSuffix[] =
    "). The Syncbase was left unchanged on Palm Organizer.";
inline constexpr const char kReasonTextWithHistory[] = "it has both a text and Syncbase history";
inline constexpr const char kReasonEmbeddedNul[] = "its caption or text contains a zero character";
inline constexpr const char kReasonTooLarge[] = "it is too large for a Palm Organizer record";
// A syncbase name, or the exchange file's path, that a message to Tessary
// for Windows cannot carry whole: cut, two syncbases alike in their first 259
// characters would reach it as one. The syncbase is left as it was on both
// sides and the next syncbases go on.
// The tree Tessary for Windows sent back does not fit where the syncbase
// lies on the handheld; inserted, it would break the outline. The desktop has
// merged its side; the handheld keeps the syncbase as it was.
inline constexpr const char kTreeRefusedPrefix[] = "Syncbase \"";
inline constexpr const char kTreeRefusedItem[] =
    "\" was not synchronized: Tessary for Windows sent back an outline that does not fit on Palm "
    "Organizer, at item \"";
inline constexpr const char kTreeRefusedReason[] = "\" (";
inline constexpr const char kTreeRefusedSuffix[] =
    "). The Syncbase was left unchanged on Palm Organizer. Please check the Syncbase in Tessary "
    "for Windows and perform HotSync again.";
inline constexpr const char kReasonRootChanged[] =
    "the first item is not the Syncbase as it was sent";
inline constexpr const char kReasonOutsideRoot[] = "the item is not below the Syncbase";
inline constexpr const char kReasonLevelJump[] =
    "the item is more than one level deeper than the item before it";
inline constexpr const char kReasonTooDeep[] = "the item is nested too deeply";
inline constexpr const char kReasonNestedSyncbase[] =
    "the item is marked as a Syncbase inside the Syncbase";
// Tessary for Windows did not synchronize the exchange file (any answer but
// 2) and wrote no line of its own saying why.
inline constexpr const char kSyncFileDeclinedPrefix[] = "Syncbase \"";
inline constexpr const char kSyncFileDeclinedAnswer[] =
    "\" was not synchronized: Tessary for Windows answered ";
inline constexpr const char kSyncFileDeclinedSuffix[] =
    " to its exchange file. The Syncbase was left unchanged on both sides. Please check the "
    "Syncbase in Tessary for Windows and perform HotSync again.";
inline constexpr const char kNameTooLongPrefix[] = "Syncbase \"";
inline constexpr const char kNameTooLongSuffix[] =
    "\" was not synchronized: its name is too long to be passed to Tessary for Windows. Please "
    "shorten the name of the Syncbase to 200 characters or fewer, alike in Tessary for Palm and "
    "in Tessary for Windows, and perform HotSync again. The Syncbase was left unchanged on both "
    "sides.";
inline constexpr const char kPathTooLongPrefix[] = "Syncbase \"";
inline constexpr const char kPathTooLongPath[] =
    "\" was not synchronized: the path of its exchange file, \"";
inline constexpr const char kPathTooLongSuffix[] =
    "\", is too long to be passed to Tessary for Windows (259 characters at most). The Syncbase "
    "was left unchanged on both sides.";
inline constexpr const char kNotFoundPrefix[] = "Syncbase \"";
inline constexpr const char kNotFoundSuffix[] =
    "\" not found in Tessary for Windows. In Tessary for Windows File | Open the file containing "
    "the Syncbase and restart HotSync. If the file was open, verify that the Syncbase is spelled "
    "the same in Tessary for Windows and Tessary for Palm and that the Syncbase dual-arc icon is "
    "displayed in the Selector. If the icon is not shown choose command Set/Unset Syncbase.";

// Handheld database access.
// The handheld application reported a syncbase whose records are not all
// items of its outline (past the last item, or none at all).
inline constexpr const char kSyncbaseExtentDamaged[] =
    "Tessary for Palm reported a Syncbase that lies outside its database. Current process "
    "canceled. Please restart the Palm Organizer and perform HotSync again.";
inline constexpr const char kOpenRemoteDbFailed[] =
    "An error occurred while opening remote database.";
inline constexpr const char kReadFromPalmFailed[] =
    "An error occurred while reading data from Palm Organizer.";
inline constexpr const char kReadPreferencesFailed[] =
    "An error occurred while reading Tessary preferences.";
inline constexpr const char kReadItemFailed[] =
    "An error occurred when reading item from Palm database.";
inline constexpr const char kDbDamagedOrMissing[] =
    "Database damaged or does not exist. Current process canceled.";
inline constexpr const char kDbDamaged[] = "Database damaged. Current process canceled.";
inline constexpr const char kInstallNewerConduit[] =
    "Error: Please install newer version of Conduit for Tessary for Palm Organizer. Process "
    "canceled.";

// Remote calls.
inline constexpr const char kSearchSyncbaseFailed[] =
    "An error occurred while searching for syncbase.";
inline constexpr const char kNoSyncbase[] =
    "No Syncbase was found in Tessary for Palm. A Syncbase is needed to transfer data.  To "
    "create one create new Topic via the starred-triangle button, enter a caption name, choose "
    "Set/Unset Syncbase, and start HotSync.";
inline constexpr const char kInsertFailed[] =
    "An error occurred while inserting synchronized outline tree.";
inline constexpr const char kSyncbaseInfoFailed[] =
    "An error occurred while getting syncbase information.";

// Every entry the conduit can write, as the user reads it: its fixed parts in
// order. Between two parts comes what is known only at run time (a syncbase
// name, an item caption, the maker's web address), or nothing where two parts
// follow each other directly (an unstorable item's reason). Unused places stay
// null. The guide's check (tests/guide/) fails when an entry below is missing
// from the guide, and when a text of this header is in no entry.
struct LogEntryForm {
  std::array<const char*, 6> parts;
};
inline constexpr LogEntryForm kLogEntryForms[] = {
    {{kConduitName}},
    {{kCannotInitLog}},
    {{kSynchronizing}},
    {{kNotAppropriate}},
    {{kNewInstallation}},
    {{kStateFailed}},
    {{kUnexpectedError}},
    {{kHeaderFailed}},
    {{kNewerDesktopRequired}},
    {{kWriteStorageFailed}},
    {{kReadStorageFailed}},
    {{kNewExchangeFormat}},
    {{kSaveToPalmFailed}},
    {{kInsufficientMemoryPrefix, kInsufficientMemorySuffix}},
    {{kNoDesktopAnswerPrefix, kNoDesktopAnswerSuffix}},
    {{kItemNotStorablePrefix, kItemNotStorableItem, kItemNotStorableReason, kReasonTextWithHistory,
      kItemNotStorableSuffix}},
    {{kItemNotStorablePrefix, kItemNotStorableItem, kItemNotStorableReason, kReasonEmbeddedNul,
      kItemNotStorableSuffix}},
    {{kItemNotStorablePrefix, kItemNotStorableItem, kItemNotStorableReason, kReasonTooLarge,
      kItemNotStorableSuffix}},
    {{kTreeRefusedPrefix, kTreeRefusedItem, kTreeRefusedReason, kReasonRootChanged,
      kTreeRefusedSuffix}},
    {{kTreeRefusedPrefix, kTreeRefusedItem, kTreeRefusedReason, kReasonOutsideRoot,
      kTreeRefusedSuffix}},
    {{kTreeRefusedPrefix, kTreeRefusedItem, kTreeRefusedReason, kReasonLevelJump,
      kTreeRefusedSuffix}},
    {{kTreeRefusedPrefix, kTreeRefusedItem, kTreeRefusedReason, kReasonTooDeep,
      kTreeRefusedSuffix}},
    {{kTreeRefusedPrefix, kTreeRefusedItem, kTreeRefusedReason, kReasonNestedSyncbase,
      kTreeRefusedSuffix}},
    {{kSyncFileDeclinedPrefix, kSyncFileDeclinedAnswer, kSyncFileDeclinedSuffix}},
    {{kNameTooLongPrefix, kNameTooLongSuffix}},
    {{kPathTooLongPrefix, kPathTooLongPath, kPathTooLongSuffix}},
    {{kNotFoundPrefix, kNotFoundSuffix}},
    {{kSyncbaseExtentDamaged}},
    {{kOpenRemoteDbFailed}},
    {{kReadFromPalmFailed}},
    {{kReadPreferencesFailed}},
    {{kReadItemFailed}},
    {{kDbDamagedOrMissing}},
    {{kDbDamaged}},
    {{kInstallNewerConduit}},
    {{kSearchSyncbaseFailed}},
    {{kNoSyncbase}},
    {{kInsertFailed}},
    {{kSyncbaseInfoFailed}},
    {{kUnableToFindDesktopPrefix, kUnableToFindDesktopSuffix}},
    {{kSyncLogLineCutPrefix, kSyncLogLineCutSuffix}},
    {{kSyncLogLinesLeftOut}},
};

}  // namespace tes::msg
