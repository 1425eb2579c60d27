# What both MinGW toolchains share; TES_MINGW_PREFIX names the target triple.
# The win32 thread model: its runtime calls only what Windows XP has. The posix
# model's static libwinpthread imports GetTickCount64 (Vista and later), so a
# program linked with it does not start on XP. Nothing here needs std::thread
# or std::mutex, which this model lacks.
set(CMAKE_C_COMPILER ${TES_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${TES_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${TES_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${TES_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP ${TES_MINGW_PREFIX}-objdump)
set(CMAKE_OBJCOPY ${TES_MINGW_PREFIX}-objcopy)
# Every test program runs through our wrapper: it picks the Wine loader that
# fits the program (32- or 64-bit) and the project's own headless prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
# Windows XP (5.1) is the oldest Windows we support: its headers' view of the
# API (later functions are undeclared, so using one fails to compile), and the
# OS and subsystem versions in every PE header.
string(APPEND CMAKE_C_FLAGS_INIT " -D_WIN32_WINNT=0x0501 -DWINVER=0x0501")
string(APPEND CMAKE_CXX_FLAGS_INIT " -D_WIN32_WINNT=0x0501 -DWINVER=0x0501")
set(TES_PE_VERSION_FLAGS
    "-Wl,--major-os-version,5,--minor-os-version,1,--major-subsystem-version,5,--minor-subsystem-version,1")
# No link time in the PE header (the field stays 0): two builds of one commit
# give the same bytes.
string(APPEND TES_PE_VERSION_FLAGS " -Wl,--no-insert-timestamp")
# A statically linked runtime: the deliverables must import only system DLLs
# and the Palm libraries they name (no libstdc++ or libgcc DLLs).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static ${TES_PE_VERSION_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static ${TES_PE_VERSION_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static ${TES_PE_VERSION_FLAGS}")
set(CMAKE_FIND_ROOT_PATH /usr/${TES_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
