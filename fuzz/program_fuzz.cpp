// Fuzz target: the whole program over the simulated machine, with arbitrary bytes as the
// archive behind a valid stub, configuration and text block (the self-check is computed anew
// for each input, so that mutations reach the record walker rather than stopping at the
// check). The program runs unattended into D:\OUT, asks for the password (the harness types
// "secret", the seeds' password, which opens their traditionally and AES-encrypted members), and writes through a simulated disk that fills up after
// 8 MiB. After each run: nothing was created or changed outside D:\OUT, no file handle is left
// open, and the program returned one of the unattended exit codes (0 to 4).
//
// The input's first bytes set the machine up; the archive follows them:
//   byte 0, bits 0-1   the ANSI code page: 1252, 932, 936 or 950 (names are then read, split
//                      and converted on that code page)
//   byte 0, bits 2-3   the layout: 1 a set spanned over disks with .EXE volumes, 2 one with
//                      .ZIP volumes, 0 and 3 one file
//   byte 0, bit 4      the system: Windows 98 when set (names in UTF-8 converted to the code
//                      page), else Windows NT (names in UTF-8 written through the wide calls)
//   byte 0, bit 5      the target folder D:\OUT\Ελλ 😀 instead, given on a command line in
//                      UTF-16: on NT every name then goes through the wide calls, those stored
//                      in the code page converted to UTF-8 first
//   spanned only:      a byte whose low 2 bits count the volume ends (0 to 3) that follow it,
//                      each 2 bytes little-endian, taken modulo the archive's length + 1
// A set lies on removable drive A:, one folder per disk; every request for a disk of the set is
// answered by inserting it, a request for any other disk with Cancel.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "tests/unit/test_image.h"

namespace fs = std::filesystem;

namespace {

constexpr long long kDiskRoom = 8 << 20;

// Every file under the simulated machine's root with its size and time, to see what a run
// changed.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Snapshot() {
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(host::Root())) {
        const std::string path = fs::relative(entry.path(), host::Root()).generic_string();
        // A folder's own time moves whenever something is created in it: only files count.
        if (entry.is_regular_file()) {
            files[path] = {entry.file_size(), entry.last_write_time()};
        } else {
            files[path] = {0, fs::file_time_type()};
        }
    }
    return files;
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "program_fuzz: %s\n", why.c_str());
    std::abort();
}

bool InsideTarget(const std::string& path) {
    return path == "D/OUT" || path.rfind("D/OUT/", 0) == 0;
}

constexpr unsigned kCodePages[4] = {1252, 932, 936, 950};
enum Layout { SINGLE_FILE, SPANNED_EXE, SPANNED_ZIP };

constexpr uint32_t kWindowsNt = 0x00000004;   // GetVersion: NT 4.0
constexpr uint32_t kWindows98 = 0x80000A04;   // not NT, 4.10

// The machine's set-up, read from the input's first bytes (see the top); the rest is the archive.
struct Machine {
    unsigned codePage = 1252;
    uint32_t version = kWindowsNt;
    bool unicodeFolder = false;
    Layout layout = SINGLE_FILE;
    std::vector<size_t> cuts;               // where the volumes end, as offsets into the archive
    std::string archive;
};

Machine ReadMachine(const uint8_t* data, size_t size) {
    Machine m;
    size_t at = 0;
    if (at < size) {
        m.codePage = kCodePages[data[at] & 3];
        const int layout = (data[at] >> 2) & 3;
        m.layout = layout == 1 ? SPANNED_EXE : layout == 2 ? SPANNED_ZIP : SINGLE_FILE;
        m.version = (data[at] & 0x10) != 0 ? kWindows98 : kWindowsNt;
        m.unicodeFolder = (data[at] & 0x20) != 0;
        at++;
    }
    std::vector<uint16_t> ends;
    if (m.layout != SINGLE_FILE && at < size) {
        const int count = data[at++] & 3;
        for (int i = 0; i < count && at + 2 <= size; i++, at += 2) ends.push_back(static_cast<uint16_t>(data[at] | data[at + 1] << 8));
    }
    m.archive.assign(reinterpret_cast<const char*>(data) + at, size - at);
    for (uint16_t end : ends) m.cuts.push_back(end % (m.archive.size() + 1));
    std::sort(m.cuts.begin(), m.cuts.end());
    return m;
}

// Disk number (from 1) into drive A:.
void InsertDisk(size_t number) {
    char label[16];
    std::snprintf(label, sizeof label, "PKBACK# %03zu", number);
    host::InsertDisk('A', host::Root() + "/disk" + std::to_string(number), label);
}

// Lays the image out as a set, each volume on its own disk, as mksfx --span does: with .EXE
// volumes the program is disk 1's volume and the archive goes on in the later ones; with .ZIP
// volumes disk 1 holds the program and the first volume, which opens with the spanning
// signature. Leaves disk 1 in drive A: and returns the number of disks.
size_t LayOutSet(const Machine& m, const std::string& image) {
    const bool exe = m.layout == SPANNED_EXE;
    const size_t base = exe ? SfxConfig.archiveOffset : 4;
    const std::string stream = exe ? image : "PK\x07\x08" + m.archive;
    std::vector<size_t> ends = m.cuts;
    ends.push_back(m.archive.size());
    size_t from = 0;
    for (size_t k = 1; k <= ends.size(); k++) {
        const size_t to = base + ends[k - 1];
        InsertDisk(k);
        host::WriteFile(exe ? "A:\\SETUP.EXE" : "A:\\SETUP.ZIP", stream.substr(from, to - from));
        if (k == 1 && !exe) host::WriteFile("A:\\SETUP.EXE", image);
        from = to;
    }
    InsertDisk(1);
    return ends.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testimage::FreshMachine();
    host::WriteFile("D:\\KEEP.TXT", "outside the target");
    const Machine machine = ReadMachine(data, size);

    testimage::Options o;
    o.flags = SFX_ASK_PASSWORD;
    if (machine.layout != SINGLE_FILE) o.flags |= SFX_SPANNED | (machine.layout == SPANNED_EXE ? SFX_SPAN_EXE : 0);
    const std::string image = testimage::Build(machine.archive, o);
    std::string self = testimage::kSelfPath;
    size_t disks = 0;
    if (machine.layout == SINGLE_FILE) {
        testimage::Install(image);
    } else {
        disks = LayOutSet(machine, image);
        self = "A:\\SETUP.EXE";
        host::SetModuleFileName(self);
    }
    // A request for a disk the set does not have is given up with Cancel: the program asks again
    // for as long as OK is pressed without the disk.
    host::SetMessageBoxHook([disks](const host::MessageBoxRecord& box) {
        int wanted = 0;
        if (std::sscanf(box.text.c_str(), "Please insert disk %d in drive A:.", &wanted) == 1) {
            if (wanted >= 1 && static_cast<size_t>(wanted) <= disks) {
                InsertDisk(static_cast<size_t>(wanted));
            } else {
                host::ScriptMessageBoxAnswers({IDCANCEL});
            }
        } else if (box.text == "Please insert last disk of set in drive A:.") {
            InsertDisk(disks);
        }
    });
    host::SetCodePage(machine.codePage);
    host::SetVersion(machine.version);
    std::string tail = machine.unicodeFolder ? "/auto \"D:\\OUT\\\xCE\x95\xCE\xBB\xCE\xBB \xF0\x9F\x98\x80\"" : "/auto D:\\OUT";
    if (machine.unicodeFolder) {
        host::SetCommandLineUnicode(self + " " + tail);
    } else {
        host::SetCommandLine(self + " " + tail);
    }
    host::InjectFault({host::FaultKind::Write, "", kDiskRoom});
    const auto before = Snapshot();

    int idle = 0;
    host::SetIdleHandler([&](Window dialog) {
        if (host::Control(dialog, IDC_PASSWORD)) {
            host::TypeText(dialog, IDC_PASSWORD, "secret");
            return host::Click(dialog, IDOK);
        }
        // The main dialog runs the unattended unzip itself; one left open is closed.
        return ++idle > 3 && host::Click(dialog, IDCANCEL);
    });
    // An unattended run says how it ended; nothing else may come back.
    const int outcome = machine.unicodeFolder ? SfxEntry(nullptr) : SfxMain(nullptr, &tail[0]);
    if (outcome < OUTCOME_UNPACKED || outcome > OUTCOME_SKIPPED)
        Fail("the program returned an exit code no unattended run ends with: " + std::to_string(outcome));
    if (host::OpenFileCount() != 0) Fail("a file handle was left open");

    for (const auto& [path, state] : Snapshot()) {
        if (InsideTarget(path)) continue;
        auto it = before.find(path);
        if (it == before.end() || it->second != state) Fail("created or changed outside the target: " + path);
    }
    for (const auto& [path, state] : before) {
        if (!fs::exists(fs::path(host::Root()) / path)) Fail("removed: " + path);
    }
    host::SetIdleHandler(nullptr);
    host::SetMessageBoxHook(nullptr);
    return 0;
}
