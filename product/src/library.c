/* A stand-in library of the product. Each build names its file and, for the ActiveX
   controls, adds the self-registration entry points that a registration run calls. */
#define _WIN32_WINNT 0x0600
#include <windows.h>
#include <string.h>

static HINSTANCE self;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reason;
  (void)reserved;
  self = instance;
  return TRUE;
}

/* The library's own name, for whoever loads it by hand. */
__declspec(dllexport) const char* StandInName(void) { return STANDIN_NAME; }

#ifdef STANDIN_ACTIVEX
/* A stand-in control registers a class of its own (STANDIN_CLSID) and a program id
   (STANDIN_PROGID) for it, served by this file, as a real control does. */
#define CLASS_KEY "CLSID\\" STANDIN_CLSID
#define SELFREG_E_CLASS ((HRESULT)0x80040201L)

static BOOL SetText(const char* key, const char* name, const char* text) {
  return RegSetKeyValueA(HKEY_CLASSES_ROOT, key, name, REG_SZ, text, (DWORD)strlen(text) + 1) == ERROR_SUCCESS;
}

__declspec(dllexport) HRESULT WINAPI DllRegisterServer(void) {
  char module[MAX_PATH];
  DWORD n = GetModuleFileNameA(self, module, sizeof module);
  if (n == 0 || n >= sizeof module) return SELFREG_E_CLASS;
  if (SetText(CLASS_KEY, NULL, STANDIN_NAME) && SetText(CLASS_KEY "\\InprocServer32", NULL, module) &&
      SetText(CLASS_KEY "\\InprocServer32", "ThreadingModel", "Apartment") &&
      SetText(CLASS_KEY "\\ProgID", NULL, STANDIN_PROGID) && SetText(STANDIN_PROGID "\\CLSID", NULL, STANDIN_CLSID))
    return S_OK;
  return SELFREG_E_CLASS;
}

static BOOL Gone(LSTATUS status) { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; }

__declspec(dllexport) HRESULT WINAPI DllUnregisterServer(void) {
  BOOL ok = Gone(RegDeleteTreeA(HKEY_CLASSES_ROOT, CLASS_KEY));
  ok = Gone(RegDeleteTreeA(HKEY_CLASSES_ROOT, STANDIN_PROGID)) && ok;
  return ok ? S_OK : SELFREG_E_CLASS;
}
#endif
