// `mksfx verify FILE.exe [--password PW|-]`: runs a finished self-extractor through the
// engine on the host platform (its start-up checks, then an unattended extraction into a
// temporary folder) and checks every file that came out against the central directory.
#pragma once

#include <string>
#include <vector>

namespace mksfx {

// Runs the verify command over the arguments after "verify"; prints its report to standard
// output and its failures to standard error. Returns the exit status: 0 when every member
// came out and matched and the stub showed no message, 1 when not, 2 for a bad command line.
int RunVerify(const std::vector<std::string>& args);

}  // namespace mksfx
