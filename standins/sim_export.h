// TES_SIM_EXPORT marks the control calls of the platform stand-ins: the calls
// with which tests and the stand-in programs drive and read the simulated
// platform (HsLogSimGet, PdcmnSimInitCalls, ...). They are not part of the
// Palm libraries' interfaces, so they are not in our .def files.
//  - Compiling a stand-in DLL of the Windows build (TES_STANDIN_DLL defined by
//    standins/CMakeLists.txt): exported by name, beside the .def exports.
//  - Compiling a Windows program that calls them through a stand-in DLL's
//    import library (TES_STANDIN_IMPORT defined): imported, so that taking
//    their address gives the function and not an import stub.
//  - Natively: visible from the shared tes_simworld library.
//  - Otherwise (the static library of the Windows unit tests): nothing.
// Use it on the declaration in the header, with C linkage:
//   extern "C" TES_SIM_EXPORT std::int32_t TES_CDECL HsLogSimCount(void);
#pragma once

#if defined(_WIN32) && defined(TES_STANDIN_DLL)
#define TES_SIM_EXPORT __declspec(dllexport)
#elif defined(_WIN32) && defined(TES_STANDIN_IMPORT)
#define TES_SIM_EXPORT __declspec(dllimport)
#elif !defined(_WIN32) && defined(__GNUC__)
#define TES_SIM_EXPORT __attribute__((visibility("default")))
#else
#define TES_SIM_EXPORT
#endif
