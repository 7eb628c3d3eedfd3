/* A Windows program that prints what GetShortPathNameA makes of the path in the environment
   variable SONABIRD_LONG_PATH (no quoting of a command line to get wrong); exit code 1 when
   it makes nothing. */
#include <windows.h>

void entry(void) {
  char path[1024], shortPath[1024];
  DWORD written = 0;
  DWORD n = GetEnvironmentVariableA("SONABIRD_LONG_PATH", path, sizeof path);
  if (n == 0 || n >= sizeof path) ExitProcess(2);
  n = GetShortPathNameA(path, shortPath, sizeof shortPath);
  if (n == 0 || n >= sizeof shortPath) ExitProcess(1);
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), shortPath, n, &written, NULL);
  ExitProcess(0);
}
