# A 64-bit Windows build of the same sources, only for running the Windows
# tests under 64-bit Wine on machines that cannot execute 32-bit x86 code.
# The deliverables are the 32-bit ones; nothing of this build is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TES_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
