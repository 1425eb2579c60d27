; The command-line options of the setup program and of the uninstaller,
; matched exactly (as NSIS matches its own /S): a word that is not one of
; them ends the run before anything changes, with EXIT_UNKNOWN_OPTION and a
; text that names it and lists the valid ones. Included after the sections,
; whose components the options select.
;
;   setup.exe      /S  /DATEBOOK  /ADDRESSBOOK  /DOWNGRADE  /D=C:\Folder (last)
;                  (/DOWNGRADE: install even over a newer version of ours)
;   uninstall.exe  /S  _?=C:\Folder (last)
; NSIS reads /S itself, and takes /D= and _?= off the command line before
; the script sees it; /NCRC is NSIS's own too.

; FOR_EACH_OPTION_WORD CALLBACK: $R0 the parameters; calls CALLBACK with each word in $R1,
; in order, until the words or a folder option (/D= or _?=, to the end) run
; out.
!macro FOR_EACH_OPTION_WORD CALLBACK
  ${GetParameters} $R0
  ${Do}
    ; The blanks before the next word.
    ${Do}
      StrCpy $R1 $R0 1
      ${If} $R1 != " "
      ${AndIf} $R1 != "$\t"
        ${Break}
      ${EndIf}
      StrCpy $R0 $R0 "" 1
    ${Loop}
    StrCpy $R1 $R0 3
    ${If} $R0 == ""
    ${OrIf} $R1 S== "/D="
    ${OrIf} $R1 S== "_?="
      ${Break}
    ${EndIf}
    StrCpy $R2 0
    ${Do}
      StrCpy $R1 $R0 1 $R2
      ${If} $R1 == " "
      ${OrIf} $R1 == "$\t"
      ${OrIf} $R1 == ""
        ${Break}
      ${EndIf}
      IntOp $R2 $R2 + 1
    ${Loop}
    StrCpy $R1 $R0 $R2
    StrCpy $R0 $R0 "" $R2
    Call ${CALLBACK}
  ${Loop}
!macroend

; The setup program's options: each word of the command line in $R1.
Function SetupOption
  ${If} $R1 S== "/S"
  ${OrIf} $R1 S== "/NCRC"
    Return
  ${ElseIf} $R1 S== "/DATEBOOK"
    !insertmacro SelectSection ${SecDatebook}
  ${ElseIf} $R1 S== "/ADDRESSBOOK"
    !insertmacro SelectSection ${SecAddressBook}
  ${ElseIf} $R1 S== "/DOWNGRADE"
    StrCpy $Downgrade 1
  ${Else}
    StrCpy $OptionShown $R1 ${OPTION_SHOWN_CHARS}
    !insertmacro END_WITH_MESSAGE MB_ICONSTOP "$(MSG_UNKNOWN_OPTION)" ${EXIT_UNKNOWN_OPTION}
  ${EndIf}
FunctionEnd

Function ReadOptions
  Push $R0
  Push $R1
  Push $R2
  !insertmacro FOR_EACH_OPTION_WORD SetupOption
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

; The uninstaller's options.
Function un.UninstallOption
  ${If} $R1 S!= "/S"
  ${AndIf} $R1 S!= "/NCRC"
    StrCpy $OptionShown $R1 ${OPTION_SHOWN_CHARS}
    !insertmacro END_WITH_MESSAGE MB_ICONSTOP "$(MSG_UN_UNKNOWN_OPTION)" ${EXIT_UNKNOWN_OPTION}
  ${EndIf}
FunctionEnd

Function un.ReadOptions
  Push $R0
  Push $R1
  Push $R2
  !insertmacro FOR_EACH_OPTION_WORD un.UninstallOption
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
