; The command-line options of the setup program. Included after the
; sections, whose components they select.
;
;   /S              silent (NSIS reads it itself)
;   /DATEBOOK       the Datebook conduit
;   /ADDRESSBOOK    the Address Book conduit
;   /DOWNGRADE      install even over a newer version of ours
;   /D=C:\Folder    the installation folder (NSIS reads it itself; last)

Function ReadOptions
  Push $R0
  Push $R1
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/DATEBOOK" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecDatebook}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/ADDRESSBOOK" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecAddressBook}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/DOWNGRADE" $R1
  ${IfNot} ${Errors}
    StrCpy $Downgrade 1
  ${EndIf}
  Pop $R1
  Pop $R0
FunctionEnd
