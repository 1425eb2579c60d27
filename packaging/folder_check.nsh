; The installation folder's check.
;
; The HotSync Manager loads conduits by 8-bit paths in the PC's code page for
; programs without Unicode. tesinstall registers a folder whose name has a
; letter that code page lacks by its short (8.3) name; where the drive keeps
; no short names there is no path to register, and tesinstall would refuse.
; So the setup checks the folder before it copies anything: on the folder
; page, and in a silent run in .onInit (exit code 2, the text on standard
; error).

; $R9: whether the text on the stack converts to the code page (CP_ACP) without
; a missing character (WC_NO_BEST_FIT_CHARS: no look-alike letters either):
; 1 or 0.
Function FolderCheckSpelled
  Exch $0
  Push $1
  Push $2
  StrCpy $1 0
  System::Call 'kernel32::WideCharToMultiByte(i 0, i 0x400, w r0, i -1, p 0, i 0, p 0, *i .r1) i .r2'
  ${If} $2 > 0
  ${AndIf} $1 == 0
    StrCpy $R9 1
  ${Else}
    StrCpy $R9 0
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; $R9: 1 when $INSTDIR can be registered - its name converts to the code page,
; or its short name does -, else 0. A folder has a short name only once it
; exists: the folders missing on the way are made for the question and taken
; away again.
Function FolderCheck
  Push $0
  Push $1
  Push $2
  Push $INSTDIR
  Call FolderCheckSpelled
  ${If} $R9 == 0
    ; The deepest folder on the way that exists already.
    StrCpy $1 $INSTDIR
    ${DoUntil} ${FileExists} "$1\*.*"
      StrCpy $2 $1
      ${GetParent} $2 $1
      ${If} $1 == ""
      ${OrIf} $1 == $2
        ${Break}
      ${EndIf}
    ${Loop}
    CreateDirectory $INSTDIR
    StrCpy $2 ""
    System::Call 'kernel32::GetShortPathNameW(w "$INSTDIR", w .r2, i ${NSIS_MAX_STRLEN}) i .r0'
    ${If} $0 > 0
    ${AndIf} $0 < ${NSIS_MAX_STRLEN}
      Push $2
      Call FolderCheckSpelled
    ${EndIf}
    ; Only empty folders that this check made are removed.
    StrCpy $2 $INSTDIR
    ${Do}
      ${If} $2 == $1
      ${OrIf} $2 == ""
        ${Break}
      ${EndIf}
      RMDir $2
      StrCpy $0 $2
      ${GetParent} $0 $2
      ${If} $2 == $0
        ${Break}
      ${EndIf}
    ${Loop}
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The folder's length (the limits: NSIS.template.in).
; $R9: 1 when $INSTDIR is short enough, else 0 and $FolderLength,
; $FolderLimit and $FolderExcess for the message.
Function FolderLengthCheck
  Push $0
  StrLen $FolderLength $INSTDIR
  IntOp $FolderLimit ${PATH_LIMIT} - 1
  IntOp $FolderLimit $FolderLimit - ${LONGEST_FILE_NAME_CHARS}
  IntOp $0 ${LIBRARY_PATH_LIMIT} - ${LONGEST_LIBRARY_NAME_CHARS}
  ${If} $0 < $FolderLimit
    StrCpy $FolderLimit $0
  ${EndIf}
  IntOp $FolderExcess $FolderLength - $FolderLimit
  ${If} $FolderExcess > 0
    StrCpy $R9 0
  ${Else}
    StrCpy $R9 1
  ${EndIf}
  Pop $0
FunctionEnd

; The folder page's leave function: the user stays on the page.
Function FolderPageLeave
  Push $R9
  Call FolderLengthCheck
  ${If} $R9 == 0
    StrCpy $FolderShown $INSTDIR
    MessageBox MB_OK|MB_ICONSTOP "$(MSG_FOLDER_TOO_LONG)"
    Pop $R9
    Abort
  ${EndIf}
  Call FolderCheck
  ${If} $R9 == 0
    StrCpy $FolderShown $INSTDIR
    MessageBox MB_OK|MB_ICONSTOP "$(MSG_FOLDER_NOT_SPELLED)"
    Pop $R9
    Abort
  ${EndIf}
  Pop $R9
FunctionEnd

; In .onInit: a silent run has no folder page.
!macro FOLDER_CHECK_WHEN_SILENT
  ${If} ${Silent}
    Call FolderLengthCheck
    ${If} $R9 == 0
      System::Call 'kernel32::WideCharToMultiByte(i 0, i 0x400, w "$INSTDIR", i -1, m .r0, i ${NSIS_MAX_STRLEN}, m "?", p 0) i .r1'
      StrCpy $FolderShown $0
      !insertmacro END_WITH_CODE "$(MSG_FOLDER_TOO_LONG)" ${EXIT_CHECK_FAILED}
    ${EndIf}
    Call FolderCheck
    ${If} $R9 == 0
      System::Call 'kernel32::WideCharToMultiByte(i 0, i 0x400, w "$INSTDIR", i -1, m .r0, i ${NSIS_MAX_STRLEN}, m "?", p 0) i .r1'
      StrCpy $FolderShown $0
      !insertmacro END_WITH_CODE "$(MSG_FOLDER_NOT_SPELLED)" ${EXIT_CHECK_FAILED}
    ${EndIf}
  ${EndIf}
!macroend
