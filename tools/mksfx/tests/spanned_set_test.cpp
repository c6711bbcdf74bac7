// Guards spanned sets (--span): volumes end only where the stub can follow them onto the next
// disk, no disk holds more than its size, disk 1 of an .EXE set is a whole executable, the
// directory's disk numbers and offsets describe the volumes (7-Zip reads the set back), the
// test switches make exactly the hard case they name, and the folders carry the labels.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"
#include "tools/mksfx/builder.h"
#include "tools/mksfx/spanned_set.h"
#include "tools/mksfx/zip_reader.h"

using namespace mksfx;
using namespace mksfx_test;

namespace {

std::string Pattern(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    for (char& ch : s) {
        seed = seed * 1103515245u + 12345u;
        ch = static_cast<char>(seed >> 16);
    }
    return s;
}

// Every kind of record the planner must keep whole: a stored and a deflated member, a folder
// entry with data, a streamed member with a descriptor, an encrypted member (its first 12
// bytes the encryption header) and a small last one.
Bytes MixedZip() {
    auto member = [](const std::string& name, const std::string& data, uint16_t method, uint16_t flags) {
        TestMember m;
        m.name = name;
        m.data = data;
        m.method = method;
        m.flags = flags;
        return m;
    };
    return MakeZip({member("big.bin", Pattern(9000, 1), 0, 0),
                    member("lines.txt", std::string(20000, 'x') + Pattern(3000, 2), 8, 0),
                    member("folder/", "", 0, 0),
                    member("folder/streamed.txt", Pattern(5000, 3), 0, 0x8),
                    member("secret.bin", Pattern(12 + 4000, 4), 0, 0x1),
                    member("tail.txt", "the end\n", 0, 0)});
}

// Where each volume begins in the joined set, and where it ends.
std::vector<size_t> VolumeEnds(const std::vector<Bytes>& volumes) {
    std::vector<size_t> ends;
    size_t at = 0;
    for (const Bytes& v : volumes) ends.push_back(at += v.size());
    return ends;
}

// True when some volume of the joined set ends strictly inside [begin, end).
bool EndsInside(const std::vector<size_t>& ends, size_t begin, size_t end) {
    for (size_t e : ends)
        if (begin < e && e < end) return true;
    return false;
}

// The rules, checked against the joined set's own records (not the planner's map of them).
void CheckSet(const SpannedSet& set, const Bytes& input, uint64_t diskSize) {
    const VerifiedSfx v = VerifySpannedSet(set.program, set.volumes);
    EXPECT_EQ(v.members, 6u);
    for (size_t k = 1; k < set.volumes.size(); ++k) {
        EXPECT_LE(set.volumes[k].size(), diskSize) << "disk " << k + 1;
        EXPECT_FALSE(set.volumes[k].empty()) << "disk " << k + 1;
    }
    if (set.exeVolumes) {
        EXPECT_EQ(set.volumes[0], set.program);
        EXPECT_LE(set.program.size(), diskSize);
        EXPECT_EQ(set.program.size() % 512, 0u);
        EXPECT_EQ(set.config.flags & (SFX_SPANNED | SFX_SPAN_EXE), SFX_SPANNED | SFX_SPAN_EXE);
    } else {
        EXPECT_LE(set.program.size() + set.volumes[0].size(), diskSize);
        EXPECT_EQ(Get32(set.volumes[0].data()), set.volumes.size() == 1 ? 0x30304B50u : 0x08074B50u);
        EXPECT_EQ(set.config.flags & (SFX_SPANNED | SFX_SPAN_EXE), SFX_SPANNED);
    }
    EXPECT_EQ(set.config.endRecordOffset, 0u);

    const Bytes joined = JoinSpannedSet(set.volumes);
    VerifySameMembers(input, joined);
    const ZipArchive zip = ReadZip(joined);
    const std::vector<size_t> ends = VolumeEnds(set.volumes);
    for (const ZipMember& m : zip.members) {
        const size_t dataEnd = m.dataPosition + m.compressedSize;
        const bool folder = m.name.back() == '/';
        // The local header with its name and extra field, and an encryption header, whole;
        // a folder entry's data whole.
        size_t whole = m.dataPosition + ((m.flags & 1) ? 12 : 0);
        if (folder) whole = dataEnd;
        EXPECT_FALSE(EndsInside(ends, m.localPosition, whole)) << m.name;
        // The descriptor whole, and not cut off from its data.
        if (m.flags & 8) {
            EXPECT_FALSE(EndsInside(ends, dataEnd - 1, dataEnd + 16)) << m.name;
        }
    }
    for (size_t pos = zip.centralPosition; pos < joined.size();) {
        const bool end = Get32(&joined[pos]) == 0x06054B50;
        const size_t length =
            end ? joined.size() - pos : 46u + Get16(&joined[pos + 28]) + Get16(&joined[pos + 30]) + Get16(&joined[pos + 32]);
        EXPECT_FALSE(EndsInside(ends, pos, pos + length)) << "directory record at " << pos;
        pos += length;
    }
}

class Spanned : public ::testing::Test {
protected:
    void Sh(const std::string& command) {
        std::string out;
        ASSERT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && " + command, &out), 0) << command << "\n" << out;
    }
    int Mksfx(const std::string& args, std::string* text) {
        return RunCommand(Quote(MKSFX_PROGRAM) + " --stub " + Quote(stub) + " " + args, text);
    }
    // Copies the volumes of the set at folder into 7-Zip's names for a split set, x.z01 ...
    // x.zip, and returns 7z's verdict on them.
    int SevenZipTest(const std::string& folder, const std::string& volumeName, size_t disks, const std::string& pw,
                     std::string* text) {
        Sh("rm -rf check && mkdir check");
        for (size_t k = 1; k <= disks; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "x.z%02zu", k);
            Sh("cp " + folder + "/disk" + std::to_string(k) + "/" + volumeName + " check/" +
               (k == disks ? std::string("x.zip") : std::string(name)));
        }
        return RunCommand("cd " + Quote(dir.Path("check")) + " && 7z t -bd -p" + pw + " x.zip", text);
    }

    TempDir dir;
    std::string stub = dir.Path("stub.exe");
    void SetUp() override { WriteBytes(stub, MakeFakeStub()); }
};

}  // namespace

// Disk sizes from too small to roomy, in odd steps, for both kinds of volume: each set obeys
// every rule, or the size is refused with the reason.
TEST_F(Spanned, VolumesEndOnlyWhereTheStubCanFollow) {
    const Bytes input = MixedZip();
    int built = 0;
    for (bool exe : {true, false}) {
        for (uint64_t size = 600; size <= 40000; size += (size < 4000 ? 37 : 997)) {
            SCOPED_TRACE((exe ? ".EXE volumes, disk size " : ".ZIP volumes, disk size ") + std::to_string(size));
            SpanOptions span;
            span.diskSize = size;
            span.exeVolumes = exe;
            try {
                const SpannedSet set = BuildSpannedSet(MakeFakeStub(), input, BuildOptions{}, span);
                CheckSet(set, input, size);
                ++built;
            } catch (const BuildError& e) {
                // Only sizes too small for the program or for one record that must stay whole.
                EXPECT_LT(size, 3000u) << e.what();
                EXPECT_NE(std::string(e.what()).find("choose a larger --span size"), std::string::npos) << e.what();
                if (!exe && size < 1536) {
                    EXPECT_NE(std::string(e.what()).find("cannot hold the program"), std::string::npos);
                }
            }
        }
    }
    EXPECT_GT(built, 80);
}

// Disk 1 of a .ZIP set reaching to every position near every record's edges: wherever the
// reach falls, the volume ends where the stub can follow.
TEST_F(Spanned, EveryReachNearRecordEdges) {
    const Bytes input = MixedZip();
    SpanOptions span;
    span.diskSize = 1 << 20;
    span.exeVolumes = false;
    const SpannedSet whole = BuildSpannedSet(MakeFakeStub(), input, BuildOptions{}, span);
    const uint64_t program = whole.program.size();
    const Bytes& stream = whole.volumes[0];
    const ZipArchive zip = ReadZip(JoinSpannedSet(whole.volumes));
    std::vector<size_t> edges = {zip.centralPosition, stream.size() - 22};
    for (const ZipMember& m : zip.members) {
        const size_t dataEnd = m.dataPosition + m.compressedSize;
        edges.insert(edges.end(), {m.localPosition, m.dataPosition, m.dataPosition + 12, dataEnd, dataEnd + 16});
    }
    for (size_t i = zip.centralPosition; i + 4 < stream.size(); ++i)
        if (Get32(&stream[i]) == 0x02014B50) edges.push_back(i);
    int checked = 0;
    for (size_t edge : edges) {
        for (size_t reach = edge < 24 ? 5 : edge - 20; reach <= edge + 20 && reach < stream.size(); ++reach) {
            SCOPED_TRACE("disk 1 reaching to " + std::to_string(reach));
            span.diskSize = program + reach;
            try {
                CheckSet(BuildSpannedSet(MakeFakeStub(), input, BuildOptions{}, span), input, span.diskSize);
                ++checked;
            } catch (const BuildError& e) {
                // Later disks of the same size always have room; only the first may not.
                EXPECT_NE(std::string(e.what()).find("disk 1's share"), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_GT(checked, 500);
}

// A set that fits on one disk: .EXE volumes are one self-extractor with its zero fill, .ZIP
// volumes open with the single-disk marker; both still describe themselves.
TEST_F(Spanned, SetOnOneDisk) {
    const Bytes input = MixedZip();
    for (bool exe : {true, false}) {
        SpanOptions span;
        span.diskSize = 1440 * 1024;
        span.exeVolumes = exe;
        const SpannedSet set = BuildSpannedSet(MakeFakeStub(), input, BuildOptions{}, span);
        ASSERT_EQ(set.volumes.size(), 1u);
        CheckSet(set, input, span.diskSize);
    }
}

// The directory of a set: each central header names the disk of its local header (from 0) and
// the offset within that disk's volume; the end record its own disk, the directory's disk and
// offset, and how many entries stand on its disk.
TEST_F(Spanned, DirectoryCarriesDisksAndOffsets) {
    const Bytes input = MixedZip();
    SpanOptions span;
    span.diskSize = 7000;
    span.exeVolumes = false;
    const SpannedSet set = BuildSpannedSet(MakeFakeStub(), input, BuildOptions{}, span);
    ASSERT_GE(set.volumes.size(), 4u);
    const Bytes& last = set.volumes.back();
    const size_t e = last.size() - 22;
    ASSERT_EQ(Get32(&last[e]), 0x06054B50u);
    EXPECT_EQ(Get16(&last[e + 4]), set.volumes.size() - 1);     // number of this disk
    const size_t centralDisk = Get16(&last[e + 6]);              // disk where the directory starts
    const size_t centralOffset = Get32(&last[e + 16]);
    ASSERT_LT(centralDisk, set.volumes.size());
    size_t pos = centralOffset, disk = centralDisk, seen = 0, onLast = 0;
    for (int i = 0; i < 6; ++i) {
        if (pos == set.volumes[disk].size()) ++disk, pos = 0;
        const Bytes& v = set.volumes[disk];
        ASSERT_EQ(Get32(&v[pos]), 0x02014B50u) << "entry " << i;
        const size_t localDisk = Get16(&v[pos + 34]);
        const size_t localOffset = Get32(&v[pos + 42]);
        ASSERT_LT(localDisk, set.volumes.size());
        EXPECT_EQ(Get32(&set.volumes[localDisk][localOffset]), 0x04034B50u) << "entry " << i;
        if (disk == set.volumes.size() - 1) ++onLast;
        pos += 46 + Get16(&v[pos + 28]) + Get16(&v[pos + 30]) + Get16(&v[pos + 32]);
        ++seen;
    }
    EXPECT_EQ(seen, Get16(&last[e + 10]));
    EXPECT_EQ(onLast, Get16(&last[e + 8]));
    // The first member begins behind the spanning signature on disk 1.
    EXPECT_EQ(Get32(&set.volumes[0][4]), 0x04034B50u);

    // A wrong offset is found by the read-back, not passed on.
    std::vector<Bytes> broken = set.volumes;
    Put32(&broken.back()[e + 16], static_cast<uint32_t>(centralOffset + 1));
    EXPECT_THROW(JoinSpannedSet(broken), BuildError);
}

// The test switches make the case they name, and nothing else.
TEST_F(Spanned, TestSwitchesMakeTheHardCases) {
    const Bytes input = MixedZip();
    for (bool exe : {true, false}) {
        SCOPED_TRACE(exe ? ".EXE volumes" : ".ZIP volumes");
        SpanOptions span;
        span.diskSize = 6000;
        span.exeVolumes = exe;

        // A volume that ends exactly on a refill boundary of a member's data.
        SpanOptions refill = span;
        refill.testSplitOnRefill = true;
        const SpannedSet r = BuildSpannedSet(MakeFakeStub(), input, BuildOptions{}, refill);
        CheckSet(r, input, span.diskSize);
        const Bytes joined = JoinSpannedSet(r.volumes);
        const ZipArchive zip = ReadZip(joined);
        int onBoundary = 0;
        for (size_t end : VolumeEnds(r.volumes))
            for (const ZipMember& m : zip.members) {
                const size_t from = m.dataPosition + ((m.flags & 1) ? 12 : 0);
                if (from < end && end < m.dataPosition + m.compressedSize && (end - from) % 2048 == 0) ++onBoundary;
            }
        EXPECT_EQ(onBoundary, 1);

        // A volume that ends 6 bytes into the encryption header: the set is made, and only the
        // check that allows it passes.
        SpanOptions cut = span;
        cut.diskSize = 16000;
        cut.testSplitInEncryptionHeader = true;
        const SpannedSet c = BuildSpannedSet(MakeFakeStub(), input, BuildOptions{}, cut);
        EXPECT_TRUE(c.encryptionHeaderSplit);
        const ZipArchive cz = ReadZip(JoinSpannedSet(c.volumes));
        const ZipMember& secret = cz.members[4];
        ASSERT_EQ(secret.name, "secret.bin");
        const std::vector<size_t> ends = VolumeEnds(c.volumes);
        EXPECT_NE(std::find(ends.begin(), ends.end(), secret.dataPosition + 6), ends.end());
        try {
            VerifySpannedSet(c.program, c.volumes);
            ADD_FAILURE() << "a split encryption header passed the check";
        } catch (const BuildError& e) {
            EXPECT_NE(std::string(e.what()).find("an encryption header is split between disk"), std::string::npos)
                << e.what();
        }
        VerifySpannedSet(c.program, c.volumes, true);

        // An empty volume inside the set, and an empty last volume.
        const size_t disks = BuildSpannedSet(MakeFakeStub(), input, BuildOptions{}, span).volumes.size();
        for (size_t k : {size_t{2}, disks + 1}) {
            SpanOptions empty = span;
            empty.testEmptyVolume = k;
            const SpannedSet s = BuildSpannedSet(MakeFakeStub(), input, BuildOptions{}, empty);
            ASSERT_EQ(s.volumes.size(), disks + 1) << k;
            EXPECT_TRUE(s.volumes[k - 1].empty()) << k;
            VerifySpannedSet(s.program, s.volumes);
            VerifySameMembers(input, JoinSpannedSet(s.volumes));
        }
        for (size_t k : {size_t{1}, disks + 2}) {
            SpanOptions empty = span;
            empty.testEmptyVolume = k;
            EXPECT_THROW(BuildSpannedSet(MakeFakeStub(), input, BuildOptions{}, empty), BuildError) << k;
        }
    }
    // Cases the switches cannot make.
    SpanOptions span;
    span.diskSize = 6000;
    span.testSplitInEncryptionHeader = true;
    TestMember plain;
    plain.name = "plain.txt";
    plain.data = Pattern(20000, 9);
    plain.method = 0;
    try {
        BuildSpannedSet(MakeFakeStub(), MakeZip({plain}), BuildOptions{}, span);
        ADD_FAILURE() << "no encrypted member, but a set was made";
    } catch (const BuildError& e) {
        EXPECT_STREQ(e.what(), "--test-split-in-encryption-header: the archive has no encrypted member");
    }
}

TEST(SpannedParts, LabelsSizesAndNames) {
    EXPECT_EQ(DiskLabel(1), "PKBACK# 001");
    EXPECT_EQ(DiskLabel(42), "PKBACK# 042");
    EXPECT_EQ(DiskLabel(1234), "PKBACK# 1234");
    const struct {
        const char* text;
        uint64_t bytes;
    } sizes[] = {
        {"1457664", 1457664},
        {"1440k", 1474560},
        {"2M", 2097152},
        {"2047m", 2047ull << 20},
        {"1.44m", 1509949},           // 1.44 * 1,048,576 = 1,509,949.44, rounded down
        {"1.44M", 1509949},
        {"0.5k", 512},
        {"1.5g", 3ull << 29},
        {"0.000000001g", 1},          // 1.07 bytes
        {"2g", 0x7fffffff},           // the whole 2 GiB: one byte less, the largest program
        {"2048m", 0x7fffffff},
        {"2147483648", 0x7fffffff},
        {"2147483647", 0x7fffffff},
    };
    for (const auto& c : sizes) EXPECT_EQ(ParseDiskSize(c.text), c.bytes) << c.text;
    for (const char* bad : {"", "0", "k", "12q", "-5", "2.1g", "2049m", "2147483649", "4096m", "99999999999",
                            "1.5", "1.m", ".5m", "1..5m", "1.5.1m", "1,44m", "1.0000000001g", "0.0000001k", "0.0m",
                            "2gb", "1e3k", " 1m", "1m "})
        EXPECT_THROW(ParseDiskSize(bad), BuildError) << bad;
    EXPECT_EQ(VolumeFileName("SETUP.EXE", true), "SETUP.EXE");
    EXPECT_EQ(VolumeFileName("setup.exe", false), "setup.ZIP");
    EXPECT_EQ(VolumeFileName("my.setup.Exe", false), "my.setup.ZIP");
    for (const char* bad : {"SETUP", "SETUP.BIN", "SETUP.EXE.bak"}) EXPECT_THROW(VolumeFileName(bad, true), BuildError) << bad;
}

// A directory entry whose name, extra field or comment length carries it past the end record
// is refused by its number; the join never reads or writes beyond the set's bytes.
TEST(SpannedParts, JoinRefusesAnEntryThatRunsPastTheDirectory) {
    SpanOptions span;
    span.diskSize = 12000;
    span.exeVolumes = false;
    const SpannedSet set = BuildSpannedSet(MakeFakeStub(), MixedZip(), BuildOptions{}, span);
    ASSERT_GE(set.volumes.size(), 2u);
    // The first central header, as a volume and an offset in it.
    size_t disk = 0, at = ReadZip(JoinSpannedSet(set.volumes)).centralPosition;
    while (at >= set.volumes[disk].size()) at -= set.volumes[disk++].size();
    const struct {
        int field;
        const char* what;
    } cases[] = {{28, "name length"}, {30, "extra field length"}, {32, "comment length"}};
    for (const auto& c : cases) {
        std::vector<Bytes> volumes = set.volumes;
        Put16(&volumes[disk][at + c.field], 0xFFFF);
        try {
            JoinSpannedSet(volumes);
            ADD_FAILURE() << c.what << ": joined";
        } catch (const BuildError& e) {
            EXPECT_STREQ(e.what(), "check of the set failed: central directory entry 1 runs into the end record")
                << c.what;
        }
    }
}

// The program: folders disk1 ... beside the output, each with its volume, its label as Wine
// reads it and LABEL.TXT; the peer tool reads the volumes as a split archive; a refusal
// leaves nothing behind.
TEST_F(Spanned, ProgramWritesTheDiskFolders) {
    std::filesystem::create_directories(dir.Path("src/sub"));
    const std::string big = Pattern(150000, 5);
    WriteBytes(dir.Path("src/big.bin"), Bytes(big.begin(), big.end()));
    Sh("seq 1 20000 > src/lines.txt && echo secret > src/sub/secret.txt");
    Sh("cd src && zip -q -0 ../in.zip big.bin && zip -q ../in.zip lines.txt && zip -q -P pw ../in.zip sub/secret.txt");
    for (const std::string& real : {RealStubPath(StubKind::Product32), RealStubPath(StubKind::Twin64)})
        if (!real.empty()) stub = real;
    for (bool exe : {true, false}) {
        SCOPED_TRACE(exe ? ".EXE volumes" : ".ZIP volumes");
        const std::string folder = exe ? "exe-set" : "zip-set";
        std::filesystem::create_directories(dir.Path(folder));
        std::string text;
        ASSERT_EQ(Mksfx("--span 64k" + std::string(exe ? "" : " --span-zip") + " -o " + Quote(dir.Path(folder + "/SETUP.EXE")) +
                            " " + Quote(dir.Path("in.zip")),
                        &text),
                  0)
            << text;
        size_t disks = 0;
        while (std::filesystem::exists(dir.Path(folder + "/disk" + std::to_string(disks + 1)))) ++disks;
        ASSERT_GE(disks, 3u) << text;
        EXPECT_NE(text.find("mksfx: wrote a set of " + std::to_string(disks) + " disk(s) for "), std::string::npos) << text;
        const std::string volumeName = exe ? "SETUP.EXE" : "SETUP.ZIP";
        std::vector<Bytes> volumes;
        for (size_t k = 1; k <= disks; ++k) {
            const std::string d = folder + "/disk" + std::to_string(k) + "/";
            const Bytes label = ReadBytes(dir.Path(d + ".windows-label"));
            EXPECT_EQ(std::string(label.begin(), label.end()), DiskLabel(k));
            const Bytes note = ReadBytes(dir.Path(d + "LABEL.TXT"));
            EXPECT_EQ(std::string(note.begin(), note.end()).rfind("Label this disk " + DiskLabel(k) + " (disk " +
                                                                     std::to_string(k) + " of " + std::to_string(disks) +
                                                                     ").\r\n",
                                                                 0),
                      0u);
            volumes.push_back(ReadBytes(dir.Path(d + volumeName)));
            EXPECT_EQ(std::filesystem::exists(dir.Path(d + "SETUP.EXE")), exe || k == 1);
            EXPECT_LE(volumes.back().size() + (k == 1 && !exe ? ReadBytes(dir.Path(d + "SETUP.EXE")).size() : 0),
                      64u * 1024);
        }
        VerifySpannedSet(ReadBytes(dir.Path(folder + "/disk1/SETUP.EXE")), volumes);
        ASSERT_EQ(SevenZipTest(folder, volumeName, disks, "pw", &text), 0) << text;
        EXPECT_NE(text.find("Everything is Ok"), std::string::npos) << text;
    }

    // Refusals: nothing is written.
    struct Case {
        std::string args;
        int status;
        std::string message;
    };
    std::filesystem::create_directories(dir.Path("refused"));
    const std::string in = " " + Quote(dir.Path("in.zip"));
    const std::string out = " -o " + Quote(dir.Path("refused/SETUP.EXE"));
    const std::vector<Case> cases = {
        {"--span 600" + out + in, 1, "cannot hold"},  // less than any stub, fake or real
        {"--span 0" + out + in, 2, "the disk size must lie between 1 byte and 2 GiB"},
        {"--span 12q" + out + in, 2, "--span takes a disk size in bytes"},
        {"--span-zip" + out + in, 2, "--span-zip needs --span SIZE"},
        {"--test-empty-volume 2" + out + in, 2, "--test-empty-volume needs --span SIZE"},
        {"--span 24k -o " + Quote(dir.Path("refused/SETUP.BIN")) + in, 2, "must be named *.exe"},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(Mksfx(c.args, &text), c.status) << c.args << "\n" << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_FALSE(std::filesystem::exists(dir.Path("refused/disk1/SETUP.EXE"))) << c.args;
        EXPECT_FALSE(std::filesystem::exists(dir.Path("refused/disk1/SETUP.EXE.mksfx-tmp"))) << c.args;
    }
}

// Every file under folder with its bytes.
std::map<std::string, Bytes> FilesUnder(const std::string& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().string()] = ReadBytes(entry.path().string());
    return files;
}

// A build that fails after some volumes were written (the next disk's folder cannot be made)
// or while one is written (a file size limit): the set that was there stays byte for byte,
// and no half-written volume or temporary file is left in any disk folder.
TEST_F(Spanned, AFailedBuildLeavesTheEarlierSetAsItWas) {
    const std::string big = Pattern(150000, 5);
    WriteBytes(dir.Path("big.bin"), Bytes(big.begin(), big.end()));
    Sh("zip -q -0 in.zip big.bin");
    std::filesystem::create_directories(dir.Path("set"));
    const std::string build = " -q -o " + Quote(dir.Path("set/SETUP.EXE")) + " " + Quote(dir.Path("in.zip"));
    std::string text;
    ASSERT_EQ(Mksfx("--span 64k" + build, &text), 0) << text;
    ASSERT_TRUE(std::filesystem::is_directory(dir.Path("set/disk3"))) << text;
    ASSERT_FALSE(std::filesystem::exists(dir.Path("set/disk4"))) << text;
    // A fourth disk's folder that cannot be made: a file stands in its place.
    WriteBytes(dir.Path("set/disk4"), Bytes{'x'});
    const std::map<std::string, Bytes> before = FilesUnder(dir.Path("set"));
    const struct {
        const char* what;
        std::string command;
        std::string message;
    } cases[] = {
        // Disks 1 to 3 are written in full before disk 4 fails.
        {"a disk folder that cannot be made", Quote(MKSFX_PROGRAM) + " --stub " + Quote(stub) + " --span 40k" + build,
         "mksfx: cannot create the folder " + dir.Path("set/disk4")},
        // 50 or 100 KiB (the shell's blocks are 512 or 1,024 bytes): disk 1's volume is cut short.
        {"a file size limit", "ulimit -f 100 && " + Quote(MKSFX_PROGRAM) + " --stub " + Quote(stub) + " --span 200k" + build,
         "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunCommand(c.command, &text), 1) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_TRUE(FilesUnder(dir.Path("set")) == before) << "the earlier set changed, or files were left";
    }
}

// A set of more volumes than the process may hold open at once: mksfx reads its volumes back,
// and `mksfx verify` lists its members, one open volume at a time.
TEST_F(Spanned, SetOfMoreVolumesThanOpenFiles) {
    const std::string data = Pattern(4 << 20, 11);
    WriteBytes(dir.Path("data.bin"), Bytes(data.begin(), data.end()));
    Sh("zip -q -0 in.zip data.bin");
    std::filesystem::create_directories(dir.Path("set"));
    std::string text;
    ASSERT_EQ(RunCommand("ulimit -n 64 && " + Quote(MKSFX_PROGRAM) + " --stub " + Quote(stub) + " --span 16k -o " +
                             Quote(dir.Path("set/SETUP.EXE")) + " " + Quote(dir.Path("in.zip")),
                         &text),
              0)
        << text.substr(0, 2000);
    EXPECT_NE(text.find("mksfx: wrote a set of 257 disk(s)"), std::string::npos) << text.substr(text.size() - 500);
    ASSERT_EQ(RunCommand("ulimit -n 64 && " + Quote(MKSFX_PROGRAM) + " verify " + Quote(dir.Path("set/disk1/SETUP.EXE")),
                         &text),
              0)
        << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
    EXPECT_NE(text.find("1 CRC-32 match: passed"), std::string::npos) << text.substr(text.size() - 500);
}

// `mksfx verify` runs the engine over a set from its disk 1, inserting each disk it asks for:
// both kinds of set and the hard cases unpack whole; an encryption header cut by a volume's
// end stops the program with read error code 14.
TEST_F(Spanned, VerifyUnpacksTheSetThroughTheEngine) {
    std::filesystem::create_directories(dir.Path("src/sub"));
    const std::string big = Pattern(20000, 7);
    WriteBytes(dir.Path("src/big.bin"), Bytes(big.begin(), big.end()));
    Sh("seq 1 3000 > src/lines.txt && echo secret > src/sub/secret.txt");
    Sh("cd src && zip -q -0 ../in.zip big.bin && zip -q ../in.zip lines.txt && zip -q -P pw ../in.zip sub/secret.txt");
    struct Case {
        const char* args;
        bool passes;
        const char* expect;                 // a line of the report
    };
    const Case cases[] = {
        {"--span 3000", true, "mksfx verify: the self-extractor asked: Please insert disk 3 in drive A:."},
        {"--span 3000 --span-zip", true, "mksfx verify: the self-extractor asked: Please insert disk 2 in drive A:."},
        {"--span 5000 --span-zip --test-split-on-refill --test-empty-volume 2", true, "3 CRC-32 matches: passed"},
        {"--span 5000 --test-empty-volume 3", true, "3 CRC-32 matches: passed"},
        {"--span 50000 --span-zip --test-split-in-encryption-header", false,
         "mksfx verify: the self-extractor showed: Error reading A:\\SETUP.EXE.  Possible cause: bad disk or file "
         "transfer error. <14>"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string folder = "verify" + std::to_string(n++);
        std::filesystem::create_directories(dir.Path(folder));
        std::string text;
        ASSERT_EQ(Mksfx(std::string(c.args) + " -q -o " + Quote(dir.Path(folder + "/SETUP.EXE")) + " " +
                            Quote(dir.Path("in.zip")),
                        &text),
                  0)
            << text;
        const int status = RunCommand(Quote(MKSFX_PROGRAM) + " verify " + Quote(dir.Path(folder + "/disk1/SETUP.EXE")) +
                                          " --password pw",
                                      &text);
        EXPECT_EQ(status, c.passes ? 0 : 1) << text;
        EXPECT_NE(text.find(c.expect), std::string::npos) << text;
        // The name given to -o stands for the set: its program in disk1.
        std::string byOutput;
        EXPECT_EQ(RunCommand(Quote(MKSFX_PROGRAM) + " verify " + Quote(dir.Path(folder + "/SETUP.EXE")) +
                                 " --password pw",
                             &byOutput),
                  status);
        EXPECT_EQ(byOutput, "mksfx verify: " + dir.Path(folder + "/SETUP.EXE") + " is a spanned set: verifying " +
                                dir.Path(folder + "/disk1/SETUP.EXE") + "\n" + text);
    }
}

// `mksfx verify` ends, with the reason, when a disk the program asks for cannot be given: its
// folder is missing, or its label names another disk (each answered once, then Cancel), or
// its label is not of the set (Abort); and a program outside its disk1 folder is named so.
TEST_F(Spanned, VerifyEndsWhenADiskCannotBeGiven) {
    const std::string big = Pattern(20000, 7);
    WriteBytes(dir.Path("big.bin"), Bytes(big.begin(), big.end()));
    Sh("seq 1 3000 > lines.txt && zip -q -0 in.zip big.bin lines.txt");
    struct Case {
        const char* name;
        const char* damage;                 // a shell command run in the set's folder
        const char* program;                // the program verify is given, in that folder
        const char* expect;
    };
    const Case cases[] = {
        {"missing", "rm -r disk3", "disk1/SETUP.EXE", "mksfx verify: disk 3 of the set is missing (no folder "},
        {"other number", "printf 'PKBACK# 005' > disk2/.windows-label", "disk1/SETUP.EXE",
         "mksfx verify: disk 2 is in the drive, but its label ("},
        {"no label", "printf 'DATA' > disk2/.windows-label", "disk1/SETUP.EXE",
         "the self-extractor showed: The disk in the drive appears to be\nmissing or has an incorrect label.\n"
         "Insert disk number 2."},
        {"moved", "cp disk1/SETUP.EXE moved.exe", "moved.exe",
         "is the program of a spanned set, but it does not stand in a folder disk1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.Path(std::string("set-") + c.name);
        std::filesystem::create_directories(folder);
        std::string text;
        ASSERT_EQ(Mksfx("--span 6000 -q -o " + Quote(folder + "/SETUP.EXE") + " " + Quote(dir.Path("in.zip")), &text), 0)
            << text;
        ASSERT_TRUE(std::filesystem::is_directory(folder + "/disk3")) << text;
        ASSERT_EQ(RunCommand("cd " + Quote(folder) + " && " + c.damage), 0);
        // A run that repeats its request would never end: the time limit turns it into a failure.
        const int status =
            RunCommand("timeout 60 " + Quote(MKSFX_PROGRAM) + " verify " + Quote(folder + "/" + c.program), &text);
        EXPECT_EQ(status, 1) << text;
        EXPECT_NE(text.find(c.expect), std::string::npos) << text;
    }
}
