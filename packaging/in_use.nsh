; Our libraries while the HotSync Manager has them loaded.
;
; Windows refuses to open a loaded library for writing, so the setup cannot
; copy a new one over it, nor delete it, but lets it be renamed. The setup
; moves such a library aside, under a name of its own in the same folder
; (LIBRARY.old-N), and copies the new one in: the HotSync Manager loads that
; one when tesinstall restarts it. The copies moved aside are deleted by the
; next run that finds them no longer loaded. When a library cannot be moved
; aside, the setup stops before it changes anything; the uninstaller stops
; while any library of ours is loaded.

; Stack: a path; replaced by 1 when a file is there that cannot be opened
; for writing, else 0.
!macro DEFINE_IS_IN_USE PREFIX
Function ${PREFIX}IsInUse
  Exch $0
  Push $1
  ${If} ${FileExists} "$0"
    ClearErrors
    FileOpen $1 "$0" a
    ${If} ${Errors}
      StrCpy $0 1
    ${Else}
      FileClose $1
      StrCpy $0 0
    ${EndIf}
  ${Else}
    StrCpy $0 0
  ${EndIf}
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro DEFINE_IS_IN_USE ""
!insertmacro DEFINE_IS_IN_USE "un."

; Deletes the copies of LIBRARY moved aside that are no longer loaded.
!macro DELETE_MOVED_ASIDE LIBRARY
  ${For} $1 1 9
    Delete "$INSTDIR\${LIBRARY}.old-$1"
  ${Next}
!macroend

; Moves LIBRARY aside when it is loaded: MOVED receives its new name, or ""
; when it was not loaded or could not be moved (then $R6 names it).
!macro MOVE_ASIDE_WHEN_IN_USE LIBRARY MOVED
  StrCpy ${MOVED} ""
  Push "$INSTDIR\${LIBRARY}"
  Call IsInUse
  Pop $0
  ${If} $0 == 1
    ${For} $1 1 9
      ${IfNot} ${FileExists} "$INSTDIR\${LIBRARY}.old-$1"
        ClearErrors
        Rename "$INSTDIR\${LIBRARY}" "$INSTDIR\${LIBRARY}.old-$1"
        ${IfNot} ${Errors}
          StrCpy ${MOVED} "${LIBRARY}.old-$1"
        ${EndIf}
        ${Break}
      ${EndIf}
    ${Next}
    ${If} ${MOVED} == ""
      ${If} $R6 == ""
        StrCpy $R6 "${LIBRARY}"
      ${Else}
        StrCpy $R6 "$R6 and ${LIBRARY}"
      ${EndIf}
    ${EndIf}
  ${EndIf}
!macroend

; Gives a library moved aside (MOVED, "" when it was not) its name LIBRARY
; back; when the folder refuses, adds "MOVED (LIBRARY)" to $R4.
!macro MOVE_BACK MOVED LIBRARY
  ${If} ${MOVED} != ""
    ClearErrors
    Rename "$INSTDIR\${MOVED}" "$INSTDIR\${LIBRARY}"
    ${If} ${Errors}
      ${If} $R4 == ""
        StrCpy $R4 "${MOVED} (${LIBRARY})"
      ${Else}
        StrCpy $R4 "$R4 and ${MOVED} (${LIBRARY})"
      ${EndIf}
    ${EndIf}
  ${EndIf}
!macroend

; Before the first file is copied: every library of ours is either free to
; be replaced or moved aside; otherwise the moves are undone and the user is
; asked to close the HotSync Manager (a silent run ends with EXIT_LIBRARY_IN_USE).
Function MakeRoomForLibraries
  !insertmacro DELETE_MOVED_ASIDE "tessync.dll"
  !insertmacro DELETE_MOVED_ASIDE "teswatch.dll"
  retry:
  StrCpy $R6 ""
  !insertmacro MOVE_ASIDE_WHEN_IN_USE "tessync.dll" $R7
  !insertmacro MOVE_ASIDE_WHEN_IN_USE "teswatch.dll" $R8
  ${If} $R6 != ""
    ; The moves are undone; a copy whose name cannot be given back is named
    ; in the message ($R4), since the HotSync Manager would then miss it.
    StrCpy $R4 ""
    !insertmacro MOVE_BACK $R7 "tessync.dll"
    !insertmacro MOVE_BACK $R8 "teswatch.dll"
    ${If} $R4 != ""
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(MSG_LIBRARY_LEFT_MOVED)" /SD IDCANCEL IDRETRY retry
      !insertmacro END_WITH_CODE "$(MSG_LIBRARY_LEFT_MOVED)" ${EXIT_LIBRARY_IN_USE}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(MSG_LIBRARY_IN_USE)" /SD IDCANCEL IDRETRY retry
    !insertmacro END_WITH_CODE "$(MSG_LIBRARY_IN_USE)" ${EXIT_LIBRARY_IN_USE}
  ${EndIf}
  ${If} $R7 != ""
    StrCpy $R5 $R7
    DetailPrint "$(DETAIL_MOVED_ASIDE)"
  ${EndIf}
  ${If} $R8 != ""
    StrCpy $R5 $R8
    DetailPrint "$(DETAIL_MOVED_ASIDE)"
  ${EndIf}
FunctionEnd

; Adds LIBRARY and its copies moved aside to $R6 when loaded.
!macro NAME_WHEN_IN_USE FILE
  Push "$INSTDIR\${FILE}"
  Call un.IsInUse
  Pop $0
  ${If} $0 == 1
    ${If} $R6 == ""
      StrCpy $R6 "${FILE}"
    ${Else}
      StrCpy $R6 "$R6 and ${FILE}"
    ${EndIf}
  ${EndIf}
!macroend
!macro NAME_LIBRARY_WHEN_IN_USE LIBRARY
  !insertmacro NAME_WHEN_IN_USE "${LIBRARY}"
  ${For} $1 1 9
    !insertmacro NAME_WHEN_IN_USE "${LIBRARY}.old-$1"
  ${Next}
!macroend

; Before anything is unregistered: no library of ours may be loaded, as it
; could not be deleted (a silent run ends with EXIT_LIBRARY_IN_USE).
Function un.RequireLibrariesFree
  retry:
  StrCpy $R6 ""
  !insertmacro NAME_LIBRARY_WHEN_IN_USE "tessync.dll"
  !insertmacro NAME_LIBRARY_WHEN_IN_USE "teswatch.dll"
  ${If} $R6 != ""
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(MSG_UN_LIBRARY_IN_USE)" /SD IDCANCEL IDRETRY retry
    !insertmacro END_WITH_CODE "$(MSG_UN_LIBRARY_IN_USE)" ${EXIT_LIBRARY_IN_USE}
  ${EndIf}
FunctionEnd
