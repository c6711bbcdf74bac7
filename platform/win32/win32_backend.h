// Private to platform/win32: the one place that brings <windows.h> and the platform interface
// together. PLATFORM_WIN32_BACKEND keeps platform/constants.h from declaring constants that
// <windows.h> defines as macros under the same names (platform/win32/check_constants.cpp
// proves that the values agree).
#pragma once

#define PLATFORM_WIN32_BACKEND
#define NOMINMAX
#include <windows.h>

#include "platform/platform.h"

// Handles cross the interface as our own opaque types; these casts are the whole mapping.
inline HWND ToHwnd(Window window) { return reinterpret_cast<HWND>(window); }
inline Window FromHwnd(HWND window) { return reinterpret_cast<Window>(window); }
inline HDC ToHdc(DeviceContext dc) { return reinterpret_cast<HDC>(dc); }
inline HMODULE ToHmodule(Module module) { return reinterpret_cast<HMODULE>(module); }
inline Module FromHmodule(HMODULE module) { return reinterpret_cast<Module>(module); }
inline HGLOBAL ToHglobal(MemoryHandle memory) { return reinterpret_cast<HGLOBAL>(memory); }

// The entry point of kernel32 named name (kernel32 is loaded in every process: LoadLibraryA
// hands back the module already there, never searched for), or null where this system lacks
// it; the last error is then the look-up's, ERROR_PROC_NOT_FOUND.
FARPROC FindKernelCall(const char* name);
