// Folders and files into a ZIP archive, written by libzip.
//
// Two libzip facts shape WriteZip. First, libzip 1.7 deflates a member even when that makes
// it larger; such members are written again, stored, in a second pass that copies the others
// as they are. Second, traditional encryption takes its check byte from the time of the data
// source, while the header gets any time set later: so times come from the files themselves
// (the checked file source gives the time the walk saw), never from zip_file_set_mtime, and
// the two always agree.
#include "tools/mksfx/folder_pack.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <system_error>

#include "platform/host/code_page.h"
#include "tools/mksfx/file_io.h"
#include "tools/mksfx/names/windows_case.h"
#include "tools/mksfx/zip_format.h"
#include "tools/mksfx/zip_normaliser.h"
#include "tools/mksfx/zip_reader.h"

namespace fs = std::filesystem;

namespace mksfx {
namespace {

constexpr uint64_t kMaxMemberSize = 0xFFFFFFFEull;  // 0xFFFFFFFF would mean "see Zip64"
constexpr uint64_t kMaxTotalSize = 0xFFFFFFFFull;   // the stub's TotalSize is 32 bits
constexpr size_t kMaxMembers = 0xFFFF;               // the end record counts in 16 bits
constexpr uint64_t kProgressFrom = 32ull << 20;      // inputs smaller than this pack quietly
constexpr int kEncryptionHeader = 12;
constexpr int kAes256Added = 16 + 2 + 10;           // salt, verifier, authentication code
constexpr size_t kMaxPassword = 254;                 // what the password dialog takes

bool IsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

using host::IsWellFormedUtf8;

// True when path lies in root or below it (both canonical).
bool IsInside(const fs::path& path, const fs::path& root) {
    const fs::path relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

// The walk over the inputs, collecting entries.
class Walker {
public:
    std::vector<PackEntry> entries;
    uint64_t total = 0;
    fs::path leaveOut;                // the output: an earlier build of it is not packed
    std::vector<std::string> excludes;  // --exclude patterns
    std::vector<std::string> badNames;  // why each name that cannot go in cannot

    void AddInput(const std::string& input) {
        std::error_code ec;
        const fs::file_status st = fs::status(input, ec);
        if (!fs::exists(st)) throw BuildError("cannot open " + input + ": " + (ec ? ec.message() : "No such file or directory"));
        if (fs::is_directory(st)) {
            root_ = fs::canonical(input, ec);
            if (ec) throw BuildError("cannot read folder " + input + ": " + ec.message());
            const size_t before = entries.size(), badBefore = badNames.size();
            active_.assign(1, root_);
            Walk(input, "");
            if (entries.size() == before && badNames.size() == badBefore) throw BuildError(input + ": the folder holds nothing to pack");
        } else if (fs::is_regular_file(st)) {
            // A file named on the command line is taken where its links lead.
            const fs::path real = fs::canonical(input, ec);
            if (ec) throw BuildError("cannot open " + input + ": " + ec.message());
            AddFile(real.string(), input, fs::path(input).filename().string());
        } else {
            throw BuildError(input + " is neither a file nor a folder");
        }
    }

private:
    // Adds the contents of folder dir under the member name prefix; returns how many entries
    // it added (so that an empty folder gets an entry of its own).
    size_t Walk(const fs::path& dir, const std::string& prefix) {
        std::error_code ec;
        std::vector<fs::path> children;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
        if (ec) throw BuildError("cannot read folder " + dir.string() + ": " + ec.message());
        size_t added = 0;
        for (const fs::path& child : children) {
            std::error_code same;
            if (!leaveOut.empty() && fs::weakly_canonical(child, same) == leaveOut) continue;
            const std::string name = prefix + child.filename().string();
            if (std::any_of(excludes.begin(), excludes.end(),
                            [&](const std::string& pattern) { return ExcludedByPattern(pattern, name); }))
                continue;
            const std::string shown = child.string();
            fs::file_status st = fs::symlink_status(child, ec);
            if (ec) throw BuildError("cannot read " + shown + ": " + ec.message());
            fs::path real = child;
            if (fs::is_symlink(st)) {
                real = fs::canonical(child, ec);
                if (ec) throw BuildError(shown + " is a symbolic link to nothing (" + ec.message() + ")");
                if (!IsInside(real, root_))
                    throw BuildError(shown + " is a symbolic link leading outside " + root_.string() + "; not packed");
                st = fs::status(real, ec);
            }
            if (fs::is_directory(st)) {
                const fs::path canonical = fs::canonical(real, ec);
                if (std::find(active_.begin(), active_.end(), canonical) != active_.end())
                    throw BuildError(shown + " is a symbolic link back into a folder that holds it; not packed");
                active_.push_back(canonical);
                const size_t inside = Walk(child, name + "/");
                active_.pop_back();
                if (inside == 0) Add(PackEntry{name + "/", child.string(), true, 0, {}});
                added += inside == 0 ? 1 : inside;
            } else if (fs::is_regular_file(st)) {
                // A link inside the folder is packed as the file it leads to, opened there.
                AddFile(real.string(), shown, name);
                ++added;
            } else {
                throw BuildError(shown + " is neither a file nor a folder; not packed");
            }
        }
        return added;
    }

    // Opened now, so that an unreadable file is named before any work is done, and so that
    // what is packed later can be held against what was opened here.
    void AddFile(const std::string& path, const std::string& shown, const std::string& name) {
        const CheckedFile file = CheckFile(path, shown);
        if (file.size > kMaxMemberSize)
            throw BuildError(shown + " is " + std::to_string(file.size) +
                             " bytes; the self-extractor takes files of less than 4 GiB");
        total += file.size;
        if (total > kMaxTotalSize)
            throw BuildError("the files come to more than 4 GiB unpacked (at " + shown +
                             "); a 32-bit archive cannot count them");
        Add(PackEntry{name, shown, false, file.size, file});
    }

    // A name Windows cannot take is noted and the walk goes on: every such name of the folder
    // is reported in one run.
    void Add(PackEntry entry) {
        const std::string problem = PackNameProblem(entry.name);
        if (!problem.empty()) {
            badNames.push_back(entry.hostPath + " " + problem);
            return;
        }
        entries.push_back(std::move(entry));
        if (entries.size() > kMaxMembers)
            throw BuildError("more than 65,535 files and folders (at " + entries.back().hostPath +
                             "); a 32-bit archive cannot count them");
    }

    fs::path root_;                   // the folder being packed (canonical)
    std::vector<fs::path> active_;    // folders being walked, outermost first (canonical)
};

// The progress line: percentages on the terminal, rewritten in place.
void ShowProgress(zip_t*, double done, void*) {
    std::fprintf(stderr, "\rmksfx: packing %3d%%", static_cast<int>(done * 100));
    std::fflush(stderr);
}

// problem: why a checked file source failed, when one did; it names the file at fault.
[[noreturn]] void ZipFailed(zip_t* za, const std::string& zipPath, const std::string& problem = "") {
    const std::string why = zip_strerror(za);
    zip_discard(za);
    if (!problem.empty()) throw BuildError(problem);
    throw BuildError("cannot write the archive " + zipPath + ": " + why);
}

// Sets compression and encryption of member index.
void SetMethods(zip_t* za, zip_uint64_t index, bool store, const PackOptions& options, const std::string& zipPath) {
    if (zip_set_file_compression(za, index, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 store ? 0 : static_cast<zip_uint32_t>(options.level)) != 0)
        ZipFailed(za, zipPath);
    if (!options.password.empty() &&
        zip_file_set_encryption(za, index, options.zipCrypto ? ZIP_EM_TRAD_PKWARE : ZIP_EM_AES_256,
                                options.password.c_str()) != 0)
        ZipFailed(za, zipPath);
}

// libzip writes the archive into a temporary file of its own beside zipPath; a stop signal
// cancels the write, and libzip removes that file, before mksfx ends by the signal.
int CloseZip(zip_t* za) {
    const HoldStopSignals hold;
    zip_register_cancel_callback_with_state(
        za, [](zip_t*, void*) { return HoldStopSignals::StopAsked() ? 1 : 0; }, nullptr, nullptr);
    return zip_close(za);
}

// The second pass: members that Deflate made no smaller are written again, stored.
void StoreWhatDeflateGrew(const std::vector<PackEntry>& entries, const PackOptions& options,
                          const std::string& zipPath) {
    int error = 0;
    zip_t* za = zip_open(zipPath.c_str(), 0, &error);
    if (!za) throw BuildError("cannot read back the archive " + zipPath);
    bool changed = false;
    std::string problem;
    for (zip_uint64_t i = 0; i < entries.size(); ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, i, 0, &st) != 0) ZipFailed(za, zipPath);
        if (entries[i].folder || st.comp_method != ZIP_CM_DEFLATE) continue;
        const uint64_t added = options.password.empty() ? 0 : options.zipCrypto ? kEncryptionHeader : kAes256Added;
        const uint64_t data = st.comp_size - added;
        if (data < st.size) continue;
        zip_source_t* source = CheckedFileSource(za, entries[i].file, &problem);
        if (!source) ZipFailed(za, zipPath);
        if (zip_file_replace(za, i, source, 0) != 0) {
            zip_source_free(source);
            ZipFailed(za, zipPath);
        }
        SetMethods(za, i, true, options, zipPath);
        changed = true;
    }
    if (!changed) {
        zip_discard(za);
        return;
    }
    if (CloseZip(za) != 0) ZipFailed(za, zipPath, problem);
}

// libzip writes a Zip64 end record and its locator as soon as the member count reaches
// 0xFFFF, though 65,535 fits the end record's 16-bit fields. When the count is all that the
// Zip64 record adds, both go and the end record carries the values itself, so the archive
// stays one that the self-extractor and every 32-bit reader take. Works on the file's tail
// in place: libzip writes no archive comment, so the three records end the file.
void DropNeedlessZip64End(const std::string& zipPath) {
    constexpr size_t kZip64EndSize = 56, kTail = kZip64EndSize + kZip64LocatorSize + kEndRecordSize;
    const int fd = open(zipPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw BuildError("cannot read back the archive " + zipPath + ": " + SystemCause());
    struct stat st;
    uint8_t tail[kTail];
    const bool read = fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= kTail &&
                      pread(fd, tail, kTail, st.st_size - static_cast<off_t>(kTail)) == static_cast<ssize_t>(kTail);
    const uint8_t* z = tail;
    const uint8_t* locator = tail + kZip64EndSize;
    uint8_t* end = tail + kZip64EndSize + kZip64LocatorSize;
    const uint64_t at = read ? static_cast<uint64_t>(st.st_size) - kTail : 0;
    auto get64 = [](const uint8_t* p) { return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32; };
    const bool needless = read && Get32(end) == kSigEndRecord && Get16(end + kEndCommentLength) == 0 &&
                          Get32(locator) == kSigZip64Locator && get64(locator + 8) == at &&
                          Get32(z) == kSigZip64End && Get32(z + 16) == 0 && Get32(z + 20) == 0 &&
                          get64(z + 24) == kMaxMembers && get64(z + 32) == kMaxMembers &&
                          get64(z + 48) < kZip64Marker32 && get64(z + 40) == at - get64(z + 48);
    if (!needless) {
        close(fd);
        return;
    }
    Put16(end + kEndEntriesOnDisk, static_cast<uint16_t>(kMaxMembers));
    Put16(end + kEndEntriesTotal, static_cast<uint16_t>(kMaxMembers));
    Put32(end + kEndCentralSize, static_cast<uint32_t>(get64(z + 40)));
    Put32(end + kEndCentralOffset, static_cast<uint32_t>(get64(z + 48)));
    const bool written = pwrite(fd, end, kEndRecordSize, static_cast<off_t>(at)) == kEndRecordSize &&
                         ftruncate(fd, static_cast<off_t>(at + kEndRecordSize)) == 0;
    const std::string cause = written ? "" : SystemCause();
    close(fd);
    if (!written) throw BuildError("cannot write the archive " + zipPath + ": " + cause);
}

}  // namespace

std::string PackNameProblem(const std::string& name) {
    const std::string problem = NameProblem(name);
    if (!problem.empty()) return problem;
    if (!IsWellFormedUtf8(name)) return "has a name that is not UTF-8 text, so its characters are unknown";
    // A backslash is an ordinary character here, but a separator on Windows.
    if (name.find('\\') != std::string::npos)
        return "has a character in its name that Windows does not allow (a backslash)";
    return "";
}

std::string QuoteUtf8Name(const std::string& name) {
    const bool plain = IsWellFormedUtf8(name) && std::none_of(name.begin(), name.end(), [](char c) {
                           return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\' || c == 0x7F;
                       });
    return plain ? "\"" + name + "\"" : QuoteName(name);
}

bool LooksLikeZipArchive(const std::string& path) {
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".zip") == 0) return true;
    uint8_t head[4] = {};
    // Without waiting: a named pipe is refused later, by name, not held open here.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool got = read(fd, head, 4) == 4;
    close(fd);
    if (!got) return false;
    const uint32_t sig = Get32(head);
    return sig == kSigLocalHeader || sig == kSigEndRecord || sig == kSigDataDescriptor ||
           sig == 0x30304B50u;  // "PK00": a single-disk archive written as if spanned
}

bool ExcludedByPattern(const std::string& pattern, const std::string& name) {
    if (pattern.find('/') != std::string::npos) return fnmatch(pattern.c_str(), name.c_str(), FNM_PATHNAME) == 0;
    return fnmatch(pattern.c_str(), name.substr(name.rfind('/') + 1).c_str(), 0) == 0;
}

std::vector<PackEntry> CollectInputs(const std::vector<std::string>& inputs, const std::string& leaveOut,
                                     const std::vector<std::string>& excludes) {
    Walker walker;
    walker.excludes = excludes;
    std::error_code ec;
    if (!leaveOut.empty()) walker.leaveOut = fs::weakly_canonical(leaveOut, ec);
    for (const std::string& input : inputs) walker.AddInput(input);
    std::sort(walker.badNames.begin(), walker.badNames.end());
    if (walker.badNames.size() == 1) throw BuildError(walker.badNames[0]);
    if (!walker.badNames.empty()) {
        std::string all = std::to_string(walker.badNames.size()) + " names cannot go in: ";
        for (size_t i = 0; i < walker.badNames.size(); ++i) all += (i ? "; " : "") + walker.badNames[i];
        throw BuildError(all);
    }
    std::vector<PackEntry>& entries = walker.entries;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PackEntry& a, const PackEntry& b) { return a.name < b.name; });
    // Windows does not tell names apart by case: two such members would be one file.
    std::map<std::string, const PackEntry*> seen;
    for (const PackEntry& e : entries) {
        const auto [it, fresh] = seen.emplace(WindowsKey(e.name, true), &e);
        if (!fresh && it->second->name == e.name)
            throw BuildError(e.hostPath + " is given twice (as " + it->second->hostPath + " too)");
        if (!fresh)
            throw BuildError(it->second->hostPath + " and " + e.hostPath + " would both be \"" + e.name +
                             "\" on Windows, which does not tell names apart by case");
    }
    return entries;
}

void WriteZip(const std::vector<PackEntry>& entries, const PackOptions& options, const std::string& zipPath) {
    int error = 0;
    zip_t* za = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const std::string why = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw BuildError("cannot write the archive " + zipPath + ": " + why);
    }
    uint64_t total = 0;
    std::string problem;
    for (const PackEntry& e : entries) {
        const zip_flags_t encoding = IsAscii(e.name) ? ZIP_FL_ENC_GUESS : ZIP_FL_ENC_UTF_8;
        zip_int64_t index;
        if (e.folder) {
            index = zip_dir_add(za, e.name.c_str(), encoding);
            if (index < 0) ZipFailed(za, zipPath);
            struct stat st;
            if (stat(e.hostPath.c_str(), &st) == 0) zip_file_set_mtime(za, static_cast<zip_uint64_t>(index), st.st_mtime, 0);
            continue;
        }
        zip_source_t* source = CheckedFileSource(za, e.file, &problem);
        if (!source) ZipFailed(za, zipPath);
        index = zip_file_add(za, e.name.c_str(), source, encoding);
        if (index < 0) {
            zip_source_free(source);
            ZipFailed(za, zipPath);
        }
        SetMethods(za, static_cast<zip_uint64_t>(index), options.level == 0 || e.size == 0, options, zipPath);
        total += e.size;
    }
    const bool progress = options.progress && total >= kProgressFrom;
    if (progress) zip_register_progress_callback_with_state(za, 0.01, ShowProgress, nullptr, nullptr);
    const int closed = CloseZip(za);
    if (progress) std::fprintf(stderr, "\r%*s\r", 20, "");
    if (closed != 0) ZipFailed(za, zipPath, problem);
    if (options.level != 0) StoreWhatDeflateGrew(entries, options, zipPath);
    DropNeedlessZip64End(zipPath);
}

std::string ReadPasswordLine(const char* prompt) {
    std::string password;
    const bool terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        // Echo off (and what was typed ahead dropped) before the prompt shows: an answer to
        // the prompt is never dropped.
        tcgetattr(STDIN_FILENO, &saved);
        RestoreTerminalOnStop(&saved);  // Ctrl-C at the prompt leaves the echo on
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::fputs(prompt, stderr);
        std::fflush(stderr);
    }
    std::getline(std::cin, password);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        RestoreTerminalOnStop(nullptr);
        std::fputs("\n", stderr);
    }
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

std::string ObtainPassword(const std::string& value) {
    const std::string password = value == "-" ? ReadPasswordLine() : value;
    // Typed without echo, a slip would make an archive nobody can open: at a terminal the
    // password is asked for twice. A password on standard input is taken as it comes.
    if (value == "-" && isatty(STDIN_FILENO)) {
        if (ReadPasswordLine("Password again: ") != password) throw BuildError("the two passwords typed differ");
    }
    if (password.empty()) throw BuildError("the password is empty");
    if (password.size() > kMaxPassword)
        throw BuildError("the password is " + std::to_string(password.size()) +
                         " characters long; the self-extractor's dialog takes at most 254");
    for (char c : password) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F)
            throw BuildError("the password must be plain ASCII letters, digits and signs: the self-extractor "
                             "reads it in the code page of the machine it runs on");
    }
    return password;
}

}  // namespace mksfx
