/* The stand-in main program: prints the name and version its own version resource
   holds, so a test (or a user under Wine) sees which build was installed. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static int Fail(const char* what) {
  fprintf(stderr, "Sonabird32: %s (error %lu)\n", what, (unsigned long)GetLastError());
  return 1;
}

int main(void) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
  if (length == 0 || length == sizeof path) return Fail("cannot find its own file");
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return Fail("has no version resource");
  void* info = malloc(size);
  if (!info) return Fail("out of memory");
  char* product = NULL;
  char* version = NULL;
  UINT productLength = 0, versionLength = 0;
  if (!GetFileVersionInfoA(path, 0, size, info) ||
      !VerQueryValueA(info, "\\StringFileInfo\\040904E4\\ProductName", (void**)&product, &productLength) ||
      !VerQueryValueA(info, "\\StringFileInfo\\040904E4\\FileVersion", (void**)&version, &versionLength)) {
    free(info);
    return Fail("cannot read its version resource");
  }
  printf("%s %s\n", product, version);
  free(info);
  return 0;
}
