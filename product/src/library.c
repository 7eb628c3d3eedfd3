/* A stand-in library of the product. Each build names its file and, for the ActiveX
   controls, adds the self-registration entry points that the setup program looks for
   in the export table and that a registration run calls. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}

/* The library's own name, for whoever loads it by hand. */
__declspec(dllexport) const char* StandInName(void) { return STANDIN_NAME; }

#ifdef STANDIN_ACTIVEX
/* A stand-in control has no classes to register: both steps succeed. */
__declspec(dllexport) HRESULT WINAPI DllRegisterServer(void) { return S_OK; }
__declspec(dllexport) HRESULT WINAPI DllUnregisterServer(void) { return S_OK; }
#endif
