/* A library whose registration ends the process that calls it, as a library that fails
   badly does: no result ever comes back. */
#include <windows.h>

BOOL WINAPI entry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}

__declspec(dllexport) HRESULT WINAPI DllRegisterServer(void) {
  ExitProcess(3);
  return S_OK;
}
