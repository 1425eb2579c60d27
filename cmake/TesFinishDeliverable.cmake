# Script mode, run right after a deliverable is linked (TesDeliverable.cmake):
#   cmake -DTES_FILE=<file> -DTES_SYMBOLS=<symbols file> -DTES_OBJCOPY=<objcopy>
#         -DTES_SOURCE_DIR=<tree> [-DTES_SIGN_SETTINGS=<settings.cmake>]
#         -P TesFinishDeliverable.cmake
# 1. the debug sections and symbols into TES_SYMBOLS;
# 2. TES_FILE without them, with a link to TES_SYMBOLS (its name and CRC);
# 3. signed, when signing is configured.
# Each step writes a new file and renames it over the old one, so that a
# failed step leaves no half-written deliverable behind.
cmake_minimum_required(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed:\n${output}")
  endif()
endfunction()

# The link runs in the build folder and may name its output relative to it.
get_filename_component(TES_FILE "${TES_FILE}" ABSOLUTE)
get_filename_component(symbols_dir "${TES_SYMBOLS}" DIRECTORY)
# objcopy writes a new PE header, with the time SOURCE_DATE_EPOCH names
# (else the time of the build): the commit's time.
include(${CMAKE_CURRENT_LIST_DIR}/TesSourceDate.cmake)
tes_source_date_epoch(epoch "${TES_SOURCE_DIR}")
set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch} ${TES_OBJCOPY})
file(MAKE_DIRECTORY "${symbols_dir}")
run("Keeping the symbols of ${TES_FILE}"
    ${objcopy} --only-keep-debug ${TES_FILE} ${TES_SYMBOLS}.new)
file(RENAME "${TES_SYMBOLS}.new" "${TES_SYMBOLS}")

# objcopy names the link by the symbols file's name; it reads the file from
# the current folder, so it runs there.
get_filename_component(symbols_name "${TES_SYMBOLS}" NAME)
run("Stripping ${TES_FILE}"
    ${CMAKE_COMMAND} -E chdir ${symbols_dir}
    ${objcopy} --strip-all --add-gnu-debuglink=${symbols_name} ${TES_FILE} ${TES_FILE}.stripped)
file(RENAME "${TES_FILE}.stripped" "${TES_FILE}")

if(TES_SIGN_SETTINGS)
  set(TES_SIGN_FILE "${TES_FILE}")
  include(${CMAKE_CURRENT_LIST_DIR}/TesSign.cmake)
endif()
