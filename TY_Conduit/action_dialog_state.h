// The state behind the "Change HotSync Action" dialog: which action is
// selected, whether it becomes the default, and how the HotSync Manager's
// sync type maps to a selection and back. The dialog procedure (or a script,
// natively) feeds it the user's clicks.
#pragma once
#include <cstdint>

namespace tes {

// Control identifiers of the dialog template.
enum ActionDialogControl : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdSynchronize = 404,   // radio "&Synchronize data"
  kIdDoNothing = 407,     // radio "Do &Nothing"
  kIdSetAsDefault = 411,  // check box "Set &As Default"
};

// Preference kinds written back to the sync preference record.
constexpr std::int32_t kPreferenceNone = 0;
constexpr std::int32_t kPreferenceDefault = 1;
constexpr std::int32_t kPreferenceNextSyncOnly = 2;

class CActionDialogState {
 public:
  // Selections. 1 and 2 stand for sync types without a button of their own.
  static constexpr std::int32_t kSelSynchronize = 0;
  static constexpr std::int32_t kSelType3 = 1;
  static constexpr std::int32_t kSelType2 = 2;
  static constexpr std::int32_t kSelDoNothing = 3;

  enum class Outcome { kOpen, kOk, kCancel };

  explicit CActionDialogState(std::int32_t syncType);

  std::int32_t Selection() const { return selection_; }
  bool SetAsDefault() const { return setAsDefault_; }
  Outcome GetOutcome() const { return outcome_; }
  // The radio buttons as they must be shown.
  bool SynchronizeChecked() const { return selection_ == kSelSynchronize; }
  bool DoNothingChecked() const { return selection_ == kSelDoNothing; }

  // A click on a button; doubleClick for a double click on a radio button
  // (which confirms like OK). checkState is the check box's new state.
  void Click(int controlId, bool doubleClick = false, bool checkState = false);
  // Escape, or closing the dialog any other way.
  void Cancel() { outcome_ = Outcome::kCancel; }

  // What OK writes back.
  std::int32_t SyncTypeToWrite() const;
  std::int32_t PreferenceKindToWrite() const {
    return setAsDefault_ ? kPreferenceDefault : kPreferenceNextSyncOnly;
  }

 private:
  std::int32_t selection_;
  bool setAsDefault_ = false;
  Outcome outcome_ = Outcome::kOpen;
};

}  // namespace tes
