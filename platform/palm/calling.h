// Calling conventions at the Palm platform boundary (meaningful on 32-bit Windows).
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define TES_CDECL __cdecl
#define TES_STDCALL __stdcall
#else
#define TES_CDECL
#define TES_STDCALL
#endif
