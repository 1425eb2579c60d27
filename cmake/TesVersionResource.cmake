# tes_add_version_resource(<target> <description>) (Windows builds): gives the
# target a VERSIONINFO resource with the project version (file and product
# version), TES_PRODUCT_NAME, TES_VENDOR, the description and the target's own
# file name. One place for the version: project(... VERSION) at the top.
set(TES_VERSION_RC_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)

function(tes_add_version_resource target description)
  foreach(part MAJOR MINOR PATCH TWEAK)
    set(v ${PROJECT_VERSION_${part}})
    if(v STREQUAL "")
      set(v 0)
    endif()
    list(APPEND numbers ${v})
  endforeach()
  list(JOIN numbers "," TES_VERSION_COMMAS)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(TES_VERSION_FILETYPE VFT_APP)
  else()
    set(TES_VERSION_FILETYPE VFT_DLL)
  endif()
  set(TES_VERSION_DESCRIPTION "${description}")
  set(TES_VERSION_INTERNAL_NAME ${target})
  set(TES_VERSION_TARGET ${target})
  # @VARIABLES@ first, then the file name generator expression.
  set(dir ${CMAKE_BINARY_DIR}/version)
  configure_file(${TES_VERSION_RC_TEMPLATE} ${dir}/${target}.rc.in @ONLY)
  file(GENERATE OUTPUT ${dir}/${target}.rc INPUT ${dir}/${target}.rc.in)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
endfunction()
