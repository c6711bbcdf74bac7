// mksfx: builds a self-extractor from a stub and a ZIP archive.
// Exit status: 0 built and checked, 1 refused or failed, 2 bad command line.
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "base/sfx_config.h"
#include "tools/mksfx/builder.h"
#include "tools/mksfx/file_io.h"
#include "tools/mksfx/options.h"
#include "tools/mksfx/spanned_set.h"

namespace {

// The read-back check of what was written, before it replaces the output file.
void CheckWritten(const mksfx::Bytes& written) { mksfx::VerifySfx(written); }

// Builds, checks and writes a spanned set; prints what it wrote unless quiet. Returns 0.
int WriteSet(const mksfx::CommandLine& cl, const mksfx::Bytes& stub, const mksfx::Bytes& zip) {
    using namespace mksfx;
    const SpannedSet set = BuildSpannedSet(stub, zip, cl.build, cl.spanOptions, cl.input);
    VerifySameMembers(zip, JoinSpannedSet(set.volumes));
    const std::vector<std::string> folders = WriteSpannedSet(cl.output, set);
    if (cl.quiet) return 0;
    for (const std::string& note : set.notes) std::printf("mksfx: note: %s\n", note.c_str());
    for (size_t k = 0; k < folders.size(); ++k)
        std::printf("mksfx: wrote %s: label \"%s\", volume of %zu bytes%s\n", folders[k].c_str(),
                    DiskLabel(k + 1).c_str(), set.volumes[k].size(),
                    k == 0 && !set.exeVolumes ? ", and the program" : "");
    std::printf("mksfx: wrote a set of %zu disk(s) for %s: %zu member(s), %u bytes unpacked, flags 0x%X, "
                "self-check %s\n",
                folders.size(), cl.output.c_str(), set.members, static_cast<unsigned>(set.config.totalSize),
                static_cast<unsigned>(set.config.flags), set.imageCrc ? "on" : "off");
    const std::string stale = (std::filesystem::path(folders.back()).parent_path() /
                               ("disk" + std::to_string(folders.size() + 1))).string();
    std::error_code ec;
    if (std::filesystem::exists(stale, ec))
        std::printf("mksfx: note: %s is left from an earlier set; it is not part of this one\n", stale.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mksfx;
    const std::vector<std::string> args(argv + 1, argv + argc);
    CommandLine cl;
    try {
        cl = ParseCommandLine(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "mksfx: %s\n(mksfx --help shows the options)\n", e.what());
        return 2;
    }
    if (cl.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    try {
        std::string stubPath = cl.stub.empty() ? DefaultStubPath(argc > 0 ? argv[0] : "") : cl.stub;
        if (stubPath.empty()) throw BuildError("no stub found (build the sfx.exe target, or name one with --stub PATH)");
        if (SameFile(cl.output, cl.input) || SameFile(cl.output, stubPath))
            throw BuildError("the output file must not be the input archive or the stub");
        const Bytes stub = ReadWholeFile(stubPath);
        const Bytes zip = ReadWholeFile(cl.input);
        if (!cl.icon.empty()) {
            cl.build.icon = ReadWholeFile(cl.icon);
            cl.build.iconName = cl.icon;
        }
        if (cl.span) return WriteSet(cl, stub, zip);
        BuildResult result = BuildSfx(stub, zip, cl.build, cl.input);
        VerifySameMembers(zip, result.file);
        WriteFileChecked(cl.output, result.file, CheckWritten);
        if (!cl.quiet) {
            for (const std::string& note : result.notes) std::printf("mksfx: note: %s\n", note.c_str());
            std::printf("mksfx: wrote %s: %zu bytes, %zu member(s), %u bytes unpacked, archive at %u, "
                        "flags 0x%X, self-check %s\n",
                        cl.output.c_str(), result.file.size(), result.members,
                        static_cast<unsigned>(result.config.totalSize),
                        static_cast<unsigned>(result.config.archiveOffset),
                        static_cast<unsigned>(result.config.flags),
                        result.imageCrc ? "on" : "off");
        }
        return 0;
    } catch (const BuildError& e) {
        std::fprintf(stderr, "mksfx: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "mksfx: out of memory\n");
        return 1;
    }
}
