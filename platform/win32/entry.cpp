// The process entry of the stub: the C runtime calls WinMain for the GUI subsystem. Start-up
// reads its command line itself (GetCommandLineA), so WinMain's arguments other than the
// instance are not used.
#include "platform/win32/win32_backend.h"
#include "startup/sfx_main.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return SfxEntry(FromHmodule(instance));
}
