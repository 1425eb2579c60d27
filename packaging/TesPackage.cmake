# The setup program and the zip of the five deliverables and the guides
# (Windows builds):
#   cpack --preset windows     ->  build/windows/package/
#     Tessary-Conduit-<version>-setup.exe   (NSIS; packaging/NSIS.template.in
#                                            and the packaging/*.nsh it includes)
#     Tessary-Conduit-<version>.zip
# The files are what `cmake --install` puts side by side: the install rules of
# the top-level CMakeLists.txt, and the user's guides (docs/install.md,
# docs/troubleshooting.md) as HTML pages that Windows opens in its browser,
# made by packaging/guide_to_html.py at build time with Python-Markdown
# (Debian's python3-markdown): the first python3 that can import it.
find_program(TES_GUIDE_PYTHON NAMES python3 DOC "python3 with the markdown module")
foreach(python ${TES_GUIDE_PYTHON} /usr/bin/python3)
  execute_process(COMMAND ${python} -c "import markdown" RESULT_VARIABLE no_markdown
                  OUTPUT_QUIET ERROR_QUIET)
  if(no_markdown EQUAL 0)
    set(tes_guide_python ${python})
    break()
  endif()
endforeach()
if(NOT tes_guide_python)
  message(FATAL_ERROR "The guides' HTML pages need Python-Markdown: apt-get install python3-markdown "
                      "(or point TES_GUIDE_PYTHON at a python3 that can import markdown)")
endif()
set(tes_guide_pages)
foreach(guide install troubleshooting)
  set(page ${CMAKE_BINARY_DIR}/guide/${guide}.html)
  add_custom_command(OUTPUT ${page}
                     COMMAND ${tes_guide_python} ${CMAKE_CURRENT_LIST_DIR}/guide_to_html.py
                             ${PROJECT_SOURCE_DIR}/docs/${guide}.md ${page}
                     DEPENDS ${CMAKE_CURRENT_LIST_DIR}/guide_to_html.py
                             ${PROJECT_SOURCE_DIR}/docs/${guide}.md
                     COMMENT "Guide page ${guide}.html")
  list(APPEND tes_guide_pages ${page})
endforeach()
add_custom_target(tes_guide_pages ALL DEPENDS ${tes_guide_pages})
add_dependencies(tes_deliverables tes_guide_pages)
# The pages as a browser shows them (Debian's chromium, headless): steps
# numbered, pictures and links resolved.
add_test(NAME guide_pages_browser_test
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/guide_browser_test.sh ${CMAKE_BINARY_DIR}/guide
                 ${PROJECT_SOURCE_DIR}/docs)
install(FILES ${tes_guide_pages} DESTINATION .)
# The pictures the guides show (![...](NAME.png), beside them in docs/) go
# beside the pages.
set(tes_guide_pictures)
foreach(guide install troubleshooting)
  set(markdown ${PROJECT_SOURCE_DIR}/docs/${guide}.md)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${markdown})
  file(READ ${markdown} text)
  string(REGEX MATCHALL "!\\[[^]]*\\]\\([^)/ ]+\\.png\\)" pictures "${text}")
  foreach(picture IN LISTS pictures)
    string(REGEX REPLACE "^.*\\(([^)]+)\\)$" "\\1" picture "${picture}")
    install(FILES ${PROJECT_SOURCE_DIR}/docs/${picture} DESTINATION .)
    list(APPEND tes_guide_pictures ${picture})
  endforeach()
endforeach()
# The names of the files of ours in the installation folder: what is
# installed, the uninstaller, the logs, the libraries moved aside, the conduit
# backups, the journals' copies and what tesremove keeps aside (named by the
# Windows account, here one of 20 letters, the most a local account has),
# and the sibling libraries. The setup refuses a folder whose longest path of
# ours would be longer than Windows allows.
set(tes_account_name "AAAAAAAAAAAAAAAAAAAA")
set(tes_folder_file_names tessync.dll teswatch.dll tesinstall.exe tesremove.exe tesreport.exe
    install.html troubleshooting.html uninstall.exe TESINSTALL.LOG TESREMOVE.LOG TYCND.LOG tessync.dll.old-9
    teswatch.dll.old-9 date.bak addr.bak addr.${tes_account_name}.jnl
    addr.${tes_account_name}.9.kept tydatcn.dll tyabcn.dll)
list(APPEND tes_folder_file_names ${tes_guide_pictures})
set(CPACK_TES_LONGEST_FILE_NAME_CHARS 0)
foreach(name IN LISTS tes_folder_file_names)
  string(LENGTH "${name}" length)
  if(length GREATER CPACK_TES_LONGEST_FILE_NAME_CHARS)
    set(CPACK_TES_LONGEST_FILE_NAME_CHARS ${length})
  endif()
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
# The same bytes from the same commit: after each package is made, the zip
# is rewritten with the commit's time and fixed permissions, and SHA256SUMS
# beside both names them (TesPackageFinish.cmake). The setup program stores
# no file times (SetDateSave off in the template).
set(CPACK_TES_BASE_NAME "${CPACK_PACKAGE_FILE_NAME}")
set(CPACK_TES_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_TES_CMAKE_DIR "${PROJECT_SOURCE_DIR}/cmake")
set(CPACK_TES_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}")
# Debian's python3 rewrites the zip: its zlib does the deflating, and another
# build of Python may deflate to other bytes.
find_program(TES_ZIP_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT TES_ZIP_PYTHON)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(TES_ZIP_PYTHON ${Python3_EXECUTABLE})
endif()
set(CPACK_TES_PYTHON "${TES_ZIP_PYTHON}")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/TesPackageFinish.cmake")
# With a certificate (cmake/TesSigning.cmake), makensis signs the uninstaller
# before packing it, and the setup program it wrote (%1: the file).
set(CPACK_TES_SIGN_COMMAND "")
if(TES_SIGN_SETTINGS)
  # makensis runs the command through the shell; a script of our own holds
  # the paths, so that the command is one plain path and the file's name.
  set(sign_script ${CMAKE_BINARY_DIR}/signing/sign.sh)
  if(NOT sign_script MATCHES "^[A-Za-z0-9_./+-]+$")
    message(FATAL_ERROR "Signing the setup program needs a build folder whose path has only "
                        "letters, digits and _ . / + -: ${CMAKE_BINARY_DIR}")
  endif()
  file(WRITE ${sign_script}
       "#!/bin/sh\n# Written by packaging/TesPackage.cmake: signs the file $1 (makensis).\n"
       "exec \"${CMAKE_COMMAND}\" \"-DTES_SIGN_SETTINGS=${TES_SIGN_SETTINGS}\" "
       "\"-DTES_SIGN_FILE=$1\" -P \"${PROJECT_SOURCE_DIR}/cmake/TesSign.cmake\"\n")
  set(CPACK_TES_SIGN_COMMAND "sh ${sign_script}")
endif()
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
  # Four parts, each a test: the silent runs (as an administrator's script
  # starts them), the interactive wizard and uninstaller, both while the
  # HotSync Manager has our libraries loaded, and where users slip (options,
  # a missing sibling, tesremove.exe gone, a folder too long).
  foreach(part silent wizard in-use slips)
    set(test setup_wine_test)
    if(part STREQUAL "wizard")
      set(test setup_wizard_wine_test)
    elseif(part STREQUAL "in-use")
      set(test setup_in_use_wine_test)
    elseif(part STREQUAL "slips")
      set(test setup_slips_wine_test)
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
  # The upgrade from 1.0.0 (its setup program built from its commit by the
  # fixture earlier_tree), a HotSync, the version checks and the uninstall.
  add_test(NAME setup_upgrade_wine_test
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/setup_upgrade_wine_test.sh ${CMAKE_BINARY_DIR}
                   ${TES_EARLIER_PACKAGE} $<TARGET_FILE:hotsync> $<TARGET_FILE:ty>
                   $<TARGET_FILE:tes_condmgr_standin> $<TARGET_FILE:tes_hsapi_standin>
                   ${PROJECT_SOURCE_DIR}/examples)
  set_tests_properties(setup_upgrade_wine_test PROPERTIES LABELS slow TIMEOUT 900
                       FIXTURES_REQUIRED "earlier_tree;setup_package")
  tes_mark_wine_tests(setup_upgrade_wine_test)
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
