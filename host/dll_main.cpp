// The Windows loader's initialisation entry.  The module has no start-up
// or tear-down work of its own, so every reason code is answered with TRUE.
#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
#endif
