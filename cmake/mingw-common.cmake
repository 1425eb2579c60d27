# What both MinGW toolchains share; TES_MINGW_PREFIX names the target triple.
set(CMAKE_C_COMPILER ${TES_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TES_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TES_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${TES_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP ${TES_MINGW_PREFIX}-objdump)
# Every test program runs through our wrapper: it picks the Wine loader that
# fits the program (32- or 64-bit) and the project's own headless prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
# A statically linked runtime: the deliverables must import only system DLLs
# and the Palm libraries they name (no libwinpthread, libstdc++ or libgcc DLLs).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(CMAKE_FIND_ROOT_PATH /usr/${TES_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
