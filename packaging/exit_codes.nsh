; The exit codes of the setup program and the uninstaller, each named once
; (docs/troubleshooting.md, "The setup program and the uninstaller"; the
; guide test reads every EXIT_ name of this file), and the exit codes of
; tesinstall.exe and tesremove.exe /QUIET that the setup acts on.

; Both: done (NSIS ends with it when nothing failed).
!define EXIT_DONE 0
; Both: the user cancelled (NSIS ends with it).
!define EXIT_CANCELLED 1
; Setup: a check before anything was copied stopped it; nothing changed.
!define EXIT_CHECK_FAILED 2
; Both: tesinstall.exe or tesremove.exe failed or could not be started.
!define EXIT_TOOL_FAILED 3
; Both: a library of ours is loaded by the HotSync Manager and could not be
; moved aside (setup) or deleted (uninstall); nothing changed.
!define EXIT_LIBRARY_IN_USE 4
; Uninstall: a replaced conduit could not be given back; it stays recorded,
; and tesremove.exe with the list entry stays to finish the job.
!define EXIT_RESTORE_PENDING 5
; Setup: a newer version of ours is installed (its list entry's
; DisplayVersion); nothing changed. /DOWNGRADE installs anyway.
!define EXIT_NEWER_INSTALLED 10
; Setup: the list entry names a version that is not one to compare; nothing
; changed. /DOWNGRADE installs anyway.
!define EXIT_VERSION_UNKNOWN 11

; Both: an option on the command line is not one of the program's; nothing
; changed.
!define EXIT_UNKNOWN_OPTION 6
; Setup: installed, but a sibling conduit asked for could not be registered
; (its library is not in the folder, or is no conduit library); the rest
; is installed and works.
!define EXIT_COMPONENT_NOT_INSTALLED 7
; Uninstall: uninstalled, list entry removed, but a conduit that a sibling
; had replaced can never be given back (both copies of what was kept of it
; damaged, or an earlier version's backup that may be out of date); its
; bytes stay in the .kept file tesremove named, in the folder.
!define EXIT_OWED_LOST 8

; tesremove.exe /QUIET: a replaced registration could not be put back; its
; backup stays and tesremove from the same folder finishes the job.
!define TOOL_RESTORE_PENDING 5
; tesinstall.exe and tesremove.exe /QUIET: done, but another program's
; Datebook or Address Book conduit had taken the place of ours (it stays).
!define TOOL_TAKEN_OVER 11
; tesremove.exe /QUIET: that sibling conduit is installed from another
; folder, which still exists; it was left to that installation.
!define TOOL_INSTALLED_ELSEWHERE 12
; tesremove.exe /QUIET: done, but what a sibling replaced could not be given
; back and no run can (13: both copies damaged; 14: an earlier version's
; backup that another program may have replaced since); its bytes are kept
; in the .kept file it names.
!define TOOL_OWED_LOST 13
!define TOOL_EARLIER_NOT_PUT_BACK 14
