// The process entry of the stub. The program is linked without the C runtime's start-up code
// (-nostartfiles): the system calls StubEntry directly, with nothing set up before it. Nothing
// in the program needs what that code would prepare: there are no global constructors or
// destructors (the build checks that .ctors and .dtors stay empty), no argv or environment
// arrays (start-up reads GetCommandLineA itself), no standard streams, no floating point and no
// exit handlers; the C library functions used need no set-up of their own: setjmp and longjmp
// from msvcrt.dll, the rest the program's own (c_library.cpp). The exit code is SfxEntry's,
// which is always 0. The program's module handle is its image base, which the linker names.
#include "platform/win32/win32_backend.h"
#include "startup/sfx_main.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

// A DLL named without a folder is looked for in the system folder alone, never in the
// program's folder: a self-extractor runs from a Downloads folder, where a planted uxtheme.dll
// or rsaenh.dll would otherwise be loaded by the dialogs or by CryptoAPI, late and by name.
// SetDefaultDllDirectories (Windows 8 on; Vista and 7 with KB2533623) makes that hold for every
// later load, the system libraries' own included. Without it, SetDllDirectory("") (XP SP1 on)
// takes the current folder out of the search, and the program loads its own libraries by their
// full path (OsLoadLibrary). Both are looked up at run time: older systems lack them.
// Shell32's folder browser loads comctl32.dll late and by name, through a delayed import that
// Wine resolves along the process's first search path, the program's folder first, whatever
// the restriction; so it is loaded here from the system folder, and that load finds it loaded.
static void RestrictDllSearch() {
    union {
        FARPROC found;
        BOOL(WINAPI* setDefault)(DWORD directories);
        BOOL(WINAPI* setDirectory)(LPCSTR folder);
    } call;
    call.found = FindKernelCall("SetDefaultDllDirectories");
    if (call.found == nullptr || !call.setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        call.found = FindKernelCall("SetDllDirectoryA");
        if (call.found != nullptr) call.setDirectory("");
    }
    OsLoadLibrary("comctl32.dll");
}

// The DLL search is restricted before anything else runs: no call before it can load a library.
extern "C" void WINAPI StubEntry() {
    RestrictDllSearch();
    ExitProcess(static_cast<UINT>(SfxEntry(FromHmodule(reinterpret_cast<HMODULE>(&__ImageBase)))));
}
