// Spanned sets: the layout of the volume stream, the choice of where each volume ends, the
// disk numbers and offsets in the directory, the read-back checks and the disk folders.
//
// Positions here are positions in the volume stream: the volumes one after another, as the
// stub reads them. With .EXE volumes the stream begins with the program (stub and text block)
// and the archive follows at ArchiveOffset; with .ZIP volumes it begins with the 4-byte
// spanning signature and the archive follows at 4.
#include "tools/mksfx/spanned_set.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/sfx_config.h"
#include "tools/mksfx/file_io.h"
#include "tools/mksfx/pe_writer.h"
#include "tools/mksfx/volume_files.h"
#include "tools/mksfx/zip_format.h"
#include "tools/mksfx/zip_reader.h"

namespace fs = std::filesystem;

namespace mksfx {
namespace {

constexpr uint32_t kSigSingleDisk = 0x30304B50;     // 50 4B 30 30: split, but fit on one disk
constexpr uint32_t kSpanSignatureSize = 4;
constexpr uint32_t kEncryptionHeaderCut = 6;        // where the test switch cuts the header
constexpr char kLabelPrefix[] = "PKBACK# ";

[[noreturn]] void Fail(const std::string& why) { throw BuildError("check of the set failed: " + why); }

// An open stretch (begin, end) of the stream inside which no volume may end.
struct Closed {
    uint64_t begin, end;
};

// A member's data as the stub reads it through its input buffer: [begin, end), begin behind
// the encryption header of an encrypted member. Refills of 2,048 bytes count from begin.
struct DataRun {
    uint64_t begin, end;
};

struct Layout {
    std::vector<Closed> closed;             // in stream order
    std::vector<DataRun> data;
    std::vector<uint64_t> encryptionHeaders;
    std::vector<uint64_t> centralHeaders;   // every central header's position
    uint64_t centralStart = 0;
    uint64_t endRecord = 0;
    uint64_t total = 0;                     // the stream's length
};

bool IsFolderName(const std::string& name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// The 32-bit value at offset.
uint32_t Read32(const ByteSource& source, uint64_t offset) {
    uint8_t bytes[4];
    source.ReadAt(offset, bytes, sizeof bytes);
    return Get32(bytes);
}

// Maps the normalised archive, which begins at stream position base: local headers with
// their names and extra fields, data and descriptors, the central headers and the end record.
// The normaliser wrote the archive, so its records are whole and in order; only the
// positions are wanted here, and only the records are read.
Layout MapLayout(const ByteSource& archive, uint64_t base) {
    Layout layout;
    layout.closed.push_back({0, base});  // the program, or the spanning signature
    uint64_t pos = 0;
    while (Read32(archive, pos) == kSigLocalHeader) {
        uint8_t l[kLocalHeaderSize];
        archive.ReadAt(pos, l, sizeof l);
        const uint16_t flags = Get16(l + kLocalFlags);
        const uint32_t compressed = Get32(l + kLocalCompressedSize);
        const size_t nameLength = Get16(l + kLocalNameLength);
        const Bytes nameBytes = archive.Read(pos + kLocalHeaderSize, nameLength);
        const std::string name(nameBytes.begin(), nameBytes.end());
        const uint64_t local = base + pos;
        const uint64_t data = local + kLocalHeaderSize + nameLength + Get16(l + kLocalExtraLength);
        const uint64_t end = data + compressed;
        if (IsFolderName(name)) {
            // A folder entry's data is passed over, not read: it stays on one disk.
            layout.closed.push_back({local, end});
        } else {
            uint64_t readFrom = data;
            if (flags & kFlagEncrypted) {
                readFrom = data + std::min(compressed, kEncryptionHeaderSize);
                layout.encryptionHeaders.push_back(data);
            }
            layout.closed.push_back({local, readFrom});
            if (end > readFrom) layout.data.push_back({readFrom, end});
        }
        pos = end - base;
        if (flags & kFlagDescriptor) {
            // Neither between the data and the descriptor nor inside it.
            layout.closed.push_back({end - 1, end + kSignedDescriptorSize});
            pos += kSignedDescriptorSize;
        }
    }
    layout.centralStart = base + pos;
    while (Read32(archive, pos) == kSigCentralHeader) {
        uint8_t c[kCentralHeaderSize];
        archive.ReadAt(pos, c, sizeof c);
        const uint64_t length = kCentralHeaderSize + Get16(c + kCentralNameLength) +
                                Get16(c + kCentralExtraLength) + Get16(c + kCentralCommentLength);
        layout.centralHeaders.push_back(base + pos);
        layout.closed.push_back({base + pos, base + pos + length});
        pos += length;
    }
    layout.endRecord = base + pos;
    layout.total = base + archive.Size();
    layout.closed.push_back({layout.endRecord, layout.total});
    return layout;
}

// The largest position p with floor < p <= want, p a multiple of align, outside every closed
// stretch; floor when there is none.
uint64_t LargestOpenEnd(const Layout& layout, uint64_t want, uint64_t floor, uint64_t align) {
    uint64_t p = want;
    for (;;) {
        p = p / align * align;
        if (p <= floor) return floor;
        const auto inside = std::find_if(layout.closed.begin(), layout.closed.end(),
                                         [p](const Closed& c) { return c.begin < p && p < c.end; });
        if (inside == layout.closed.end()) return p;
        p = inside->begin;
    }
}

// Where each volume ends, the last one's end (the stream's end) included. Disk 1 holds
// firstCapacity bytes of the stream and ends on a multiple of firstAlign; every later disk
// holds span.diskSize bytes.
std::vector<uint64_t> PlanVolumes(const Layout& layout, uint64_t firstCapacity, uint64_t firstAlign,
                                  const SpanOptions& span) {
    std::vector<uint64_t> ends;
    bool refillPending = span.testSplitOnRefill;
    uint64_t forced = 0;
    if (span.testSplitInEncryptionHeader) {
        if (layout.encryptionHeaders.empty())
            throw BuildError("--test-split-in-encryption-header: the archive has no encrypted member");
        forced = layout.encryptionHeaders.front() + kEncryptionHeaderCut;
    }
    uint64_t start = 0;
    for (;;) {
        const bool first = ends.empty();
        const uint64_t capacity = first ? firstCapacity : span.diskSize;
        const uint64_t align = first ? firstAlign : 1;
        const uint64_t reach = std::min(layout.total, start + capacity);
        if (forced != 0 && start < forced && forced <= reach) {
            if (forced % align != 0)
                throw BuildError("--test-split-in-encryption-header: the encryption header lies on disk 1, whose "
                                 "program must end on a " + std::to_string(align) + "-byte boundary");
            ends.push_back(forced);
            start = forced;
            forced = 0;
            continue;
        }
        // The last volume; with .EXE volumes a set on one disk ends with the program's fill.
        if (AlignUp(layout.total, align) - start <= capacity) break;
        uint64_t end = LargestOpenEnd(layout, reach, start, align);
        if (end == start) {
            const auto at = std::find_if(layout.closed.begin(), layout.closed.end(),
                                         [&](const Closed& c) { return c.begin <= start && start < c.end; });
            const uint64_t need = at == layout.closed.end() ? 0 : at->end - start;
            std::string why = "a disk of " + std::to_string(span.diskSize) + " bytes cannot hold disk " +
                              std::to_string(ends.size() + 1) + "'s share: ";
            if (align > 1)
                why += "disk 1 holds the program and must end on a " + std::to_string(align) +
                       "-byte boundary that lies between records or inside member data";
            else
                why += std::to_string(need) + " bytes from stream position " + std::to_string(start) +
                       " must stay on one disk";
            throw BuildError(why + "; choose a larger --span size");
        }
        if (refillPending && align == 1) {
            const auto run = std::find_if(layout.data.begin(), layout.data.end(),
                                          [end](const DataRun& d) { return d.begin < end && end < d.end; });
            if (run != layout.data.end()) {
                const uint64_t boundary = run->begin + (end - run->begin) / kRefillSize * kRefillSize;
                if (boundary > start && boundary > run->begin) {
                    end = boundary;
                    refillPending = false;
                }
            }
        }
        ends.push_back(end);
        start = end;
    }
    ends.push_back(layout.total);
    if (refillPending) throw BuildError("--test-split-on-refill: no volume ends inside member data after disk 1");
    if (forced != 0) throw BuildError("--test-split-in-encryption-header: the encryption header was not reached");
    return ends;
}

// The disk (from 0) whose volume holds stream position p: the first volume that ends behind p.
// Empty volumes end where they begin and so never hold a position.
size_t DiskOf(const std::vector<uint64_t>& ends, uint64_t p) {
    return static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), p) - ends.begin());
}

uint64_t VolumeStart(const std::vector<uint64_t>& ends, size_t disk) { return disk == 0 ? 0 : ends[disk - 1]; }

// Gives every central header the disk and offset of its local header, and the end record the
// disks and the offset of the directory, as a split archive records them: offsets count from
// the beginning of the volume that holds the record.
void WriteDiskNumbers(SplicedArchive& archive, uint64_t base, const Layout& layout, const std::vector<uint64_t>& ends) {
    const size_t endDisk = DiskOf(ends, layout.endRecord);
    uint16_t onEndDisk = 0;
    for (uint64_t at : layout.centralHeaders) {
        uint8_t* c = archive.Kept(at - base, kCentralHeaderSize);
        const uint64_t local = Get32(c + kCentralLocalOffset);
        const size_t disk = DiskOf(ends, local);
        Put16(c + kCentralDiskStart, static_cast<uint16_t>(disk));
        Put32(c + kCentralLocalOffset, static_cast<uint32_t>(local - VolumeStart(ends, disk)));
        if (DiskOf(ends, at) == endDisk) ++onEndDisk;
    }
    uint8_t* e = archive.Kept(layout.endRecord - base, kEndRecordSize);
    const size_t centralDisk = DiskOf(ends, layout.centralStart);
    Put16(e + kEndDiskNumber, static_cast<uint16_t>(endDisk));
    Put16(e + kEndCentralDisk, static_cast<uint16_t>(centralDisk));
    Put16(e + kEndEntriesOnDisk, onEndDisk);
    Put32(e + kEndCentralOffset, static_cast<uint32_t>(layout.centralStart - VolumeStart(ends, centralDisk)));
}

std::string Lower(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// Reads the volumes one after another the way the stub does: records whole from one volume
// (an exhausted volume gives way to the next one that holds anything), member data across
// volumes. Reads only the records it is asked for.
class StubReader {
public:
    StubReader(const std::vector<const ByteSource*>& volumes, size_t disk, uint64_t pos)
        : volumes_(volumes), disk_(disk), pos_(pos) {}

    // The bytes of a record of size bytes, which must lie whole on one volume; valid until
    // the next call.
    const uint8_t* Record(size_t size, const char* what) {
        static const uint8_t nothing = 0;
        if (size == 0) return &nothing;
        const uint64_t at = Place(size, what);
        record_.resize(size);
        volumes_[disk_]->ReadAt(at, record_.data(), size);
        return record_.data();
    }

    // A record that must lie whole on one volume, passed over unread.
    void Skip(uint64_t size, const char* what) {
        if (size != 0) Place(size, what);
    }

    // Member data of size bytes, passed over across volumes.
    void Data(uint64_t size) {
        while (size > 0) {
            if (Left() == 0) NextDisk("member data");
            const uint64_t here = std::min<uint64_t>(size, Left());
            pos_ += here;
            size -= here;
        }
    }

private:
    uint64_t Left() const { return volumes_[disk_]->Size() - pos_; }

    // Where a record of size bytes begins on the current volume, moving on past it.
    uint64_t Place(uint64_t size, const char* what) {
        if (Left() == 0) NextDisk(what);
        if (Left() < size)
            Fail(std::string(what) + " is split between disk " + std::to_string(disk_ + 1) + " and the next");
        const uint64_t at = pos_;
        pos_ += size;
        return at;
    }

    void NextDisk(const char* what) {
        do {
            if (++disk_ == volumes_.size()) Fail(std::string(what) + " runs past the last disk");
            pos_ = 0;
        } while (volumes_[disk_]->Size() == 0);
    }

    const std::vector<const ByteSource*>& volumes_;
    size_t disk_;
    uint64_t pos_;
    Bytes record_;
};

}  // namespace

std::string DiskLabel(size_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "%03zu", number);
    return kLabelPrefix + std::string(text);
}

uint64_t ParseDiskSize(const std::string& text) {
    const std::string usage = "--span takes a disk size in bytes, or with k, m or g for KiB, MiB or GiB "
                              "(1.5m: a decimal fraction of the unit, rounded down to whole bytes), not \"" +
                              text + "\"";
    auto digitsFrom = [&](size_t at) {
        size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        return end - at;
    };
    const size_t whole = digitsFrom(0);
    size_t fraction = 0;
    const bool hasPoint = whole < text.size() && text[whole] == '.';
    if (hasPoint) fraction = digitsFrom(whole + 1);
    const std::string suffix = Lower(text.substr(whole + (hasPoint ? 1 + fraction : 0)));
    uint64_t unit = 1;
    if (suffix == "k") unit = 1ull << 10;
    else if (suffix == "m") unit = 1ull << 20;
    else if (suffix == "g") unit = 1ull << 30;
    else if (!suffix.empty()) throw BuildError(usage);
    // A fraction of a byte means nothing; more than 9 decimals is no size anyone means.
    if (whole == 0 || whole > 10 || (hasPoint && (fraction == 0 || fraction > 9 || unit == 1)))
        throw BuildError(usage);
    uint64_t size = std::stoull(text.substr(0, whole));
    if (size > kMaxProgramSize) throw BuildError("--span: the disk size must lie between 1 byte and 2 GiB, not \"" + text + "\"");
    size *= unit;
    if (hasPoint) {
        uint64_t scale = 1;
        for (size_t i = 0; i < fraction; ++i) scale *= 10;
        // unit (at most 2^30) times a fraction below 10^9 stays well inside 64 bits.
        size += std::stoull(text.substr(whole + 1, fraction)) * unit / scale;
    }
    if (size == 0 || size > kMaxProgramSize)
        throw BuildError("--span: the disk size must lie between 1 byte and 2 GiB, not \"" + text + "\"");
    // Disk 1 of an .EXE set is the program, which cannot start from a file of 2 GiB or more: a disk
    // of exactly 2 GiB takes volumes of one byte less, which it holds all the same.
    return size == kMaxProgramSize ? kMaxProgramSize - 1 : size;
}

std::string VolumeFileName(const std::string& programName, bool exeVolumes) {
    const size_t dot = programName.rfind('.');
    if (dot == std::string::npos || Lower(programName.substr(dot)) != ".exe")
        throw BuildError("a spanned set's program must be named *.exe (the volume files take its name), not \"" +
                         programName + "\"");
    return exeVolumes ? programName : programName.substr(0, dot) + ".ZIP";
}

SetPlan PlanSpannedSet(const Bytes& stub, const ByteSource& zipInput, const BuildOptions& options,
                       const SpanOptions& span, const std::string& archiveName) {
    if (span.diskSize == 0) throw BuildError("--span needs a disk size");
    StubParts parts = PrepareStub(stub, options);
    SetPlan set;
    set.exeVolumes = span.exeVolumes;
    set.marker = parts.marker;
    set.fileAlignment = parts.pe.fileAlignment;
    ConfigValues& cfg = set.config;
    cfg.textBlockOffset = parts.textOffset;
    cfg.archiveOffset = parts.textOffset + static_cast<uint32_t>(parts.textBlock.size());
    const uint64_t base = span.exeVolumes ? cfg.archiveOffset : kSpanSignatureSize;
    set.base = base;

    // The archive as the normaliser lays it out: its records held, its member data left in
    // the input until a volume is written.
    ZipArchive zip;
    NormalisedZip normalised;
    auto archive = std::make_shared<SplicedArchive>(zipInput);
    try {
        zip = ReadZip(zipInput);
        normalised = NormaliseZip(zipInput, zip, static_cast<uint32_t>(base), *archive);
    } catch (const BuildError& e) {
        throw BuildError(archiveName + ": " + e.what());
    }
    // The self-extractor reads an AES member's salt and verifier in one piece from one disk,
    // which the volume plan does not keep together.
    for (const ZipMember& m : zip.members)
        if (m.method == kMethodAes)
            throw BuildError(archiveName + ": " + m.name + " is encrypted with AES; a spanned set takes only the "
                             "traditional ZIP encryption (--zip-crypto)");
    set.members = zip.members.size();
    const Layout layout = MapLayout(*archive, base);

    // Disk 1 holds the program: with .EXE volumes it is the first volume and must end on the
    // file alignment, so that it is a whole executable without zero fill (the stub would read
    // fill as archive bytes); with .ZIP volumes it stands beside the first volume.
    const uint64_t programSize = AlignUp(cfg.archiveOffset, parts.pe.fileAlignment);
    uint64_t firstCapacity = span.diskSize;
    if (!span.exeVolumes) {
        if (span.diskSize < programSize + kSpanSignatureSize)
            throw BuildError("a disk of " + std::to_string(span.diskSize) + " bytes cannot hold the program (" +
                             std::to_string(programSize) + " bytes) and the start of the first .ZIP volume; "
                             "choose a larger --span size");
        firstCapacity = span.diskSize - programSize;
    }
    std::vector<uint64_t> ends =
        PlanVolumes(layout, firstCapacity, span.exeVolumes ? parts.pe.fileAlignment : 1, span);
    if (span.testEmptyVolume != 0) {
        const size_t k = span.testEmptyVolume;
        if (k < 2 || k > ends.size() + 1)
            throw BuildError("--test-empty-volume: disk " + std::to_string(k) + " is not between 2 and " +
                             std::to_string(ends.size() + 1));
        const uint64_t at = ends[k - 2];
        ends.insert(ends.begin() + static_cast<std::ptrdiff_t>(k - 1), at);
        set.notes.push_back("for tests only: disk " + std::to_string(k) + "'s volume is empty");
    }
    if (ends.size() > kMaxDisks)
        throw BuildError("the set would need " + std::to_string(ends.size()) + " disks; at most " +
                         std::to_string(kMaxDisks) + " can be labelled");
    WriteDiskNumbers(*archive, base, layout, ends);
    set.encryptionHeaderSplit = span.testSplitInEncryptionHeader;
    if (span.testSplitInEncryptionHeader)
        set.notes.push_back("for tests only: a volume ends inside the first encryption header");
    if (span.testSplitOnRefill) set.notes.push_back("for tests only: a volume ends on a refill boundary");

    // The program: with .EXE volumes its payload section holds the text block and disk 1's
    // share of the archive, which WriteVolume writes behind the headers finished here; with
    // .ZIP volumes only the text block.
    Bytes program = std::move(parts.stub);
    if (span.exeVolumes) {
        BeginPayloadSection(program, parts.pe, parts.textBlock.size() + (ends[0] - base));
        program.insert(program.end(), parts.textBlock.begin(), parts.textBlock.end());
    } else {
        AppendPayloadSection(program, parts.pe, parts.textBlock);
    }

    cfg.endRecordOffset = 0;  // no end record to check in the program's own file
    cfg.totalSize = normalised.totalSize;
    cfg.entryPoint = parts.pe.addressOfEntryPoint;
    cfg.flags = ChooseFlags(options, normalised, set.notes) | SFX_SPANNED | (span.exeVolumes ? SFX_SPAN_EXE : 0);
    if (zip.trailingBytes)
        set.notes.push_back(std::to_string(zip.trailingBytes) + " byte(s) after the archive's end record dropped");
    // The self-check covers the program up to the archive, all of which is in memory here.
    set.imageCrc = FinishImage(program, set.marker, cfg, options.selfCrc, set.notes);
    set.program = std::move(program);

    for (size_t disk = 0; disk < ends.size(); ++disk) {
        const uint64_t size = ends[disk] - VolumeStart(ends, disk);
        set.volumeSizes.push_back(disk == 0 && span.exeVolumes ? AlignUp(size, set.fileAlignment) : size);
    }
    set.ends = std::move(ends);
    set.archive = std::move(archive);
    set.notes.push_back("the set takes " + std::to_string(set.volumeSizes.size()) + " disk(s)");
    return set;
}

void WriteVolume(const SetPlan& set, size_t disk, ByteSink& out) {
    const uint64_t from = VolumeStart(set.ends, disk), to = set.ends[disk];
    if (disk == 0 && set.exeVolumes) {
        // The program: its head, disk 1's share of the archive, and the fill to the alignment.
        out.Write(set.program);
        set.archive->WriteTo(out, 0, to - set.base);
        out.Zeros(AlignUp(to, set.fileAlignment) - to);
        return;
    }
    if (disk == 0) {
        Bytes head;  // the stream in front of the archive
        Append32(head, set.ends.size() == 1 ? kSigSingleDisk : kSigDataDescriptor);
        out.Write(head);
    }
    const uint64_t a = std::max(from, set.base) - set.base, b = to - set.base;
    set.archive->WriteTo(out, a, b - a);
}

SpannedSet BuildSpannedSet(const Bytes& stub, const Bytes& zipInput, const BuildOptions& options,
                           const SpanOptions& span, const std::string& archiveName) {
    const MemorySource input(zipInput);
    const SetPlan plan = PlanSpannedSet(stub, input, options, span, archiveName);
    SpannedSet set;
    static_cast<SetFacts&>(set) = plan;
    for (size_t disk = 0; disk < plan.volumeSizes.size(); ++disk) {
        Bytes volume;
        MemorySink sink(volume);
        WriteVolume(plan, disk, sink);
        set.volumes.push_back(std::move(volume));
    }
    set.program = plan.exeVolumes ? set.volumes[0] : plan.program;
    return set;
}

VerifiedSfx VerifySpannedSet(const ByteSource& program, const std::vector<const ByteSource*>& volumes,
                             bool headerMayBeSplit) {
    VerifiedSfx v = VerifyProgram(program);
    const ConfigValues& cfg = v.config;
    if (!(cfg.flags & SFX_SPANNED)) Fail("the program is not marked as spanned");
    const bool exe = (cfg.flags & SFX_SPAN_EXE) != 0;
    if (volumes.empty() || volumes.size() > kMaxDisks) Fail("the set has no volumes or too many");
    if (exe && volumes[0] != &program &&
        (volumes[0]->Size() != program.Size() || !SameBytes(*volumes[0], 0, program, 0, program.Size())))
        Fail("disk 1's volume is not the program");

    // The walk of the stub: from ArchiveOffset of the program, or from the first .ZIP volume's
    // first byte, to the first central header.
    StubReader reader(volumes, 0, exe ? cfg.archiveOffset : 0);
    size_t locals = 0;
    uint64_t total = 0;
    bool first = true;
    for (;;) {
        const uint32_t signature = Get32(reader.Record(4, "a signature"));
        const bool opening = first;
        first = false;
        if (!exe && opening && (signature == kSigDataDescriptor || signature == kSigSingleDisk)) continue;
        if (signature == kSigCentralHeader) break;
        if (signature != kSigLocalHeader) Fail("the walk met a record that is not a local or central header");
        const uint8_t* l = reader.Record(kLocalHeaderSize - 4, "a local header");
        const uint16_t flags = Get16(l + kLocalFlags - 4);
        const uint32_t compressed = Get32(l + kLocalCompressedSize - 4);
        const size_t nameLength = Get16(l + kLocalNameLength - 4);
        const size_t extraLength = Get16(l + kLocalExtraLength - 4);
        if (nameLength > kMaxNameLength) Fail("a local name is longer than 200 bytes");
        total += Get32(l + kLocalUncompressedSize - 4);
        const uint8_t* n = reader.Record(nameLength + extraLength, "a name and extra field");
        const std::string name(reinterpret_cast<const char*>(n), nameLength);
        if (IsFolderName(name)) {
            reader.Skip(compressed, "a folder entry's data");
        } else if (flags & kFlagEncrypted) {
            if (compressed < kEncryptionHeaderSize) Fail("an encrypted member is too short for its header");
            if (headerMayBeSplit) reader.Data(kEncryptionHeaderSize);
            else reader.Skip(kEncryptionHeaderSize, "an encryption header");
            reader.Data(compressed - kEncryptionHeaderSize);
        } else {
            reader.Data(compressed);
        }
        if (flags & kFlagDescriptor) {
            if (Get32(reader.Record(kSignedDescriptorSize, "a data descriptor")) != kSigDataDescriptor)
                Fail("a member with a descriptor is not followed by a signed 16-byte descriptor");
        }
        ++locals;
    }
    if (total != cfg.totalSize) Fail("TotalSize is not the sum of the members' sizes");

    const JoinedSet joined(volumes);
    const ZipArchive zip = ReadZip(joined);
    if (zip.prefixBytes != 0) Fail("the directory's offsets do not match the volumes");
    CheckLaidOut(zip, locals, exe ? cfg.archiveOffset : kSpanSignatureSize);
    v.members = locals;
    return v;
}

VerifiedSfx VerifySpannedSet(const Bytes& program, const std::vector<Bytes>& volumes, bool headerMayBeSplit) {
    std::vector<MemorySource> sources;
    sources.reserve(volumes.size());
    for (const Bytes& v : volumes) sources.emplace_back(v);
    std::vector<const ByteSource*> pointers;
    for (const MemorySource& s : sources) pointers.push_back(&s);
    return VerifySpannedSet(MemorySource(program), pointers, headerMayBeSplit);
}

std::vector<std::string> WriteSpannedSet(const std::string& output, const SetPlan& set, const ByteSource& input) {
    const fs::path out(output);
    const std::string programName = out.filename().string();
    const std::string volumeName = VolumeFileName(programName, set.exeVolumes);
    const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");

    // What goes into each file: the program of a .ZIP set, a volume, or a short text.
    struct Target {
        fs::path path;
        size_t volume;          // the disk (from 0) whose volume this is; kNone for the others
        Bytes bytes;
    };
    constexpr size_t kNone = SIZE_MAX;
    std::vector<Target> targets;
    std::vector<std::string> folders;
    const size_t count = set.volumeSizes.size();
    for (size_t k = 1; k <= count; ++k) {
        const fs::path disk = folder / ("disk" + std::to_string(k));
        folders.push_back(disk.string());
        const std::string label = DiskLabel(k);
        if (k == 1 && !set.exeVolumes) targets.push_back({disk / programName, kNone, set.program});
        targets.push_back({disk / volumeName, k - 1, {}});
        targets.push_back({disk / ".windows-label", kNone, Bytes(label.begin(), label.end())});
        const std::string note = "Label this disk " + label + " (disk " + std::to_string(k) + " of " +
                                 std::to_string(count) + ").\r\nThe self-extractor " + programName +
                                 " on disk 1 asks for each disk by this label.\r\n";
        targets.push_back({disk / "LABEL.TXT", kNone, Bytes(note.begin(), note.end())});
    }

    // Each file under a temporary name beside its place, removed again on any failure.
    std::vector<std::unique_ptr<NewFile>> files;
    std::vector<std::string> volumePaths(count);
    std::string programPath;
    for (const Target& t : targets) {
        std::error_code ec;
        fs::create_directories(t.path.parent_path(), ec);
        if (ec) throw BuildError("cannot create the folder " + t.path.parent_path().string());
        files.push_back(std::make_unique<NewFile>(t.path.string()));
        NewFile& file = *files.back();
        if (t.volume == kNone) file.Sink().Write(t.bytes);
        else WriteVolume(set, t.volume, file.Sink());
        file.Close();
        if (t.volume != kNone) volumePaths[t.volume] = file.Path();
        if (&t == &targets[0] && !set.exeVolumes) programPath = file.Path();
    }
    // Read back what was written, as a set.
    const VolumeFiles volumes(volumePaths);
    VerifySameMembers(input, JoinedSet(volumes.Sources()));
    if (set.exeVolumes) {
        VerifySpannedSet(*volumes.Sources()[0], volumes.Sources(), set.encryptionHeaderSplit);
    } else {
        VerifySpannedSet(FileSource(programPath), volumes.Sources(), set.encryptionHeaderSplit);
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        try {
            files[i]->Replace();
        } catch (const BuildError&) {
            throw BuildError("cannot replace " + targets[i].path.string());
        }
    }
    return folders;
}

}  // namespace mksfx
