// Simulated files, folders, drives, volumes and file times.
//
// Windows paths are resolved against the simulated current folder into a canonical full
// path ("C:\DIR\NAME" or "\\SERVER\SHARE\DIR") and mapped onto a host folder: a drive letter
// onto the folder given to host::MapDrive, a share onto the folder given to host::MapShare.
// Both '\' and '/' separate, found by characters on the machine's code page as CharNextA
// steps (the second byte of a double-byte character is never a separator); "." and ".." are
// folded; an existing name matches without regard to the case of its single-byte letters (new
// names keep the case given), and a short name set with
// host::SetShortName finds its long name. A file's identity (for share modes and faults)
// is its host path.
//
// File handles are small numbers of our own over real host descriptors, so that a handle of
// 0 never exists and share modes can be checked across the handles we hand out and the
// files a test marks as held open by another program.
#include "platform/host/code_page.h"
#include "platform/host/host_machine.h"
#include "platform/host/host_internal.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

struct Drive {
    std::string hostDir;
    unsigned type = DRIVE_FIXED;
    std::string label;
};

struct OpenFile {
    int fd = -1;
    std::string path;                       // host path: the file's identity
    std::string windowsPath;                // as opened, full
    bool canRead = false, canWrite = false;
    int share = 0;                          // OF_SHARE_* bits of the open
};

// The names in one host folder by their upper case, valid while the folder's modification
// time is the one noted (our own creations update both), so that a missing name does not
// cost a scan of the folder on every lookup.
struct FolderNames {
    bool scanned = false;
    timespec mtime{};
    std::map<std::string, std::string> byUpper;
};

struct FilesState {
    std::string root;                       // host temporary root of this run
    std::map<char, Drive> drives;
    std::map<std::string, std::string> shares;  // "\\SERVER\SHARE" (as given) -> host dir
    std::map<std::string, std::string> shareLabels;  // "\\SERVER\SHARE" -> its volume label
    std::string currentDir = "C:\\";
    std::map<FileHandle, OpenFile> handles;
    FileHandle nextHandle = 5;
    std::set<std::string> heldForWriting;   // host paths
    std::vector<host::FileTimes> times;
    std::vector<std::string> timeKeys;      // the host path of each entry of times
    std::map<std::string, std::string> shortNames;  // host folder + "/" + SHORT -> long name
    std::map<std::string, FolderNames> folders;     // host folder -> its names, by upper case
    int biasMinutes = 0;
};

FilesState& St();

void RemoveRoot(const std::string& root) {
    if (root.empty()) return;
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void RemoveRootAtExit() { RemoveRoot(St().root); }

// Roots are named /tmp/parvok-host-<pid>-XXXXXX. A process that crashed could not remove
// its root; the next one removes the roots of processes that no longer exist.
void RemoveOrphanRoots() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/tmp", ec)) {
        std::string name = entry.path().filename().string();
        const std::string prefix = "parvok-host-";
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        long pid = strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH) RemoveRoot(entry.path().string());
    }
}

// A fresh machine: new root folder, drive C: with its Windows folder.
void InitFiles(FilesState& s) {
    static bool firstRoot = true;
    if (firstRoot) {
        firstRoot = false;
        RemoveOrphanRoots();
    }
    RemoveRoot(s.root);
    s = FilesState{};
    std::string pattern = "/tmp/parvok-host-" + std::to_string(getpid()) + "-XXXXXX";
    const char* made = mkdtemp(&pattern[0]);
    s.root = made ? made : "/tmp/parvok-host-fallback";
    fs::create_directories(s.root + "/C/WINDOWS");
    Drive c;
    c.hostDir = s.root + "/C";
    s.drives['C'] = c;
    static bool registered = false;
    if (!registered) {
        registered = true;
        atexit(RemoveRootAtExit);
    }
}

FilesState& St() {
    static FilesState state;
    if (state.root.empty()) InitFiles(state);
    return state;
}

bool IsSep(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Set while a call named in UTF-8 (Os...Utf8) runs: its path is walked byte by byte, since no
// byte of a UTF-8 character is below 0x80, whatever the machine's code page.
bool PathInUtf8 = false;

// The bytes of the character at text[i]: two for a lead byte of the machine's double-byte code
// page with a byte after it, else one.
size_t CharLength(const std::string& text, size_t i) {
    if (PathInUtf8) return 1;
    return host::IsDbcsLeadByte(host::detail::CodePage(), static_cast<uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// Whether the last character of text is a separator.
bool EndsWithSep(const std::string& text) {
    size_t last = 0, length = 0;
    for (size_t i = 0; i < text.size(); i += length) {
        last = i;
        length = CharLength(text, i);
    }
    return length == 1 && IsSep(text[last]);
}

// A path taken apart: where it is rooted and its folded components.
struct Resolved {
    bool ok = false;
    bool unc = false;
    char drive = 0;
    std::string server, share;
    std::vector<std::string> parts;
    bool trailingSep = false;               // the path as given ended in a separator

    std::string Windows() const {
        std::string out = unc ? "\\\\" + server + "\\" + share : std::string(1, drive) + ":";
        if (parts.empty()) return unc ? out : out + "\\";
        for (const std::string& p : parts) out += "\\" + p;
        return out;
    }
};

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::string cur;
    for (size_t i = 0, length; i < text.size(); i += length) {
        length = CharLength(text, i);
        if (length == 1 && IsSep(text[i])) {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur.append(text, i, length);
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// Folds "." and ".." into the component list (".." at the root stays at the root).
void Append(std::vector<std::string>& parts, const std::vector<std::string>& more) {
    for (const std::string& p : more) {
        if (p == ".") continue;
        if (p == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(p);
    }
}

Resolved Resolve(const std::string& path);

Resolved ResolveCurrent() {
    Resolved r;
    const std::string& cur = St().currentDir;
    if (cur.size() >= 2 && IsSep(cur[0]) && IsSep(cur[1])) {
        std::vector<std::string> parts = Split(cur);
        if (parts.size() < 2) return r;
        r.unc = true;
        r.server = parts[0];
        r.share = parts[1];
        r.parts.assign(parts.begin() + 2, parts.end());
    } else {
        r.drive = Upper(cur[0]);
        r.parts = Split(cur.substr(2));
    }
    r.ok = true;
    return r;
}

Resolved Resolve(const std::string& path) {
    Resolved r;
    if (path.empty()) return r;
    r.trailingSep = EndsWithSep(path);
    if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) {
        std::vector<std::string> parts = Split(path);
        if (parts.size() < 2) return r;
        r.unc = true;
        r.server = parts[0];
        r.share = parts[1];
        Append(r.parts, std::vector<std::string>(parts.begin() + 2, parts.end()));
        r.ok = true;
        return r;
    }
    if (path.size() >= 2 && path[1] == ':') {
        char letter = Upper(path[0]);
        if (letter < 'A' || letter > 'Z') return r;
        std::string rest = path.substr(2);
        if (!rest.empty() && IsSep(rest[0])) {
            r.drive = letter;
        } else {
            Resolved cur = ResolveCurrent();
            if (cur.ok && !cur.unc && cur.drive == letter) {
                r = cur;
            } else {
                r.drive = letter;
            }
            r.trailingSep = EndsWithSep(path);
        }
        Append(r.parts, Split(rest));
        r.ok = true;
        return r;
    }
    Resolved cur = ResolveCurrent();
    if (!cur.ok) return r;
    cur.trailingSep = r.trailingSep;
    if (IsSep(path[0])) cur.parts.clear();
    Append(cur.parts, Split(path));
    return cur;
}

std::string ShareKey(const std::string& server, const std::string& share) {
    return "\\\\" + server + "\\" + share;
}

// The host folder a resolved path lives under, or "" when unmapped.
std::string HostBase(const Resolved& r) {
    FilesState& s = St();
    if (r.unc) {
        auto it = s.shares.find(ShareKey(r.server, r.share));
        return it == s.shares.end() ? std::string() : it->second;
    }
    auto it = s.drives.find(r.drive);
    return it == s.drives.end() ? std::string() : it->second.hostDir;
}

// The second byte of a double-byte character is no letter, even where it is 'a'..'z'.
std::string UpperText(const std::string& text) {
    std::string out = text;
    for (size_t i = 0, length; i < out.size(); i += length) {
        length = CharLength(out, i);
        if (length == 1) out[i] = Upper(out[i]);
    }
    return out;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The names of host folder `dir`, rescanned when the folder changed behind our back.
const FolderNames* NamesOf(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    // A cache, not a record: a run through thousands of folders keeps only the recent ones.
    constexpr size_t NOTED_FOLDERS_MAX = 256;
    if (St().folders.size() >= NOTED_FOLDERS_MAX && St().folders.count(dir) == 0) St().folders.clear();
    FolderNames& f = St().folders[dir];
    if (f.scanned && SameTime(f.mtime, st.st_mtim)) return &f;
    f.byUpper.clear();
    f.scanned = true;
    f.mtime = st.st_mtim;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string found = entry.path().filename().string();
        f.byUpper.emplace(UpperText(found), found);
    }
    return &f;
}

// After we created `name` in `dir`: the folder's noted names and time follow.
void NoteCreated(const std::string& hostPath) {
    fs::path p(hostPath);
    std::string dir = p.parent_path().string();
    auto it = St().folders.find(dir);
    struct stat st;
    if (it == St().folders.end() || stat(dir.c_str(), &st) != 0) return;
    std::string name = p.filename().string();
    it->second.byUpper.emplace(UpperText(name), name);
    it->second.mtime = st.st_mtim;
}

// The name under which `name`, which is not in host folder `dir` as spelled, exists there:
// a name that differs only in case, or the long name of a short one; "" when none exists.
// `names` are the folder's (NamesOf), or null when it is no folder.
std::string OtherSpelling(const std::string& dir, const FolderNames* names, const std::string& name) {
    std::string upper = UpperText(name);
    if (names) {
        auto found = names->byUpper.find(upper);
        if (found != names->byUpper.end()) return found->second;
    }
    auto alias = St().shortNames.find(dir + "/" + upper);
    if (alias != St().shortNames.end()) return alias->second;
    return std::string();
}

// The name under which `name` exists in host folder `dir`; `name` itself when none exists.
std::string ExistingName(const std::string& dir, const std::string& name) {
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) == 0) return name;
    std::string other = OtherSpelling(dir, NamesOf(dir), name);
    return other.empty() ? name : other;
}

// What a host path names, as the system's own look-up sees it (links followed).
struct Target {
    bool exists = false;
    bool isDir = false;
    // The read-only attribute is the host file's missing owner write bit. Checked by hand,
    // because tests may run as root, whom the host lets write anyway.
    bool readOnly = false;

    void Take(const struct stat& st) {
        exists = true;
        isDir = S_ISDIR(st.st_mode);
        readOnly = !(st.st_mode & S_IWUSR);
    }
    void Look(const std::string& host) {
        struct stat st;
        if (stat(host.c_str(), &st) == 0) Take(st);
    }
};

// The host path of a resolved path, "" when unmapped; with `target`, also what is there.
// Most paths name, spelled exactly as on the host, something that exists or a new name in a
// folder that exists: one or two look-ups settle that, as one call into the system does on
// Windows. Only a path whose folders differ in case (or use a short name) goes part by part.
std::string HostOf(const Resolved& r, Target* target = nullptr) {
    Target ignored;
    Target& t = target ? *target : ignored;
    t = Target{};
    if (!r.ok) return std::string();
    // A lead byte before '/' is one character on Windows, but '/' would part the host's name:
    // such a name is taken as one no file can have.
    for (const std::string& part : r.parts)
        if (part.find('/') != std::string::npos) return std::string();
    std::string base = HostBase(r);
    if (base.empty()) return base;
    if (r.parts.empty()) {
        t.Look(base);
        return base;
    }
    std::string folder = base;
    for (size_t i = 0; i + 1 < r.parts.size(); ++i) folder += "/" + r.parts[i];
    const std::string exact = folder + "/" + r.parts.back();
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            t.Look(exact);
        } else {
            t.Take(st);
        }
        return exact;
    }
    const FolderNames* names = NamesOf(folder);
    if (names || r.parts.size() == 1) {
        std::string other = OtherSpelling(folder, names, r.parts.back());
        if (other.empty()) return exact;  // a new name: nothing there
        t.Look(folder + "/" + other);
        return folder + "/" + other;
    }
    for (const std::string& p : r.parts) base += "/" + ExistingName(base, p);
    t.Look(base);
    return base;
}

// HostOf for the platform calls: a drive with no readable disk in it (a VolumeLabel fault)
// has no files either.
std::string DiskHost(const Resolved& r, Target* target = nullptr) {
    if (r.ok && !r.unc &&
        host::detail::FaultFired(host::FaultKind::VolumeLabel, host::detail::DriveKey(r.drive))) {
        if (target) *target = Target{};
        return std::string();
    }
    return HostOf(r, target);
}

bool HostIsDir(const std::string& host) {
    struct stat st;
    return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HostExists(const std::string& host) {
    struct stat st;
    return !host.empty() && stat(host.c_str(), &st) == 0;
}

OpenFile* Handle(FileHandle file) {
    auto it = St().handles.find(file);
    return it == St().handles.end() ? nullptr : &it->second;
}

// The share check of CreateFile, over our own open handles and the test's held files.
// Share bits: 0x10 exclusive, 0x20 deny write, 0x30 deny read, 0x40 deny none, 0 compat.
bool ShareAllows(const std::string& path, bool wantRead, bool wantWrite, int share) {
    FilesState& s = St();
    bool othersWrite = s.heldForWriting.count(path) > 0;
    bool othersRead = false, othersDenyWrite = false, othersDenyRead = false, any = othersWrite;
    for (const auto& entry : s.handles) {
        const OpenFile& f = entry.second;
        if (f.path != path) continue;
        any = true;
        othersWrite = othersWrite || f.canWrite;
        othersRead = othersRead || f.canRead;
        othersDenyWrite = othersDenyWrite || f.share == 0x10 || f.share == 0x20;
        othersDenyRead = othersDenyRead || f.share == 0x10 || f.share == 0x30;
    }
    if (share == 0x10 && any) return false;
    if (share == 0x20 && othersWrite) return false;
    if (share == 0x30 && othersRead) return false;
    if (wantWrite && othersDenyWrite) return false;
    if (wantRead && othersDenyRead) return false;
    return true;
}

FileHandle AddHandle(int fd, const std::string& path, const std::string& windowsPath,
                     bool canRead, bool canWrite, int share) {
    FilesState& s = St();
    FileHandle h = s.nextHandle++;
    OpenFile f;
    f.fd = fd;
    f.path = path;
    f.windowsPath = windowsPath;
    f.canRead = canRead;
    f.canWrite = canWrite;
    f.share = share;
    s.handles[h] = f;
    return h;
}

// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

uint64_t ToU64(const OsFileTime& t) { return (uint64_t(t.high) << 32) | t.low; }

OsFileTime FromU64(uint64_t v) {
    OsFileTime t;
    t.low = uint32_t(v);
    t.high = uint32_t(v >> 32);
    return t;
}

timespec ToTimespec(const OsFileTime* t) {
    timespec ts;
    if (!t) {
        ts.tv_sec = 0;
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    int64_t v = int64_t(ToU64(*t)) - int64_t(kUnixEpochAsFileTime);
    int64_t sec = v / 10000000;
    int64_t rem = v % 10000000;
    if (rem < 0) {
        rem += 10000000;
        sec -= 1;
    }
    ts.tv_sec = time_t(sec);
    ts.tv_nsec = long(rem * 100);
    return ts;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

}  // namespace

// ---- the part's reset and the test API --------------------------------------------------

namespace host {
namespace detail {

void ResetFiles() {
    FilesState& s = St();
    for (auto& entry : s.handles) close(entry.second.fd);
    InitFiles(s);
}

void CopyBounded(char* buffer, size_t size, const std::string& text) {
    if (!buffer || size == 0) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace detail

std::string Root() { return St().root; }

void MapDrive(char letter, const std::string& hostDir, unsigned type) {
    std::error_code ignored;
    fs::create_directories(hostDir, ignored);
    Drive& d = St().drives[Upper(letter)];
    d.hostDir = hostDir;
    d.type = type;
}

void UnmapDrive(char letter) { St().drives.erase(Upper(letter)); }

void SetVolumeLabel(char letter, const std::string& label) {
    St().drives[Upper(letter)].label = label;
}

void InsertDisk(char letter, const std::string& hostDir, const std::string& label) {
    Drive& d = St().drives[Upper(letter)];
    unsigned type = d.hostDir.empty() ? unsigned(DRIVE_REMOVABLE) : d.type;
    MapDrive(letter, hostDir, type);
    SetVolumeLabel(letter, label);
    detail::ClearFaultOn(FaultKind::VolumeLabel, detail::DriveKey(letter));
}

void SetShareLabel(const std::string& server, const std::string& share, const std::string& label) {
    St().shareLabels[ShareKey(server, share)] = label;
}

void MapShare(const std::string& server, const std::string& share, const std::string& hostDir) {
    std::error_code ignored;
    fs::create_directories(hostDir, ignored);
    St().shares[ShareKey(server, share)] = hostDir;
}

std::string HostPath(const std::string& windowsPath) { return HostOf(Resolve(windowsPath)); }

void WriteFile(const std::string& windowsPath, const std::string& bytes) {
    std::string host = HostPath(windowsPath);
    if (host.empty()) return;
    St().folders.clear();
    std::error_code ignored;
    fs::create_directories(fs::path(host).parent_path(), ignored);
    FILE* f = fopen(host.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string ReadFile(const std::string& windowsPath) {
    std::string host = HostPath(windowsPath);
    std::string out;
    FILE* f = host.empty() ? nullptr : fopen(host.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

bool Exists(const std::string& windowsPath) { return HostExists(HostPath(windowsPath)); }

bool IsFolder(const std::string& windowsPath) { return HostIsDir(HostPath(windowsPath)); }

void MakeFolder(const std::string& windowsPath) {
    std::string host = HostPath(windowsPath);
    std::error_code ignored;
    if (!host.empty()) fs::create_directories(host, ignored);
    St().folders.clear();
}

void SetReadOnly(const std::string& windowsPath, bool readOnly) {
    std::string host = HostPath(windowsPath);
    struct stat st;
    if (host.empty() || stat(host.c_str(), &st) != 0) return;
    chmod(host.c_str(), readOnly ? (st.st_mode & ~mode_t(0222)) : (st.st_mode | S_IWUSR));
}

void SetShortName(const std::string& windowsPath, const std::string& shortName) {
    std::string host = HostPath(windowsPath);
    if (host.empty()) return;
    fs::path p(host);
    St().shortNames[p.parent_path().string() + "/" + UpperText(shortName)] = p.filename().string();
}

void HoldOpenForWriting(const std::string& windowsPath, bool held) {
    std::string path = HostPath(windowsPath);
    if (held) {
        St().heldForWriting.insert(path);
    } else {
        St().heldForWriting.erase(path);
    }
}

int OpenFileCount() { return int(St().handles.size()); }

std::vector<FileTimes> FileTimesOf(const std::string& windowsPath) {
    std::string key = HostPath(windowsPath);
    std::vector<FileTimes> out;
    for (size_t i = 0; i < St().times.size(); ++i) {
        if (St().timeKeys[i] == key) out.push_back(St().times[i]);
    }
    return out;
}

void SetTimeZoneBiasMinutes(int bias) { St().biasMinutes = bias; }

}  // namespace host

// ---- the platform calls -----------------------------------------------------------------

// The host file a path names for _lopen and _lcreat, or false when there can be none: no
// drive or share, a trailing separator, a folder, or a failure a test armed for it.
static bool FileToOpen(const char* path, Resolved* r, std::string* host, Target* target) {
    if (!path) return false;
    *r = Resolve(path);
    *host = DiskHost(*r, target);
    if (host->empty() || r->trailingSep || target->isDir) return false;
    return !host::detail::CallFails(host::FaultKind::Open, *host);
}

// _lopen: access in the low bits (0 read, 1 write, 2 read/write), share mode in 0x70.
FileHandle OsOpenFile(const char* path, int mode) {
    Resolved r;
    std::string host;
    Target target;
    if (!FileToOpen(path, &r, &host, &target)) return HFILE_ERROR;
    const std::string& canonical = host;
    int access = mode & 3;
    int share = mode & 0x70;
    bool wantRead = access == 0 || access == 2;
    bool wantWrite = access == 1 || access == 2;
    if (!ShareAllows(canonical, wantRead, wantWrite, share)) return HFILE_ERROR;
    if (wantWrite && target.readOnly) return HFILE_ERROR;
    int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    // A Windows disk holds files and folders only: a FIFO, socket or device under the host
    // folder (mksfx verify reads the user's files through here) is no file to open. Opened
    // without waiting, since a FIFO without a writer would block the open itself.
    int fd = open(host.c_str(), flags | O_NONBLOCK);
    if (fd < 0) return HFILE_ERROR;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return HFILE_ERROR;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return AddHandle(fd, canonical, r.Windows(), wantRead, wantWrite, share);
}

// _lcreat: creates or truncates, opened for reading and writing, sharing with everyone.
// The attribute (0 normal, 1 read-only, 2 hidden, 4 system) is accepted; read-only makes the
// host file read-only once created.
FileHandle OsCreateFile(const char* path, int attribute) {
    Resolved r;
    std::string host;
    Target target;
    if (!FileToOpen(path, &r, &host, &target)) return HFILE_ERROR;
    const std::string& canonical = host;
    if (!ShareAllows(canonical, true, true, 0x40)) return HFILE_ERROR;
    if (target.readOnly) return HFILE_ERROR;  // an existing read-only file: access denied
    int fd = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC, (attribute & 1) ? 0444 : 0644);
    if (fd < 0) return HFILE_ERROR;
    NoteCreated(host);
    return AddHandle(fd, canonical, r.Windows(), true, true, 0x40);
}

int32_t OsReadFile(FileHandle file, void* buffer, uint32_t count) {
    OpenFile* f = Handle(file);
    if (!f || !f->canRead || host::detail::CallFails(host::FaultKind::Read, f->path)) return -1;
    host::detail::ChargeFileCall(count);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = read(f->fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += uint32_t(n);
    }
    return int32_t(done);
}

// _lwrite. A count of 0 sets the end of the file at the current position, as _hwrite does.
// With a Write fault armed, a write that does not fit its budget writes what fits and
// returns that shorter count, as a full disk would leave it.
int32_t OsWriteFile(FileHandle file, const void* data, uint32_t count) {
    OpenFile* f = Handle(file);
    if (!f || !f->canWrite) return -1;
    if (count == 0) {
        off_t at = lseek(f->fd, 0, SEEK_CUR);
        return (at >= 0 && ftruncate(f->fd, at) == 0) ? 0 : -1;
    }
    host::detail::ChargeFileCall(count);
    uint32_t allowed = host::detail::WritableBytes(f->path, count);
    uint32_t done = 0;
    while (done < allowed) {
        ssize_t n = write(f->fd, static_cast<const char*>(data) + done, allowed - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += uint32_t(n);
    }
    return int32_t(done);
}

// As the Win32 backend: an unsigned offset, a position below 4 GiB, SEEK_FAILED otherwise.
uint32_t OsSeekFile(FileHandle file, uint32_t offset, int origin) {
    OpenFile* f = Handle(file);
    if (!f || origin < 0 || origin > 2) return SEEK_FAILED;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    off_t at = lseek(f->fd, static_cast<off_t>(offset), whence);
    if (at < 0 || at >= off_t(SEEK_FAILED)) return SEEK_FAILED;
    return uint32_t(at);
}

void OsCloseFile(FileHandle file) {
    OpenFile* f = Handle(file);
    if (!f) return;
    close(f->fd);
    St().handles.erase(file);
}

// GetFileAttributesA: a file or a folder of that name; a path ending in a separator names a
// folder only, a bare root the drive's; wildcards name nothing.
uint32_t OsGetFileAttributes(const char* path) {
    constexpr uint32_t none = INVALID_FILE_ATTRIBUTES;
    if (!path || strpbrk(path, "*?") != nullptr) return none;
    Resolved r = Resolve(path);
    if (!r.ok) return none;
    Target target;
    std::string host = DiskHost(r, &target);
    if (host.empty()) return none;
    if (r.parts.empty()) return 0x10;
    if (!target.exists || (r.trailingSep && !target.isDir)) return none;
    return (target.isDir ? 0x10 : 0x20) | (target.readOnly ? 0x01 : 0);
}

// FindFirstFileA on one name (wildcards * and ? allowed in the last component). A path that
// ends in a separator, and a bare root, find nothing, as on Windows.
bool OsFindFirstFile(const char* path, OsFindData* found) {
    if (!path || !found) return false;
    Resolved r = Resolve(path);
    if (!r.ok || r.trailingSep || r.parts.empty()) return false;
    Target target;
    std::string host = DiskHost(r, &target);
    if (host.empty()) return false;
    std::string name = r.parts.back();
    std::string dirHost = fs::path(host).parent_path().string();
    std::string match;
    if (name.find_first_of("*?") == std::string::npos) {
        if (!target.exists) return false;
        match = fs::path(host).filename().string();  // the name as it is stored
        found->attributes = target.isDir ? 0x10 : 0x20;
        host::detail::CopyBounded(found->fileName, sizeof found->fileName, match);
        return true;
    } else {
        std::error_code ec;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dirHost, ec)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            if (fnmatch(name.c_str(), n.c_str(), 0) == 0) {
                match = n;
                break;
            }
        }
        if (match.empty()) return false;
    }
    found->attributes = HostIsDir(dirHost + "/" + match) ? 0x10 : 0x20;
    host::detail::CopyBounded(found->fileName, sizeof found->fileName, match);
    return true;
}

bool OsCreateDirectory(const char* path) {
    if (!path) return false;
    Resolved r = Resolve(path);
    std::string host = DiskHost(r);
    if (host.empty() || r.parts.empty()) return false;
    if (mkdir(host.c_str(), 0755) != 0) return false;
    NoteCreated(host);
    return true;
}

// DeleteFileA: fails for a missing file, a folder, a read-only file, and a file that a
// handle still holds open (the system's share check).
bool OsDeleteFile(const char* path) {
    if (!path) return false;
    Resolved r = Resolve(path);
    Target target;
    std::string host = DiskHost(r, &target);
    if (host.empty() || !target.exists || target.isDir || target.readOnly) return false;
    for (const auto& entry : St().handles)
        if (entry.second.path == host) return false;
    if (St().heldForWriting.count(host)) return false;
    return unlink(host.c_str()) == 0;
}

// GetCurrentDirectoryA: the length without the terminator when it fits, else the size
// needed including the terminator (buffer untouched).
uint32_t OsGetCurrentDirectory(uint32_t size, char* buffer) {
    const std::string& cur = St().currentDir;
    if (size < cur.size() + 1 || !buffer) return uint32_t(cur.size() + 1);
    memcpy(buffer, cur.c_str(), cur.size() + 1);
    return uint32_t(cur.size());
}

bool OsSetCurrentDirectory(const char* path) {
    if (!path) return false;
    Resolved r = Resolve(path);
    if (!HostIsDir(DiskHost(r))) return false;
    St().currentDir = r.Windows();
    return true;
}

unsigned OsGetDriveType(const char* root) {
    Resolved r = root ? Resolve(root) : ResolveCurrent();
    if (!r.ok) return DRIVE_NO_ROOT_DIR;
    if (root) {
        // Only a root names a drive: "C:\", "C:" or "\\server\share\".
        std::string text = root;
        bool driveRoot = text.size() >= 2 && text[1] == ':' &&
                         (text.size() == 2 || (text.size() == 3 && IsSep(text[2])));
        if (!driveRoot && !(r.unc && r.parts.empty())) return DRIVE_NO_ROOT_DIR;
    }
    if (r.unc) return HostBase(r).empty() ? unsigned(DRIVE_NO_ROOT_DIR) : 4u;  // DRIVE_REMOTE
    auto it = St().drives.find(r.drive);
    if (it == St().drives.end() || it->second.hostDir.empty()) return DRIVE_NO_ROOT_DIR;
    return it->second.type;
}

// GetVolumeInformationA for the label only. Fails for an unmapped drive, a drive marked
// unreadable, and a label that does not fit the buffer.
bool OsGetVolumeLabel(const char* root, char* label, uint32_t size) {
    Resolved r = root ? Resolve(root) : ResolveCurrent();
    if (!r.ok) return false;
    if (r.unc) {
        // A share answers with the label of the volume behind it, when it has one.
        auto share = St().shareLabels.find(ShareKey(r.server, r.share));
        if (!r.parts.empty() || HostBase(r).empty() || share == St().shareLabels.end()) return false;
        if (!label) return true;
        if (share->second.size() + 1 > size) return false;
        memcpy(label, share->second.c_str(), share->second.size() + 1);
        return true;
    }
    auto it = St().drives.find(r.drive);
    if (it == St().drives.end() || it->second.hostDir.empty()) return false;
    if (host::detail::CallFails(host::FaultKind::VolumeLabel, host::detail::DriveKey(r.drive))) {
        return false;
    }
    const std::string& text = it->second.label;
    if (!label) return true;
    if (text.size() + 1 > size) return false;
    memcpy(label, text.c_str(), text.size() + 1);
    return true;
}

// DosDateTimeToFileTime: date bits 15-9 year from 1980, 8-5 month, 4-0 day; time bits 15-11
// hour, 10-5 minute, 4-0 seconds / 2. An impossible date or time gives FALSE, as the
// system's conversion to time fields rejects it.
bool OsDosDateTimeToFileTime(uint16_t date, uint16_t time, OsFileTime* out) {
    int year = (date >> 9) + 1980;
    int month = (date >> 5) & 0x0F;
    int day = date & 0x1F;
    int hour = time >> 11;
    int minute = (time >> 5) & 0x3F;
    int second = (time & 0x1F) * 2;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    if (hour > 23 || minute > 59 || second > 59) return false;
    int64_t days = 0;
    for (int y = 1601; y < year; ++y) days += IsLeap(y) ? 366 : 365;
    for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
    days += day - 1;
    int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    if (out) *out = FromU64(uint64_t(seconds) * 10000000ULL);
    return true;
}

// UTC = local + bias, the bias in minutes as the system keeps it.
bool OsLocalFileTimeToFileTime(const OsFileTime* local, OsFileTime* utc) {
    if (!local || !utc) return false;
    int64_t v = int64_t(ToU64(*local)) + int64_t(St().biasMinutes) * 60 * 10000000LL;
    if (v < 0) return false;
    *utc = FromU64(uint64_t(v));
    return true;
}

// SetFileTime needs a handle opened with write access. Access and write times reach the
// host file (atime, mtime); every call is recorded with all three values.
bool OsSetFileTime(FileHandle file, const OsFileTime* creation, const OsFileTime* access,
                   const OsFileTime* write) {
    OpenFile* f = Handle(file);
    if (!f || !f->canWrite) return false;
    host::FileTimes rec{};
    rec.path = f->windowsPath;
    rec.hasCreation = creation != nullptr;
    rec.hasAccess = access != nullptr;
    rec.hasWrite = write != nullptr;
    if (creation) rec.creation = *creation;
    if (access) rec.access = *access;
    if (write) rec.write = *write;
    if (host::detail::KeepingRecords()) {
        St().times.push_back(rec);
        St().timeKeys.push_back(f->path);
    }
    timespec both[2] = {ToTimespec(access), ToTimespec(write)};
    return futimens(f->fd, both) == 0;
}

// ---- files named in UTF-8 ---------------------------------------------------------------
//
// The host's file system keeps every name as the bytes it was given: a name from the calls
// below is UTF-8 on the host, exactly as Wine writes a Windows name. A path that is not UTF-8
// names nothing, as with the wide calls' conversion. There is no length limit to lift.

namespace {

// Runs call with its path walked as UTF-8; a path that is not UTF-8 gets failure instead.
template <typename Result, typename Call>
Result AsUtf8Path(const char* path, Result failure, Call call) {
    if (!path || OsMultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0) == 0) return failure;
    PathInUtf8 = true;
    Result result = call();
    PathInUtf8 = false;
    return result;
}

}  // namespace

FileHandle OsCreateFileUtf8(const char* path) {
    return AsUtf8Path(path, FileHandle(HFILE_ERROR), [&] { return OsCreateFile(path, 0); });
}

// The attributes the simulation keeps: folder or normal file, and read-only.
uint32_t OsGetFileAttributesUtf8(const char* path) {
    return AsUtf8Path(path, uint32_t(INVALID_FILE_ATTRIBUTES), [&] { return OsGetFileAttributes(path); });
}

bool OsCreateDirectoryUtf8(const char* path) {
    return AsUtf8Path(path, false, [&] { return OsCreateDirectory(path); });
}

bool OsDeleteFileUtf8(const char* path) {
    return AsUtf8Path(path, false, [&] { return OsDeleteFile(path); });
}

// ---- installer mode: files named in UTF-16 -------------------------------------------------
// Each call takes its path to UTF-8 and goes on as the UTF-8 calls do; there is no "\\?\" form.
// A search takes the folder's entries when it starts, "." and ".." first as on Windows; a
// symbolic link on the host is a reparse point, of a folder when it leads to one.

namespace {

std::string Utf8Path(const uint16_t* path) {
    std::u16string units;
    for (; *path != 0; ++path) units.push_back(static_cast<char16_t>(*path));
    return host::detail::NarrowOf(units, CP_UTF8);
}

struct FolderSearch {
    std::vector<OsFindDataWide> entries;
    size_t next = 0;
};

OsFindDataWide EntryOf(const std::string& name, uint32_t attributes) {
    OsFindDataWide entry{};
    entry.attributes = attributes;
    const std::u16string wide = host::detail::WideOf(name, CP_UTF8);
    const size_t units = std::min(wide.size(), sizeof entry.fileName / sizeof entry.fileName[0] - 1);
    for (size_t i = 0; i < units; ++i) entry.fileName[i] = wide[i];
    return entry;
}

}  // namespace

const uint16_t* OsLongPath(const uint16_t* path, uint16_t* out) {
    size_t i = 0;
    for (; path[i] != 0 && i + 1 < WIDE_PATH_UNITS; ++i) out[i] = path[i];
    out[path[i] == 0 ? i : 0] = 0;
    return out;
}

// FindFirstFileW over "folder\*": the folder's entries.
FindHandle OsFindFirstFileWide(const uint16_t* pattern, OsFindDataWide* found) {
    std::string folder = Utf8Path(pattern);
    if (folder.size() < 2 || folder.compare(folder.size() - 2, 2, "\\*") != 0) return nullptr;
    folder.resize(folder.size() - 2);
    const char* given = folder.c_str();
    std::string host = AsUtf8Path(given, std::string(), [&] { return DiskHost(Resolve(given)); });
    if (host.empty() || !HostIsDir(host)) return nullptr;
    auto* search = new FolderSearch;
    search->entries.push_back(EntryOf(".", FILE_ATTRIBUTE_DIRECTORY));
    search->entries.push_back(EntryOf("..", FILE_ATTRIBUTE_DIRECTORY));
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(host, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat st;
        const std::string path = host + "/" + name;
        uint32_t attributes = 0x20;  // FILE_ATTRIBUTE_ARCHIVE
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            attributes = FILE_ATTRIBUTE_REPARSE_POINT | (HostIsDir(path) ? FILE_ATTRIBUTE_DIRECTORY : 0);
        } else if (HostIsDir(path)) {
            attributes = FILE_ATTRIBUTE_DIRECTORY;
        }
        search->entries.push_back(EntryOf(name, attributes));
    }
    *found = search->entries[search->next++];
    return reinterpret_cast<FindHandle>(search);
}

bool OsFindNextFileWide(FindHandle find, OsFindDataWide* found) {
    auto* search = reinterpret_cast<FolderSearch*>(find);
    if (search->next == search->entries.size()) return false;
    *found = search->entries[search->next++];
    return true;
}

void OsFindClose(FindHandle find) { delete reinterpret_cast<FolderSearch*>(find); }

bool OsCreateDirectoryWide(const uint16_t* path) { return OsCreateDirectoryUtf8(Utf8Path(path).c_str()); }

bool OsDeleteFileWide(const uint16_t* path) { return OsDeleteFileUtf8(Utf8Path(path).c_str()); }

// RemoveDirectoryW: an empty folder, or a link to a folder (the link alone goes).
bool OsRemoveDirectoryWide(const uint16_t* path) {
    const std::string given = Utf8Path(path);
    std::string host = AsUtf8Path(given.c_str(), std::string(), [&] { return DiskHost(Resolve(given.c_str())); });
    struct stat st;
    if (host.empty() || lstat(host.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return HostIsDir(host) && unlink(host.c_str()) == 0;
    return S_ISDIR(st.st_mode) && rmdir(host.c_str()) == 0;
}

namespace host {

void MakeFolderLink(const std::string& windowsPath, const std::string& hostTarget) {
    fs::create_directory_symlink(hostTarget, HostPath(windowsPath));
}

}  // namespace host
