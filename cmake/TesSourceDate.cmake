# tes_source_date_epoch(<var> <source dir>) (script mode and configure):
# the time every stamp of the release takes (signing time, file times in the
# setup program and the zip), so that two builds of one commit agree:
# SOURCE_DATE_EPOCH from the environment when set (the common convention of
# reproducible builds), else the commit time of the tree's HEAD. A tree
# without git history falls back to 1980-01-01, the earliest time a zip
# entry can hold.
function(tes_source_date_epoch out source_dir)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH \"$ENV{SOURCE_DATE_EPOCH}\" is not a number of "
                          "seconds since 1970-01-01 UTC")
    endif()
    set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  find_program(TES_GIT git)
  set(epoch "")
  if(TES_GIT)
    execute_process(COMMAND ${TES_GIT} -C ${source_dir} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      set(epoch "")
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(STATUS "No git history in ${source_dir} and no SOURCE_DATE_EPOCH: "
                   "the release's stamps take 1980-01-01")
    set(epoch 315532800)
  endif()
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()
