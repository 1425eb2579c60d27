# Small helpers shared by the folder CMakeLists.

# tes_sources(<var> <dir>): the .cpp files of <dir> (not its subfolders),
# without unit tests (*_test.cpp) and without Windows-only files (*_win32.cpp).
function(tes_sources out dir)
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER found EXCLUDE REGEX "_(test|win32)\\.cpp$")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# tes_test_sources(<var> <dir>): the unit tests of <dir>.
function(tes_test_sources out dir)
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# tes_add_unit_tests(<name> [PREFIX <p>] [SLOW <gtest filter>] SOURCES ... LIBS ...):
# one GoogleTest program. Natively every test case is its own ctest entry
# (named <p> and the case, so that `ctest -R <p>` selects the program's
# cases); the cases the SLOW filter selects (for example
# "Model.*:Sweep.*") carry the label "slow", which the fast loop
# (`ctest --preset native -LE slow`) leaves out. In the Windows builds the
# program runs once under Wine (the cross-compiling emulator) as one entry,
# labelled "wine".
function(tes_add_unit_tests name)
  cmake_parse_arguments(T "" "PREFIX;SLOW" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  if(WIN32)
    # Runs through the cross-compiling emulator (scripts/wine-run.sh).
    add_test(NAME ${name} COMMAND ${name})
    tes_mark_wine_tests(${name})
  elseif(T_SLOW)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_PREFIX "${T_PREFIX}" TEST_FILTER "-${T_SLOW}")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_PREFIX "${T_PREFIX}" TEST_FILTER "${T_SLOW}"
                         PROPERTIES LABELS slow)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_PREFIX "${T_PREFIX}")
  endif()
endfunction()

# tes_mark_wine_tests(<test>...): marks Windows-build tests that run programs
# under Wine (label "wine") and names each one's Wine prefix: TES_WINE_TEST,
# the test's name, gives the test a copy of the prepared prefix and a Wine
# server of its own (scripts/wine-env.sh), which its programs and helpers
# share, so that Wine tests run side by side. add_test(NAME t COMMAND
# <executable target> ...) runs through wine-run.sh by itself; a test script
# sources scripts/wine-env.sh before it starts a Wine program. Call it after
# any set_tests_properties(... LABELS ...) of the test, which would replace
# the label.
function(tes_mark_wine_tests)
  foreach(test IN LISTS ARGN)
    get_property(labels TEST ${test} PROPERTY LABELS)
    if(NOT "wine" IN_LIST labels)
      set_property(TEST ${test} APPEND PROPERTY LABELS wine)
    endif()
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "TES_WINE_TEST=set:${test}")
  endforeach()
endfunction()

# tes_def_import_library(<target> <def>) (Windows builds): an INTERFACE target
# that links the import library dlltool makes from <def> - by ordinal where the
# .def gives "@N NONAME", so a program imports exactly as the .def describes.
function(tes_def_import_library target def)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(machine i386:x86-64)
  else()
    set(machine i386)
  endif()
  set(lib ${CMAKE_BINARY_DIR}/importlibs/lib${target}.a)
  # dlltool names the library's symbols after its -l path, and they reach
  # the symbols of what links it: run in the folder with a relative name, so
  # that they do not depend on where the tree is built.
  add_custom_command(OUTPUT ${lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/importlibs
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/importlibs
            ${CMAKE_DLLTOOL} -d ${def} -l lib${target}.a -k -m ${machine} -t tes_${target}
    DEPENDS ${def}
    COMMENT "Import library ${target} from ${def}"
    VERBATIM)
  add_custom_target(${target}_lib DEPENDS ${lib})
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE ${lib})
  add_dependencies(${target} ${target}_lib)
endfunction()
