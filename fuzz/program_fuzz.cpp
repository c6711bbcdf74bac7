// Fuzz target: the whole program over the simulated machine, with arbitrary bytes as the
// archive behind a valid stub, configuration and text block (the self-check is computed anew
// for each input, so that mutations reach the record walker rather than stopping at the
// check). The program runs unattended into D:\OUT, asks for the password (the harness types
// "secret", the seeds' password), and writes through a simulated disk that fills up after
// 8 MiB. After each run: nothing was created or changed outside D:\OUT, no file handle is left
// open, and the program returned one of the unattended exit codes (0 to 4).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testimage::FreshMachine();
    host::WriteFile("D:\\KEEP.TXT", "outside the target");

    testimage::Options o;
    o.flags = SFX_ASK_PASSWORD;
    testimage::Install(testimage::Build(std::string(reinterpret_cast<const char*>(data), size), o));
    std::string tail = "/auto D:\\OUT";
    host::SetCommandLine(std::string(testimage::kSelfPath) + " " + tail);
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
    const int outcome = SfxMain(nullptr, &tail[0]);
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
    return 0;
}
