; The sibling conduits (Datebook, Address Book): which the components page
; offers, and which tesinstall.exe registers. Included after the sections.

; A sibling conduit can be chosen only when its library lies in the folder
; chosen on the page before; otherwise it is shown as not available.
!macro OFFER_SIBLING SECTION LIBRARY NAME DESCRIPTION
  ${If} ${FileExists} "$INSTDIR\${LIBRARY}"
    SectionSetText ${SECTION} "$(SEC_${NAME})"
    !insertmacro ClearSectionFlag ${SECTION} ${SF_RO}
    StrCpy ${DESCRIPTION} "$(DESC_${NAME})"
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
  ${If} ${SectionIsSelected} ${SECTION}
  ${AndIf} ${FileExists} "$INSTDIR\${LIBRARY}"
    StrCpy $0 "$0 ${OPTION}"
    StrCpy $R3 "$R3$(FINISH_AND_SIBLING)"
  ${ElseIf} ${SectionIsSelected} ${SECTION}
    ; Asked for (a silent run's option) but not there: the run goes on with
    ; the others and ends with EXIT_COMPONENT_NOT_INSTALLED.
    DetailPrint "$(DETAIL_SIBLING_MISSING)"
    !insertmacro SHOW_MESSAGE MB_ICONEXCLAMATION "$(MSG_SIBLING_MISSING)"
    StrCpy $ComponentLeft 1
    StrCpy $R4 "$R4$\r$\n$\r$\n$(FINISH_SIBLING_NOT_AVAILABLE)"
  ${Else}
    ; Not chosen: a registration of an earlier installation stays.
    ClearErrors
    ReadRegDWORD $R5 HKCU "${INSTALL_MARK_KEY}" "${MARK}"
    ${IfNot} ${Errors}
      StrCpy $R4 "$R4$\r$\n$\r$\n$(FINISH_SIBLING_KEPT)"
    ${ElseIf} ${FileExists} "$INSTDIR\${LIBRARY}"
      StrCpy $R4 "$R4$\r$\n$\r$\n$(FINISH_SIBLING_NOT_CHOSEN)"
    ${Else}
      StrCpy $R4 "$R4$\r$\n$\r$\n$(FINISH_SIBLING_NOT_AVAILABLE)"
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
