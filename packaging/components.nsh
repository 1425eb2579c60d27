; The sibling conduits (Datebook, Address Book): which the components page
; offers, and which tesinstall.exe registers. Included after the sections.

; $R9: 0 when the file named on the stack is a HotSync conduit library, as
; tesinstall.exe tells (/CHECK_CONDUIT_LIBRARY=, the one check, which it
; makes again before it registers); else its exit code, "error" when it
; could not be started. $LibraryCheckText: what it wrote. The setup's own
; copy of tesinstall.exe answers, so the question can be asked before
; anything is copied.
Function CheckConduitLibrary
  Exch $0
  Push $1
  Push $2
  ; tesinstall reads its command line in the code page for programs without
  ; Unicode: a path that code page cannot spell goes by its short name.
  Push $0
  Call FolderCheckSpelled
  ${If} $R9 == 0
    System::Call 'kernel32::GetShortPathNameW(w r0, w .r1, i ${NSIS_MAX_STRLEN}) i .r2'
    ${If} $2 > 0
    ${AndIf} $2 < ${NSIS_MAX_STRLEN}
      StrCpy $0 $1
    ${EndIf}
  ${EndIf}
  InitPluginsDir
  ${IfNot} ${FileExists} "$PLUGINSDIR\tesinstall.exe"
    File "/oname=$PLUGINSDIR\tesinstall.exe" "${INST_DIR}\tesinstall.exe"
  ${EndIf}
  nsExec::ExecToStack '"$PLUGINSDIR\tesinstall.exe" /QUIET /CHECK_CONDUIT_LIBRARY=$0'
  Pop $R9
  Pop $LibraryCheckText
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; A sibling conduit can be chosen only when its library lies in the folder
; chosen on the page before and is a conduit library; otherwise it is shown
; as not available, or as not a conduit library.
!macro OFFER_SIBLING SECTION LIBRARY NAME DESCRIPTION
  StrCpy $R9 "missing"
  ${If} ${FileExists} "$INSTDIR\${LIBRARY}"
    Push "$INSTDIR\${LIBRARY}"
    Call CheckConduitLibrary
  ${EndIf}
  ${If} $R9 == 0
    SectionSetText ${SECTION} "$(SEC_${NAME})"
    !insertmacro ClearSectionFlag ${SECTION} ${SF_RO}
    StrCpy ${DESCRIPTION} "$(DESC_${NAME})"
  ${ElseIf} $R9 != "missing"
    !insertmacro UnselectSection ${SECTION}
    !insertmacro SetSectionFlag ${SECTION} ${SF_RO}
    SectionSetText ${SECTION} "$(SEC_${NAME}_NOT_CONDUIT)"
    StrCpy ${DESCRIPTION} "$(DESC_${NAME}_NOT_CONDUIT)"
  ${Else}
    !insertmacro UnselectSection ${SECTION}
    !insertmacro SetSectionFlag ${SECTION} ${SF_RO}
    SectionSetText ${SECTION} "$(SEC_${NAME}_NOT_AVAILABLE)"
    StrCpy ${DESCRIPTION} "$(DESC_${NAME}_NOT_AVAILABLE)"
  ${EndIf}
!macroend

Function OfferSiblings
  !insertmacro OFFER_SIBLING ${SecDatebook} "tydatcn.dll" DATEBOOK $DescDatebook
  !insertmacro OFFER_SIBLING ${SecAddressBook} "tyabcn.dll" ADDRESSBOOK $DescAddressBook
FunctionEnd

; What to do with one sibling conduit: appends its option to $0 when it was
; chosen and its library lies in the installation folder (without it
; tesinstall.exe would fail on that conduit, so the user is told here), and
; tells the finish page: $R3 collects the registered siblings, $R4 the lines
; about the others.
!macro PLAN_SIBLING SECTION OPTION LIBRARY DISPLAY_NAME MARK
  StrCpy $R1 "${DISPLAY_NAME}"
  StrCpy $R2 "${LIBRARY}"
  StrCpy $R9 "missing"
  ${If} ${FileExists} "$INSTDIR\${LIBRARY}"
    Push "$INSTDIR\${LIBRARY}"
    Call CheckConduitLibrary
  ${EndIf}
  ${If} ${SectionIsSelected} ${SECTION}
  ${AndIf} $R9 == 0
    StrCpy $0 "$0 ${OPTION}"
    StrCpy $R3 "$R3$(FINISH_AND_SIBLING)"
  ${ElseIf} ${SectionIsSelected} ${SECTION}
    ; Asked for (a silent run's option) but not there, or not a conduit
    ; library: the run goes on with the others and ends with
    ; EXIT_COMPONENT_NOT_INSTALLED.
    ${If} $R9 == "missing"
      DetailPrint "$(DETAIL_SIBLING_MISSING)"
      !insertmacro SHOW_MESSAGE MB_ICONEXCLAMATION "$(MSG_SIBLING_MISSING)"
      StrCpy $R4 "$R4$\r$\n$\r$\n$(FINISH_SIBLING_NOT_AVAILABLE)"
    ${Else}
      DetailPrint "$(DETAIL_SIBLING_NOT_CONDUIT)"
      !insertmacro SHOW_MESSAGE MB_ICONEXCLAMATION "$(MSG_SIBLING_NOT_CONDUIT)"
      StrCpy $R4 "$R4$\r$\n$\r$\n$(FINISH_SIBLING_NOT_CONDUIT)"
    ${EndIf}
    StrCpy $ComponentLeft 1
  ${Else}
    ; Not chosen: a registration of an earlier installation stays.
    ClearErrors
    ReadRegDWORD $R5 HKCU "${INSTALL_MARK_KEY}" "${MARK}"
    ${IfNot} ${Errors}
      StrCpy $R4 "$R4$\r$\n$\r$\n$(FINISH_SIBLING_KEPT)"
    ${ElseIf} $R9 == 0
      StrCpy $R4 "$R4$\r$\n$\r$\n$(FINISH_SIBLING_NOT_CHOSEN)"
    ${ElseIf} $R9 == "missing"
      StrCpy $R4 "$R4$\r$\n$\r$\n$(FINISH_SIBLING_NOT_AVAILABLE)"
    ${Else}
      StrCpy $R4 "$R4$\r$\n$\r$\n$(FINISH_SIBLING_NOT_CONDUIT)"
    ${EndIf}
  ${EndIf}
!macroend

; Registration, after every file is in place. A failure leaves the files,
; uninstall.exe and the list entry: uninstalling undoes whatever was
; registered.
Function RegisterWithHotSync
  StrCpy $0 "/INSTALL_TY_CONDUIT"
  StrCpy $ComponentLeft 0
  StrCpy $R3 ""
  StrCpy $R4 ""
  !insertmacro PLAN_SIBLING ${SecDatebook} "/INSTALL_DAT_CONDUIT" "tydatcn.dll" "Datebook" "date"
  !insertmacro PLAN_SIBLING ${SecAddressBook} "/INSTALL_AB_CONDUIT" "tyabcn.dll" "Address Book" "addr"
  DetailPrint "$(DETAIL_REGISTERING)"
  !insertmacro RUN_TOOL_QUIET '"$INSTDIR\tesinstall.exe" $0'
  ${If} $ToolCode == "error"
    !insertmacro END_WITH_MESSAGE MB_ICONSTOP "$(MSG_TESINSTALL_NOT_STARTED)" ${EXIT_TOOL_FAILED}
  ${ElseIf} $ToolCode == ${TOOL_TAKEN_OVER}
    ; Done: tesinstall's text says which conduit another program holds.
    !insertmacro SHOW_MESSAGE MB_ICONINFORMATION "$(MSG_TESINSTALL_SAID)"
  ${ElseIf} $ToolCode != 0
    Call ExplainToolCode
    !insertmacro END_WITH_MESSAGE MB_ICONSTOP "$(MSG_TESINSTALL_FAILED)" ${EXIT_TOOL_FAILED}
  ${ElseIf} $ToolOutput != ""
    !insertmacro SHOW_MESSAGE MB_ICONINFORMATION "$(MSG_TESINSTALL_SAID)"
  ${EndIf}
  StrCpy $FinishText "$(FINISH_REGISTERED)$R4$\r$\n$\r$\n$(FINISH_NEXT)"
  ; What was registered stays registered and works; the exit code still
  ; tells a script that a conduit asked for is not.
  ${If} $ComponentLeft == 1
    SetErrorLevel ${EXIT_COMPONENT_NOT_INSTALLED}
  ${EndIf}
FunctionEnd
