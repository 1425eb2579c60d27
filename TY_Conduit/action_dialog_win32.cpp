// The "Change HotSync Action" dialog of the Windows build: a modal dialog from
// the library's template 102 that feeds the user's clicks to the dialog state.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "TY_Conduit/action_dialog.h"
#include "TY_Conduit/action_dialog_resources.h"

namespace tes {
namespace {

HINSTANCE OwnModule() {
  HMODULE module = nullptr;
  // The address of this function identifies the module that contains it, so icon, bitmaps and
  // template come from the library even when another program loaded it. The reference count is
  // left alone, so no matching FreeLibrary is needed.
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&OwnModule), &module);
  return module;
}

// Both buttons are set from the state each time, since sync types 2 and 3 need both of them
// cleared.
void ShowRadios(HWND dialog, const CActionDialogState& state) {
  CheckDlgButton(dialog, kIdSynchronize, state.SynchronizeChecked() ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kIdDoNothing, state.DoNothingChecked() ? BST_CHECKED : BST_UNCHECKED);
}

// The picture's teal background becomes the dialog's button face.
void SetPicture(HWND dialog, int pictureId, int bitmapId) {
  COLORMAP map{RGB(0, 128, 128), GetSysColor(COLOR_BTNFACE)};
  // The mapped bitmap is a new GDI object that this dialog has to delete itself; DropPicture does
  // that when the window goes away.
  HBITMAP bitmap = CreateMappedBitmap(OwnModule(), bitmapId, 0, &map, 1);
  if (!bitmap) return;
  // Setting an image returns the one it replaces, which the control does not free, so it is
  // deleted here.
  HGDIOBJ previous = reinterpret_cast<HGDIOBJ>(SendDlgItemMessageA(
      dialog, pictureId, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  if (previous) DeleteObject(previous);
}

void DropPicture(HWND dialog, int pictureId) {
  HGDIOBJ bitmap = reinterpret_cast<HGDIOBJ>(
      SendDlgItemMessageA(dialog, pictureId, STM_SETIMAGE, IMAGE_BITMAP, 0));
  if (bitmap) DeleteObject(bitmap);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored the pointer; Windows may send other messages before that,
  // hence the check under WM_COMMAND.
  auto* state = reinterpret_cast<CActionDialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      state = reinterpret_cast<CActionDialogState*>(lParam);
      // LoadIcon returns a shared icon, so unlike the bitmaps it must not be destroyed.
      HICON icon = LoadIconA(OwnModule(), MAKEINTRESOURCEA(kIconConduit));
      SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
      SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
      SetPicture(dialog, kPictureSynchronize, kBitmapSynchronize);
      SetPicture(dialog, kPictureDoNothing, kBitmapDoNothing);
      ShowRadios(dialog, *state);
      CheckDlgButton(dialog, kIdSetAsDefault, BST_UNCHECKED);
      return TRUE;
    }
    case WM_COMMAND: {
      if (!state) return FALSE;
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      if ((id == kIdSynchronize || id == kIdDoNothing) &&
          (code == BN_CLICKED || code == BN_DOUBLECLICKED)) {
        state->Click(id, code == BN_DOUBLECLICKED);
        // The state decides what is shown, so the buttons are redrawn from it after each click and
        // cannot drift from the selection.
        ShowRadios(dialog, *state);
      } else if (id == kIdSetAsDefault && code == BN_CLICKED) {
        state->Click(id, false, IsDlgButtonChecked(dialog, kIdSetAsDefault) == BST_CHECKED);
      } else if (id == IDOK) {
        state->Click(kIdOk);
      } else if (id == IDCANCEL) {
        state->Cancel();  // the Cancel button, the Escape key, the caption's close
      }
      const auto outcome = state->GetOutcome();
      if (outcome != CActionDialogState::Outcome::kOpen) {
        // EndDialog only marks the dialog for closing; the window is destroyed after this
        // procedure returns.
        EndDialog(dialog, outcome == CActionDialogState::Outcome::kOk ? IDOK : IDCANCEL);
      }
      return TRUE;
    }
    case WM_DESTROY:
      // The child controls still exist when the parent gets WM_DESTROY, so the pictures can still
      // be asked for their bitmaps.
      DropPicture(dialog, kPictureSynchronize);
      DropPicture(dialog, kPictureDoNothing);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

void ShowActionDialog(CActionDialogState& state) {
  // Blocks until EndDialog, so the caller's state outlives the pointer handed to WM_INITDIALOG.
  // The normal results IDOK (1) and IDCANCEL (2) cannot be confused with -1 or 0, which Windows
  // returns when the dialog fails or its owner window is invalid.
  const INT_PTR result = DialogBoxParamA(OwnModule(), MAKEINTRESOURCEA(kDialogAction), GetFocus(),
                                         DialogProc, reinterpret_cast<LPARAM>(&state));
  // A dialog that could not be shown changes nothing.
  if (result == -1 || result == 0) state.Cancel();
}

}  // namespace tes
