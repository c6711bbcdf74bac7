// Whole-file reading and writing for mksfx, and where the default stub is found.
#pragma once

#include <string>

#include "tools/mksfx/byte_order.h"

namespace mksfx {

// Reads the whole file. Throws BuildError naming the file when it cannot.
Bytes ReadWholeFile(const std::string& path);

// Writes bytes to path through a temporary file beside it, which check() sees before it
// replaces path, so that a failed check leaves no half-made output behind.
void WriteFileChecked(const std::string& path, const Bytes& bytes, void (*check)(const Bytes& written));

// The stub mksfx uses when none is named: the one the build made (its path baked in when
// mksfx was configured, or recorded in stub_path.txt in the build folder), else sfx.exe next
// to the mksfx program. Returns "" when none exists.
std::string DefaultStubPath(const std::string& programPath);

// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace mksfx
