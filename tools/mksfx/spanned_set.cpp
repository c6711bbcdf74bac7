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
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/sfx_config.h"
#include "tools/mksfx/file_io.h"
#include "tools/mksfx/pe_writer.h"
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

// Maps the normalised archive, which begins at stream position base: local headers with
// their names and extra fields, data and descriptors, the central headers and the end record.
// The normaliser wrote the archive, so its records are whole and in order; only the
// positions are wanted here.
Layout MapLayout(const Bytes& archive, uint64_t base) {
    Layout layout;
    layout.closed.push_back({0, base});  // the program, or the spanning signature
    size_t pos = 0;
    while (Get32(&archive[pos]) == kSigLocalHeader) {
        const uint8_t* l = &archive[pos];
        const uint16_t flags = Get16(l + kLocalFlags);
        const uint32_t compressed = Get32(l + kLocalCompressedSize);
        const size_t nameLength = Get16(l + kLocalNameLength);
        const std::string name(reinterpret_cast<const char*>(l + kLocalHeaderSize), nameLength);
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
        pos = static_cast<size_t>(end - base);
        if (flags & kFlagDescriptor) {
            // Neither between the data and the descriptor nor inside it.
            layout.closed.push_back({end - 1, end + kSignedDescriptorSize});
            pos += kSignedDescriptorSize;
        }
    }
    layout.centralStart = base + pos;
    while (Get32(&archive[pos]) == kSigCentralHeader) {
        const uint8_t* c = &archive[pos];
        const size_t length = kCentralHeaderSize + Get16(c + kCentralNameLength) + Get16(c + kCentralExtraLength) +
                              Get16(c + kCentralCommentLength);
        layout.centralHeaders.push_back(base + pos);
        layout.closed.push_back({base + pos, base + pos + length});
        pos += length;
    }
    layout.endRecord = base + pos;
    layout.total = base + archive.size();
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
void WriteDiskNumbers(Bytes& archive, uint64_t base, const Layout& layout, const std::vector<uint64_t>& ends) {
    const size_t endDisk = DiskOf(ends, layout.endRecord);
    uint16_t onEndDisk = 0;
    for (uint64_t at : layout.centralHeaders) {
        uint8_t* c = &archive[static_cast<size_t>(at - base)];
        const uint64_t local = Get32(c + kCentralLocalOffset);
        const size_t disk = DiskOf(ends, local);
        Put16(c + kCentralDiskStart, static_cast<uint16_t>(disk));
        Put32(c + kCentralLocalOffset, static_cast<uint32_t>(local - VolumeStart(ends, disk)));
        if (DiskOf(ends, at) == endDisk) ++onEndDisk;
    }
    uint8_t* e = &archive[static_cast<size_t>(layout.endRecord - base)];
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

// The end record of the set's last volume that holds one: searched backwards behind a comment
// that ends exactly at the volume's end. Returns false when there is none.
bool FindEndRecord(const Bytes& volume, size_t& at) {
    if (volume.size() < kEndRecordSize) return false;
    const size_t last = volume.size() - kEndRecordSize;
    const size_t first = last > kMaxCommentLength ? last - kMaxCommentLength : 0;
    // A set that fits on one disk of .EXE volumes ends with the program's zero fill.
    size_t zeros = 0;
    while (zeros < volume.size() && volume[volume.size() - 1 - zeros] == 0) ++zeros;
    for (size_t p = last + 1; p-- > first;) {
        if (Get32(&volume[p]) != kSigEndRecord) continue;
        const size_t commentEnd = p + kEndRecordSize + Get16(&volume[p + kEndCommentLength]);
        if (commentEnd <= volume.size() && volume.size() - commentEnd <= zeros) {
            at = p;
            return true;
        }
    }
    return false;
}

// Reads the volumes one after another the way the stub does: records whole from one volume
// (an exhausted volume gives way to the next one that holds anything), member data across
// volumes.
class StubReader {
public:
    StubReader(const std::vector<Bytes>& volumes, size_t disk, size_t pos)
        : volumes_(volumes), disk_(disk), pos_(pos) {}

    // The position of a record of size bytes, which must lie whole on one volume.
    const uint8_t* Record(size_t size, const char* what) {
        static const uint8_t nothing = 0;
        if (size == 0) return &nothing;
        if (volumes_[disk_].size() == pos_) NextDisk(what);
        if (volumes_[disk_].size() - pos_ < size)
            Fail(std::string(what) + " is split between disk " + std::to_string(disk_ + 1) + " and the next");
        const uint8_t* p = &volumes_[disk_][pos_];
        pos_ += size;
        return p;
    }

    // Member data of size bytes, read on across volumes.
    void Data(uint64_t size) {
        while (size > 0) {
            if (volumes_[disk_].size() == pos_) NextDisk("member data");
            const uint64_t here = std::min<uint64_t>(size, volumes_[disk_].size() - pos_);
            pos_ += static_cast<size_t>(here);
            size -= here;
        }
    }

private:
    void NextDisk(const char* what) {
        do {
            if (++disk_ == volumes_.size()) Fail(std::string(what) + " runs past the last disk");
            pos_ = 0;
        } while (volumes_[disk_].empty());
    }

    const std::vector<Bytes>& volumes_;
    size_t disk_;
    size_t pos_;
};

}  // namespace

std::string DiskLabel(size_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "%03zu", number);
    return kLabelPrefix + std::string(text);
}

uint64_t ParseDiskSize(const std::string& text) {
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    const std::string suffix = Lower(text.substr(digits));
    uint64_t unit = 1;
    if (suffix == "k") unit = 1024;
    else if (suffix == "m") unit = 1024 * 1024;
    else if (!suffix.empty()) digits = 0;
    if (digits == 0 || digits > 10)
        throw BuildError("--span takes a disk size in bytes, or with k or m for KiB or MiB, not \"" + text + "\"");
    const uint64_t size = std::stoull(text.substr(0, digits)) * unit;
    // Disk 1 of an .EXE set is the program, which cannot start from a file of 2 GiB or more.
    if (size == 0 || size >= kMaxProgramSize)
        throw BuildError("--span: the disk size must lie between 1 byte and 2 GiB, not \"" + text + "\"");
    return size;
}

std::string VolumeFileName(const std::string& programName, bool exeVolumes) {
    const size_t dot = programName.rfind('.');
    if (dot == std::string::npos || Lower(programName.substr(dot)) != ".exe")
        throw BuildError("a spanned set's program must be named *.exe (the volume files take its name), not \"" +
                         programName + "\"");
    return exeVolumes ? programName : programName.substr(0, dot) + ".ZIP";
}

SpannedSet BuildSpannedSet(const Bytes& stub, const Bytes& zipInput, const BuildOptions& options,
                           const SpanOptions& span, const std::string& archiveName) {
    if (span.diskSize == 0) throw BuildError("--span needs a disk size");
    StubParts parts = PrepareStub(stub, options);
    SpannedSet set;
    set.exeVolumes = span.exeVolumes;
    set.marker = parts.marker;
    ConfigValues& cfg = set.config;
    cfg.textBlockOffset = parts.textOffset;
    cfg.archiveOffset = parts.textOffset + static_cast<uint32_t>(parts.textBlock.size());
    const uint64_t base = span.exeVolumes ? cfg.archiveOffset : kSpanSignatureSize;

    ZipArchive zip;
    NormalisedZip normalised;
    try {
        zip = ReadZip(zipInput);
        normalised = NormaliseZip(zipInput, zip, static_cast<uint32_t>(base));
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
    Bytes& archive = normalised.bytes;
    const Layout layout = MapLayout(archive, base);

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
    WriteDiskNumbers(archive, base, layout, ends);
    set.encryptionHeaderSplit = span.testSplitInEncryptionHeader;
    if (span.testSplitInEncryptionHeader)
        set.notes.push_back("for tests only: a volume ends inside the first encryption header");
    if (span.testSplitOnRefill) set.notes.push_back("for tests only: a volume ends on a refill boundary");

    // The stream, cut into volumes.
    Bytes program = std::move(parts.stub);
    Bytes payload = parts.textBlock;
    Bytes head;  // the stream in front of the archive, when it is not the program
    if (span.exeVolumes) {
        payload.insert(payload.end(), archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(ends[0] - base));
    } else {
        Append32(head, ends.size() == 1 ? kSigSingleDisk : kSigDataDescriptor);
    }
    AppendPayloadSection(program, parts.pe, payload);

    cfg.endRecordOffset = 0;  // no end record to check in the program's own file
    cfg.totalSize = normalised.totalSize;
    cfg.entryPoint = parts.pe.addressOfEntryPoint;
    cfg.flags = ChooseFlags(options, normalised, set.notes) | SFX_SPANNED | (span.exeVolumes ? SFX_SPAN_EXE : 0);
    if (zip.trailingBytes)
        set.notes.push_back(std::to_string(zip.trailingBytes) + " byte(s) after the archive's end record dropped");
    set.imageCrc = FinishImage(program, set.marker, cfg, options.selfCrc, set.notes);

    for (size_t disk = 0; disk < ends.size(); ++disk) {
        const uint64_t from = VolumeStart(ends, disk), to = ends[disk];
        Bytes volume;
        if (disk == 0 && span.exeVolumes) {
            volume = program;
        } else {
            if (disk == 0) volume = head;
            const uint64_t a = std::max(from, base) - base, b = to - base;
            volume.insert(volume.end(), archive.begin() + static_cast<std::ptrdiff_t>(a),
                          archive.begin() + static_cast<std::ptrdiff_t>(b));
        }
        set.volumes.push_back(std::move(volume));
    }
    set.program = std::move(program);
    set.notes.push_back("the set takes " + std::to_string(set.volumes.size()) + " disk(s)");
    return set;
}

Bytes JoinSpannedSet(const std::vector<Bytes>& volumes) {
    std::vector<uint64_t> starts;
    Bytes joined;
    for (const Bytes& v : volumes) {
        starts.push_back(joined.size());
        joined.insert(joined.end(), v.begin(), v.end());
    }
    size_t last = volumes.size();
    while (last > 0 && volumes[last - 1].empty()) --last;
    size_t inLast = 0;
    if (last == 0 || !FindEndRecord(volumes[last - 1], inLast)) Fail("the last volume holds no end record");
    --last;
    uint8_t* e = &joined[starts[last] + inLast];
    if (Get16(e + kEndDiskNumber) != last) Fail("the end record gives another disk number than its own");
    const size_t centralDisk = Get16(e + kEndCentralDisk);
    const uint64_t centralOffset = Get32(e + kEndCentralOffset);
    if (centralDisk >= volumes.size() || centralOffset >= volumes[centralDisk].size())
        Fail("the end record places the central directory outside the set");
    const uint64_t centralStart = starts[centralDisk] + centralOffset;
    const uint64_t endRecord = starts[last] + inLast;
    if (centralStart + Get32(e + kEndCentralSize) != endRecord)
        Fail("the central directory does not end where the end record begins");
    const size_t count = Get16(e + kEndEntriesTotal);
    size_t onLast = 0;
    uint64_t pos = centralStart;
    for (size_t i = 0; i < count; ++i) {
        // pos never passes endRecord: each entry is measured against what is left before it.
        if (endRecord - pos < kCentralHeaderSize || Get32(&joined[pos]) != kSigCentralHeader)
            Fail("central directory entry " + std::to_string(i + 1) + " is missing or cut short");
        uint8_t* c = &joined[pos];
        const uint64_t length = kCentralHeaderSize + Get16(c + kCentralNameLength) +
                                Get16(c + kCentralExtraLength) + Get16(c + kCentralCommentLength);
        if (length > endRecord - pos)
            Fail("central directory entry " + std::to_string(i + 1) + " runs into the end record");
        const size_t disk = Get16(c + kCentralDiskStart);
        const uint64_t offset = Get32(c + kCentralLocalOffset);
        if (disk >= volumes.size() || offset >= volumes[disk].size())
            Fail("central directory entry " + std::to_string(i + 1) + " places its local header outside the set");
        const uint64_t local = starts[disk] + offset;
        if (local > 0xFFFFFFFFull) Fail("the joined set would not fit 32-bit offsets");
        Put16(c + kCentralDiskStart, 0);
        Put32(c + kCentralLocalOffset, static_cast<uint32_t>(local));
        if (pos >= starts[last]) ++onLast;
        pos += length;
    }
    if (pos != endRecord) Fail("the central directory holds other than the entries its end record counts");
    if (Get16(e + kEndEntriesOnDisk) != onLast)
        Fail("the end record counts another number of directory entries on its disk");
    if (centralStart > 0xFFFFFFFFull) Fail("the joined set would not fit 32-bit offsets");
    Put16(e + kEndDiskNumber, 0);
    Put16(e + kEndCentralDisk, 0);
    Put16(e + kEndEntriesOnDisk, static_cast<uint16_t>(count));
    Put32(e + kEndCentralOffset, static_cast<uint32_t>(centralStart));
    return joined;
}

VerifiedSfx VerifySpannedSet(const Bytes& program, const std::vector<Bytes>& volumes, bool headerMayBeSplit) {
    VerifiedSfx v = VerifyProgram(program);
    const ConfigValues& cfg = v.config;
    if (!(cfg.flags & SFX_SPANNED)) Fail("the program is not marked as spanned");
    const bool exe = (cfg.flags & SFX_SPAN_EXE) != 0;
    if (volumes.empty() || volumes.size() > kMaxDisks) Fail("the set has no volumes or too many");
    if (exe && volumes[0] != program) Fail("disk 1's volume is not the program");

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
        if (nameLength > kMaxNameLength) Fail("a local name is longer than 200 bytes");
        total += Get32(l + kLocalUncompressedSize - 4);
        const uint8_t* n = reader.Record(nameLength + Get16(l + kLocalExtraLength - 4), "a name and extra field");
        const std::string name(reinterpret_cast<const char*>(n), nameLength);
        if (IsFolderName(name)) {
            reader.Record(compressed, "a folder entry's data");
        } else if (flags & kFlagEncrypted) {
            if (compressed < kEncryptionHeaderSize) Fail("an encrypted member is too short for its header");
            if (headerMayBeSplit) reader.Data(kEncryptionHeaderSize);
            else reader.Record(kEncryptionHeaderSize, "an encryption header");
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

    const Bytes joined = JoinSpannedSet(volumes);
    const ZipArchive zip = ReadZip(joined);
    if (zip.prefixBytes != 0) Fail("the directory's offsets do not match the volumes");
    CheckLaidOut(zip, locals, exe ? cfg.archiveOffset : kSpanSignatureSize);
    v.members = locals;
    return v;
}

std::vector<std::string> WriteSpannedSet(const std::string& output, const SpannedSet& set) {
    const fs::path out(output);
    const std::string programName = out.filename().string();
    const std::string volumeName = VolumeFileName(programName, set.exeVolumes);
    const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");

    struct Target {
        fs::path path;
        const Bytes* bytes;
        Bytes text;
    };
    std::vector<Target> targets;
    std::vector<std::string> folders;
    const size_t count = set.volumes.size();
    for (size_t k = 1; k <= count; ++k) {
        const fs::path disk = folder / ("disk" + std::to_string(k));
        folders.push_back(disk.string());
        const std::string label = DiskLabel(k);
        if (k == 1 && !set.exeVolumes) targets.push_back({disk / programName, &set.program, {}});
        targets.push_back({disk / volumeName, &set.volumes[k - 1], {}});
        targets.push_back({disk / ".windows-label", nullptr, Bytes(label.begin(), label.end())});
        const std::string note = "Label this disk " + label + " (disk " + std::to_string(k) + " of " +
                                 std::to_string(count) + ").\r\nThe self-extractor " + programName +
                                 " on disk 1 asks for each disk by this label.\r\n";
        targets.push_back({disk / "LABEL.TXT", nullptr, Bytes(note.begin(), note.end())});
    }

    std::vector<fs::path> written;
    auto removeWritten = [&]() {
        std::error_code ignored;
        for (const fs::path& p : written) fs::remove(p, ignored);
    };
    try {
        for (const Target& t : targets) {
            std::error_code ec;
            fs::create_directories(t.path.parent_path(), ec);
            if (ec) throw BuildError("cannot create the folder " + t.path.parent_path().string());
            const fs::path temp = t.path.string() + ".mksfx-tmp";
            written.push_back(temp);
            WriteFileChecked(temp.string(), t.bytes ? *t.bytes : t.text, [](const Bytes&) {});
        }
        // Read back what was written, as a set.
        const Bytes program = ReadWholeFile((folder / "disk1" / programName).string() + ".mksfx-tmp");
        std::vector<Bytes> volumes;
        for (size_t k = 1; k <= count; ++k)
            volumes.push_back(
                ReadWholeFile((folder / ("disk" + std::to_string(k)) / volumeName).string() + ".mksfx-tmp"));
        VerifySpannedSet(program, volumes, set.encryptionHeaderSplit);
        for (const Target& t : targets) {
            std::error_code ec;
            fs::rename(t.path.string() + ".mksfx-tmp", t.path, ec);
            if (ec) throw BuildError("cannot replace " + t.path.string());
        }
    } catch (...) {
        removeWritten();
        throw;
    }
    return folders;
}

}  // namespace mksfx
