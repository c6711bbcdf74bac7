// File access through POSIX calls, so that every failure carries the system's own cause
// (a stream's failure bit would lose it, and a stream reading a folder throws).
#include "tools/mksfx/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace mksfx {

std::string SystemCause() { return std::strerror(errno); }

int OpenForReading(const std::string& path, struct stat* st) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    return fd;
}

Bytes ReadWholeFile(const std::string& path) {
    struct stat st;
    const int fd = OpenForReading(path, &st);
    Bytes bytes;
    if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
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
    if (fs::is_directory(fs::status(path, ec))) throw BuildError("cannot write " + path + ": it is a folder");
}

TempFile::TempFile(const std::string& target, const std::string& tag) {
    std::string pattern = target + "." + tag + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    const int fd = mkstemp(name.data());
    if (fd < 0) throw BuildError("cannot create a temporary file beside " + target + ": " + SystemCause());
    close(fd);
    path_ = name.data();
}

TempFile::~TempFile() {
    if (!keep_) unlink(path_.c_str());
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
    if (rename(temp_.Path().c_str(), target_.c_str()) != 0)
        throw BuildError("cannot replace " + target_ + ": " + SystemCause());
    temp_.Keep();
}

void WriteFileChecked(const std::string& path, const Bytes& bytes, void (*check)(const Bytes& written)) {
    CheckOutputFolder(path);
    NewFile file(path);
    file.Sink().Write(bytes);
    file.Close();
    check(ReadWholeFile(file.Path()));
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
