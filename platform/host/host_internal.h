// What the parts of the host backend share with each other (not with tests): the reset
// entry of each part and the few helpers they share. Each part keeps its state in one struct returned by a function-local
// static, so that the state exists before any static constructor of another file runs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/host_machine.h"
#include "platform/platform.h"

namespace host {
namespace detail {

// False when host::KeepRecords(false) asked for no paint log and no file-time records.
bool KeepingRecords();

void ResetFiles();
void ResetProcess();
void ResetMemory();
void ResetShell();
void ResetDesktop();
void ResetPaint();
void ResetFaults();
void ResetCrypto();
void ResetInstaller();

// Fault injection (host_faults.cpp). The parts ask where a call would otherwise succeed.
// Targets: a file's host path, a drive as DriveKey gives it, "" for the kinds without one.
std::string DriveKey(char letter);           // "A:"
// Counts one call of `kind` on `target` (an allocation of `size`) against every armed fault
// it matches; true when one of them fails it. A once-fault that fails it is disarmed.
bool CallFails(FaultKind kind, const std::string& target = std::string(), uint32_t size = 0);
// How many of `count` bytes written to `target` the armed Write faults let through; counts
// them.
uint32_t WritableBytes(const std::string& target, uint32_t count);
// Whether a fault of `kind` on `target` is armed and has no calls left (counts nothing).
bool FaultFired(FaultKind kind, const std::string& target);
// Disarms the faults of `kind` armed on exactly this target.
void ClearFaultOn(FaultKind kind, const std::string& target);

// Moves the simulated clock on by the time host::SetFileCallTime gives a file call of count bytes.
void ChargeFileCall(uint32_t count);

unsigned CodePage();                         // the simulated ANSI code page
bool IsKnownWindow(Window window);

// The class name of a predefined control class atom (0x80 Button .. 0x85 ComboBox), or "".
const char* AtomClassName(uint16_t atom);

// Copies at most size-1 characters of text and terminates (size 0: nothing).
void CopyBounded(char* buffer, size_t size, const std::string& text);
// text in codePage (CP_UTF8 or CP_ACP) as UTF-16, through the simulated conversion calls; and
// back, with the code page's default character for what it lacks.
std::u16string WideOf(const std::string& text, unsigned codePage);
std::string NarrowOf(const std::u16string& wide, unsigned codePage);

}  // namespace detail
}  // namespace host
