// Packing folders and files into a ZIP archive that the stub can hold, with libzip writing
// the archive. The archive then takes the same road as one the user brought.
//
// What the stub can hold decides what is refused here, each time naming the file: a name
// longer than 200 bytes or one Windows cannot create, a file of 4 GiB or more, a symbolic
// link that leads outside the folder given (or back into a folder that holds it), anything
// that is neither a file nor a folder, and totals beyond a 32-bit archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mksfx/byte_order.h"
#include "tools/mksfx/checked_source.h"

namespace mksfx {

struct PackEntry {
    std::string name;               // the member name, '/'-separated; a folder's ends with '/'
    std::string hostPath;           // how messages name it; a folder's time comes from here
    bool folder = false;            // an empty folder: a folder entry
    uint64_t size = 0;
    CheckedFile file;               // a file: the one the walk checked, whose bytes are packed
};

struct PackOptions {
    int level = 9;                  // Deflate level; 0 stores every member
    std::string password;           // not empty: every member is encrypted with AES-256
    bool zipCrypto = false;         // ... or with the traditional ZIP encryption
    bool progress = false;          // show a progress line (on a terminal)
};

// Walks the inputs: a folder gives its contents with names relative to it (and an entry for
// each empty folder), a file its own name. Members come in byte order of their names. The file
// at leaveOut (the output, which may stand inside a folder packed) is passed over. Throws
// BuildError naming the first file that cannot go in. Inside a folder, whatever matches one of
// excludes (ExcludedByPattern) is left out, a folder with all it holds.
std::vector<PackEntry> CollectInputs(const std::vector<std::string>& inputs, const std::string& leaveOut = "",
                                     const std::vector<std::string>& excludes = {});

// True when a shell-style pattern (*, ?, [...]) of --exclude matches name, a path relative to
// the folder packed ('/'-separated): a pattern without '/' matches any one name part at any
// depth ("*.log", "build"); one with '/' matches the whole path, '*' not crossing a '/'
// ("docs/*.tmp").
bool ExcludedByPattern(const std::string& pattern, const std::string& name);

// Writes the entries to zipPath as a ZIP archive: Deflate at the level asked, or stored where
// Deflate does not make a member smaller; file times; names with general-purpose bit 11 when
// they are not plain ASCII. Throws BuildError when the archive cannot be written.
void WriteZip(const std::vector<PackEntry>& entries, const PackOptions& options, const std::string& zipPath);

// Why a packed file's member name could not be created by the stub on Windows, or "" when it
// can: what NameProblem refuses (Windows' own rules, shared with the stub), and beyond it
// names that are not UTF-8 and backslashes, ordinary characters on Linux only.
std::string PackNameProblem(const std::string& name);

// A UTF-8 name in quotes for a message: as it stands when it is well-formed and free of
// control characters, else escaped as QuoteName does.
std::string QuoteUtf8Name(const std::string& name);

// True when the file starts with a ZIP record's signature or its name ends in ".zip": such a
// lone input is taken as the archive, as mksfx always did.
bool LooksLikeZipArchive(const std::string& path);

// One line from the terminal without echo (the prompt "Password: " on standard error), or from
// standard input when it is no terminal; a trailing CR is dropped.
std::string ReadPasswordLine(const char* prompt = "Password: ");

// The password for -P/--password value: the value itself, or, for "-", one line read from
// the terminal without echo, twice, the two compared (or once from standard input when that is
// no terminal). Throws
// BuildError for an empty password or one the self-extractor's dialog could not take.
std::string ObtainPassword(const std::string& value);

}  // namespace mksfx
