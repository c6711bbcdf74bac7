// What the parts of the host backend share with each other (not with tests): the reset
// entry of each part and the few helpers they share. Each part keeps its state in one struct returned by a function-local
// static, so that the state exists before any static constructor of another file runs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace host {
namespace detail {

void ResetFiles();
void ResetProcess();
void ResetMemory();
void ResetShell();
void ResetDesktop();
void ResetPaint();

unsigned CodePage();                         // the simulated ANSI code page
bool IsKnownWindow(Window window);

// The class name of a predefined control class atom (0x80 Button .. 0x85 ComboBox), or "".
const char* AtomClassName(uint16_t atom);

// Copies at most size-1 characters of text and terminates (size 0: nothing).
void CopyBounded(char* buffer, size_t size, const std::string& text);

}  // namespace detail
}  // namespace host
