/* Runs a COM library's self-registration in a Windows process of the prefix:
 *   KestrineRegServer.exe [/u] <library>
 * calls DllRegisterServer (with "/u": DllUnregisterServer) and prints its result as a
 * decimal number, since an exit code reaches Linux cut to its low byte. A library that
 * does not load, or lacks the export, gives the last error as an HRESULT. The exit code
 * is 0 only for a result of 0.
 *   KestrineRegServer.exe /serve
 * serves a whole run's registrations in one process, so that Wine starts once: it prints
 * "ready", then reads lines "r <library>" or "u <library>" and prints each one's result,
 * until its input ends. */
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

static void PrintResult(HRESULT result) {
  printf("%ld\n", (long)result);
  fflush(stdout);
}

/* A library's own folder is current while it registers, as it is for a helper started for it
 * alone; between requests the helper's own folder is, so that no folder it served stays in use. */
static HRESULT CallExportInItsFolder(char* path, const char* name, const char* home) {
  HRESULT result;
  char* slash = strrchr(path, '\\');
  if (slash && slash > path) {
    *slash = '\0';
    SetCurrentDirectoryA(path);
    *slash = '\\';
  }
  result = CallExport(path, name);
  SetCurrentDirectoryA(home);
  return result;
}

static int Serve(void) {
  char line[4 * MAX_PATH];
  char home[MAX_PATH];
  if (!GetCurrentDirectoryA(sizeof home, home)) home[0] = '\0';
  printf("ready\n");
  fflush(stdout);
  while (fgets(line, sizeof line, stdin)) {
    size_t length = strcspn(line, "\r\n");
    line[length] = '\0';
    if (length < 3 || line[1] != ' ' || (line[0] != 'r' && line[0] != 'u')) {
      PrintResult(E_INVALIDARG);
      continue;
    }
    PrintResult(CallExportInItsFolder(line + 2, line[0] == 'u' ? "DllUnregisterServer" : "DllRegisterServer", home));
  }
  return 0;
}

int main(int argc, char** argv) {
  int unregister = argc == 3 && strcmp(argv[1], "/u") == 0;
  int serve = argc == 2 && strcmp(argv[1], "/serve") == 0;
  HRESULT result;
  if (argc != 2 + unregister) {
    fprintf(stderr, "usage: KestrineRegServer.exe [/u] <library> | /serve\n");
    return 2;
  }
  if (FAILED(OleInitialize(NULL))) {
    printf("%ld\n", (long)E_FAIL);
    return 1;
  }
  if (serve) {
    Serve();
    OleUninitialize();
    return 0;
  }
  result = CallExport(argv[1 + unregister], unregister ? "DllUnregisterServer" : "DllRegisterServer");
  OleUninitialize();
  PrintResult(result);
  return result == S_OK ? 0 : 1;
}
