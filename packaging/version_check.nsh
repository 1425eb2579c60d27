; The version installed before. The list entry of an earlier setup of ours
; names its version (DisplayVersion). Installing over an older version, or
; over the same one (a repair), goes on; over a newer one the setup stops
; before it copies anything, since this version's tools may not understand
; what the newer ones recorded, unless /DOWNGRADE says to go on anyway. A
; version that is not one of ours to read (not digits and dots) stops it the
; same way. Without a list entry, or without a version in it (a setup killed
; while it wrote the entry), there is nothing to compare: it goes on.

; $R9: 1 when the text on the stack is a version (groups of digits parted by
; single dots, as 1.10.2), else 0.
Function IsVersion
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $R9 0
  ; $2: where in the text; $3: "." before a group's first digit, else "d".
  StrCpy $2 0
  StrCpy $3 "."
  next_character:
    StrCpy $1 $0 1 $2
    StrCmp $1 "" end_of_text
    StrCmp $1 "." 0 digit
    StrCmp $3 "." done
    StrCpy $3 "."
    Goto advance
  digit:
    StrCpy $4 0
    next_digit:
      StrCpy $R9 "0123456789" 1 $4
      StrCmp $R9 "" not_a_digit
      StrCmp $R9 $1 is_a_digit
      IntOp $4 $4 + 1
      Goto next_digit
    not_a_digit:
      StrCpy $R9 0
      Goto done
    is_a_digit:
      StrCpy $R9 0
      StrCpy $3 "d"
  advance:
    IntOp $2 $2 + 1
    Goto next_character
  end_of_text:
    ; Not empty, and not ending on a dot.
    StrCmp $3 "." done
    StrCpy $R9 1
  done:
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Before anything is copied (from .onInit): ends the run with
; EXIT_NEWER_INSTALLED or EXIT_VERSION_UNKNOWN unless /DOWNGRADE was given.
Function CheckInstalledVersion
  ClearErrors
  ReadRegStr $InstalledVersion HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} ${Errors}
  ${OrIf} $InstalledVersion == ""
    Return
  ${EndIf}
  ReadRegStr $InstalledFolder HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ; Another program may have written anything there: the boxes show at most
  ; this much of each, so that their texts fit NSIS_MAX_STRLEN.
  StrCpy $InstalledFolder $InstalledFolder ${ENTRY_VALUE_SHOWN_CHARS}
  Push $InstalledVersion
  Call IsVersion
  ${If} $R9 != 1
    ${IfNot} $Downgrade == 1
      StrCpy $InstalledVersion $InstalledVersion ${VERSION_SHOWN_CHARS}
      !insertmacro END_WITH_MESSAGE MB_ICONSTOP "$(MSG_VERSION_UNKNOWN)" ${EXIT_VERSION_UNKNOWN}
    ${EndIf}
    Return
  ${EndIf}
  ; 0: the same version, 1: the installed one is newer, 2: this one is.
  ${VersionCompare} $InstalledVersion "${VERSION}" $R9
  ${If} $R9 == 1
  ${AndIfNot} $Downgrade == 1
    StrCpy $InstalledVersion $InstalledVersion ${VERSION_SHOWN_CHARS}
    !insertmacro END_WITH_MESSAGE MB_ICONSTOP "$(MSG_NEWER_INSTALLED)" ${EXIT_NEWER_INSTALLED}
  ${EndIf}
FunctionEnd
