# The setup program and the zip of the four deliverables and the guides
# (Windows builds):
#   cpack --preset windows     ->  build/windows/package/
#     Tessary-Conduit-<version>-setup.exe   (NSIS; packaging/NSIS.template.in)
#     Tessary-Conduit-<version>.zip
# The files are what `cmake --install` puts side by side: the install rules of
# the top-level CMakeLists.txt, and the user's guides (docs/install.md,
# docs/troubleshooting.md) as HTML pages that Windows opens in its browser,
# made by packaging/md_to_html.py at build time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(tes_guide_pages)
foreach(guide install troubleshooting)
  set(page ${CMAKE_BINARY_DIR}/guide/${guide}.html)
  add_custom_command(OUTPUT ${page}
                     COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/md_to_html.py
                             ${PROJECT_SOURCE_DIR}/docs/${guide}.md ${page}
                     DEPENDS ${CMAKE_CURRENT_LIST_DIR}/md_to_html.py
                             ${PROJECT_SOURCE_DIR}/docs/${guide}.md
                     COMMENT "Guide page ${guide}.html")
  list(APPEND tes_guide_pages ${page})
endforeach()
add_custom_target(tes_guide_pages ALL DEPENDS ${tes_guide_pages})
install(FILES ${tes_guide_pages} DESTINATION .)
# The pictures the guides show (![...](NAME.png), beside them in docs/) go
# beside the pages.
foreach(guide install troubleshooting)
  set(markdown ${PROJECT_SOURCE_DIR}/docs/${guide}.md)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${markdown})
  file(READ ${markdown} text)
  string(REGEX MATCHALL "!\\[[^]]*\\]\\([^)/ ]+\\.png\\)" pictures "${text}")
  foreach(picture IN LISTS pictures)
    string(REGEX REPLACE "^.*\\(([^)]+)\\)$" "\\1" picture "${picture}")
    install(FILES ${PROJECT_SOURCE_DIR}/docs/${picture} DESTINATION .)
  endforeach()
endforeach()
set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_PACKAGE_NAME "Tessary-Conduit")
set(CPACK_PACKAGE_VENDOR "${TES_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HotSync conduit, notifier and registration programs of ${TES_PRODUCT_NAME}")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${TES_PRODUCT_NAME} Conduit")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "${CPACK_PACKAGE_NAME}")
set(CPACK_NSIS_PACKAGE_NAME "${TES_PRODUCT_NAME} HotSync Conduit")
set(CPACK_NSIS_DISPLAY_NAME "${CPACK_NSIS_PACKAGE_NAME}")
# Only the deliverables: the install rules of other projects in the tree (the
# test framework's) stay out.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_TES_PRODUCT_NAME "${TES_PRODUCT_NAME}")
# The conduit's icon for the setup program, the uninstaller and the list
# entry; the list entry's help link is the maker's web address.
set(CPACK_TES_ICON "${PROJECT_SOURCE_DIR}/TY_Conduit/resources/conduit.ico")
set(CPACK_TES_MAKER_WEB_ADDRESS "${TES_MAKER_WEB_ADDRESS}")
set(CPACK_TES_VERSION_QUAD
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
# Our own NSIS script template, found before CPack's.
set(CPACK_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")
# The setup program's name carries "-setup"; the zip keeps the plain name.
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/TesPackageNames.cmake")
include(CPack)

# The setup program under Wine: install, HotSync, uninstall. The package of
# the current build is made once per test run by the test setup_package (a
# fixture every setup test requires).
if(TARGET hotsync AND TARGET ty AND TARGET tes_condmgr_standin AND TARGET tes_hsapi_standin)
  # Plays the user of the interactive uninstaller (presses its buttons,
  # answers and prints its boxes).
  add_executable(setup_ui_driver ${CMAKE_CURRENT_LIST_DIR}/setup_ui_driver_win32.cpp)
  target_link_options(setup_ui_driver PRIVATE -static)
  # Plays the HotSync Manager with our libraries loaded (beside the stand-in
  # Palm libraries they import).
  add_executable(setup_library_holder ${CMAKE_CURRENT_LIST_DIR}/library_holder_win32.cpp)
  target_link_options(setup_library_holder PRIVATE -static)
  # Plays the list of installed programs: starts the uninstaller and ends with
  # the exit code of the copy of itself that does the work.
  add_executable(setup_uninstall_waiter ${CMAKE_CURRENT_LIST_DIR}/uninstall_waiter_win32.cpp)
  target_link_options(setup_uninstall_waiter PRIVATE -static)
  # cpack, once per test run, and the package's own checks (no Wine).
  add_test(NAME setup_package
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/setup_wine_test.sh package ${CMAKE_BINARY_DIR})
  set_tests_properties(setup_package PROPERTIES FIXTURES_SETUP setup_package TIMEOUT 300
                       ENVIRONMENT "TES_WINDRES=${CMAKE_RC_COMPILER}")
  # Three parts, each a test: the silent runs (as an administrator's script
  # starts them), the interactive wizard and uninstaller, and both while the
  # HotSync Manager has our libraries loaded.
  foreach(part silent wizard in-use)
    set(test setup_wine_test)
    if(part STREQUAL "wizard")
      set(test setup_wizard_wine_test)
    elseif(part STREQUAL "in-use")
      set(test setup_in_use_wine_test)
    endif()
    add_test(NAME ${test}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/setup_wine_test.sh ${part} ${CMAKE_BINARY_DIR}
                     $<TARGET_FILE:hotsync> $<TARGET_FILE:ty> $<TARGET_FILE:tes_condmgr_standin>
                     $<TARGET_FILE:tes_hsapi_standin> ${PROJECT_SOURCE_DIR}/examples
                     $<TARGET_FILE:setup_ui_driver> $<TARGET_FILE:setup_library_holder>
                     $<TARGET_FILE:setup_uninstall_waiter>)
    tes_mark_wine_tests(${test})
    set_tests_properties(${test} PROPERTIES TIMEOUT 420 FIXTURES_REQUIRED setup_package
                         ENVIRONMENT "TES_OBJDUMP=${CMAKE_OBJDUMP};TES_CC=${CMAKE_C_COMPILER};TES_WINDRES=${CMAKE_RC_COMPILER}")
  endforeach()
  # Into a folder whose name the ANSI code page cannot spell: registered by
  # its short name, HotSync, uninstall. Same prefix settings and package.
  add_test(NAME setup_folder_wine_test
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/setup_folder_wine_test.sh ${CMAKE_BINARY_DIR}
                   $<TARGET_FILE:hotsync> $<TARGET_FILE:ty> $<TARGET_FILE:tes_condmgr_standin>
                   $<TARGET_FILE:tes_hsapi_standin> ${PROJECT_SOURCE_DIR}/examples)
  tes_mark_wine_tests(setup_folder_wine_test)
  set_tests_properties(setup_folder_wine_test PROPERTIES TIMEOUT 420
                       FIXTURES_REQUIRED setup_package)
endif()
