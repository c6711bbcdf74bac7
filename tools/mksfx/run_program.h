// Installer mode as the builder sees it: --run 'PROGRAM [ARGS]', --temp, --elevate and
// --console. The command is stored as text block string 2 and its flags in SfxFlags; every
// combination that cannot work is refused here, at build time, with the reason, so that a
// self-extractor never discovers a bad configuration on the user's machine.
#pragma once

#include <cstdint>
#include <string>

#include "tools/mksfx/byte_order.h"
#include "tools/mksfx/zip_reader.h"

namespace mksfx {

// The program part of a command: quoted up to the next quote, else up to the first blank;
// separators as '/', as the archive stores names.
std::string RunProgramName(const std::string& command);

// Throws BuildError unless the command can only run what it says on every machine: the stub's
// own rules (BuildRunLine: no control characters, a plain relative program path, balanced
// quotes, {folder} outside quotes), at most 511 bytes, valid UTF-8, and no batch file, which
// the system hands to cmd, which would read the folder's characters as commands.
void CheckRunCommand(const std::string& command);

// Throws BuildError unless the program is a file member of zip, named as it is stored.
void CheckRunProgramIsMember(const ZipArchive& zip, const std::string& command);

// The console subsystem (3) in the optional header of a PE image, in place.
void SetConsoleSubsystem(Bytes& image);

// What verify prints for the flags and command: "runs PROGRAM ARGS (in a new temporary folder,
// removed afterwards; elevated; a console program)".
std::string DescribeRun(uint32_t flags, const std::string& command);

}  // namespace mksfx
