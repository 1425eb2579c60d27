; The uninstaller: unregisters with tesremove.exe, then deletes what the
; setup put in the installation folder, the Start menu folder and the list
; entry. The main script's Uninstall section calls these in order, around
; the deletions CPack writes into it.

; $R9: 1 when the two files named on the stack hold the same bytes, else 0
; (also when one cannot be read).
Function un.SameBytes
  Exch $0
  Exch
  Exch $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  StrCpy $R9 0
  ClearErrors
  FileOpen $2 $0 r
  ${IfNot} ${Errors}
    FileOpen $3 $1 r
    ${IfNot} ${Errors}
      FileSeek $2 0 END $4
      FileSeek $3 0 END $5
      ${If} $4 == $5
        FileSeek $2 0 SET
        FileSeek $3 0 SET
        System::Alloc 65536
        Pop $6
        System::Alloc 65536
        Pop $7
        StrCpy $R9 1
        ${Do}
          System::Call 'kernel32::ReadFile(p r2, p r6, i 65536, *i .r4, p 0) i'
          System::Call 'kernel32::ReadFile(p r3, p r7, i 65536, *i .r5, p 0) i'
          ${If} $4 != $5
            StrCpy $R9 0
            ${Break}
          ${EndIf}
          ${If} $4 == 0
            ${Break}
          ${EndIf}
          System::Call 'msvcrt::memcmp(p r6, p r7, i r4) i .r8'
          ${If} $8 != 0
            StrCpy $R9 0
            ${Break}
          ${EndIf}
        ${Loop}
        System::Free $6
        System::Free $7
      ${EndIf}
      FileClose $3
    ${EndIf}
    FileClose $2
  ${EndIf}
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The uninstaller carries the tesremove.exe it was written with: when the
; folder's copy is missing (deleted, or taken by an antivirus program) or
; differs, the carried one is written there, so that what the siblings
; replaced is still given back. tesremove runs from the folder, as it
; recognises our registrations by that path.
Function un.PutTesremoveInPlace
  Push $R9
  InitPluginsDir
  File "/oname=$PLUGINSDIR\tesremove.exe" "${INST_DIR}\tesremove.exe"
  Push "$INSTDIR\tesremove.exe"
  Push "$PLUGINSDIR\tesremove.exe"
  Call un.SameBytes
  ${If} $R9 == 0
    DetailPrint "$(DETAIL_TESREMOVE_PUT_BACK)"
    Delete "$INSTDIR\tesremove.exe"
    ClearErrors
    CopyFiles /SILENT "$PLUGINSDIR\tesremove.exe" "$INSTDIR"
    Push "$INSTDIR\tesremove.exe"
    Push "$PLUGINSDIR\tesremove.exe"
    Call un.SameBytes
    ${If} $R9 == 0
      !insertmacro END_WITH_MESSAGE MB_ICONSTOP "$(MSG_TESREMOVE_NOT_WRITTEN)" ${EXIT_TOOL_FAILED}
    ${EndIf}
  ${EndIf}
  Pop $R9
FunctionEnd

; UN_MARKED CREATOR VAR: VAR is 1 when a sibling conduit of ours is
; registered under CREATOR (its installation mark is there), else 0.
!macro UN_MARKED CREATOR VAR
  ClearErrors
  ReadRegDWORD ${VAR} HKCU "${INSTALL_MARK_KEY}" "${CREATOR}"
  ${If} ${Errors}
    StrCpy ${VAR} 0
  ${Else}
    StrCpy ${VAR} 1
  ${EndIf}
!macroend

; UN_TELL_GIVEN_BACK MARKED DISPLAY_NAME: for a sibling of ours that was
; registered, a line of the last page: given back, or left as tesremove
; said (its text names the conduit it left, and why).
!macro UN_TELL_GIVEN_BACK MARKED DISPLAY_NAME
  ${If} ${MARKED} == 1
    StrCpy $R1 "${DISPLAY_NAME}"
    ${UnStrLoc} $R2 $ToolOutput "${DISPLAY_NAME} conduit" ">"
    ${If} $R2 == ""
      StrCpy $UnFinishText "$UnFinishText$\r$\n$\r$\n$(UN_FINISH_GIVEN_BACK)"
    ${Else}
      StrCpy $UnFinishText "$UnFinishText$\r$\n$\r$\n$(UN_FINISH_LEFT)"
    ${EndIf}
  ${EndIf}
!macroend

; Before anything is deleted. Unregister first, while the libraries are still
; where they were registered from: tesremove recognises them by that path.
; Without the conduit manager (the HotSync Manager was removed first) there
; is nothing left to unregister, and tesremove could only fail. When
; tesremove fails, nothing is deleted and the list entry stays: the backups
; it kept, tesremove.exe to restore them and uninstall.exe to finish the job
; once the cause is gone.
Function un.Unregister
  Call un.RequireLibrariesFree
  ReadRegStr $R1 HKCU "${PALM_DESKTOP_KEY}" "DesktopPath"
  ${IfNot} ${FileExists} "$R1\condmgr.dll"
  ${AndIfNot} ${FileExists} "$INSTDIR\condmgr.dll"
    DetailPrint "$(DETAIL_NO_CONDUIT_MANAGER)"
    StrCpy $UnFinishText "$(UN_FINISH_DONE)$\r$\n$\r$\n$(UN_FINISH_NO_HOTSYNC)"
    Return
  ${EndIf}
  Call un.PutTesremoveInPlace
  StrCpy $OwedLost 0
  ; Which sibling conduits of ours were registered (their marks), for the
  ; last page: what was given back.
  !insertmacro UN_MARKED "date" $R7
  !insertmacro UN_MARKED "addr" $R8
  DetailPrint "$(DETAIL_UNREGISTERING)"
  !insertmacro RUN_TOOL_QUIET '"$INSTDIR\tesremove.exe"'
  ${If} $ToolCode == "error"
    !insertmacro END_WITH_MESSAGE MB_ICONSTOP "$(MSG_TESREMOVE_NOT_STARTED)" ${EXIT_TOOL_FAILED}
  ${ElseIf} $ToolCode == ${TOOL_RESTORE_PENDING}
    !insertmacro END_WITH_MESSAGE MB_ICONEXCLAMATION "$(MSG_RESTORE_PENDING)" ${EXIT_RESTORE_PENDING}
  ${ElseIf} $ToolCode == ${TOOL_TAKEN_OVER}
    ; Done: the other program's conduit stays; the uninstall goes on.
    !insertmacro SHOW_MESSAGE MB_ICONINFORMATION "$(MSG_TESREMOVE_TAKEN_OVER)"
  ${ElseIf} $ToolCode == ${TOOL_INSTALLED_ELSEWHERE}
    ; What tesremove left belongs to the installation in another folder;
    ; this folder's files are no longer registered and go.
    !insertmacro SHOW_MESSAGE MB_ICONINFORMATION "$(MSG_TESREMOVE_ELSEWHERE)"
  ${ElseIf} $ToolCode == ${TOOL_OWED_LOST}
  ${OrIf} $ToolCode == ${TOOL_EARLIER_NOT_PUT_BACK}
    ; No run can give it back: the uninstall goes on (the .kept file, not
    ; ours to delete, stays) and ends with EXIT_OWED_LOST.
    !insertmacro SHOW_MESSAGE MB_ICONEXCLAMATION "$(MSG_OWED_LOST)"
    StrCpy $OwedLost 1
  ${ElseIf} $ToolCode != 0
    Call un.ExplainToolCode
    !insertmacro END_WITH_MESSAGE MB_ICONSTOP "$(MSG_TESREMOVE_FAILED)" ${EXIT_TOOL_FAILED}
  ${ElseIf} $ToolOutput != ""
    !insertmacro SHOW_MESSAGE MB_ICONINFORMATION "$(MSG_TESREMOVE_SAID)"
  ${EndIf}
  ; The last page: what was given back, what was left and why.
  StrCpy $UnFinishText "$(UN_FINISH_DONE)"
  !insertmacro UN_TELL_GIVEN_BACK $R7 "Datebook"
  !insertmacro UN_TELL_GIVEN_BACK $R8 "Address Book"
  ${If} $R7 == 0
  ${AndIf} $R8 == 0
    StrCpy $UnFinishText "$UnFinishText$\r$\n$\r$\n$(UN_FINISH_NOT_REPLACED)"
  ${EndIf}
FunctionEnd

; After CPack's deletions of the installed files: the logs of our programs,
; the last conduit report, the uninstaller, the libraries moved aside and the Start menu folder. The
; conduit backup files (*.bak) stay when tesremove kept them: they hold
; another party's registration.
Function un.DeleteTheRest
  Delete "$INSTDIR\TESINSTALL.LOG"
  ; It explains what could not be given back, beside the bytes kept of it.
  ${If} $OwedLost != 1
    Delete "$INSTDIR\TESREMOVE.LOG"
  ${EndIf}
  Delete "$INSTDIR\TYCND.LOG"
  ; tesreport keeps no log; its last report is in this user's temporary folder.
  Delete "$TEMP\TESREPORT.TXT"
  Delete "$INSTDIR\uninstall.exe"
  !insertmacro DELETE_MOVED_ASIDE "tessync.dll"
  !insertmacro DELETE_MOVED_ASIDE "teswatch.dll"
  SetShellVarContext current
  Delete "${START_MENU_FOLDER}\$(SHORTCUT_INSTALL_GUIDE).lnk"
  Delete "${START_MENU_FOLDER}\$(SHORTCUT_TROUBLESHOOTING).lnk"
  Delete "${START_MENU_FOLDER}\$(SHORTCUT_REPORT).lnk"
  Delete "${START_MENU_FOLDER}\$(SHORTCUT_UNINSTALL).lnk"
  RMDir "${START_MENU_FOLDER}"
FunctionEnd

; Last: the folder when it is empty, and the list entry. The entry names the
; folder installed last; an uninstaller run by hand in an older folder leaves
; the other installation's entry alone.
Function un.RemoveEntry
  RMDir "$INSTDIR"
  ReadRegStr $R3 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R3 == ""
  ${OrIf} $R3 == $INSTDIR
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
  ; Done, and nothing is left that a later run could give back; the exit
  ; code still tells that a conduit was lost.
  ${If} $OwedLost == 1
    SetErrorLevel ${EXIT_OWED_LOST}
  ${EndIf}
FunctionEnd
