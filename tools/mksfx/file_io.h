// File access for mksfx: whole-file reading with one-line reasons (for small files: stubs,
// icons, keys), writing through a temporary file beside the target, and where the default
// stub is found.
#pragma once

#include <sys/stat.h>
#include <termios.h>

#include <memory>
#include <string>

#include "tools/mksfx/byte_order.h"
#include "tools/mksfx/byte_source.h"

namespace mksfx {

// What a file of mode is, as messages name it: "a named pipe", "a device", "a folder"...
std::string KindOfFile(mode_t mode);

// Opens a regular file for reading and fills st. The open never waits (a named pipe without a
// writer would hold it for ever). Throws BuildError naming the file and the cause (missing,
// a folder, a pipe or a device, unreadable) when it cannot.
int OpenForReading(const std::string& path, struct stat* st);

// The largest files read whole, each far beyond any real one of its kind.
constexpr uint64_t kMaxStubFile = 64ull << 20;
constexpr uint64_t kMaxIconFile = 16ull << 20;
constexpr uint64_t kMaxSmallFile = 1ull << 20;      // keys, certificates, password files

// Reads the whole file, which what ("a stub") names when it is larger than maxSize; the size
// is checked before a byte is read, and the read stops there should the file grow. Throws
// BuildError as OpenForReading does, or when a read fails.
Bytes ReadWholeFile(const std::string& path, uint64_t maxSize, const std::string& what);

// Throws BuildError when the folder that path would be created in does not exist or is no
// folder, or when something other than a regular file stands at path, so that a build is
// refused before any work is done.
void CheckOutputFolder(const std::string& path);

// Throws BuildError when something stands at path that mksfx must not replace: anything but a
// regular file. A symbolic link is refused as well, rather than followed or replaced: where it
// leads is not what the user named.
void CheckReplaceable(const std::string& path);

// A temporary file beside target (same folder, so that the final rename stays on one file
// system), removed by the destructor unless Keep() was called.
class TempFile {
public:
    explicit TempFile(const std::string& target, const std::string& tag = "tmp");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return path_; }
    // The file is no longer temporary (it was renamed to its place): neither the destructor nor
    // a stopping signal removes its name.
    void Keep();
private:
    std::string path_;
    bool keep_ = false;
    size_t slot_;  // where RemoveTempFilesOnStopSignals's handler finds path_
};

// From now on, SIGINT, SIGTERM, SIGHUP and SIGQUIT (Ctrl-C, kill, a closed terminal) remove
// every TempFile alive, and with it every NewFile not yet in its place, before mksfx ends by
// that signal: what stood at the output stays as it was, and nothing half-made is left beside it.
void RemoveTempFilesOnStopSignals();

// While a password is typed without echo: saved, the terminal's settings before, which a stop
// signal puts back (nullptr: none to put back).
void RestoreTerminalOnStop(const termios* saved);

// While one lives, a stop signal only asks to stop (StopAsked()), for a library that writes a
// temporary file of its own (libzip) to cancel and remove it; the destructor then removes mksfx's
// temporary files and ends by that signal. A second signal stops at once.
class HoldStopSignals {
public:
    HoldStopSignals();
    ~HoldStopSignals();
    HoldStopSignals(const HoldStopSignals&) = delete;
    HoldStopSignals& operator=(const HoldStopSignals&) = delete;
    static bool StopAsked();
};

// A file written front to back under a temporary name beside target, which replaces target
// only when Replace() is called: a failure on the way (a full disk, a failed check) leaves no
// half-made output behind and an existing file at target untouched. It gets the permissions
// a plain new file would get.
class NewFile {
public:
    explicit NewFile(const std::string& target, const std::string& tag = "tmp");
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    // Where the bytes go until Close().
    ByteSink& Sink() { return *sink_; }
    // Flushes the file to disk and closes it. Throws BuildError naming target when that fails.
    void Close();
    const std::string& Path() const { return temp_.Path(); }
    // Renames the file over target, when CheckReplaceable lets it. Requires Close().
    void Replace();
private:
    std::string target_;
    TempFile temp_;
    int fd_ = -1;
    std::unique_ptr<FileSink> sink_;
};

// Writes bytes to path through a temporary file beside it, which check() sees before it
// replaces path, so that a failed write (a full disk) or check leaves no half-made output
// behind and an existing file at path untouched.
void WriteFileChecked(const std::string& path, const Bytes& bytes, void (*check)(const Bytes& written));

// The stub mksfx uses when none is named: the one the build made (its path baked in when
// mksfx was configured, or recorded in stub_path.txt in the build folder), else sfx.exe next
// to the mksfx program. Returns "" when none exists.
std::string DefaultStubPath(const std::string& programPath);

// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// The cause of the last failed system call, as a phrase ("No such file or directory").
std::string SystemCause();

}  // namespace mksfx
