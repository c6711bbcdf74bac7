// mksfx: builds a self-extractor from a stub and a ZIP archive, or from folders and files that
// it packs itself.
// Exit status: 0 built and checked, 1 refused or failed, 2 bad command line.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/sfx_config.h"
#include "tools/mksfx/builder.h"
#include "tools/mksfx/byte_source.h"
#include "tools/mksfx/file_io.h"
#include "tools/mksfx/folder_pack.h"
#include "tools/mksfx/options.h"
#include "tools/mksfx/printable.h"
#include "tools/mksfx/signing.h"
#include "tools/mksfx/spanned_set.h"
#include "tools/mksfx/verify.h"

namespace {

// Packs the command line's folders and files into a ZIP archive beside the output and
// returns it; the temporary archive goes when the caller lets it go.
std::unique_ptr<mksfx::TempFile> PackInputs(const mksfx::CommandLine& cl, size_t stubSize,
                                            std::vector<std::string>& notes) {
    using namespace mksfx;
    const std::vector<PackEntry> entries = CollectInputs(cl.inputs, cl.output, cl.excludes);
    // Stored members cannot shrink: a total past the limit is refused before any packing.
    if (cl.level == 0) {
        uint64_t total = stubSize;
        for (const PackEntry& e : entries) total += e.size;
        CheckProgramSize(total, "the files, stored,");
    }
    PackOptions options;
    options.level = cl.level;
    options.progress = !cl.quiet && isatty(STDERR_FILENO);
    if (cl.password) options.password = ObtainPassword(cl.passwordValue);
    options.zipCrypto = cl.zipCrypto;
    auto zip = std::make_unique<TempFile>(cl.output, "zip");
    WriteZip(entries, options, zip->Path());
    // libzip wrote the archive to disk; it is read only when the result can start.
    std::error_code ec;
    CheckProgramSize(stubSize + std::filesystem::file_size(zip->Path(), ec), "the packed archive");
    size_t folders = 0;
    for (const PackEntry& e : entries) folders += e.folder;
    notes.push_back("packed " + std::to_string(entries.size() - folders) + " file(s) and " + std::to_string(folders) +
                    " empty folder(s)" + (cl.password ? ", every member encrypted" : ""));
    return zip;
}

// Builds the single-file self-extractor into a new file beside the output, checks it as read
// back from disk (and signs it, checking it again, when asked), and only then puts it in the
// output's place. The archive's data go from zip to the file a piece at a time. Returns what
// the build found; result.size is the written file's size.
mksfx::BuildResult WriteProgram(const mksfx::CommandLine& cl, const mksfx::Bytes& stub, const mksfx::ByteSource& zip,
                                const std::string& archiveName, const std::string& signerPassword) {
    using namespace mksfx;
    CheckOutputFolder(cl.output);
    NewFile built(cl.output);
    BuildResult result = BuildSfx(stub, zip, cl.build, built.Sink(), archiveName);
    built.Close();
    for (const std::string& w : result.warnings) std::fprintf(stderr, "mksfx: warning: %s\n", Printable(w).c_str());
    const FileSource written(built.Path());
    VerifySameMembers(zip, written);
    VerifySfx(written);
    if (!cl.sign.Wanted()) {
        built.Replace();
        return result;
    }
    // Signing comes last, over the finished and checked file; the signed file is checked
    // again as the stub and other ZIP tools will read it.
    NewFile signedFile(cl.output, "signed");
    SignProgramFile(built.Path(), cl.sign, signerPassword, signedFile.Sink());
    signedFile.Close();
    result.size = signedFile.Sink().Written();
    VerifySfx(FileSource(signedFile.Path()));
    signedFile.Replace();
    return result;
}

// The read-back check of a set's program, signed after the set was written.
void CheckWrittenProgram(const mksfx::Bytes& written) { mksfx::VerifyProgram(written); }

// The signer's name and the key's password, read and checked before anything is built.
struct Signer {
    std::string name;
    std::string password;
};

// Builds, checks and writes a spanned set, each volume a file written front to back with the
// archive's data copied from zip a piece at a time; prints what it wrote unless quiet.
// Returns 0.
int WriteSet(const mksfx::CommandLine& cl, const mksfx::Bytes& stub, const mksfx::ByteSource& zip,
             const std::vector<std::string>& packNotes, const std::string& archiveName, const Signer& signer) {
    using namespace mksfx;
    SetPlan set = PlanSpannedSet(stub, zip, cl.build, cl.spanOptions, archiveName);
    set.notes.insert(set.notes.begin(), packNotes.begin(), packNotes.end());
    for (const std::string& w : set.warnings) std::fprintf(stderr, "mksfx: warning: %s\n", Printable(w).c_str());
    const std::vector<std::string> folders = WriteSpannedSet(cl.output, set, zip);
    if (cl.sign.Wanted()) {
        // Only a set of .ZIP volumes gets here: its program on disk 1 holds no volume data.
        const std::string program =
            (std::filesystem::path(folders[0]) / std::filesystem::path(cl.output).filename()).string();
        WriteFileChecked(program, SignProgram(ReadWholeFile(program, kMaxProgramSize, "a self-extractor"), cl.sign, signer.password), CheckWrittenProgram);
        set.notes.push_back("signed " + program + " as \"" + signer.name + "\"");
    }
    if (cl.quiet) return 0;
    for (const std::string& note : set.notes) std::printf("mksfx: note: %s\n", Printable(note).c_str());
    for (size_t k = 0; k < folders.size(); ++k)
        std::printf("mksfx: wrote %s: label \"%s\", volume of %zu bytes%s\n", Printable(folders[k]).c_str(),
                    DiskLabel(k + 1).c_str(), static_cast<size_t>(set.volumeSizes[k]),
                    k == 0 && !set.exeVolumes ? ", and the program" : "");
    std::printf("mksfx: wrote a set of %zu disk(s) for %s: %zu member(s), %u bytes unpacked, flags 0x%X, "
                "self-check %s\n",
                folders.size(), Printable(cl.output).c_str(), set.members, static_cast<unsigned>(set.config.totalSize),
                static_cast<unsigned>(set.config.flags), set.imageCrc ? "on" : "off");
    const std::string stale = (std::filesystem::path(folders.back()).parent_path() /
                               ("disk" + std::to_string(folders.size() + 1))).string();
    std::error_code ec;
    if (std::filesystem::exists(stale, ec))
        std::printf("mksfx: note: %s is left from an earlier set; it is not part of this one\n", Printable(stale).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mksfx;
    // A write over a file size limit then fails with its cause instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    RemoveTempFilesOnStopSignals();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "verify") return RunVerify({args.begin() + 1, args.end()});
    CommandLine cl;
    try {
        cl = ParseCommandLine(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "mksfx: %s\n(mksfx --help shows the options)\n", Printable(e.what()).c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (cl.showVersion) {
        std::printf("mksfx %s (Parvok Self-Extractor)\n", kMksfxVersion);
        return 0;
    }
    try {
        std::string stubPath = cl.stub.empty() ? DefaultStubPath(argc > 0 ? argv[0] : "") : cl.stub;
        if (stubPath.empty()) throw BuildError("no stub found (build the sfx.exe target, or name one with --stub PATH)");
        for (const std::string& input : cl.inputs)
            if (SameFile(cl.output, input)) throw BuildError("the output file must not be the input archive or the stub");
        if (SameFile(cl.output, stubPath)) throw BuildError("the output file must not be the input archive or the stub");
        CheckOutputFolder(cl.output);
        const Bytes stub = ReadWholeFile(stubPath, kMaxStubFile, "a stub");
        // A key that does not match, or a wrong password, is refused before any work is done.
        Signer signer;
        if (cl.sign.Wanted()) {
            signer.password = ReadSigningPassword(cl.sign.passwordSource);
            signer.name = CheckSigningPair(cl.sign, signer.password);
        }
        const bool archive = cl.inputs.size() == 1 && LooksLikeZipArchive(cl.input);
        if (archive && cl.password)
            throw BuildError(cl.input + " is a ZIP archive: it keeps the encryption it has (-P is for folders and files)");
        if (archive && !cl.excludes.empty())
            throw BuildError(cl.input + " is a ZIP archive: it goes in whole (--exclude is for folders)");
        if (archive && cl.levelGiven)
            throw BuildError(cl.input + " is a ZIP archive: its members stay as they are (--level is for folders and files)");
        if (!archive && !cl.password && cl.build.passwordPrompt == PasswordPrompt::On)
            throw BuildError("--password-prompt: no member is encrypted, so the self-extractor would ask for a "
                             "password and take any; encrypt the members with -P PW, or leave --password-prompt out");
        std::vector<std::string> packNotes;
        if (archive) {
            std::error_code ec;
            const uint64_t size = std::filesystem::file_size(cl.input, ec);
            if (!ec) CheckProgramSize(stub.size() + size, cl.input);
        }
        // The archive stays on disk, the user's or the one packed beside the output, and is
        // read at offsets as it is needed.
        const std::unique_ptr<TempFile> packed = archive ? nullptr : PackInputs(cl, stub.size(), packNotes);
        const std::string zipPath = archive ? cl.input : packed->Path();
        const std::string archiveName = archive ? cl.input : "the packed archive";
        const FileSource zip(zipPath);
        if (cl.password) cl.build.passwordPrompt = PasswordPrompt::On;
        if (!cl.icon.empty()) {
            cl.build.icon = ReadWholeFile(cl.icon, kMaxIconFile, "an icon file");
            // Empty icon bytes would mean "keep the stub's icon", but another one was asked for.
            if (cl.build.icon.empty()) throw BuildError(cl.icon + ": not an icon file: it is empty");
            cl.build.iconName = cl.icon;
        }
        // Windows starts a program from its shell only by a name that ends in .exe.
        const std::string ext = std::filesystem::path(cl.output).extension().string();
        if (ext.size() != 4 || (ext[1] | 0x20) != 'e' || (ext[2] | 0x20) != 'x' || (ext[3] | 0x20) != 'e')
            std::fprintf(stderr, "mksfx: warning: %s does not end in .exe: Windows will not start it by that name\n",
                         Printable(cl.output).c_str());
        if (cl.span) return WriteSet(cl, stub, zip, packNotes, archiveName, signer);
        BuildResult result = WriteProgram(cl, stub, zip, archiveName, signer.password);
        result.notes.insert(result.notes.begin(), packNotes.begin(), packNotes.end());
        if (cl.sign.Wanted())
            result.notes.push_back("signed as \"" + signer.name + "\"" +
                                   (cl.sign.timestampUrl.empty() ? "" : ", timestamped by " + cl.sign.timestampUrl));
        if (!cl.quiet) {
            for (const std::string& note : result.notes) std::printf("mksfx: note: %s\n", Printable(note).c_str());
            std::printf("mksfx: wrote %s: %zu bytes, %zu member(s), %u bytes unpacked, archive at %u, "
                        "flags 0x%X, self-check %s\n",
                        Printable(cl.output).c_str(), static_cast<size_t>(result.size), result.members,
                        static_cast<unsigned>(result.config.totalSize),
                        static_cast<unsigned>(result.config.archiveOffset),
                        static_cast<unsigned>(result.config.flags),
                        result.imageCrc ? "on" : "off");
        }
        return 0;
    } catch (const BuildError& e) {
        // Names from the folder or the archive are in the message: one line, whatever they hold.
        std::fprintf(stderr, "mksfx: %s\n", Printable(e.what()).c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "mksfx: out of memory\n");
        return 1;
    } catch (const std::exception& e) {
        // Whatever a library throws still ends in one line and a failure status.
        std::fprintf(stderr, "mksfx: %s\n", Printable(e.what()).c_str());
        return 1;
    }
}
