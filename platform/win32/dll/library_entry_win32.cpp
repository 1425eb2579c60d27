// The entry point of our DLLs (tessync.dll, teswatch.dll): the C runtime's
// own DLL entry, and around it, when the library is unloaded by FreeLibrary,
// the release of what the statically linked C++ runtime would otherwise leave
// in the process at every unload:
//  - the exception-handling emergency pool (an 18,944-byte heap block made at
//    load and never freed), released with the runtime's own __freeres;
//  - the semaphores of the runtime's locks that nothing destroys: the lock of
//    the unwinder's list of registered frame tables (made at every load) and
//    the lock of the emulated thread-local storage (made at the first throw);
//  - the TLS index of the emulated thread-local storage (taken at the first
//    throw, where the runtime keeps the exceptions in flight).
// The runtime makes them by calling CreateSemaphoreW and TlsAlloc directly,
// so this library takes the place of those imports, and of CloseHandle and
// TlsFree: each semaphore and index made in this library is remembered until
// this library closes or frees it. Only the runtime makes semaphores and TLS
// indexes here. What is still remembered once the runtime has run its
// destructors and deregistered the frame tables is closed and freed.
//
// A HotSync Manager runs for weeks and may unload and load the libraries at
// every HotSync; without this each cycle left two semaphores and about 19 KB
// per library, and a TLS index after a throw (a process has 1,088). At process
// exit (a non-null reserved argument) nothing is released: the process ends
// anyway, and other threads may be gone mid-way.
//
// Link with -Wl,--entry=_TesLibraryEntry@12 (the cmake target
// tes_library_entry adds it).
#include <windows.h>

namespace __gnu_cxx {
// libstdc++: frees the emergency exception pool (made for leak checkers and
// for libraries that are unloaded).
void __freeres();
}  // namespace __gnu_cxx

extern "C" {
BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);
BOOL WINAPI TesLibraryEntry(HANDLE instance, DWORD reason, LPVOID reserved);
HANDLE WINAPI TesCreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum,
                                  LPCWSTR name);
BOOL WINAPI TesCloseHandle(HANDLE handle);
DWORD WINAPI TesTlsAlloc();
BOOL WINAPI TesTlsFree(DWORD index);
}

using CreateSemaphoreWFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR);
using CloseHandleFn = BOOL(WINAPI*)(HANDLE);
using TlsAllocFn = DWORD(WINAPI*)();
using TlsFreeFn = BOOL(WINAPI*)(DWORD);

namespace {

// What the runtime made and has not released. Far more room than it needs
// (a handful of each per library).
constexpr int kSlots = 64;
HANDLE g_semaphores[kSlots];
DWORD g_indexes[kSlots];
bool g_indexUsed[kSlots];
CRITICAL_SECTION g_lock;
bool g_lockReady = false;
// The system's functions, looked up when the library is loaded (before the
// runtime starts, so the calls below need no guarded initialisation).
CreateSemaphoreWFn g_createSemaphoreW = nullptr;
CloseHandleFn g_closeHandle = nullptr;
TlsAllocFn g_tlsAlloc = nullptr;
TlsFreeFn g_tlsFree = nullptr;

// The system's own function, looked up by name (the import is ours).
template <typename Function>
Function System(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

class Locked {
 public:
  Locked() : held_(g_lockReady) {
    if (held_) EnterCriticalSection(&g_lock);
  }
  ~Locked() {
    if (held_) LeaveCriticalSection(&g_lock);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  bool held_;
};

void RememberSemaphore(HANDLE semaphore) {
  Locked locked;
  for (HANDLE& slot : g_semaphores) {
    if (slot == nullptr) {
      slot = semaphore;
      return;
    }
  }
}

void ForgetSemaphore(HANDLE semaphore) {
  if (semaphore == nullptr) return;
  Locked locked;
  for (HANDLE& slot : g_semaphores) {
    if (slot == semaphore) slot = nullptr;
  }
}

void RememberIndex(DWORD index) {
  Locked locked;
  for (int i = 0; i < kSlots; ++i) {
    if (!g_indexUsed[i]) {
      g_indexUsed[i] = true;
      g_indexes[i] = index;
      return;
    }
  }
}

void ForgetIndex(DWORD index) {
  Locked locked;
  for (int i = 0; i < kSlots; ++i) {
    if (g_indexUsed[i] && g_indexes[i] == index) g_indexUsed[i] = false;
  }
}

// After the runtime's teardown: nothing in this library runs again.
void ReleaseRemembered() {
  for (int i = 0; i < kSlots; ++i) {
    if (g_semaphores[i] != nullptr && g_closeHandle != nullptr) g_closeHandle(g_semaphores[i]);
    g_semaphores[i] = nullptr;
    if (g_indexUsed[i] && g_tlsFree != nullptr) g_tlsFree(g_indexes[i]);
    g_indexUsed[i] = false;
  }
  g_lockReady = false;
  DeleteCriticalSection(&g_lock);
}

}  // namespace

// The import addresses the calls of this library go through (the names the
// import library would give them).
extern "C" CreateSemaphoreWFn tes_create_semaphore_import asm("__imp__CreateSemaphoreW@16");
extern "C" CloseHandleFn tes_close_handle_import asm("__imp__CloseHandle@4");
extern "C" TlsAllocFn tes_tls_alloc_import asm("__imp__TlsAlloc@0");
extern "C" TlsFreeFn tes_tls_free_import asm("__imp__TlsFree@4");
CreateSemaphoreWFn tes_create_semaphore_import = &TesCreateSemaphoreW;
CloseHandleFn tes_close_handle_import = &TesCloseHandle;
TlsAllocFn tes_tls_alloc_import = &TesTlsAlloc;
TlsFreeFn tes_tls_free_import = &TesTlsFree;

HANDLE WINAPI TesCreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum,
                                  LPCWSTR name) {
  if (g_createSemaphoreW == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  HANDLE semaphore = g_createSemaphoreW(attributes, initial, maximum, name);
  if (semaphore != nullptr) RememberSemaphore(semaphore);
  return semaphore;
}

DWORD WINAPI TesTlsAlloc() {
  if (g_tlsAlloc == nullptr) return TLS_OUT_OF_INDEXES;
  const DWORD index = g_tlsAlloc();
  if (index != TLS_OUT_OF_INDEXES) RememberIndex(index);
  return index;
}

BOOL WINAPI TesTlsFree(DWORD index) {
  ForgetIndex(index);
  return g_tlsFree != nullptr && g_tlsFree(index);
}

BOOL WINAPI TesCloseHandle(HANDLE handle) {
  ForgetSemaphore(handle);
  if (g_closeHandle == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  return g_closeHandle(handle);
}

BOOL WINAPI TesLibraryEntry(HANDLE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH && !g_lockReady) {
    g_createSemaphoreW = System<CreateSemaphoreWFn>("CreateSemaphoreW");
    g_closeHandle = System<CloseHandleFn>("CloseHandle");
    g_tlsAlloc = System<TlsAllocFn>("TlsAlloc");
    g_tlsFree = System<TlsFreeFn>("TlsFree");
    InitializeCriticalSection(&g_lock);
    g_lockReady = true;
  }
  const bool unloading = reason == DLL_PROCESS_DETACH && reserved == nullptr;
  // At process exit the other threads are gone, perhaps one of them inside
  // the lock: from here on this thread is alone and takes it no more.
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) g_lockReady = false;
  // Before the runtime's teardown: an exception thrown in a destructor would
  // still find memory the ordinary way.
  if (unloading) __gnu_cxx::__freeres();
  const BOOL result = DllMainCRTStartup(instance, reason, reserved);
  if (unloading && g_lockReady) ReleaseRemembered();
  return result;
}
