// Puts a self-extractor together from a stub and a ZIP archive, and checks what it made.
//
//   stub (with its SfxConfig filled in, its resources changed as asked) | section "_parvok_":
//   text block, archive, zero fill
//
// The stub's resource section, its last, is rebuilt first when the version texts or the icon
// change. The archive is normalised for the stub's front-to-back walk and its offsets count
// from the beginning of the whole file. ImageCrc is computed last, over the finished headers
// and resources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mksfx/byte_order.h"
#include "tools/mksfx/byte_source.h"
#include "tools/mksfx/pe_writer.h"
#include "tools/mksfx/sfx_config.h"
#include "tools/mksfx/version_info.h"
#include "tools/mksfx/zip_normaliser.h"
#include "tools/mksfx/zip_reader.h"

namespace mksfx {

// The program cannot start a file of 2 GiB or more, so the self-extractor must stay below.
constexpr uint64_t kMaxProgramSize = 0x80000000ull;

// Throws BuildError, naming what, when a self-extractor of bytes (or more) could not start:
// the check made before an archive is read or built, so that no memory is spent on it.
void CheckProgramSize(uint64_t bytes, const std::string& what);

enum class PasswordPrompt { Auto, On, Off };

struct BuildOptions {
    TextStrings text;
    bool hasTitle = false;          // SFX_HAS_TITLE: string 4 is the title
    uint32_t flags = 0;             // the other SfxFlags chosen on the command line
    bool selfCrc = true;            // false: ImageCrc 0, no self-check
    bool endRecordCheck = true;     // false: EndRecordOffset 0
    PasswordPrompt passwordPrompt = PasswordPrompt::Auto;
    VersionTexts version;           // the texts of the version resource to change
    Bytes icon;                     // an .ico file to replace the stub's icon; empty: keep it
    std::string iconName = "icon";  // how messages name it (its path)
};

struct BuildResult {
    Bytes file;                     // the finished self-extractor (built in memory only)
    uint64_t size = 0;              // its length in bytes
    size_t marker = 0;              // offset of SfxConfig in it
    ConfigValues config;
    uint32_t imageCrc = 0;
    size_t members = 0;
    NormalisedZip zip;              // layout statistics
    std::vector<std::string> notes; // things the user should know
    std::vector<std::string> warnings;  // things that will go wrong on some machines
};

// Builds the self-extractor and writes it to out, front to back: every check is made and
// the size known before the first byte is written, and the member data is copied from
// zipInput a piece at a time. Throws BuildError with the reason for any refusal; the reasons
// that concern the archive begin with archiveName.
BuildResult BuildSfx(const Bytes& stub, const ByteSource& zipInput, const BuildOptions& options, ByteSink& out,
                     const std::string& archiveName = "archive");
// The same into BuildResult::file.
BuildResult BuildSfx(const Bytes& stub, const Bytes& zipInput, const BuildOptions& options,
                     const std::string& archiveName = "archive");

// The pieces of a self-extractor before its payload: the stub with its resources changed as
// asked, its headers, where its configuration block lies, and the text block that will open
// the payload section at textOffset. Throws BuildError for a stub that cannot take a payload
// or for texts that do not fit.
struct StubParts {
    Bytes stub;
    PeImage pe;
    size_t marker = 0;
    Bytes textBlock;
    uint32_t textOffset = 0;
};
StubParts PrepareStub(const Bytes& stub, const BuildOptions& options);

// The SfxFlags the options and the archive call for (the title and password bits added), with
// notes on what the user should know about the archive's members.
uint32_t ChooseFlags(const BuildOptions& options, const NormalisedZip& zip, std::vector<std::string>& notes);

// Writes config into the block at marker and, when selfCrc, the ImageCrc over the finished
// stretch; returns that CRC (0 without a self-check).
uint32_t FinishImage(Bytes& file, size_t marker, const ConfigValues& config, bool selfCrc,
                     std::vector<std::string>& notes);

// What VerifySfx found.
struct VerifiedSfx {
    size_t marker = 0;
    ConfigValues config;
    uint32_t imageCrc = 0;
    size_t members = 0;
};

// Re-reads a finished self-extractor as the stub and other ZIP tools will: the payload
// section, the marker (once, before the archive), CompleteMark, EntryPoint, ImageCrc, the
// text block, the front-to-back walk from ArchiveOffset to the end record at EndRecordOffset,
// and the central directory against the local headers. Throws BuildError on the first fault.
// Reads the program's own part, the records and the directory, never member data.
VerifiedSfx VerifySfx(const ByteSource& file);
VerifiedSfx VerifySfx(const Bytes& file);
// The same checks for the program alone, without the archive: the payload section, the
// marker, CompleteMark, EntryPoint, the text block and ImageCrc.
VerifiedSfx VerifyProgram(const ByteSource& file);
VerifiedSfx VerifyProgram(const Bytes& file);

// The walk's count of local headers against the directory, the members' checks, and the
// layout the normaliser makes: every member right behind the one before from archiveStart,
// the central directory right behind the last. Throws BuildError on the first fault.
void CheckLaidOut(const ZipArchive& zip, size_t locals, size_t archiveStart);

// Checks that every member of built carries the same name, local header fields (apart from
// CRC-32 and sizes that were filled in), extra field and data as in the input archive. The
// data are compared a piece at a time.
void VerifySameMembers(const ByteSource& input, const ByteSource& built);
void VerifySameMembers(const Bytes& input, const Bytes& built);

}  // namespace mksfx
