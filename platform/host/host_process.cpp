// Simulated process facts, environment, code page, formatting, launcher and registry, the
// heaps, the shell's folder browser, and host::Reset.
//
// Buffer-size rules follow the Win32 calls: GetEnvironmentVariableA and
// GetWindowsDirectoryA return the length when the text fits and the size needed (with the
// terminator) when it does not; RegQueryValueA answers ERROR_MORE_DATA for a short buffer.
#include "platform/host/code_page.h"
#include "platform/host/host_machine.h"
#include "platform/host/host_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace {

constexpr long kErrorFileNotFound = 2;      // ERROR_FILE_NOT_FOUND
constexpr long kErrorMoreData = 234;        // ERROR_MORE_DATA
constexpr int kFormatLimit = 1024;          // wsprintfA never writes more than this

struct ProcessState {
    std::string moduleFileName = "C:\\SETUP.EXE";
    std::string commandLine = "C:\\SETUP.EXE";
    std::u16string commandLineWide;         // GetCommandLineW's, when a test set one in UTF-8
    uint32_t version = 0x00000004;
    unsigned codePage = 1252;
    std::map<std::string, std::string> env;
    std::string windowsDir = "C:\\WINDOWS";
    unsigned errorMode = 0;
    std::map<std::string, std::string> classesRoot;
    std::set<int> keysDown;
    std::vector<host::Launch> launches;
    unsigned winExecResult = 33;
    uint64_t clockMicroseconds = 0;         // OsGetTickCount gives it in ms, wrapping
    uint32_t fileCallMicroseconds = 0;      // each _lread or _lwrite takes this
    uint32_t fileKiBMicroseconds = 0;       //   plus this per KiB
};

ProcessState& Proc() {
    static ProcessState state;
    return state;
}

// Heap blocks by address; movable blocks by handle.
struct Movable {
    void* block = nullptr;
    int locks = 0;
};

struct MemoryState {
    std::map<void*, uint32_t> fixed;
    std::set<Movable*> movable;
    int allocations = 0;
    int lockBalance = 0;
    std::function<void(const void*, uint32_t)> freeObserver;  // sees each fixed block freed
};

MemoryState& Mem() {
    static MemoryState state;
    return state;
}

struct ShellState {
    bool available = true;
    std::set<std::string> removed;
    bool browseCancels = true;
    std::string browsePath;
    std::u16string browseWide;              // the folder as the wide entry gives it, when set
    std::vector<host::BrowseCall> calls;
    int frees = 0, releases = 0, loaded = 0;
    std::set<void*> lists;                  // item lists handed out and not freed
};

ShellState& Shell() {
    static ShellState state;
    return state;
}

// The entry points handed out by OsGetProcAddress: distinct addresses, never called.
char EntryBrowse, EntryGetMalloc, EntryGetPath, EntryGetPathWide, EntryShellExecute;
char ShellModule, Allocator;

// Takes one allocation attempt against the armed faults; false = it fails.
bool AllocationAllowed(uint32_t size) {
    ++Mem().allocations;
    return !host::detail::CallFails(host::FaultKind::Allocation, std::string(), size);
}

void* NewBlock(uint32_t size) {
    if (!AllocationAllowed(size)) return nullptr;
    void* block = calloc(1, size ? size : 1);
    if (block) Mem().fixed[block] = size;
    return block;
}

void FreeBlock(void* block) {
    if (!block) return;
    auto it = Mem().fixed.find(block);
    if (it == Mem().fixed.end()) return;    // not ours, or freed twice: ignored as the heap does
    if (Mem().freeObserver) Mem().freeObserver(block, it->second);
    Mem().fixed.erase(it);
    free(block);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
    }
    return true;
}

// OEM code page 437 to Windows-1252 for 0x80..0xFF; 0 = left unchanged (box drawing,
// Greek and mathematical signs without a 1252 counterpart).
const unsigned char kOemToAnsi[128] = {
    // 0x80..0x8F: Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    // 0x90..0x9F: É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ (Pts) ƒ
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x00, 0x83,
    // 0xA0..0xAF: á í ó ú ñ Ñ ª º ¿ (⌐) ¬ ½ ¼ ¡ « »
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x00, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    // 0xB0..0xDF: shades and box drawing
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xE0..0xEF: α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    0x00, 0xDF, 0x00, 0x00, 0x00, 0x00, 0xB5, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 0xF0..0xFF: ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ nbsp
    0x00, 0xB1, 0x00, 0x00, 0x00, 0x00, 0xF7, 0x00, 0xB0, 0x00, 0xB7, 0x00, 0x00, 0xB2, 0x00, 0xA0,
};

}  // namespace

// ---- the parts' resets and the test API -------------------------------------------------

namespace host {
namespace detail {

void ResetProcess() { Proc() = ProcessState{}; }

void ResetMemory() {
    MemoryState& m = Mem();
    for (auto& entry : m.fixed) free(entry.first);
    for (Movable* mv : m.movable) {
        free(mv->block);
        delete mv;
    }
    m = MemoryState{};
}

void ResetShell() {
    for (void* list : Shell().lists) free(list);
    Shell() = ShellState{};
}

unsigned CodePage() { return Proc().codePage; }

void ChargeFileCall(uint32_t count) {
    ProcessState& p = Proc();
    p.clockMicroseconds += p.fileCallMicroseconds + uint64_t(count) * p.fileKiBMicroseconds / 1024;
}

}  // namespace detail

namespace {
bool keepRecords = true;
}  // namespace

void KeepRecords(bool on) { keepRecords = on; }

namespace detail {
bool KeepingRecords() { return keepRecords; }
}  // namespace detail

void Reset() {
    keepRecords = true;
    detail::ResetDesktop();
    detail::ResetPaint();
    detail::ResetShell();
    detail::ResetMemory();
    detail::ResetProcess();
    detail::ResetFiles();
    detail::ResetFaults();
    detail::ResetCrypto();
    detail::ResetInstaller();
}

void SetModuleFileName(const std::string& path) { Proc().moduleFileName = path; }
void SetCommandLine(const std::string& commandLine) {
    Proc().commandLine = commandLine;
    Proc().commandLineWide.clear();
}

namespace detail {

std::u16string WideOf(const std::string& text, unsigned codePage) {
    std::vector<uint16_t> wide(text.size() + 1);
    int units = OsMultiByteToWideChar(codePage, 0, text.c_str(), -1, wide.data(), int(wide.size()));
    return std::u16string(wide.begin(), wide.begin() + (units > 0 ? units - 1 : 0));
}

std::string NarrowOf(const std::u16string& wide, unsigned codePage) {
    std::vector<char> narrow(wide.size() * 3 + 1);
    OsWideCharToMultiByte(codePage, 0, reinterpret_cast<const uint16_t*>(wide.c_str()), -1, narrow.data(),
                          int(narrow.size()), nullptr);
    return narrow.data();
}

}  // namespace detail

void SetCommandLineUnicode(const std::string& utf8) {
    Proc().commandLineWide = detail::WideOf(utf8, CP_UTF8);
    Proc().commandLine = detail::NarrowOf(Proc().commandLineWide, CP_ACP);
}
void SetVersion(uint32_t version) { Proc().version = version; }
void SetCodePage(unsigned acp) { Proc().codePage = acp; }
void SetEnv(const std::string& name, const std::string& value) { Proc().env[name] = value; }
void UnsetEnv(const std::string& name) { Proc().env.erase(name); }
void SetWindowsDirectory(const std::string& path) { Proc().windowsDir = path; }
unsigned ErrorMode() { return Proc().errorMode; }

void SetTickCount(uint32_t milliseconds) { Proc().clockMicroseconds = uint64_t(milliseconds) * 1000; }
void AdvanceClock(uint32_t milliseconds) { Proc().clockMicroseconds += uint64_t(milliseconds) * 1000; }
uint32_t TickCount() { return uint32_t(Proc().clockMicroseconds / 1000); }
void SetFileCallTime(uint32_t perCallMicroseconds, uint32_t perKiBMicroseconds) {
    Proc().fileCallMicroseconds = perCallMicroseconds;
    Proc().fileKiBMicroseconds = perKiBMicroseconds;
}

void SetClassesRootValue(const std::string& subKey, const std::string& value) {
    Proc().classesRoot[subKey] = value;
}

void RemoveClassesRootValue(const std::string& subKey) { Proc().classesRoot.erase(subKey); }

void SetKeyDown(int virtualKey, bool down) {
    if (down) {
        Proc().keysDown.insert(virtualKey);
    } else {
        Proc().keysDown.erase(virtualKey);
    }
}

const std::vector<Launch>& Launches() { return Proc().launches; }
void SetWinExecResult(unsigned result) { Proc().winExecResult = result; }

int LiveAllocations() { return int(Mem().fixed.size() + Mem().movable.size()); }
int AllocationCount() { return Mem().allocations; }
int LockCount() { return Mem().lockBalance; }
void SetFreeObserver(std::function<void(const void* block, uint32_t size)> observer) {
    Mem().freeObserver = std::move(observer);
}

void SetShellAvailable(bool available) { Shell().available = available; }
void RemoveShellEntry(const std::string& name) { Shell().removed.insert(name); }

void ScriptBrowse(const std::string& path) {
    Shell().browseCancels = false;
    Shell().browsePath = path;
    Shell().browseWide.clear();
}

void ScriptBrowseUnicode(const std::string& utf8) {
    Shell().browseCancels = false;
    Shell().browseWide = detail::WideOf(utf8, CP_UTF8);
    Shell().browsePath = detail::NarrowOf(Shell().browseWide, CP_ACP);
}

void ScriptBrowseCancel() { Shell().browseCancels = true; }
const std::vector<BrowseCall>& BrowseCalls() { return Shell().calls; }
int ShellFreeCount() { return Shell().frees; }
int ShellReleaseCount() { return Shell().releases; }
int ShellLibrariesLoaded() { return Shell().loaded; }

}  // namespace host

// ---- process, environment, code page ----------------------------------------------------

// GetModuleFileNameA: at most size-1 characters and the terminator; a cut name returns size.
uint32_t OsGetModuleFileName(Module, char* buffer, uint32_t size) {
    const std::string& name = Proc().moduleFileName;
    if (!buffer || size == 0) return 0;
    host::detail::CopyBounded(buffer, size, name);
    return name.size() < size ? uint32_t(name.size()) : size;
}

const char* OsGetCommandLine() { return Proc().commandLine.c_str(); }

// GetCommandLineW: the line a test gave in UTF-8, else the ANSI line converted.
const uint16_t* OsGetCommandLineWide() {
    static std::u16string converted;
    converted = Proc().commandLineWide.empty() ? host::detail::WideOf(Proc().commandLine, CP_ACP)
                                               : Proc().commandLineWide;
    return reinterpret_cast<const uint16_t*>(converted.c_str());
}

unsigned OsSetErrorMode(unsigned mode) {
    unsigned previous = Proc().errorMode;
    Proc().errorMode = mode;
    return previous;
}

uint32_t OsGetVersion() { return Proc().version; }
unsigned OsGetACP() { return Proc().codePage; }
uint32_t OsGetTickCount() { return host::TickCount(); }

// GetWindowsDirectoryA: length when it fits, else the size needed with the terminator.
uint32_t OsGetWindowsDirectory(char* buffer, uint32_t size) {
    const std::string& dir = Proc().windowsDir;
    if (!buffer || size < dir.size() + 1) return uint32_t(dir.size() + 1);
    memcpy(buffer, dir.c_str(), dir.size() + 1);
    return uint32_t(dir.size());
}

// GetEnvironmentVariableA: 0 for a missing (or empty) variable; the length when the value
// fits with its terminator; otherwise the size needed, terminator included, buffer untouched.
uint32_t OsGetEnvironmentVariable(const char* name, char* buffer, uint32_t size) {
    if (!name) return 0;
    auto it = Proc().env.find(name);
    if (it == Proc().env.end()) return 0;
    const std::string& value = it->second;
    if (!buffer || size < value.size() + 1) return uint32_t(value.size() + 1);
    memcpy(buffer, value.c_str(), value.size() + 1);
    return uint32_t(value.size());
}

void OsOemToCharBuff(char* text, uint32_t length) {
    if (!text) return;
    for (uint32_t i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c >= 0x80 && kOemToAnsi[c - 0x80] != 0) text[i] = char(kOemToAnsi[c - 0x80]);
    }
}

// CharNextA: one step, two bytes for a lead byte of a double-byte code page followed by a
// non-terminator; never past the terminator.
const char* OsCharNext(const char* text) {
    if (!text || *text == '\0') return text;
    if (host::IsDbcsLeadByte(Proc().codePage, (unsigned char)text[0]) && text[1] != '\0') return text + 2;
    return text + 1;
}

// The simulated machine converts between UTF-16 and UTF-8, 1252 and the double-byte code pages
// 932, 936, 949 and 950 (code_page.h), each named or as CP_ACP when it is the machine's code
// page. Another ANSI code page converts ASCII only. A double-byte character is a lead byte and
// the byte after it, whatever that byte is, as CharNextA steps.
namespace {

// The code page a call names: the machine's own for CP_ACP.
unsigned ActualCodePage(unsigned codePage) { return codePage == CP_ACP ? host::detail::CodePage() : codePage; }
bool IsUtf8(unsigned codePage) { return codePage == CP_UTF8; }
bool IsCp1252(unsigned codePage) { return ActualCodePage(codePage) == 1252; }

// What MultiByteToWideChar gives for bytes the code page has no character for (without
// MB_ERR_INVALID_CHARS): the katakana middle dot on 932, as a Japanese Windows shows a cut
// character, a question mark on the other double-byte code pages.
uint32_t DefaultUnicode(unsigned codePage) { return codePage == 932 ? 0x30FB : '?'; }

// The next character of a text on a double-byte code page, as a code point; p steps over it.
// False (p stepped all the same) when the code page has no character for its bytes.
bool NextDbcs(unsigned codePage, const char*& p, const char* end, uint32_t& code) {
    const size_t length = host::IsDbcsLeadByte(codePage, static_cast<uint8_t>(*p)) && p + 1 < end && p[1] != 0 ? 2 : 1;
    const bool known = host::UnicodeFromDbcs(codePage, p, length, code);
    p += length;
    return known;
}

// Puts units into wide while they fit; returns the count, or -1 when wideSize is too small.
int PutUnits(const std::u16string& units, uint16_t* wide, int wideSize) {
    if (wideSize == 0) return static_cast<int>(units.size());  // the size needed
    if (static_cast<int>(units.size()) > wideSize) return -1;
    for (size_t i = 0; i < units.size(); ++i) wide[i] = units[i];
    return static_cast<int>(units.size());
}

}  // namespace

int OsMultiByteToWideChar(unsigned codePage, unsigned flags, const char* text, int length,
                          uint16_t* wide, int wideSize) {
    if (!text) return 0;
    const size_t count = length < 0 ? strlen(text) + 1 : static_cast<size_t>(length);
    const char* p = text;
    const char* end = text + count;
    std::u16string units;
    while (p < end) {
        uint32_t code;
        if (IsUtf8(codePage)) {
            if (!host::NextUtf8(p, end, code)) {
                if (flags & MB_ERR_INVALID_CHARS) return 0;
                code = 0xFFFD;
                ++p;
            }
        } else if (host::IsDbcsCodePage(ActualCodePage(codePage))) {
            if (!NextDbcs(ActualCodePage(codePage), p, end, code)) {
                if (flags & MB_ERR_INVALID_CHARS) return 0;
                code = DefaultUnicode(ActualCodePage(codePage));
            }
        } else {
            const uint8_t byte = static_cast<uint8_t>(*p++);
            code = IsCp1252(codePage) ? host::UnicodeFromCp1252(byte) : (byte < 0x80 ? byte : 0xFFFD);
        }
        if (code >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
    const int put = PutUnits(units, wide, wideSize);
    return put < 0 ? 0 : put;
}

int OsWideCharToMultiByte(unsigned codePage, unsigned flags, const uint16_t* wide, int length,
                          char* text, int size, bool* usedDefault) {
    if (!wide) return 0;
    size_t count = 0;
    if (length < 0) {
        while (wide[count] != 0) ++count;
        ++count;
    } else {
        count = static_cast<size_t>(length);
    }
    std::string out;
    bool defaulted = false;
    const bool dbcs = host::IsDbcsCodePage(ActualCodePage(codePage));
    for (size_t i = 0; i < count; ++i) {
        uint32_t code = wide[i];
        // A surrogate pair is one character: one default character stands for it.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
            ++i;
        }
        char bytes[4];
        int length = 1;
        if (code < 0x80) {
            bytes[0] = static_cast<char>(code);
        } else if (IsUtf8(codePage)) {
            // A lone surrogate becomes U+FFFD, as the system writes it.
            if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
            length = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
            static const uint8_t kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
            for (int k = length - 1; k > 0; k--) {
                bytes[k] = static_cast<char>(0x80 | (code & 0x3F));
                code >>= 6;
            }
            bytes[0] = static_cast<char>(kLead[length] | code);
        } else if (dbcs) {
            length = host::DbcsFromUnicode(ActualCodePage(codePage), code, bytes);
        } else {
            const int byte = IsCp1252(codePage) ? host::Cp1252FromUnicode(code) : -1;
            bytes[0] = static_cast<char>(byte);
            if (byte < 0) length = 0;
        }
        if (length == 0) {
            bytes[0] = '?';
            length = 1;
            defaulted = true;
        }
        out.append(bytes, static_cast<size_t>(length));
    }
    if (usedDefault) *usedDefault = defaulted;
    if (size == 0) return static_cast<int>(out.size());
    if (static_cast<int>(out.size()) > size) return 0;
    memcpy(text, out.data(), out.size());
    return static_cast<int>(out.size());
}

// wsprintfA: writes at most min(size, 1024) characters with the terminator; returns the
// number of characters stored, terminator not counted.
int OsFormat(char* buffer, size_t size, const char* format, ...) {
    if (!buffer || size == 0) return 0;
    size_t bound = size < size_t(kFormatLimit) ? size : size_t(kFormatLimit);
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, bound, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return size_t(n) < bound ? n : int(bound - 1);
}

unsigned OsWinExec(const char* commandLine, unsigned show) {
    Proc().launches.push_back(host::Launch{commandLine ? commandLine : "", show});
    return Proc().winExecResult;
}

// RegQueryValueA(HKEY_CLASSES_ROOT, subKey, value, size).
long OsRegQueryClassesRootValue(const char* subKey, char* value, long* size) {
    if (!subKey) return kErrorFileNotFound;
    auto it = Proc().classesRoot.find(subKey);
    if (it == Proc().classesRoot.end()) {
        for (auto& entry : Proc().classesRoot) {  // key names ignore case on Windows
            if (EqualNoCase(entry.first, subKey)) it = Proc().classesRoot.find(entry.first);
        }
        if (it == Proc().classesRoot.end()) return kErrorFileNotFound;
    }
    long needed = long(it->second.size() + 1);
    if (!value) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    if (!size || *size < needed) {
        if (size) *size = needed;
        return kErrorMoreData;
    }
    memcpy(value, it->second.c_str(), size_t(needed));
    *size = needed;
    return ERROR_SUCCESS;
}

short OsGetKeyState(int virtualKey) {
    return Proc().keysDown.count(virtualKey) ? short(0x8000) : short(0);
}

// ---- memory -----------------------------------------------------------------------------

void* OsLocalAlloc(uint32_t size) { return NewBlock(size); }
void OsLocalFree(void* block) { FreeBlock(block); }
void* OsGlobalAllocFixed(uint32_t size) { return NewBlock(size); }
void OsGlobalFreeFixed(void* block) { FreeBlock(block); }

MemoryHandle OsGlobalAllocMovable(uint32_t size) {
    if (!AllocationAllowed(size)) return nullptr;
    Movable* mv = new Movable;
    mv->block = calloc(1, size ? size : 1);
    Mem().movable.insert(mv);
    return reinterpret_cast<MemoryHandle>(mv);
}

void* OsGlobalLock(MemoryHandle memory) {
    Movable* mv = reinterpret_cast<Movable*>(memory);
    if (!mv || !Mem().movable.count(mv)) return nullptr;
    if (host::detail::CallFails(host::FaultKind::GlobalLock)) return nullptr;
    ++mv->locks;
    ++Mem().lockBalance;
    return mv->block;
}

void OsGlobalUnlock(MemoryHandle memory) {
    Movable* mv = reinterpret_cast<Movable*>(memory);
    if (!mv || !Mem().movable.count(mv) || mv->locks == 0) return;
    --mv->locks;
    --Mem().lockBalance;
}

void OsGlobalFree(MemoryHandle memory) {
    Movable* mv = reinterpret_cast<Movable*>(memory);
    if (!mv || !Mem().movable.count(mv)) return;
    Mem().lockBalance -= mv->locks;
    Mem().movable.erase(mv);
    free(mv->block);
    delete mv;
}

// ---- shell library ----------------------------------------------------------------------

Module OsLoadLibrary(const char* name) {
    if (!name || !Shell().available) return nullptr;
    if (!EqualNoCase(name, "Shell32.dll") && !EqualNoCase(name, "Shell32")) return nullptr;
    ++Shell().loaded;
    return reinterpret_cast<Module>(&ShellModule);
}

void OsFreeLibrary(Module module) {
    if (module == reinterpret_cast<Module>(&ShellModule)) --Shell().loaded;
}

void* OsGetProcAddress(Module module, const char* name) {
    if (module != reinterpret_cast<Module>(&ShellModule) || !name) return nullptr;
    std::string n = name;
    if (Shell().removed.count(n)) return nullptr;
    if (n == "SHBrowseForFolder") return &EntryBrowse;
    if (n == "SHGetMalloc") return &EntryGetMalloc;
    if (n == "SHGetPathFromIDList") return &EntryGetPath;
    if (n == "SHGetPathFromIDListW") return &EntryGetPathWide;
    if (n == "ShellExecuteExW") return &EntryShellExecute;  // installer mode's "runas" (host_installer.cpp)
    return nullptr;
}

long OsCallSHGetMalloc(void* entry, ShellAllocator* allocator) {
    if (entry != &EntryGetMalloc || !allocator || host::detail::CallFails(host::FaultKind::ShellAllocator)) {
        return long(int32_t(0x80004005));  // E_FAIL
    }
    *allocator = reinterpret_cast<ShellAllocator>(&Allocator);
    return 0;
}

// The browser: records what it was given and answers from the script. A chosen folder
// also fills the display-name buffer with its last component, as the dialog does.
ItemList OsCallSHBrowseForFolder(void* entry, OsBrowseInfo* info) {
    if (entry != &EntryBrowse || !info) return nullptr;
    host::BrowseCall call;
    call.owner = info->owner;
    call.rootNone = info->root == nullptr;
    call.hasDisplayBuffer = info->displayName != nullptr;
    call.title = info->title ? info->title : "";
    call.flags = info->flags;
    call.hasStart = info->startFolder != nullptr;
    call.startFolder = info->startFolder ? info->startFolder : "";
    Shell().calls.push_back(call);
    if (Shell().browseCancels) return nullptr;
    const std::string& path = Shell().browsePath;
    if (info->displayName) {
        size_t cut = path.find_last_of("\\/");
        std::string last = cut == std::string::npos ? path : path.substr(cut + 1);
        host::detail::CopyBounded(info->displayName, 260, last);
    }
    char* list = static_cast<char*>(calloc(1, path.size() + 1));
    memcpy(list, path.c_str(), path.size());
    Shell().lists.insert(list);
    return reinterpret_cast<ItemList>(list);
}

// SHGetPathFromIDList: the path into a buffer the caller gives as MAX_PATH (260) long.
bool OsCallSHGetPathFromIDList(void* entry, ItemList list, char* path) {
    if (entry != &EntryGetPath || !list || !path || !Shell().lists.count(list)) return false;
    if (host::detail::CallFails(host::FaultKind::PathFromIdList)) return false;
    host::detail::CopyBounded(path, 260, reinterpret_cast<const char*>(list));
    return true;
}

// SHGetPathFromIDListW: the path in UTF-16 (MAX_PATH units).
bool OsCallSHGetPathFromIDListWide(void* entry, ItemList list, uint16_t* path) {
    if (entry != &EntryGetPathWide || !list || !path || !Shell().lists.count(list)) return false;
    if (host::detail::CallFails(host::FaultKind::PathFromIdList)) return false;
    std::u16string wide = Shell().browseWide.empty()
                              ? host::detail::WideOf(reinterpret_cast<const char*>(list), CP_ACP)
                              : Shell().browseWide;
    wide = wide.substr(0, 259);
    std::copy(wide.begin(), wide.end(), path);
    path[wide.size()] = 0;
    return true;
}

void OsShellFree(ShellAllocator allocator, void* block) {
    if (allocator != reinterpret_cast<ShellAllocator>(&Allocator)) return;
    ++Shell().frees;
    if (Shell().lists.erase(block)) free(block);
}

void OsShellRelease(ShellAllocator allocator) {
    if (allocator == reinterpret_cast<ShellAllocator>(&Allocator)) ++Shell().releases;
}
