// Assembly of the self-extractor and the read-back checks.
#include "tools/mksfx/builder.h"

#include <algorithm>
#include <cstring>

#include "base/sfx_config.h"
#include "tools/mksfx/icon_file.h"
#include "tools/mksfx/pe_resources.h"
#include "tools/mksfx/folder_pack.h"
#include "tools/mksfx/pe_writer.h"
#include "tools/mksfx/run_program.h"
#include "tools/mksfx/zip_format.h"
#include "tools/mksfx/zip_reader.h"

namespace mksfx {
namespace {

// Enough for the headers of any stub mksfx takes (they end within its first page or two).
constexpr size_t kHeadersRead = 1 << 16;

[[noreturn]] void Fail(const std::string& why) { throw BuildError("check of the result failed: " + why); }

// The block must lie in a section's raw data that the loader maps, so that the stub sees in
// memory the same bytes mksfx wrote into the file.
void CheckMarkerInSection(const PeImage& pe, size_t marker) {
    for (const PeSection& s : pe.sections) {
        const uint64_t mapped = std::min(s.rawSize, s.virtualSize);
        if (marker >= s.rawPointer && marker + SFX_CONFIG_SIZE <= s.rawPointer + mapped) return;
    }
    throw BuildError("stub: the configuration block lies outside the sections' data");
}

// Walks the archive from its first local header as the stub does: signatures, local
// headers passed over by their own sizes, 16-byte descriptors, central headers, and the
// end record. Returns the number of local headers; end is the end record's offset. Reads
// the records only, never member data.
size_t WalkLikeStub(const ByteSource& file, uint64_t pos, uint64_t& end, uint64_t& total) {
    const uint64_t size = file.Size();
    size_t locals = 0;
    total = 0;
    uint8_t record[kCentralHeaderSize];
    static_assert(kCentralHeaderSize >= kLocalHeaderSize && kCentralHeaderSize >= kSignedDescriptorSize,
                  "one buffer holds every fixed record the walk reads");
    for (;;) {
        if (pos > size || size - pos < 4) Fail("the walk from the archive start ran off the end of the file");
        file.ReadAt(pos, record, 4);
        const uint32_t sig = Get32(record);
        if (sig == kSigLocalHeader) {
            if (size - pos < kLocalHeaderSize) Fail("a local header is cut short");
            file.ReadAt(pos, record, kLocalHeaderSize);
            const uint8_t* l = record;
            const uint16_t flags = Get16(l + kLocalFlags);
            if (Get16(l + kLocalNameLength) > kMaxNameLength) Fail("a local name is longer than 200 bytes");
            uint64_t next = pos + kLocalHeaderSize + Get16(l + kLocalNameLength) + Get16(l + kLocalExtraLength) +
                            Get32(l + kLocalCompressedSize);
            total += Get32(l + kLocalUncompressedSize);
            if (flags & kFlagDescriptor) {
                if (next + kSignedDescriptorSize > size)
                    Fail("a member with a descriptor is not followed by a signed 16-byte descriptor");
                file.ReadAt(next, record, 4);
                if (Get32(record) != kSigDataDescriptor)
                    Fail("a member with a descriptor is not followed by a signed 16-byte descriptor");
                next += kSignedDescriptorSize;
            }
            if (next > size) Fail("a member runs past the end of the file");
            pos = next;
            ++locals;
        } else if (sig == kSigCentralHeader) {
            if (size - pos < kCentralHeaderSize) Fail("a central header is cut short");
            file.ReadAt(pos, record, kCentralHeaderSize);
            const uint8_t* c = record;
            if (Get16(c + kCentralNameLength) > kMaxNameLength) Fail("a central name is longer than 200 bytes");
            pos += kCentralHeaderSize + Get16(c + kCentralNameLength) + Get16(c + kCentralExtraLength) +
                   Get16(c + kCentralCommentLength);
        } else if (sig == kSigEndRecord) {
            end = pos;
            return locals;
        } else {
            Fail("the walk from the archive start met a record that is not a ZIP header");
        }
    }
}

// The stub with its resource section rebuilt for the version information and the icon of
// options. The stub carries no version resource of its own (its bytes go to code): every file
// gets the default one, with the texts the command line gives. A stub that has one keeps it,
// changed only by those texts; a stub is returned unchanged when nothing is to change. Requires
// CheckRoomForSection to have passed, so nothing follows the resource section.
Bytes WithResources(const Bytes& stub, const BuildOptions& options) {
    const PeImage pe = ParsePe(stub);
    std::vector<Resource> resources = ReadResources(stub, pe);
    auto found = std::find_if(resources.begin(), resources.end(),
                              [](const Resource& r) { return r.type == ResourceId::Number(kRtVersion); });
    // A stub without resources (the tests' small ones) gets none unless asked for.
    const bool addVersion = found == resources.end() && (!resources.empty() || options.version.Any());
    if (!addVersion && !options.version.Any() && options.icon.empty()) return stub;
    const std::vector<IconImage> icons =
        options.icon.empty() ? std::vector<IconImage>{} : ReadIconFile(options.icon, options.iconName);
    const PeSection& section = ResourceSection(stub, pe);
    if (addVersion) {
        resources.push_back(Resource{ResourceId::Number(kRtVersion), ResourceId::Number(1), kLanguageUsEnglish, 0,
                                     EncodeVersionInfo(DefaultVersionInfo())});
        found = resources.end() - 1;
    }
    if (options.version.Any()) {
        VersionNode root = DecodeVersionInfo(found->data);
        ApplyVersionTexts(root, options.version);
        found->data = EncodeVersionInfo(root);
    }
    if (!icons.empty()) ReplaceIcons(resources, icons);
    Bytes file = stub;
    ReplaceResourceSection(file, pe, BuildResourceSection(resources, section.virtualAddress));
    return file;
}

// Reads the resources back as the system will: the tree, the version resource and every
// group icon with its images.
void CheckResources(const Bytes& file, const PeImage& pe) {
    const std::vector<Resource> resources = ReadResources(file, pe);
    for (const Resource& r : resources) {
        if (r.type == ResourceId::Number(kRtVersion)) DecodeVersionInfo(r.data);
        if (r.type == ResourceId::Number(kRtGroupIcon)) IconsOfGroup(resources, r);
    }
}

}  // namespace

void CheckProgramSize(uint64_t bytes, const std::string& what) {
    if (bytes >= kMaxProgramSize)
        throw BuildError(what + " would make a self-extractor of " + std::to_string(bytes) +
                         " bytes or more; the program cannot start a file of 2 GiB or more, so it must stay below " +
                         std::to_string(kMaxProgramSize) + " bytes");
}

StubParts PrepareStub(const Bytes& originalStub, const BuildOptions& options) {
    CheckRoomForSection(originalStub, ParsePe(originalStub));
    StubParts parts;
    parts.stub = WithResources(originalStub, options);
    if (options.flags & SFX_RUN_CONSOLE) SetConsoleSubsystem(parts.stub);
    parts.pe = ParsePe(parts.stub);
    parts.marker = FindMarker(parts.stub);
    CheckMarkerInSection(parts.pe, parts.marker);
    if (!options.hasTitle && !options.text.title.empty()) throw BuildError("a title was given without the title flag");
    parts.textBlock = BuildTextBlock(options.text);
    parts.textOffset = PayloadRawPointer(parts.stub, parts.pe);
    return parts;
}

uint32_t ChooseFlags(const BuildOptions& options, const NormalisedZip& zip, std::vector<std::string>& notes) {
    uint32_t flags = options.flags;
    if (options.hasTitle) flags |= SFX_HAS_TITLE;
    if (TextsNeedUtf8(options.text)) flags |= SFX_TEXTS_UTF8;
    // Nothing to check a password against: the question would take any answer.
    if (options.passwordPrompt == PasswordPrompt::On && !zip.anyEncrypted)
        throw BuildError("--password-prompt: no member is encrypted, so the self-extractor would ask for a password "
                         "and take any; encrypt the members with -P PW, or leave --password-prompt out");
    const bool askPassword = options.passwordPrompt == PasswordPrompt::On ||
                             (options.passwordPrompt == PasswordPrompt::Auto && zip.anyEncrypted);
    if (askPassword) flags |= SFX_ASK_PASSWORD;
    if (zip.anyEncrypted && askPassword)
        notes.push_back("the archive holds encrypted members: the self-extractor asks for the password "
                        "before it unzips");
    else if (zip.anyEncrypted)
        notes.push_back("the archive holds encrypted members, but the password prompt is off: the first "
                        "Unzip stops at the first encrypted member with \"No password specified\"");
    if (zip.headersCompleted)
        notes.push_back(std::to_string(zip.headersCompleted) +
                        " streamed member(s) got their CRC-32 and 32-bit sizes in the local header");
    if (zip.headersMended)
        notes.push_back(std::to_string(zip.headersMended) +
                        " local header(s) took the time, date or UTF-8 flag of the directory, which the "
                        "self-extractor holds them to");
    if (zip.unicodeNamesTaken)
        notes.push_back(std::to_string(zip.unicodeNamesTaken) +
                        " name(s) taken from a Unicode Path field (0x7075) into the headers, in UTF-8 with bit 11");
    if (zip.descriptorsRewritten)
        notes.push_back(std::to_string(zip.descriptorsRewritten) +
                        " data descriptor(s) rewritten in the signed 16-byte form");
    return flags;
}

uint32_t FinishImage(Bytes& file, size_t marker, const ConfigValues& config, bool selfCrc,
                     std::vector<std::string>& notes) {
    WriteConfig(file, marker, config);
    if (!selfCrc) return 0;
    // Last: the CRC covers the headers changed before and the filled-in block.
    const uint32_t crc =
        ComputeImageCrc(file, marker, config.archiveOffset, (config.flags & SFX_CRC_AFTER_HEADERS) != 0);
    // A CRC that happens to be 0 would read as "no self-check"; say so rather than hide it.
    if (crc == 0) notes.push_back("the self-check value came out as 0: no self-check");
    WriteImageCrc(file, marker, crc);
    return crc;
}

BuildResult BuildSfx(const Bytes& originalStub, const ByteSource& zipInput, const BuildOptions& options,
                     ByteSink& out, const std::string& archiveName) {
    StubParts parts = PrepareStub(originalStub, options);
    const PeImage& pe = parts.pe;
    BuildResult result;
    result.marker = parts.marker;

    ConfigValues& cfg = result.config;
    cfg.textBlockOffset = parts.textOffset;
    cfg.archiveOffset = parts.textOffset + static_cast<uint32_t>(parts.textBlock.size());
    ZipArchive zip;
    try {
        zip = ReadZip(zipInput);
        if (options.flags & SFX_RUN_PROGRAM) CheckRunProgramIsMember(zip, options.text.unused);
        // A first pass that only counts: every check and the archive's size before a byte is
        // written, so that the headers in front of the archive can be finished first.
        CountingSink counter;
        result.zip = NormaliseZip(zipInput, zip, cfg.archiveOffset, counter);
    } catch (const BuildError& e) {
        throw BuildError(archiveName + ": " + e.what());
    }
    result.members = zip.members.size();
    const uint64_t payloadEnd = static_cast<uint64_t>(cfg.archiveOffset) + result.zip.size;
    const uint64_t fill = AlignUp(payloadEnd, pe.fileAlignment) - payloadEnd;
    CheckProgramSize(payloadEnd + fill, "the self-extractor");
    // ZIP tools look for the end record only within the last 22 + 65,535 bytes of a file.
    if (zip.comment.size() + fill > kMaxCommentLength)
        throw BuildError(archiveName + ": the archive comment (" + std::to_string(zip.comment.size()) +
                         " bytes) and the zero fill behind it (" + std::to_string(fill) +
                         " bytes) would hide the end record from other ZIP tools; shorten the comment to at most " +
                         std::to_string(kMaxCommentLength + 1 - pe.fileAlignment) + " bytes");

    cfg.endRecordOffset = options.endRecordCheck ? result.zip.endRecordOffset : 0;
    cfg.totalSize = result.zip.totalSize;
    cfg.entryPoint = pe.addressOfEntryPoint;
    cfg.flags = ChooseFlags(options, result.zip, result.notes);
    if (zip.trailingBytes)
        result.notes.push_back(std::to_string(zip.trailingBytes) + " byte(s) after the archive's end record dropped");

    // Everything in front of the archive is finished in memory, ImageCrc last; then the
    // archive is written behind it, its data copied from the input, and the zero fill.
    Bytes head = std::move(parts.stub);
    BeginPayloadSection(head, pe, parts.textBlock.size() + result.zip.size);
    head.insert(head.end(), parts.textBlock.begin(), parts.textBlock.end());
    result.imageCrc = FinishImage(head, result.marker, cfg, options.selfCrc, result.notes);
    out.Write(head);
    try {
        NormaliseZip(zipInput, zip, cfg.archiveOffset, out);
    } catch (const BuildError& e) {
        throw BuildError(archiveName + ": " + e.what());
    }
    out.Zeros(fill);
    result.size = static_cast<uint64_t>(cfg.archiveOffset) + result.zip.size + fill;
    return result;
}

BuildResult BuildSfx(const Bytes& stub, const Bytes& zipInput, const BuildOptions& options,
                     const std::string& archiveName) {
    Bytes file;
    MemorySink sink(file);
    BuildResult result = BuildSfx(stub, MemorySource(zipInput), options, sink, archiveName);
    result.file = std::move(file);
    return result;
}

VerifiedSfx VerifyProgram(const ByteSource& source) {
    VerifiedSfx v;
    // The program's own part: its headers and sections, then at most the text block; what
    // lies behind (the archive) is not read here.
    const uint64_t size = source.Size();
    const Bytes headers = source.Read(0, static_cast<size_t>(std::min<uint64_t>(size, kHeadersRead)));
    const PeImage headerPe = ParsePe(headers, size);
    const uint64_t headEnd = std::min<uint64_t>(size, static_cast<uint64_t>(headerPe.sections.back().rawPointer) +
                                                          TEXT_BLOCK_MAX + 1);
    const Bytes file = headEnd <= headers.size() ? headers : source.Read(0, static_cast<size_t>(headEnd));
    const PeImage pe = ParsePe(file, size);
    CheckLoadable(file, pe);
    const PeSection& last = pe.sections.back();
    if (last.name != kPayloadSectionName) Fail("the last section is not the payload section");
    for (const PeSection& s : pe.sections)
        if (s.virtualAddress > last.virtualAddress) Fail("the payload section is not the last in memory");
    if (last.virtualSize != kPayloadVirtualSize) Fail("the payload section's VirtualSize is not one page");
    // A signature appends its certificate table behind the payload section, 8-byte aligned,
    // and nothing else may follow the section.
    const uint64_t payloadEnd = static_cast<uint64_t>(last.rawPointer) + last.rawSize;
    if (pe.certificateSize != 0) {
        if (pe.certificateOffset != AlignUp(payloadEnd, 8) ||
            static_cast<uint64_t>(pe.certificateOffset) + pe.certificateSize != size)
            Fail("the certificate table does not follow the payload section to the end of the file");
    } else if (payloadEnd != size) {
        Fail("the file does not end with the payload section");
    }
    if (Get32(&file[pe.optionalHeader + kOptSizeOfImage]) !=
        AlignUp(static_cast<uint64_t>(last.virtualAddress) + last.virtualSize, pe.sectionAlignment))
        Fail("SizeOfImage does not end with the payload section");
    CheckResources(file, pe);

    // The stub's search takes the first marker in the stretch before the archive.
    const uint8_t* markerBytes = nullptr;
    static const uint8_t kMarker[SFX_MARKER_SIZE] = {'K', 'V', 'D', 0x01, 's', 'f', 'x', 0x02};
    const Bytes stubPart(file.begin(), file.begin() + last.rawPointer);
    v.marker = FindMarker(stubPart);
    markerBytes = &file[v.marker];
    const uint8_t* c = markerBytes;
    ConfigValues& cfg = v.config;
    v.imageCrc = Get32(c + CFG_IMAGE_CRC);
    cfg.archiveOffset = Get32(c + CFG_ARCHIVE_OFFSET);
    cfg.textBlockOffset = Get32(c + CFG_TEXT_BLOCK_OFFSET);
    cfg.endRecordOffset = Get32(c + CFG_END_RECORD_OFFSET);
    cfg.totalSize = Get32(c + CFG_TOTAL_SIZE);
    cfg.flags = Get32(c + CFG_FLAGS);
    cfg.entryPoint = Get32(c + CFG_ENTRY_POINT);
    if (Get16(c + CFG_COMPLETE_MARK) != 0xFFFF) Fail("CompleteMark is not set");
    if (cfg.entryPoint != Get32(&file[pe.peOffset + ENTRY_POINT_OFFSET]))
        Fail("EntryPoint differs from the headers' AddressOfEntryPoint");
    if (cfg.textBlockOffset != last.rawPointer) Fail("the text block does not open the payload section");
    if (cfg.archiveOffset < cfg.textBlockOffset || cfg.archiveOffset - cfg.textBlockOffset > TEXT_BLOCK_MAX ||
        cfg.archiveOffset > size)
        Fail("the text block's length is out of range");
    const auto textBegin = file.begin() + cfg.textBlockOffset, textEnd = file.begin() + cfg.archiveOffset;
    if (std::count(textBegin, textEnd, 0) != 5 || file[cfg.archiveOffset - 1] != 0)
        Fail("the text block does not hold five terminated strings");
    if (std::search(file.begin() + v.marker + 1, textEnd, std::begin(kMarker), std::end(kMarker)) != textEnd)
        Fail("the marker occurs again before the archive");
    if (v.imageCrc != 0 &&
        ComputeImageCrc(file, v.marker, cfg.archiveOffset, (cfg.flags & SFX_CRC_AFTER_HEADERS) != 0) != v.imageCrc)
        Fail("ImageCrc does not match the file");
    return v;
}

VerifiedSfx VerifyProgram(const Bytes& file) { return VerifyProgram(MemorySource(file)); }

VerifiedSfx VerifySfx(const ByteSource& file) {
    VerifiedSfx v = VerifyProgram(file);
    const ConfigValues& cfg = v.config;
    uint64_t end = 0;
    uint64_t total = 0;
    const size_t locals = WalkLikeStub(file, cfg.archiveOffset, end, total);
    if (cfg.endRecordOffset != 0 && cfg.endRecordOffset != end)
        Fail("the end record is not at EndRecordOffset");
    if (total != cfg.totalSize) Fail("TotalSize is not the sum of the members' sizes");

    const ZipArchive zip = ReadZip(file);
    if (zip.prefixBytes != 0) Fail("the archive's offsets do not count from the beginning of the file");
    if (zip.centralPosition + zip.centralSize != end) Fail("another end record than the walk's was found");
    CheckLaidOut(zip, locals, cfg.archiveOffset);
    v.members = locals;
    return v;
}

VerifiedSfx VerifySfx(const Bytes& file) { return VerifySfx(MemorySource(file)); }

void CheckLaidOut(const ZipArchive& zip, size_t locals, size_t archiveStart) {
    if (zip.members.size() != locals) Fail("the central directory and the local headers count different members");
    CheckMembers(zip);
    size_t expected = archiveStart;
    for (const ZipMember& m : zip.members) {
        if (m.localPosition != expected) Fail("the members are not laid out one after another");
        if (LocalDisagreement(m) != RECORDS_AGREE)
            Fail("the local header of " + QuoteName(m.name) + " disagrees with its directory entry");
        expected = m.dataPosition + m.compressedSize + ((m.flags & kFlagDescriptor) ? kSignedDescriptorSize : 0);
    }
    if (expected != zip.centralPosition) Fail("bytes lie between the last member and the central directory");
}

void VerifySameMembers(const ByteSource& input, const ByteSource& built) {
    const ZipArchive a = ReadZip(input);
    const ZipArchive b = ReadZip(built);
    if (a.members.size() != b.members.size()) Fail("the member count changed");
    if (a.comment != b.comment) Fail("the archive comment changed");
    for (size_t i = 0; i < a.members.size(); ++i) {
        const ZipMember& x = a.members[i];
        const ZipMember& y = b.members[i];
        Bytes cx = CentralCopy(x), cy = y.central;
        Put32(&cx[kCentralLocalOffset], 0);
        Put32(&cy[kCentralLocalOffset], 0);
        if (cx != cy) Fail("the central header of " + QuoteName(x.name) + " changed");
        // The CRC-32 and sizes come from the directory; a Zip64 block went with escaped sizes;
        // a name a Unicode Path field gives went into the headers, the field away (CentralCopy,
        // HeaderName); everything else stays.
        if (Get32(&y.localFixed[kLocalCrc]) != y.crc || Get32(&y.localFixed[kLocalCompressedSize]) != y.compressedSize ||
            Get32(&y.localFixed[kLocalUncompressedSize]) != y.uncompressedSize)
            Fail("the local header of " + QuoteName(x.name) + " lacks its CRC-32 or sizes");
        Bytes lx = x.localFixed, ly = y.localFixed;
        MendFromDirectory(lx, x);
        std::memset(&lx[kLocalCrc], 0, 12);
        std::memset(&ly[kLocalCrc], 0, 12);
        Bytes extra = x.localZip64 ? WithoutZip64Extra(x.localExtra) : x.localExtra;
        NormalisedZip counts;
        const std::string name = HeaderName(x, extra, lx, counts);
        Put16(&lx[kLocalExtraLength], static_cast<uint16_t>(extra.size()));
        if (lx != ly || name != y.localName || extra != y.localExtra)
            Fail("the local header of " + QuoteName(x.name) + " changed");
        if (!SameBytes(input, x.dataPosition, built, y.dataPosition, x.compressedSize))
            Fail("the data of " + QuoteName(x.name) + " changed");
    }
}

void VerifySameMembers(const Bytes& input, const Bytes& built) {
    VerifySameMembers(MemorySource(input), MemorySource(built));
}

}  // namespace mksfx
