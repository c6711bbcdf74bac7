// The command line of mksfx:  mksfx [options] -o OUT.exe INPUT.zip | DIR|FILE...
#pragma once

#include <string>
#include <vector>

#include "tools/mksfx/builder.h"
#include "tools/mksfx/signing.h"
#include "tools/mksfx/spanned_set.h"

namespace mksfx {

struct CommandLine {
    BuildOptions build;
    std::string input;              // the first input: the ZIP archive, or a folder or file
    std::vector<std::string> inputs;  // every input, in the order given
    std::vector<std::string> excludes;  // --exclude PATTERN: left out of folders packed
    int level = 9;                  // Deflate level for folders and files (0: stored)
    bool levelGiven = false;        // --level was on the command line
    bool password = false;          // -P given: encrypt every member
    std::string passwordValue;      // its value; "-" means read it from the terminal or stdin
    bool zipCrypto = false;         // --zip-crypto: -P with the traditional cipher, not AES-256
    std::string output;             // the self-extractor to write
    std::string stub;               // empty: the default stub
    std::string icon;               // an .ico file for the result; empty: the stub's icon
    bool span = false;              // write a spanned set (--span SIZE)
    SpanOptions spanOptions;
    SignOptions sign;               // --sign-*: sign the written program
    bool help = false;
    bool showVersion = false;       // --version with no value: show mksfx's own version
    bool quiet = false;
};

// Parses the arguments after the program name. Throws UsageError for a malformed command line.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

class UsageError : public BuildError {
public:
    using BuildError::BuildError;
};

// mksfx's own version, which `mksfx --version` shows.
constexpr const char* kMksfxVersion = "1.0";

// The --help text.
std::string UsageText();

}  // namespace mksfx
