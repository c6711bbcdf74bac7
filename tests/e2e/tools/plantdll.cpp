// plantdll.dll - a stand-in for a system DLL, for test_dll_planting.sh: copied beside a
// self-extractor under the names of DLLs that the system's own libraries load late (uxtheme.dll,
// rsaenh.dll...), it leaves a marker file "<its own path>.loaded" the moment any process loads
// it. A marker means the process took a DLL from its own folder instead of the system folder.
// It exports nothing: a caller that looks up an entry point finds none, and the test fails on
// the marker whatever the program did after that.
// Built with i686-w64-mingw32-g++ -O2 -static -s -shared; a test tool, not product.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char path[MAX_PATH + 16];
    DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    lstrcatA(path, ".loaded");
    HANDLE marker = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    return TRUE;
}
