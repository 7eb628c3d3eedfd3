/* A library that Wine loads: its registration fails with a result whose low byte is 0,
   which an exit code could not carry; its unregistration writes a value, then succeeds. */
#include <windows.h>

BOOL WINAPI entry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}

__declspec(dllexport) HRESULT WINAPI DllRegisterServer(void) { return (HRESULT)0x80040200L; }

__declspec(dllexport) HRESULT WINAPI DllUnregisterServer(void) {
  static const char text[] = "unregistered";
  return RegSetKeyValueA(HKEY_LOCAL_MACHINE, "Software\\WineSide\\SelfReg", "Done", REG_SZ, text, sizeof text) ==
                 ERROR_SUCCESS
             ? S_OK
             : E_FAIL;
}
