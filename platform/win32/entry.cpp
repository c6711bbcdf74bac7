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

extern "C" void WINAPI StubEntry() {
    ExitProcess(static_cast<UINT>(SfxEntry(FromHmodule(reinterpret_cast<HMODULE>(&__ImageBase)))));
}
