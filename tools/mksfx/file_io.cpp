// File access through POSIX calls, so that every failure carries the system's own cause
// (a stream's failure bit would lose it, and a stream reading a folder throws).
#include "tools/mksfx/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace mksfx {

std::string SystemCause() { return std::strerror(errno); }

std::string KindOfFile(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

int OpenForReading(const std::string& path, struct stat* st) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw BuildError("cannot open " + path + ": " + SystemCause());
    if (fstat(fd, st) != 0) {
        const std::string cause = SystemCause();
        close(fd);
        throw BuildError("cannot read " + path + ": " + cause);
    }
    if (S_ISDIR(st->st_mode)) {
        close(fd);
        throw BuildError(path + " is a folder, not a file");
    }
    if (!S_ISREG(st->st_mode)) {
        close(fd);
        throw BuildError("cannot read " + path + ": it is " + KindOfFile(st->st_mode) + ", not a regular file");
    }
    return fd;
}

Bytes ReadWholeFile(const std::string& path, uint64_t maxSize, const std::string& what) {
    struct stat st;
    const int fd = OpenForReading(path, &st);
    if (static_cast<uint64_t>(st.st_size) > maxSize) {
        close(fd);
        throw BuildError(path + " is " + std::to_string(st.st_size) + " bytes; " + what + " is at most " +
                         std::to_string(maxSize) + " bytes");
    }
    Bytes bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const std::string cause = SystemCause();
            close(fd);
            throw BuildError("cannot read " + path + ": " + cause);
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
        if (bytes.size() > maxSize) {
            close(fd);
            throw BuildError(path + " grew past " + std::to_string(maxSize) + " bytes while mksfx read it; " + what +
                             " is at most that");
        }
    }
    close(fd);
    return bytes;
}

void CheckOutputFolder(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (!fs::exists(status)) throw BuildError("cannot write " + path + ": the folder " + folder.string() + " does not exist");
    if (!fs::is_directory(status)) throw BuildError("cannot write " + path + ": " + folder.string() + " is not a folder");
    CheckReplaceable(path);
}

void CheckReplaceable(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;  // nothing there (or nothing mksfx may see): rename decides
    if (S_ISREG(st.st_mode)) return;
    if (S_ISDIR(st.st_mode)) throw BuildError("cannot write " + path + ": it is a folder");
    if (S_ISLNK(st.st_mode))
        throw BuildError("cannot write " + path + ": it is a symbolic link; mksfx does not write through links or "
                         "replace them: name the file itself");
    throw BuildError("cannot write " + path + ": it is " + KindOfFile(st.st_mode) +
                     "; mksfx writes only over a regular file");
}

namespace {

// The temporary files alive now, for the handler of a stopping signal: fixed slots of plain
// pointers, since a handler may neither allocate nor lock. A file beyond the slots is still
// removed as usual, only not on a signal.
constexpr size_t kTempSlots = 64;
std::atomic<const char*> liveTempFiles[kTempSlots];
static_assert(std::atomic<const char*>::is_always_lock_free, "the signal handler needs lock-free slots");

size_t RememberTempFile(const char* path) {
    for (size_t i = 0; i < kTempSlots; ++i) {
        const char* empty = nullptr;
        if (liveTempFiles[i].compare_exchange_strong(empty, path)) return i;
    }
    return kTempSlots;
}

void ForgetTempFile(size_t slot) {
    if (slot < kTempSlots) liveTempFiles[slot].store(nullptr);
}

// Set while a library writes a temporary file of its own (HoldStopSignals); then the stop
// signal received, which the library's cancel check sees.
std::atomic<bool> holdingStops{false};

// The terminal's settings while a password is typed without echo, put back on a stop signal.
termios terminalToRestore;
std::atomic<bool> restoreTerminal{false};
std::atomic<int> heldStop{0};

extern "C" void RemoveTempFilesAndStop(int signal) {
    // The first signal while held is noted for the library to stop at its next check; a second
    // one stops at once.
    if (holdingStops.load() && heldStop.exchange(signal) == 0) return;
    if (restoreTerminal.load()) tcsetattr(STDIN_FILENO, TCSANOW, &terminalToRestore);
    for (std::atomic<const char*>& slot : liveTempFiles)
        if (const char* path = slot.load()) unlink(path);
    // Ends as the signal would have ended mksfx, so that the shell sees why.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void RemoveTempFilesOnStopSignals() {
    struct sigaction action {};
    action.sa_handler = RemoveTempFilesAndStop;
    sigemptyset(&action.sa_mask);
    for (int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&action.sa_mask, stop);
    for (int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // A signal the caller's parent ignores (nohup, a shell's background job) stays ignored.
        struct sigaction old {};
        if (sigaction(stop, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(stop, &action, nullptr);
    }
}

void RestoreTerminalOnStop(const termios* saved) {
    restoreTerminal.store(false);
    if (!saved) return;
    terminalToRestore = *saved;
    restoreTerminal.store(true);
}

HoldStopSignals::HoldStopSignals() { holdingStops.store(true); }

HoldStopSignals::~HoldStopSignals() {
    holdingStops.store(false);
    if (const int signal = heldStop.exchange(0)) RemoveTempFilesAndStop(signal);
}

bool HoldStopSignals::StopAsked() { return heldStop.load() != 0; }

TempFile::TempFile(const std::string& target, const std::string& tag) {
    std::string pattern = target + "." + tag + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    const int fd = mkstemp(name.data());
    if (fd < 0) throw BuildError("cannot create a temporary file beside " + target + ": " + SystemCause());
    close(fd);
    path_ = name.data();
    slot_ = RememberTempFile(path_.c_str());
}

TempFile::~TempFile() {
    // Removed before it is forgotten: a signal in between finds the name gone, which is harmless.
    if (!keep_) unlink(path_.c_str());
    ForgetTempFile(slot_);
}

void TempFile::Keep() {
    keep_ = true;
    ForgetTempFile(slot_);
    slot_ = kTempSlots;
}

NewFile::NewFile(const std::string& target, const std::string& tag) : target_(target), temp_(target, tag) {
    fd_ = open(temp_.Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) throw BuildError("cannot write " + target + ": " + SystemCause());
    // The permissions a plain new file would get (mkstemp makes it private).
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    sink_ = std::make_unique<FileSink>(fd_, target);
}

NewFile::~NewFile() {
    if (fd_ >= 0) close(fd_);
}

void NewFile::Close() {
    // A full disk shows in write, fsync or close; each is checked.
    const int fd = fd_;
    fd_ = -1;
    if (fsync(fd) != 0) {
        const std::string cause = SystemCause();
        close(fd);
        throw BuildError("cannot write " + target_ + ": " + cause);
    }
    if (close(fd) != 0) throw BuildError("cannot write " + target_ + ": " + SystemCause());
}

void NewFile::Replace() {
    // Checked again at the last moment: the path may have changed since the build began.
    CheckReplaceable(target_);
    if (rename(temp_.Path().c_str(), target_.c_str()) != 0)
        throw BuildError("cannot replace " + target_ + ": " + SystemCause());
    temp_.Keep();
}

void WriteFileChecked(const std::string& path, const Bytes& bytes, void (*check)(const Bytes& written)) {
    CheckOutputFolder(path);
    NewFile file(path);
    file.Sink().Write(bytes);
    file.Close();
    check(ReadWholeFile(file.Path(), kMaxSmallFile + bytes.size(), "the file just written"));
    file.Replace();
}

std::string DefaultStubPath(const std::string& programPath) {
    std::vector<std::string> candidates;
#ifdef MKSFX_DEFAULT_STUB
    candidates.push_back(MKSFX_DEFAULT_STUB);
#endif
#ifdef MKSFX_BUILD_DIR
    {
        std::ifstream recorded(std::string(MKSFX_BUILD_DIR) + "/stub_path.txt");
        std::string line;
        if (recorded && std::getline(recorded, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            if (!line.empty()) candidates.push_back(line);
        }
    }
#endif
    if (!programPath.empty()) candidates.push_back((fs::path(programPath).parent_path() / "sfx.exe").string());
    for (const std::string& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c;
    }
    return "";
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

}  // namespace mksfx
