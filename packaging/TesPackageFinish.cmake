# Run by cpack after each package is made (CPACK_POST_BUILD_SCRIPTS), before
# it is copied into the package folder:
# - the zip rewritten so that its bytes depend only on the files it holds
#   (normalize_zip.py: name order, the commit's time, fixed permissions);
# - SHA256SUMS in the package folder, one line for each of the setup program
#   and the zip of this version ("<hash>  <name>", as sha256sum -c reads it).
include(${CPACK_TES_CMAKE_DIR}/TesSourceDate.cmake)
tes_source_date_epoch(epoch ${CPACK_TES_SOURCE_DIR})

if(CPACK_GENERATOR STREQUAL "ZIP")
  foreach(file IN LISTS CPACK_PACKAGE_FILES)
    execute_process(COMMAND ${CPACK_TES_PYTHON} ${CPACK_TES_PACKAGING_DIR}/normalize_zip.py
                            ${file} ${epoch}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "Rewriting ${file} with fixed times failed (${status}):\n${output}")
    endif()
  endforeach()
endif()

# The file just made is still in the temporary folder; the other one, if
# made, is already in the package folder.
set(lines "")
foreach(name IN ITEMS "${CPACK_TES_BASE_NAME}-setup.exe" "${CPACK_TES_BASE_NAME}.zip")
  set(file "")
  foreach(made IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(made_name "${made}" NAME)
    if(made_name STREQUAL name)
      set(file "${made}")
    endif()
  endforeach()
  if(NOT file AND EXISTS "${CPACK_PACKAGE_DIRECTORY}/${name}")
    set(file "${CPACK_PACKAGE_DIRECTORY}/${name}")
  endif()
  if(file)
    file(SHA256 "${file}" hash)
    string(APPEND lines "${hash}  ${name}\n")
  endif()
endforeach()
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS.new" "${lines}")
file(RENAME "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS.new" "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")
