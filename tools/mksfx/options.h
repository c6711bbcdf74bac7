// The command line of mksfx:  mksfx [options] -o OUT.exe INPUT.zip
#pragma once

#include <string>
#include <vector>

#include "tools/mksfx/builder.h"
#include "tools/mksfx/spanned_set.h"

namespace mksfx {

struct CommandLine {
    BuildOptions build;
    std::string input;              // the ZIP archive
    std::string output;             // the self-extractor to write
    std::string stub;               // empty: the default stub
    std::string icon;               // an .ico file for the result; empty: the stub's icon
    bool span = false;              // write a spanned set (--span SIZE)
    SpanOptions spanOptions;
    bool help = false;
    bool quiet = false;
};

// Parses the arguments after the program name. Throws UsageError for a malformed command line.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

class UsageError : public BuildError {
public:
    using BuildError::BuildError;
};

// The --help text.
std::string UsageText();

}  // namespace mksfx
