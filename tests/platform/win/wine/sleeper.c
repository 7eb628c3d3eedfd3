/* A Windows program that only stays alive, so that a Wine server keeps serving it. */
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
void entry(void) {
  Sleep(300000);
  ExitProcess(0);
}
