// ZIP normaliser: member checks, then the contiguous layout with shifted offsets.
#include "tools/mksfx/zip_normaliser.h"

#include <cctype>
#include <cstring>
#include <map>
#include <utility>

#include "base/member_name.h"
#include "extract/record_walker.h"
#include "platform/host/code_page.h"
#include "tools/mksfx/crc32.h"
#include "tools/mksfx/zip_format.h"

namespace mksfx {
namespace {

constexpr uint64_t kLimit32 = 0xFFFFFFFFull;

std::string Member(size_t index, const std::string& name) {
    return "member " + std::to_string(index + 1) + " " + QuoteName(name);
}

[[noreturn]] void TooLarge() {
    throw BuildError("the self-extractor would be 4 GiB or larger; its offsets must fit in 32 bits");
}

bool IsFolderEntry(const std::string& name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Without a descriptor the local header must already hold the member's CRC-32 and sizes,
// in its 32-bit fields or, for a Zip64 local header, in its Zip64 block.
bool LocalAgrees(const ZipMember& m) {
    if (Get32(&m.localFixed[kLocalCrc]) != m.crc) return false;
    if (!m.localZip64)
        return Get32(&m.localFixed[kLocalCompressedSize]) == m.compressedSize &&
               Get32(&m.localFixed[kLocalUncompressedSize]) == m.uncompressedSize;
    uint64_t uncompressed = 0, compressed = 0;
    return LocalZip64Sizes(m.localExtra, uncompressed, compressed) && uncompressed == m.uncompressedSize &&
           compressed == m.compressedSize;
}

Bytes CentralExtra(const ZipMember& m) {
    const size_t nameLength = Get16(&m.central[kCentralNameLength]);
    const auto start = m.central.begin() + static_cast<std::ptrdiff_t>(kCentralHeaderSize + nameLength);
    return Bytes(start, start + Get16(&m.central[kCentralExtraLength]));
}

using host::IsWellFormedUtf8;

// The member's extra fields as the self-extractor reads them, local and central; throws for
// two Unicode Path fields in one record and for records that disagree, as the self-extractor
// refuses them. Returns the name it writes.
std::string CheckExtraFields(size_t index, const ZipMember& m) {
    const Bytes central = CentralExtra(m);
    const ExtraFields local = ExtraFieldsOf(m.localExtra.data(), m.localExtra.size());
    const ExtraFields entry = ExtraFieldsOf(central.data(), central.size());
    if (local.unicodeFields > 1 || entry.unicodeFields > 1)
        throw BuildError(Member(index, m.name) + " has two Unicode Path fields (0x7075) in one record; zip tools "
                         "disagree on which names the member");
    if (std::memcmp(local.aes, entry.aes, sizeof local.aes) != 0)
        throw BuildError("damaged archive: " + Member(index, m.name) +
                         " has another AES field (0x9901) in its local header than in the central directory (version, "
                         "strength or inner method): other zip tools would read its data differently");
    if (std::memcmp(&local, &entry, sizeof local) != 0)
        throw BuildError("damaged archive: " + Member(index, m.name) +
                         " has another Unicode Path field (0x7075) in its local header than in the central directory: "
                         "other zip tools would list another name than the self-extractor writes");
    bool fromField = false;
    const std::string written = WrittenName(m.name, m.flags, central.data(), central.size(), &fromField);
    // With bit 11 set the header's name counts for the self-extractor and 7-Zip, the field's
    // for some other tools: they must be one name.
    const int length = UnicodePathLength(entry, Crc32(reinterpret_cast<const uint8_t*>(m.name.data()), m.name.size()));
    if ((m.flags & kFlagUtf8Name) && length >= 0 &&
        (length > static_cast<int>(kMaxNameLength) ||
         std::string(reinterpret_cast<const char*>(entry.unicode) + UNICODE_PATH_HEAD, static_cast<size_t>(length)) !=
             m.name))
        throw BuildError(Member(index, m.name) + " is marked as a UTF-8 name (bit 11) but its Unicode Path field "
                         "(0x7075) names it otherwise; zip tools disagree on its name");
    if (fromField && !IsWellFormedUtf8(written))
        throw BuildError(Member(index, m.name) + " takes its name " + QuoteName(written) +
                         " from a Unicode Path field (0x7075), which is not UTF-8: the self-extractor would pass it over");
    return written;
}

// The records as the self-extractor reads them: the bytes behind each signature.
LocalFileHeader LocalRecordOf(const Bytes& localFixed) {
    LocalFileHeader h;
    std::memcpy(&h, localFixed.data() + 4, sizeof h);
    return h;
}
CentralDirHeader EntryRecordOf(const ZipMember& m) {
    CentralDirHeader h;
    std::memcpy(&h, m.central.data() + 4, sizeof h);
    return h;
}
static_assert(sizeof(LocalFileHeader) + 4 == kLocalHeaderSize && sizeof(CentralDirHeader) + 4 == kCentralHeaderSize,
              "the engine's records are the stored bytes");

constexpr int kLocalTime = 10;      // the DOS time, then the date, in a local header

}  // namespace

ExtraFields ExtraFieldsOf(const uint8_t* extra, size_t length) {
    ExtraFields fields;
    ClearExtraFields(&fields);
    // The walk the self-extractor makes: a field that runs past the extra ends it.
    for (size_t at = 0; length - at >= 4;) {
        const uint16_t id = Get16(extra + at);
        const size_t size = Get16(extra + at + 2);
        at += 4;
        if (size > length - at) break;
        if (uint8_t* slot = ExtraFieldSlot(&fields, id, static_cast<uint32_t>(size))) std::memcpy(slot, extra + at, size);
        at += size;
    }
    return fields;
}

namespace {
// The data of the last field id in extra (whole fields only), or empty.
std::string LastFieldData(const uint8_t* extra, size_t length, uint16_t id) {
    std::string data;
    for (size_t at = 0; length - at >= 4;) {
        const size_t size = Get16(extra + at + 2);
        if (size > length - at - 4) break;
        if (Get16(extra + at) == id) data.assign(reinterpret_cast<const char*>(extra + at + 4), size);
        at += 4 + size;
    }
    return data;
}
}  // namespace

std::string WrittenName(const std::string& storedName, uint16_t flags, const uint8_t* extra, size_t length,
                        bool* fromField) {
    const ExtraFields fields = ExtraFieldsOf(extra, length);
    const int named = UnicodePathLength(fields, Crc32(reinterpret_cast<const uint8_t*>(storedName.data()), storedName.size()));
    const bool taken = named >= 0 && !(flags & kFlagUtf8Name);
    if (fromField) *fromField = taken;
    if (!taken) return storedName;
    return LastFieldData(extra, length, EXTRA_FIELD_UNICODE_PATH).substr(UNICODE_PATH_HEAD);
}

RecordDifference LocalDisagreement(const ZipMember& m) {
    LocalFileHeader local = LocalRecordOf(m.localFixed);
    if (m.flags & kFlagDescriptor) {
        local.crc32 = m.crc;
        local.compressedSize = m.compressedSize;
        local.uncompressedSize = m.uncompressedSize;
    }
    return RecordDifferenceOf(local, EntryRecordOf(m));
}

bool MendFromDirectory(Bytes& localFixed, const ZipMember& m) {
    const CentralDirHeader entry = EntryRecordOf(m);
    const LocalFileHeader before = LocalRecordOf(localFixed);
    Put16(&localFixed[kLocalTime], entry.time);
    Put16(&localFixed[kLocalTime + 2], entry.date);
    Put16(&localFixed[kLocalFlags], static_cast<uint16_t>((before.flags & ~kFlagUtf8Name) | (entry.flags & kFlagUtf8Name)));
    return before.time != entry.time || before.date != entry.date ||
           ((before.flags ^ entry.flags) & kFlagUtf8Name) != 0;
}

std::string NameProblem(const std::string& name) {
    if (name.empty()) return "has an empty name";
    if (name.size() > kMaxNameLength)
        return "has a name of " + std::to_string(name.size()) + " bytes; the self-extractor takes at most " +
               std::to_string(kMaxNameLength);
    if (name.find('\0') != std::string::npos) return "has a NUL byte in its name";
    if (name[0] == '/' || name[0] == '\\') return "has an absolute name (it starts with a path separator)";
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return "has an absolute name (it starts with a drive letter)";
    // Anywhere else a colon would name a drive or an alternate stream of a file on Windows.
    if (name.find(':') != std::string::npos) return "has a ':' in its name";
    size_t start = 0;
    while (start <= name.size()) {
        size_t stop = name.find_first_of("/\\", start);
        if (stop == std::string::npos) stop = name.size();
        if (ComponentClimbsOut(name.data() + start, stop - start))
            return "has a name that leads outside the target folder (a component of dots such as '..')";
        start = stop + 1;
    }
    // What Windows cannot create as named, by the rule the stub shares.
    for (start = 0; start <= name.size();) {
        size_t stop = name.find_first_of("/\\", start);
        if (stop == std::string::npos) stop = name.size();
        switch (ComponentFaultOf(name.data() + start, stop - start)) {
        case COMPONENT_BAD_CHARACTER:
            return "has a character in its name that Windows does not allow (<>\"|?* or a control character)";
        case COMPONENT_DROPPED_END:
            return "has a name part that ends in a dot or a blank, which Windows drops";
        case COMPONENT_DEVICE:
            return "has a name that Windows takes for a device (" + name.substr(start, stop - start) +
                   "), which the self-extractor cannot write";
        default:
            break;
        }
        start = stop + 1;
    }
    return "";
}

void CheckMembers(const ZipArchive& zip) {
    if (zip.members.empty()) throw BuildError("the archive holds no members: nothing to extract");
    uint64_t total = 0;
    std::vector<std::string> written;       // the name each member is written under
    for (size_t i = 0; i < zip.members.size(); ++i) {
        const ZipMember& m = zip.members[i];
        if (m.localName != m.name)
            throw BuildError(Member(i, m.name) + " has another name in its local header (" +
                             QuoteName(m.localName) + ")");
        written.push_back(CheckExtraFields(i, m));
        const std::string& name = written.back();
        const std::string problem = NameProblem(name);
        if (!problem.empty())
            throw BuildError(Member(i, m.name) + " " + problem +
                             (name != m.name ? " (the name its Unicode Path field gives: " + QuoteName(name) + ")" : ""));
        int method = m.method;
        if (method == kMethodAes) {
            const AesField aes = ReadAesField(m.localExtra.data(), m.localExtra.size());  // the directory's agrees
            method = aes.method;
            if (aes.version == 0 || !(m.flags & kFlagEncrypted))
                throw BuildError(Member(i, m.name) + " is marked AES-encrypted (method 99) without the encryption "
                                 "field the self-extractor reads");
        }
        if (method != kMethodStored && method != kMethodDeflated)
            throw BuildError(Member(i, m.name) + " uses compression method " + std::to_string(method) +
                             "; the self-extractor takes only stored (0) and deflated (8) members");
        if (Get16(&m.localFixed[kLocalMethod]) != m.method)
            throw BuildError("damaged archive: " + Member(i, m.name) +
                             " has another compression method in its local header");
        const uint16_t localFlags = Get16(&m.localFixed[kLocalFlags]);
        if ((m.flags | localFlags) & (kFlagStrongEncryption | kFlagMaskedHeaders))
            throw BuildError(Member(i, m.name) + " uses strong encryption; the self-extractor takes only the "
                             "traditional ZIP encryption");
        if ((localFlags ^ m.flags) & (kFlagEncrypted | kFlagDescriptor))
            throw BuildError("damaged archive: " + Member(i, m.name) +
                             " has other encryption or descriptor flags in its local header");
        if (!(m.flags & kFlagDescriptor) && !LocalAgrees(m))
            throw BuildError("damaged archive: the local header of " + Member(i, m.name) +
                             " disagrees with the central directory about its CRC-32 or sizes");
        // The walker reads a name flagged UTF-8 as UTF-8, and passes over one that is not.
        if ((m.flags & kFlagUtf8Name) && !IsWellFormedUtf8(m.name))
            throw BuildError(Member(i, m.name) + " is marked as a UTF-8 name (bit 11), but its name is not UTF-8: "
                             "the self-extractor would pass it over");
        // The copy takes the directory's time, unless a streamed member's traditional password
        // check reads its high byte from the local header, where the encryption put it.
        const uint16_t localTime = Get16(&m.localFixed[kLocalTime]);
        const uint16_t entryTime = EntryRecordOf(m).time;
        if ((m.flags & kFlagEncrypted) && (m.flags & kFlagDescriptor) && m.method != kMethodAes &&
            (localTime >> 8) != (entryTime >> 8))
            throw BuildError(Member(i, m.name) + " has another time in its local header than in the directory, and "
                             "the password check of this streamed encrypted member reads it there; the "
                             "self-extractor would refuse the header, and taking the directory's time would refuse "
                             "the password");
        // The self-extractor passes over a folder entry's data only when its uncompressed
        // size is 0; any other size would leave its walk inside the data.
        if (IsFolderEntry(name) && m.uncompressedSize != 0)
            throw BuildError(Member(i, m.name) + " is a folder entry that holds data");
        total += m.uncompressedSize;
    }
    // Windows does not tell names apart by case: two such members would be one file (two
    // folder entries are one folder, which is harmless).
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < zip.members.size(); ++i) {
        const ZipMember& m = zip.members[i];
        // A name taken from a Unicode Path field is UTF-8 like one flagged so.
        const bool utf8 = (m.flags & kFlagUtf8Name) != 0 || written[i] != m.name;
        const auto [it, fresh] = seen.emplace(WindowsKey(written[i], utf8), i);
        if (!fresh && !(IsFolderEntry(written[i]) && IsFolderEntry(written[it->second])))
            throw BuildError(Member(i, written[i]) + " and " + Member(it->second, written[it->second]) +
                             " would be one file on Windows, which does not tell names apart by case");
    }
    if (total > kLimit32)
        throw BuildError("the members' uncompressed sizes add up to 4 GiB or more; the self-extractor counts "
                         "its progress in 32 bits");
}

std::string HeaderName(const ZipMember& m, Bytes& extra, Bytes& header, NormalisedZip& out) {
    const Bytes central = CentralExtra(m);
    bool fromField = false;
    const std::string name = WrittenName(m.name, m.flags, central.data(), central.size(), &fromField);
    extra = WithoutExtraBlocks(extra, EXTRA_FIELD_UNICODE_PATH);
    if (fromField) {
        Put16(&header[kLocalFlags], static_cast<uint16_t>(Get16(&header[kLocalFlags]) | kFlagUtf8Name));
        Put16(&header[kLocalNameLength], static_cast<uint16_t>(name.size()));
        ++out.unicodeNamesTaken;
    }
    return name;
}

Bytes CentralCopy(const ZipMember& m) {
    const Bytes extra = CentralExtra(m);
    bool fromField = false;
    const std::string name = WrittenName(m.name, m.flags, extra.data(), extra.size(), &fromField);
    const Bytes kept = WithoutExtraBlocks(extra, EXTRA_FIELD_UNICODE_PATH);
    Bytes central(m.central.begin(), m.central.begin() + kCentralHeaderSize);
    if (fromField) Put16(&central[kCentralFlags], static_cast<uint16_t>(m.flags | kFlagUtf8Name));
    Put16(&central[kCentralNameLength], static_cast<uint16_t>(name.size()));
    Put16(&central[kCentralExtraLength], static_cast<uint16_t>(kept.size()));
    central.insert(central.end(), name.begin(), name.end());
    central.insert(central.end(), kept.begin(), kept.end());
    central.insert(central.end(), m.central.begin() + static_cast<std::ptrdiff_t>(kCentralHeaderSize + m.name.size() + extra.size()),
                   m.central.end());
    return central;
}

NormalisedZip NormaliseZip(const ByteSource& input, const ZipArchive& zip, uint32_t archiveOffset, ByteSink& sink) {
    CheckMembers(zip);
    NormalisedZip out;
    const uint64_t start = sink.Written();
    // The file offset the next byte written will have.
    const auto here = [&] { return archiveOffset + (sink.Written() - start); };
    std::vector<uint64_t> localOffsets;
    uint64_t total = 0;

    for (const ZipMember& m : zip.members) {
        localOffsets.push_back(here());
        Bytes header = m.localFixed;
        Bytes extra = m.localExtra;
        if (MendFromDirectory(header, m)) ++out.headersMended;
        // A streamed member's local header may carry zeros or Zip64 escapes; the
        // self-extractor trusts the local sizes, so the directory's values go in. Bit 3 stays.
        if (Get32(&header[kLocalCrc]) != m.crc || Get32(&header[kLocalCompressedSize]) != m.compressedSize ||
            Get32(&header[kLocalUncompressedSize]) != m.uncompressedSize) {
            Put32(&header[kLocalCrc], m.crc);
            Put32(&header[kLocalCompressedSize], m.compressedSize);
            Put32(&header[kLocalUncompressedSize], m.uncompressedSize);
            ++out.headersCompleted;
        }
        // A Zip64 block may stand only beside escaped sizes: it goes with them.
        if (m.localZip64) extra = WithoutZip64Extra(extra);
        const std::string name = HeaderName(m, extra, header, out);
        Put16(&header[kLocalExtraLength], static_cast<uint16_t>(extra.size()));
        // Checked before the member is written: members that share one local header are
        // copied once each, so the result can outgrow the input.
        const uint64_t descriptor = (m.flags & kFlagDescriptor) ? kSignedDescriptorSize : 0;
        if (here() + header.size() + name.size() + extra.size() + m.compressedSize + descriptor >= kLimit32)
            TooLarge();
        header.insert(header.end(), name.begin(), name.end());
        header.insert(header.end(), extra.begin(), extra.end());
        sink.Write(header);
        sink.Copy(input, m.dataPosition, m.compressedSize);
        if (m.flags & kFlagDescriptor) {
            // The self-extractor passes over exactly 16 bytes after the data: write the
            // descriptor in its signed form, whatever form (or none) the input had.
            Bytes signedForm;
            Append32(signedForm, kSigDataDescriptor);
            Append32(signedForm, m.crc);
            Append32(signedForm, m.compressedSize);
            Append32(signedForm, m.uncompressedSize);
            const uint64_t after = m.dataPosition + m.compressedSize;
            if (input.Size() - after < kSignedDescriptorSize ||
                input.Read(after, kSignedDescriptorSize) != signedForm)
                ++out.descriptorsRewritten;
            sink.Write(signedForm);
        }
        if (m.flags & kFlagEncrypted) out.anyEncrypted = true;
        total += m.uncompressedSize;
    }

    const uint64_t centralOffset = here();
    for (size_t i = 0; i < zip.members.size(); ++i) {
        Bytes central = CentralCopy(zip.members[i]);
        Put32(&central[kCentralLocalOffset], static_cast<uint32_t>(localOffsets[i]));
        sink.Write(central);
    }
    const uint64_t endOffset = here();
    // Every offset must fit its 32-bit field (and not become the Zip64 escape value).
    if (endOffset + kEndRecordSize + zip.comment.size() >= kLimit32) TooLarge();
    Bytes end = zip.endRecord;
    Put32(&end[kEndCentralOffset], static_cast<uint32_t>(centralOffset));
    // Names taken from Unicode Path fields and the fields dropped change the directory's size.
    Put32(&end[kEndCentralSize], static_cast<uint32_t>(endOffset - centralOffset));
    sink.Write(end);
    sink.Write(zip.comment);

    out.size = sink.Written() - start;
    out.endRecordOffset = static_cast<uint32_t>(endOffset);
    out.totalSize = static_cast<uint32_t>(total);
    return out;
}

NormalisedZip NormaliseZip(const Bytes& input, const ZipArchive& zip, uint32_t archiveOffset) {
    Bytes bytes;
    MemorySink sink(bytes);
    NormalisedZip out = NormaliseZip(MemorySource(input), zip, archiveOffset, sink);
    out.bytes = std::move(bytes);
    return out;
}

AesField ReadAesField(const uint8_t* extra, size_t length) {
    uint16_t version = 0, method = 0;
    uint8_t strength = 0;
    if (!::ReadAesField(ExtraFieldsOf(extra, length), &version, &strength, &method)) return {};
    return {version, method};
}

}  // namespace mksfx
