// The verify command. The engine reads the self-extractor through the host platform, as the
// stub reads its own file: in buffers, never the whole file at once. What the builder itself
// reads here is as small: the configuration block, found by scanning the file in chunks, and
// the central directory behind it, then each extracted file as a stream for its CRC-32.
//
// The host machine for the run: drive S: is the folder that holds the file, drive T: a fresh
// folder under the host platform's temporary root (removed when mksfx ends); the command line
// is `"S:\FILE.exe" /auto T:\OUT`. The password dialog, when it comes, is answered from
// --password; every message box is recorded and counts as a failure.
//
// A spanned set is verified from its program on disk 1 (mksfx --span's diskN folders): drive
// A: is a removable drive that holds disk 1, labelled as its .windows-label says, the program
// runs as A:\FILE.exe, and each request for another disk is answered by inserting that disk's
// folder with its label; those requests are listed, not counted as failures.
#include "tools/mksfx/verify.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "extract/output_paths.h"
#include "extract/record_walker.h"
#include "base/member_name.h"
#include "base/run_state.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "platform/host/code_page.h"
#include "platform/host/host_machine.h"
#include "startup/installer.h"
#include "startup/sfx_main.h"
#include "tools/mksfx/byte_order.h"
#include "tools/mksfx/crc32.h"
#include "tools/mksfx/file_io.h"
#include "tools/mksfx/folder_pack.h"
#include "tools/mksfx/joined_set.h"
#include "tools/mksfx/pe_writer.h"
#include "tools/mksfx/printable.h"
#include "tools/mksfx/run_program.h"
#include "tools/mksfx/signing.h"
#include "tools/mksfx/spanned_set.h"
#include "tools/mksfx/volume_files.h"
#include "tools/mksfx/zip_reader.h"
#include "tools/mksfx/zip_format.h"
#include "tools/mksfx/zip_normaliser.h"
#include "ui/ui.h"

namespace fs = std::filesystem;

namespace mksfx {
namespace {

constexpr size_t kScanChunk = 1 << 16;
constexpr char kPasswordCaption[] = "Parvok Self-Extractor - Password";
constexpr char kTarget[] = "T:\\OUT";

// A file read at offsets; closes itself.
class Reader {
public:
    explicit Reader(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Reader() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Reads up to size bytes at offset; returns how many came.
    size_t ReadAt(uint64_t offset, void* buffer, size_t size) const {
        size_t done = 0;
        while (done < size) {
            const ssize_t got = pread(fd_, static_cast<uint8_t*>(buffer) + done, size - done,
                                      static_cast<off_t>(offset + done));
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        return done;
    }
    uint64_t Size() const { return static_cast<uint64_t>(lseek(fd_, 0, SEEK_END)); }
private:
    int fd_;
};

// Finds the first configuration marker, scanning in chunks that overlap by the marker's
// length less one; loads the block behind it into SfxConfig, as the loader would map it.
bool LoadConfig(const Reader& file) {
    const uint8_t* marker = SfxMarker();
    Bytes chunk(kScanChunk + SFX_MARKER_SIZE);
    uint64_t base = 0;
    size_t carried = 0;
    for (;;) {
        const size_t got = file.ReadAt(base + carried, chunk.data() + carried, kScanChunk);
        const size_t have = carried + got;
        for (size_t i = 0; i + SFX_MARKER_SIZE <= have; ++i) {
            if (std::memcmp(&chunk[i], marker, SFX_MARKER_SIZE) != 0) continue;
            return file.ReadAt(base + i, &SfxConfig, SFX_CONFIG_SIZE) == SFX_CONFIG_SIZE;
        }
        if (got == 0) return false;
        carried = std::min<size_t>(have, SFX_MARKER_SIZE - 1);
        std::memmove(chunk.data(), chunk.data() + have - carried, carried);
        base += have - carried;
    }
}

// What follows the end record and its comment, as the self-extractor checks it at start-up:
// only a zero fill shorter than the file alignment, then, in a signed file, the certificate
// table that the optional header declares, holding one entry whose PKCS#7 blob reaches to
// within 7 zero bytes of the table's end. Anything else is another archive to other zip
// tools. The reason, or "" when the file ends as it should.
std::string TrailingDataProblem(const Reader& file) {
    const uint64_t size = file.Size();
    uint8_t record[kEndRecordSize];
    if (file.ReadAt(SfxConfig.endRecordOffset, record, sizeof record) != sizeof record ||
        Get32(record) != kSigEndRecord)
        return "the end record is not where the configuration says";
    const uint64_t commentEnd = SfxConfig.endRecordOffset + uint64_t{kEndRecordSize} + Get16(record + kEndCommentLength);
    uint8_t dos[64], optional[kOptCertificateEntry64 + 8];
    uint64_t tableStart = size, tableSize = 0;
    if (file.ReadAt(0, dos, sizeof dos) == sizeof dos &&
        file.ReadAt(Get32(dos + 60) + 24ull, optional, sizeof optional) == sizeof optional) {
        const uint8_t* entry = optional + (Get16(optional) == 0x20B ? kOptCertificateEntry64 : kOptCertificateEntry);
        tableSize = Get32(entry + 4);
        if (tableSize != 0) tableStart = Get32(entry);
    }
    if (commentEnd > size) return "the archive's comment runs past the end of the file";
    if (tableSize != 0 && (tableStart < commentEnd || tableStart + tableSize != size))
        return "the certificate table the headers declare does not end the file behind the archive";
    Bytes between(static_cast<size_t>(std::min<uint64_t>(tableStart - commentEnd, kScanChunk)));
    file.ReadAt(commentEnd, between.data(), between.size());
    if (tableStart - commentEnd >= 512 || std::count(between.begin(), between.end(), 0) != static_cast<ptrdiff_t>(between.size()))
        return std::to_string(tableStart - commentEnd) +
               " byte(s) that are not the zero fill follow the archive's end record and comment (another "
               "archive there is what other zip tools would list)";
    if (tableSize == 0) return "";
    if (tableSize < 13 || tableSize > kScanChunk * 16) return "the certificate table's size is out of range";
    Bytes table(static_cast<size_t>(tableSize));
    file.ReadAt(tableStart, table.data(), table.size());
    const uint32_t entryLength = Get32(table.data());
    uint64_t blob = table[9];
    size_t lengthBytes = 0;
    if (blob >= 0x80) {
        lengthBytes = blob - 0x80;
        blob = 0;
        for (size_t i = 0; i < lengthBytes && i < 3; ++i) blob = blob << 8 | table[10 + i];
    }
    const uint64_t used = 8 + 2 + lengthBytes + blob;
    if (table[8] != 0x30 || lengthBytes - 1 > 2 || used > entryLength || entryLength > tableSize ||
        tableSize - used >= 8 ||
        std::count(table.begin() + static_cast<ptrdiff_t>(used), table.end(), 0) !=
            static_cast<ptrdiff_t>(tableSize - used))
        return "the certificate table holds more than one signature entry with its zero padding (" +
               std::to_string(tableSize) + " bytes, its signature " + std::to_string(used) +
               "): something is hidden behind the signature";
    return "";
}

struct CentralMember {
    std::string name;
    uint16_t flags;
    uint32_t crc, size;
    bool noCrc;                     // an AES member of version 2: its CRC-32 is not stored
};

// The central directory, read through the end record: at EndRecordOffset when the
// configuration names one, else found in the last 65,557 bytes. Empty when it cannot be read.
std::vector<CentralMember> ReadCentralDirectory(const Reader& file) {
    const uint64_t size = file.Size();
    uint64_t end = SfxConfig.endRecordOffset;
    if (end == 0) {
        const uint64_t window = std::min<uint64_t>(size, kEndRecordSize + kMaxCommentLength);
        Bytes tail(window);
        file.ReadAt(size - window, tail.data(), window);
        for (size_t p = window >= kEndRecordSize ? window - kEndRecordSize + 1 : 0; p-- > 0;)
            if (Get32(&tail[p]) == kSigEndRecord) {
                end = size - window + p;
                break;
            }
    }
    uint8_t record[kEndRecordSize];
    if (file.ReadAt(end, record, sizeof record) != sizeof record || Get32(record) != kSigEndRecord) return {};
    const uint32_t centralSize = Get32(record + kEndCentralSize);
    const uint32_t centralOffset = Get32(record + kEndCentralOffset);
    // The directory ends where the end record begins; a size that claims more is not read,
    // so no claim in the file makes verify allocate more than the file holds.
    if (centralOffset > end || centralSize > end - centralOffset) return {};
    Bytes central(centralSize);
    if (file.ReadAt(centralOffset, central.data(), centralSize) != centralSize) return {};
    std::vector<CentralMember> members;
    for (size_t p = 0; p + kCentralHeaderSize <= central.size() && Get32(&central[p]) == kSigCentralHeader;) {
        const uint8_t* c = &central[p];
        const size_t nameLength = Get16(c + kCentralNameLength);
        const size_t next = p + kCentralHeaderSize + nameLength + Get16(c + kCentralExtraLength) +
                            Get16(c + kCentralCommentLength);
        if (next > central.size()) return {};
        const uint8_t* extra = c + kCentralHeaderSize + nameLength;
        const size_t extraLength = Get16(c + kCentralExtraLength);
        const bool noCrc = ReadAesField(extra, extraLength).version == 2;
        // The name the stub writes: a Unicode Path field's, in UTF-8, where one names the member.
        bool fromField = false;
        const std::string name = WrittenName(std::string(reinterpret_cast<const char*>(c + kCentralHeaderSize), nameLength),
                                             Get16(c + kCentralFlags), extra, extraLength, &fromField);
        const uint16_t flags = static_cast<uint16_t>(Get16(c + kCentralFlags) | (fromField ? kFlagUtf8Name : 0));
        members.push_back({name, flags, Get32(c + kCentralCrc), Get32(c + kCentralUncompressedSize), noCrc});
        p = next;
    }
    return members;
}

// The members as the directory of a spanned set lists them (its volumes joined, each from
// its disk folder beside disk1, which holds program). Reads the end record, the directory and
// the local headers, never member data. Empty when the set cannot be read.
std::vector<CentralMember> ReadSpannedDirectory(const fs::path& program) {
    const fs::path sets = program.parent_path().parent_path();
    const std::string volumeName = VolumeFileName(program.filename().string(), (SfxConfig.flags & SFX_SPAN_EXE) != 0);
    std::vector<std::string> paths;
    std::error_code ec;
    for (size_t k = 1; fs::is_directory(sets / ("disk" + std::to_string(k)), ec); ++k)
        paths.push_back((sets / ("disk" + std::to_string(k)) / volumeName).string());
    const VolumeFiles files(paths);
    const std::vector<const ByteSource*>& volumes = files.Sources();
    std::vector<CentralMember> members;
    for (const ZipMember& m : ReadZip(JoinSpannedSet(volumes)).members) {
        const uint8_t* extra = m.central.data() + kCentralHeaderSize + m.name.size();
        bool fromField = false;
        const std::string name = WrittenName(m.name, m.flags, extra, Get16(&m.central[kCentralExtraLength]), &fromField);
        members.push_back({name, static_cast<uint16_t>(m.flags | (fromField ? kFlagUtf8Name : 0)), m.crc,
                           m.uncompressedSize, false});
    }
    return members;
}

// Disk number's folder beside disk 1 into drive A:, with the label its .windows-label gives.
void InsertDisk(const fs::path& disk1, int number) {
    const fs::path folder = disk1.parent_path() / ("disk" + std::to_string(number));
    std::string label;
    std::ifstream in(folder / ".windows-label");
    std::getline(in, label);
    host::InsertDisk('A', folder.string(), label);
}

std::string WindowsName(const std::string& hostName) {
    std::string name = hostName;
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

// The member's name as the stub turns it into a path under the target on Windows NT, as it
// stands (a UTF-8 name through the wide calls, any other in the code page), separators as
// backslashes.
std::string OutputPath(const CentralMember& m) {
    return std::string(kTarget) + "\\" + WindowsName(m.name);
}

// CRC-32 and size of a host file, read as a stream; false when it cannot be read.
bool CrcOfFile(const std::string& hostPath, uint32_t& crc, uint64_t& size) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) return false;
    crc = 0;
    size = 0;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        crc = Crc32(reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(in.gcount()), crc);
        size += static_cast<uint64_t>(in.gcount());
    }
    return !in.bad();
}

// What the stub meets on Windows when it writes a member of this name, by the rule it shares
// with mksfx, or "" when Windows creates the name as it stands. The host's file system takes
// all of these, so the extraction alone would not show them.
std::string OnWindows(const std::string& name) {
    for (size_t start = 0; start <= name.size();) {
        size_t stop = name.find_first_of("/\\", start);
        if (stop == std::string::npos) stop = name.size();
        switch (ComponentFaultOf(name.data() + start, stop - start)) {
        case COMPONENT_BAD_CHARACTER:
            return "Windows does not allow a character of the name: the self-extractor cannot create it and stops";
        case COMPONENT_DROPPED_END:
            return "Windows drops the dots and blanks at the end of a name part: the member is written under "
                   "another name";
        case COMPONENT_DEVICE:
            return "Windows takes the name for a device (CON, NUL, COM1 ...): the self-extractor passes the "
                   "member over with a message";
        default:
            break;
        }
        start = stop + 1;
    }
    return "";
}

// A message box's text for the terminal: the stub writes it in code page 1252, or in UTF-8
// through the wide call; its own line breaks stay, anything else that is not printable is
// escaped.
std::string BoxText(const host::MessageBoxRecord& box) {
    if (box.wide) return Printable(box.text, true);
    const std::string& ansi = box.text;
    std::string utf8;
    for (unsigned char byte : ansi) {
        const uint32_t code = host::UnicodeFromCp1252(byte);
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return Printable(utf8, true);
}

// What the loader checks before the program runs, which neither the self-check (it starts
// behind the optional header) nor the run over the host platform sees: the signatures, the
// machine, the optional header, the entry point and the import directory. The checksum and
// the certificate entry are left to the signature check. False, with the reason printed, when
// Windows could not start the file.
bool CheckHeaders(const Reader& reader, const std::string& file) {
    Bytes headers(static_cast<size_t>(std::min<uint64_t>(reader.Size(), 1 << 16)));
    headers.resize(reader.ReadAt(0, headers.data(), headers.size()));
    try {
        // The loader maps one page of the payload section: a file cut short behind it starts,
        // and the end-record check reports it as the program itself would.
        CheckLoadable(headers, ParsePe(headers, UINT64_MAX));
        return true;
    } catch (const BuildError& e) {
        std::string why = e.what();
        if (why.rfind("stub: ", 0) == 0) why = why.substr(6);
        std::printf("mksfx verify: %s: Windows cannot start it: %s\n", Printable(file).c_str(), why.c_str());
        std::printf("mksfx verify: %s: FAILED\n", Printable(file).c_str());
        return false;
    }
}

}  // namespace

int RunVerify(const std::vector<std::string>& args) {
    std::string file, password;
    bool havePassword = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--password" || a == "-P") && i + 1 < args.size()) {
            password = args[++i];
            havePassword = true;
        } else if (a.rfind("--password=", 0) == 0) {
            password = a.substr(11);
            havePassword = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "mksfx verify: unknown option %s\n(usage: mksfx verify FILE.exe [--password PW|-])\n",
                         Printable(a).c_str());
            return 2;
        } else if (file.empty()) {
            file = a;
        } else {
            std::fprintf(stderr, "mksfx verify: one file at a time (%s, %s)\n", Printable(file).c_str(),
                         Printable(a).c_str());
            return 2;
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "mksfx verify: no file (usage: mksfx verify FILE.exe [--password PW|-])\n");
        return 2;
    }
    try {
        if (havePassword) password = ObtainPassword(password);
    } catch (const BuildError& e) {
        std::fprintf(stderr, "mksfx verify: %s\n", Printable(e.what()).c_str());
        return 1;
    }
    std::error_code ec;
    // The name mksfx --span was given: the set's program stands in disk1 beside it.
    const fs::path inSet = fs::path(file).parent_path() / "disk1" / fs::path(file).filename();
    if (!fs::exists(file, ec) && fs::is_regular_file(inSet, ec)) {
        std::printf("mksfx verify: %s is a spanned set: verifying %s\n", Printable(file).c_str(),
                    Printable(inSet.string()).c_str());
        file = inSet.string();
    }
    if (fs::is_directory(file, ec)) {
        std::fprintf(stderr, "mksfx verify: %s is a folder, not a file\n", Printable(file).c_str());
        return 1;
    }
    const Reader reader(file);
    if (!reader.ok()) {
        std::fprintf(stderr, "mksfx verify: cannot open %s: %s\n", Printable(file).c_str(), std::strerror(errno));
        return 1;
    }
    if (!LoadConfig(reader)) {
        std::fprintf(stderr, "mksfx verify: %s: no configuration block; not a self-extractor\n",
                     Printable(file).c_str());
        return 1;
    }
    if (!CheckHeaders(reader, file)) return 1;
    const fs::path absolute = fs::absolute(file);
    const bool spanned = (SfxConfig.flags & SFX_SPANNED) != 0;
    // Installer mode: the command is reported and checked, and the files are unpacked into
    // verify's own folder, where the program must then be; nothing is started here.
    const uint32_t runFlags = SfxConfig.flags & SFX_RUN_FLAGS;
    std::string runCommand;
    bool runCommandOk = true;
    if (runFlags != 0) {
        char block[TEXT_BLOCK_MAX + 1] = {};
        const uint64_t at = SfxConfig.textBlockOffset;
        const size_t length = std::min<size_t>(TEXT_BLOCK_MAX, SfxConfig.archiveOffset - at);
        // String 2 follows string 1; the block's zero tail ends it whatever the file holds.
        if (at != 0 && at < SfxConfig.archiveOffset && reader.ReadAt(at, block, length) == length) {
            const char* first = static_cast<const char*>(std::memchr(block, 0, length));
            if (first != nullptr && first + 1 < block + length) runCommand = first + 1;
        }
        std::printf("mksfx verify: %s\n", Printable(DescribeRun(runFlags, runCommand)).c_str());
        try {
            if (!(runFlags & SFX_RUN_PROGRAM)) throw BuildError("run flags without the program flag");
            CheckRunCommand(runCommand);
        } catch (const BuildError& e) {
            std::printf("mksfx verify: the command cannot run: %s\n", Printable(e.what()).c_str());
            runCommandOk = false;
        }
        SfxConfig.flags &= ~SFX_RUN_FLAGS;
    }
    host::Reset();
    host::MapDrive('T', host::Root() + "/verify");
    std::vector<std::string> requests;
    std::vector<std::string> unmet;  // requests for a disk that cannot be given: failures
    // The start-up message (--prompt) is shown before the dialog, with no owner; its first
    // button (OK, Yes) goes on, as the user who wants the files answers.
    std::vector<std::string> questions;
    const auto startupPrompt = [&](const host::MessageBoxRecord& box) {
        if (box.owner != nullptr || PromptText == nullptr || box.text != PromptText) return false;
        questions.push_back(box.text);
        return true;
    };
    const fs::path disk1 = absolute.parent_path();
    int inDrive = 1;                  // the disk whose folder drive A: holds
    if (spanned) {
        if (disk1.filename() != "disk1" || !fs::is_regular_file(disk1 / ".windows-label", ec)) {
            std::fprintf(stderr,
                         "mksfx verify: %s is the program of a spanned set, but it does not stand in a folder disk1 "
                         "with its .windows-label; verify it where mksfx --span wrote it (disk1/ beside disk2/ ...)\n",
                         Printable(file).c_str());
            return 1;
        }
        InsertDisk(disk1, 1);
        // Each request is answered once: with the disk when its folder exists and it is not
        // the one in the drive already (whose label the program has then refused), else with
        // Cancel, so that a request no disk can meet ends the run instead of repeating.
        host::SetMessageBoxHook([&](const host::MessageBoxRecord& box) {
            if (startupPrompt(box)) return;
            int wanted = 0;
            if (std::sscanf(box.text.c_str(), "Please insert disk %d in drive A:.", &wanted) != 1) {
                // Any other request for a disk ("the last disk of set") names none that verify
                // can tell: a failure, not a question to repeat.
                if (box.text.rfind("Please insert", 0) != 0) return;
                requests.push_back(box.text);
                unmet.push_back("the self-extractor asked for a disk that verify cannot tell: " + BoxText(box));
                host::ScriptMessageBoxAnswers({IDCANCEL});
                return;
            }
            requests.push_back(box.text);
            const fs::path folder = disk1.parent_path() / ("disk" + std::to_string(wanted));
            std::error_code ignored;
            if (wanted < 1 || !fs::is_directory(folder, ignored)) {
                unmet.push_back("disk " + std::to_string(wanted) + " of the set is missing (no folder " +
                                folder.string() + ")");
            } else if (wanted == inDrive) {
                unmet.push_back("disk " + std::to_string(wanted) + " is in the drive, but its label (" +
                                (folder / ".windows-label").string() + ") is not " + DiskLabel(wanted));
            } else {
                InsertDisk(disk1, wanted);
                inDrive = wanted;
                return;
            }
            host::ScriptMessageBoxAnswers({IDCANCEL});
        });
    } else {
        host::MapDrive('S', absolute.parent_path().string());
        host::SetMessageBoxHook([&](const host::MessageBoxRecord& box) { startupPrompt(box); });
    }
    const std::string self = (spanned ? "A:\\" : "S:\\") + WindowsName(absolute.filename().string());
    const std::string commandLine = "\"" + self + "\" /auto " + kTarget;
    host::SetModuleFileName(self);
    host::SetCommandLine(commandLine);
    bool asked = false;
    host::SetIdleHandler([&](Window dialog) {
        host::WindowInfo* w = host::Info(dialog);
        if (w == nullptr || w->ended || w->text != kPasswordCaption) return false;
        asked = true;
        if (havePassword) host::TypeText(dialog, IDC_PASSWORD, password);
        host::Click(dialog, havePassword ? IDOK : IDCANCEL);
        return true;
    });
    std::string tail = commandLine.substr(self.size() + 2);
    SfxMain(nullptr, &tail[0]);

    bool ok = true;
    size_t asks = 0, questionsSeen = 0;
    for (const host::MessageBoxRecord& box : host::MessageBoxes()) {
        if (questionsSeen < questions.size() && box.text == questions[questionsSeen]) {
            std::printf("mksfx verify: the self-extractor asked: %s\n", BoxText(box).c_str());
            ++questionsSeen;
            continue;
        }
        if (asks < requests.size() && box.text == requests[asks]) {
            std::printf("mksfx verify: the self-extractor asked: %s\n", BoxText(box).c_str());
            ++asks;
            continue;
        }
        std::printf("mksfx verify: the self-extractor showed: %s\n", BoxText(box).c_str());
        ok = false;
    }
    for (const std::string& why : unmet) {
        std::printf("mksfx verify: %s\n", Printable(why).c_str());
        ok = false;
    }
    if (host::Stalled() && !(asked && !havePassword)) {
        std::printf("mksfx verify: the self-extractor waited for input that an unattended run does not give\n");
        ok = false;
    }
    if (asked && !havePassword) std::printf("mksfx verify: the archive is encrypted: give --password PW (or -)\n");

    // The signature: none, valid (with the signer), or invalid, which fails the check. A set's
    // program with .EXE volumes is disk 1's volume: a certificate table behind it lies where
    // the program reads the set's data.
    const SignatureReport signature = CheckSignature(file);
    std::printf("mksfx verify: signature: %s\n", Printable(DescribeSignature(signature)).c_str());
    if (signature.state == SignatureState::Invalid) ok = false;
    if (signature.state != SignatureState::None && spanned && (SfxConfig.flags & SFX_SPAN_EXE)) {
        std::printf("mksfx verify: the program is signed, but it is also disk 1's volume of the set: the signature "
                    "lies inside the set's data, which cannot be unpacked so; sign a set of --span-zip volumes\n");
        ok = false;
    }

    // Checked here too, so that the report says why the self-extractor refuses the file.
    if (!spanned && SfxConfig.endRecordOffset != 0) {
        const std::string problem = TrailingDataProblem(reader);
        if (!problem.empty()) {
            std::printf("mksfx verify: %s\n", Printable(problem).c_str());
            ok = false;
        }
    }

    if (runFlags != 0) {
        std::string program = RunProgramName(runCommand);
        std::replace(program.begin(), program.end(), '/', '\\');
        const bool there = runCommandOk && !program.empty() && host::Exists(std::string(kTarget) + "\\" + program) &&
                           !host::IsFolder(std::string(kTarget) + "\\" + program);
        if (!there) std::printf("mksfx verify: the program to run is not among the files unpacked\n");
        ok = ok && there;
    }

    std::vector<CentralMember> members;
    try {
        members = spanned ? ReadSpannedDirectory(absolute) : ReadCentralDirectory(reader);
    } catch (const BuildError& e) {
        std::printf("mksfx verify: %s\n", Printable(e.what()).c_str());
    }
    if (members.empty()) {
        std::printf("mksfx verify: %s: the central directory cannot be read\n", Printable(file).c_str());
        ok = false;
    }
    uint64_t bytes = 0;
    size_t files = 0, matched = 0;
    // Names that Windows cannot write as named, or that are one file there.
    std::map<std::string, const CentralMember*> byKey;
    for (const CentralMember& m : members) {
        const bool folder = !m.name.empty() && m.name.back() == '/';
        std::string problem = OnWindows(m.name);
        const auto [it, fresh] = byKey.emplace(WindowsKey(m.name, (m.flags & kFlagUtf8Name) != 0), &m);
        const bool otherFolder = !it->second->name.empty() && it->second->name.back() == '/';
        if (problem.empty() && !fresh && !(folder && otherFolder))
            problem = "it is the same file there as " + QuoteUtf8Name(it->second->name) +
                      ": the self-extractor asks whether to overwrite it, or overwrites it unattended";
        if (problem.empty()) continue;
        std::printf("  %-40s FAILS on Windows: %s\n", QuoteUtf8Name(m.name).c_str(), problem.c_str());
        ok = false;
    }
    for (const CentralMember& m : members) {
        const bool folder = !m.name.empty() && m.name.back() == '/';
        const std::string path = OutputPath(m);
        const std::string hostPath = path.empty() ? "" : host::HostPath(path);
        if (folder) {
            if (hostPath.empty() || !fs::is_directory(hostPath, ec)) {
                std::printf("  %-40s missing folder\n", QuoteUtf8Name(m.name).c_str());
                ok = false;
            }
            continue;
        }
        ++files;
        uint32_t crc = 0;
        uint64_t size = 0;
        if (hostPath.empty() || !CrcOfFile(hostPath, crc, size)) {
            std::printf("  %-40s not extracted\n", QuoteUtf8Name(m.name).c_str());
            ok = false;
            continue;
        }
        // The stub has checked such a member's authentication code instead of a CRC-32.
        const bool same = (m.noCrc || crc == m.crc) && size == m.size;
        std::printf("  %-40s %10llu bytes  CRC-32 %08x %s\n", QuoteUtf8Name(m.name).c_str(),
                    static_cast<unsigned long long>(size), crc,
                    !same ? "DIFFERS from the directory" : m.noCrc ? "ok (AES-authenticated)" : "ok");
        bytes += size;
        matched += same;
        ok = ok && same;
    }
    std::printf("mksfx verify: %s: %zu file(s), %zu folder entr%s, %llu bytes extracted, %zu CRC-32 match%s: %s\n",
                Printable(file).c_str(), files, members.size() - files, members.size() - files == 1 ? "y" : "ies",
                static_cast<unsigned long long>(bytes), matched, matched == 1 ? "" : "es",
                ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}

}  // namespace mksfx
