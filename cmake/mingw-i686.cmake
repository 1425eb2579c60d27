# Cross-build of the 32-bit Windows deliverables with MinGW (win32 thread model,
# see mingw-common.cmake); ctest runs the results through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TES_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Keep the EBP frame chain in every function: the crash report of tessync.dll
# walks it to list the return addresses of an unhandled exception (at -O2 GCC
# would otherwise use EBP as a general register).
string(APPEND CMAKE_C_FLAGS_INIT " -fno-omit-frame-pointer")
string(APPEND CMAKE_CXX_FLAGS_INIT " -fno-omit-frame-pointer")
