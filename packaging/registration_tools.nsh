; The registration tools as the setup program and the uninstaller run them.

; Runs a registration tool with /QUIET (no boxes of its own, which nobody
; would see in a silent run, and an exit code that names its first failure);
; sets $ToolCode and $ToolOutput. The setup tells the user itself.
!macro RUN_TOOL_QUIET COMMAND_LINE
  nsExec::ExecToStack '${COMMAND_LINE} /QUIET'
  Pop $ToolCode
  Pop $ToolOutput
  ; Without the line end after its last text.
  Push $R9
  ${Do}
    StrCpy $R9 $ToolOutput 1 -1
    ${If} $R9 != "$\r"
    ${AndIf} $R9 != "$\n"
      ${Break}
    ${EndIf}
    StrCpy $ToolOutput $ToolOutput -1
  ${Loop}
  ; A box shows the start of what the tool wrote (its log file has it all),
  ; so that the box's own text and its pointer to the guide fit; the box
  ; whose point is the tool's text ($ToolOutputLong) shows more of it.
  DetailPrint "$(DETAIL_TOOL_EXIT_CODE)"
  StrCpy $ToolOutputLong $ToolOutput ${TOOL_OUTPUT_LONG_CHARS}
  StrLen $R9 $ToolOutput
  ${If} $R9 > ${TOOL_OUTPUT_SHOWN_CHARS}
    StrCpy $ToolOutput $ToolOutput ${TOOL_OUTPUT_SHOWN_CHARS}
    StrCpy $ToolOutput "$ToolOutput [...]"
  ${EndIf}
  Pop $R9
!macroend

; $ToolCause: the likeliest cause of $ToolCode, a failure's exit code.
!macro DEFINE_EXPLAIN_TOOL_CODE PREFIX
Function ${PREFIX}ExplainToolCode
  ${Switch} $ToolCode
    ${Case} 1
      StrCpy $ToolCause "$(CAUSE_1)"
      ${Break}
    ${Case} 2
      StrCpy $ToolCause "$(CAUSE_2)"
      ${Break}
    ${Case} 3
      StrCpy $ToolCause "$(CAUSE_3)"
      ${Break}
    ${Case} 4
      StrCpy $ToolCause "$(CAUSE_4)"
      ${Break}
    ${Case} 5
      StrCpy $ToolCause "$(CAUSE_5)"
      ${Break}
    ${Case} 6
      StrCpy $ToolCause "$(CAUSE_6)"
      ${Break}
    ${Case} 7
      StrCpy $ToolCause "$(CAUSE_7)"
      ${Break}
    ${Case} 8
      StrCpy $ToolCause "$(CAUSE_8)"
      ${Break}
    ${Case} 9
      StrCpy $ToolCause "$(CAUSE_9)"
      ${Break}
    ${Case} 10
      StrCpy $ToolCause "$(CAUSE_10)"
      ${Break}
    ${Default}
      StrCpy $ToolCause "$(CAUSE_OTHER)"
  ${EndSwitch}
FunctionEnd
!macroend
!insertmacro DEFINE_EXPLAIN_TOOL_CODE ""
!insertmacro DEFINE_EXPLAIN_TOOL_CODE "un."

; The Windows user who runs the program (its HotSync Manager is the one
; registered with) and that user's Palm Desktop folder.
!macro READ_USER_AND_PALM_FOLDER
  ReadEnvStr $UserName USERNAME
  ${If} $UserName == ""
    System::Call 'advapi32::GetUserName(t .s, *i ${NSIS_MAX_STRLEN}) i'
    Pop $UserName
  ${EndIf}
  ReadRegStr $PalmFolder HKCU "${PALM_DESKTOP_KEY}" "DesktopPath"
!macroend
