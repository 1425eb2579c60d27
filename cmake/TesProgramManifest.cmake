# tes_add_program_manifest(<target>) (Windows builds): embeds
# cmake/program.manifest as the program's application manifest (resource 1 of
# type 24, the one the loader reads at process start).
#
# The manifest asks to run as the invoking user ("asInvoker"): without it,
# Windows Vista and later take a 32-bit program whose name contains "install"
# for an installer and ask for elevation, and redirect its writes into
# protected folders to the user's VirtualStore. Its supportedOS entries name
# Vista, 7, 8, 8.1 and 10 (which 11 shares). Windows XP reads neither part; the
# form (no namespace prefixes, no assembly identity, no other settings) is the
# one XP's loader accepts.
set(TES_PROGRAM_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/program.manifest)

function(tes_add_program_manifest target)
  set(rc ${CMAKE_BINARY_DIR}/manifest/${target}_manifest.rc)
  file(WRITE ${rc}.in "// Application manifest, from cmake/TesProgramManifest.cmake.\n"
                      "1 24 \"${TES_PROGRAM_MANIFEST}\"\n")
  configure_file(${rc}.in ${rc} COPYONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${TES_PROGRAM_MANIFEST})
  target_sources(${target} PRIVATE ${rc})
endfunction()
