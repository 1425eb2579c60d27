# Generates a handheld and runs a whole HotSync on it: the generator's output
# must be a handheld the conduit synchronizes without a complaint.
#   cmake -DMAKE_HANDHELD=... -DHOTSYNC=... -DCONDUIT=... -DWORK=... -DITEMS=... -P run_generated.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${MAKE_HANDHELD} --items ${ITEMS} ${WORK}/handheld
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_handheld ended with ${rc}: ${out}${err}")
endif()
execute_process(
  COMMAND ${HOTSYNC} --conduit ${CONDUIT} --handheld ${WORK}/handheld --work ${WORK}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "hotsync ended with ${rc}:\n${out}${err}")
endif()
foreach(expected "Syncbase \"Generated syncbase\" synchronized: no changes" "OK      Tessary"
                 "record reads, ${ITEMS} record writes)")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from the output: ${expected}\n${out}")
  endif()
endforeach()
