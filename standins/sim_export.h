// Marks the control calls of a stand-in Palm library that a stand-in program
// reaches across the DLL boundary in the Windows build.
#pragma once

#if defined(_WIN32) && defined(TES_STANDIN_DLL)
#define TES_SIM_EXPORT __declspec(dllexport)
#else
#define TES_SIM_EXPORT
#endif
