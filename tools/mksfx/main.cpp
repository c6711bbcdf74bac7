// mksfx: builds a self-extractor from a stub and a ZIP archive.
// Exit status: 0 built and checked, 1 refused or failed, 2 bad command line.
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "startup/self_image.h"
#include "tools/mksfx/builder.h"
#include "tools/mksfx/file_io.h"
#include "tools/mksfx/options.h"

namespace {

// The read-back check of what was written, before it replaces the output file.
void CheckWritten(const mksfx::Bytes& written) { mksfx::VerifySfx(written); }

}  // namespace

int main(int argc, char** argv) {
    using namespace mksfx;
    // A write over a file size limit then fails with its cause instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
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
        CheckOutputFolder(cl.output);
        const Bytes stub = ReadWholeFile(stubPath);
        const Bytes zip = ReadWholeFile(cl.input);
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
    } catch (const std::exception& e) {
        // Whatever a library throws still ends in one line and a failure status.
        std::fprintf(stderr, "mksfx: %s\n", e.what());
        return 1;
    }
}
