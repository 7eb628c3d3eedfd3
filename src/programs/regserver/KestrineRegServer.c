/* Runs a COM library's self-registration in a Windows process of the prefix:
 *   KestrineRegServer.exe [/u] <library>
 * calls DllRegisterServer (with "/u": DllUnregisterServer) and prints its result as a
 * decimal number, since an exit code reaches Linux cut to its low byte. A library that
 * does not load, or lacks the export, gives the last error as an HRESULT. The exit code
 * is 0 only for a result of 0. */
#include <windows.h>
#include <ole2.h>
#include <stdio.h>
#include <string.h>

typedef HRESULT(STDAPICALLTYPE* ServerExport)(void);

static HRESULT LastErrorResult(void) {
  DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

static HRESULT CallExport(const char* path, const char* name) {
  HRESULT result;
  HMODULE library = LoadLibraryA(path);
  ServerExport server;
  if (!library) return LastErrorResult();
  server = (ServerExport)(void*)GetProcAddress(library, name);
  result = server ? server() : LastErrorResult();
  FreeLibrary(library);
  return result;
}

int main(int argc, char** argv) {
  int unregister = argc == 3 && strcmp(argv[1], "/u") == 0;
  HRESULT result;
  if (argc != 2 + unregister) {
    fprintf(stderr, "usage: KestrineRegServer.exe [/u] <library>\n");
    return 2;
  }
  if (FAILED(OleInitialize(NULL))) {
    printf("%ld\n", (long)E_FAIL);
    return 1;
  }
  result = CallExport(argv[1 + unregister], unregister ? "DllUnregisterServer" : "DllRegisterServer");
  OleUninitialize();
  printf("%ld\n", (long)result);
  fflush(stdout);
  return result == S_OK ? 0 : 1;
}
