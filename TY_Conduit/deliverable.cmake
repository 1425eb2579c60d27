# The conduit library `tessync`, exporting exactly its five functions.
#  - Native: tessync.so against the simulated world (tes_simworld is a shared
#    library, so a host program that loads the conduit shares its handheld,
#    HotSync log and services).
#  - Windows: tessync.dll with the exports of tessync.def, static runtime,
#    importing the Palm libraries by ordinal through our own import libraries.
if(NOT TARGET tes_conduit_core)
  return()
endif()

set(tessync_src ${CMAKE_CURRENT_SOURCE_DIR}/entry_points.cpp)

if(WIN32)
  if(NOT (TARGET tes_import_sync20 AND TARGET tes_import_hslog20 AND TARGET tes_import_pdcmn21
          AND TARGET tes_platform_win32 AND TARGET tes_library_entry))
    message(STATUS "tessync.dll: waiting for the Palm import libraries")
    return()
  endif()
  enable_language(RC)
  file(GLOB tessync_win32_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_win32.cpp)
  file(GLOB tessync_rc CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/*.rc)
  add_library(tessync SHARED ${tessync_src} ${tessync_win32_src} ${tessync_rc}
                             ${CMAKE_CURRENT_SOURCE_DIR}/tessync.def)
  set_target_properties(tessync PROPERTIES PREFIX "" OUTPUT_NAME tessync)
  target_link_options(tessync PRIVATE -static -static-libgcc -static-libstdc++)
  # tes_library_entry: the DLL's entry point, which releases what the static
  # runtime keeps at each unload (platform/win32/dll).
  target_link_libraries(tessync PRIVATE tes_library_entry tes_conduit_core tes_shared
                                        tes_platform_win32 tes_import_sync20 tes_import_hslog20
                                        tes_import_pdcmn21 user32 gdi32 comctl32 kernel32)
else()
  add_library(tessync SHARED ${tessync_src})
  set_target_properties(tessync PROPERTIES PREFIX "" OUTPUT_NAME tessync)
  target_link_libraries(tessync PRIVATE tes_conduit_core tes_shared tes_simworld)
  target_link_options(tessync PRIVATE
                      -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/tessync.map)
  set_property(TARGET tessync APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tessync.map)
endif()
