# Runs the example HotSync on a fresh copy of the example handheld and checks
# that the desktop's changes reached the handheld outline.
#   cmake -DHOTSYNC=... -DCONDUIT=... -DEXAMPLES=... -DWORK=... [-DEXTRA=...] -P run_example.cmake
# EXTRA: further hotsync options, separated by spaces (for example "--read-size unset").
separate_arguments(extra UNIX_COMMAND "${EXTRA}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/handheld)
file(GLOB pdbs ${EXAMPLES}/handheld/*.PDB)
file(COPY ${pdbs} DESTINATION ${WORK}/handheld)
execute_process(
  COMMAND ${HOTSYNC} --conduit ${CONDUIT} --handheld ${WORK}/handheld --work ${WORK}
          --scenario ${EXAMPLES}/desktop-scenario.txt --show-outline ${extra}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "hotsync ended with ${rc}")
endif()
string(FIND "${out}" "Outline after the HotSync:" after)
string(SUBSTRING "${out}" ${after} -1 tail)
foreach(expected "OK      Tessary" "    Call the printer  - Ask for the proofs"
                 "      Fix the fence (nails bought)" "Team offsite  - Booked: the lake house")
  string(FIND "${tail}${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from the output: ${expected}")
  endif()
endforeach()
string(FIND "${tail}" "Call the printer" inTail)
if(inTail EQUAL -1)
  message(FATAL_ERROR "the new item did not reach the handheld outline")
endif()
if(NOT EXISTS ${WORK}/handheld/TY_Sync_DB.PDB)
  message(FATAL_ERROR "the handheld was not saved with its sync database")
endif()
