; How the setup program and the uninstaller tell the user: a box, or in a
; silent run (no one to read a box) the same text on standard error, and for
; a failure the named exit code (exit_codes.nsh) the run ends with.

; The text goes to the standard error handle the run was started with, if
; any (a script that redirects it sees why the exit code is not 0). Stack:
; the text.
!macro DEFINE_REPORT_WHEN_SILENT PREFIX
Function ${PREFIX}ReportWhenSilent
  Exch $0
  Push $1
  Push $2
  Push $3
  ${If} ${Silent}
    System::Call 'kernel32::GetStdHandle(i -12) p .r1'
    ${If} $1 P<> 0
    ${AndIf} $1 P<> -1
      StrCpy $0 "$0$\r$\n"
      System::Call 'kernel32::lstrlenA(m r0) i .r2'
      System::Call 'kernel32::WriteFile(p r1, m r0, i r2, *i .r3, p 0)'
    ${EndIf}
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro DEFINE_REPORT_WHEN_SILENT ""
!insertmacro DEFINE_REPORT_WHEN_SILENT "un."

; REPORT_WHEN_SILENT TEXT: TEXT on standard error when silent, from the
; installer or the uninstaller alike.
!macro REPORT_WHEN_SILENT TEXT
  Push "${TEXT}"
  !ifdef __UNINSTALL__
    Call un.ReportWhenSilent
  !else
    Call ReportWhenSilent
  !endif
!macroend

; SHOW_MESSAGE ICON TEXT: a box with OK (ICON: MB_ICONINFORMATION,
; MB_ICONEXCLAMATION or MB_ICONSTOP), or TEXT on standard error when silent;
; the run goes on.
!macro SHOW_MESSAGE ICON TEXT
  MessageBox MB_OK|${ICON} "${TEXT}" /SD IDOK
  !insertmacro REPORT_WHEN_SILENT "${TEXT}"
!macroend

; END_WITH_CODE TEXT CODE: after a box the user has answered, TEXT on
; standard error when silent, and the run ends with exit code CODE.
!macro END_WITH_CODE TEXT CODE
  !insertmacro REPORT_WHEN_SILENT "${TEXT}"
  SetErrorLevel ${CODE}
  Abort
!macroend

; END_WITH_MESSAGE ICON TEXT CODE: SHOW_MESSAGE, then the run ends with exit
; code CODE.
!macro END_WITH_MESSAGE ICON TEXT CODE
  MessageBox MB_OK|${ICON} "${TEXT}" /SD IDOK
  !insertmacro END_WITH_CODE "${TEXT}" ${CODE}
!macroend

; END_WITH_GUIDE_OFFER ICON TEXT CODE: END_WITH_MESSAGE for the checks made
; before anything is installed, when the guides are not on the PC yet: the
; box asks whether to open the troubleshooting guide that this setup carries
; (Yes writes it to the user's temporary folder and opens it); a silent run
; writes TEXT to standard error. The run ends with exit code CODE.
!macro END_WITH_GUIDE_OFFER ICON TEXT CODE
  StrCpy $0 "${TEXT}$\r$\n$\r$\n$(OPEN_GUIDE_QUESTION)"
  MessageBox MB_YESNO|${ICON} "$0" /SD IDNO IDNO +2
  Call OpenCarriedGuide
  !insertmacro END_WITH_CODE "${TEXT}" ${CODE}
!macroend

; The troubleshooting guide this setup carries, written where it outlives
; the setup (the user's temporary folder) and opened in the browser.
Function OpenCarriedGuide
  CreateDirectory "${CARRIED_GUIDE_FOLDER}"
  File "/oname=${CARRIED_GUIDE_FOLDER}\troubleshooting.html" "${INST_DIR}\troubleshooting.html"
  ExecShell "open" "${CARRIED_GUIDE_FOLDER}\troubleshooting.html"
FunctionEnd
