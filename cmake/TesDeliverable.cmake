# tes_finish_deliverable(<target>) (Windows builds): as soon as the target is
# linked, its debug information and symbols go into a file of their own
# beside the package, named with the version,
#   package/symbols/<name>-<version>.<ext>.debug   (e.g. tessync-1.1.0.dll.debug)
# which a debugger reads to name the addresses of a crash report; what ships
# keeps only a link to that file. With a certificate configured
# (TesSigning.cmake) the stripped file is then signed. The tests run on
# exactly these files.
#
# The step is the target's link launcher (finish_link.sh runs the link, then
# the finishing on the file the link wrote), so that it can be set from here
# for targets of any folder and runs exactly when the target is relinked.

function(tes_finish_deliverable target)
  set(launcher
      "bash \"${PROJECT_SOURCE_DIR}/cmake/finish_link.sh\" \"${CMAKE_COMMAND}\" \"${PROJECT_SOURCE_DIR}/cmake/TesFinishDeliverable.cmake\" \"${CMAKE_OBJCOPY}\" \"${TES_SYMBOLS_DIR}\" ${PROJECT_VERSION} \"${TES_SIGN_SETTINGS}\" --")
  set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK "${launcher}")
endfunction()
