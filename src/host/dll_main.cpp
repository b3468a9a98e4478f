// Load and unload notifications: no work of the library's own, and success,
// so that loading never fails on its account. SpiExit releases the lists.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
