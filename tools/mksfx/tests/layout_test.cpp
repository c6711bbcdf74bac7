// Guards the archive's layout in the self-extractor: members contiguous in directory order
// from the archive start, streamed members with their CRC-32 and sizes in the local header,
// every descriptor in the signed 16-byte form, the offsets shifted to count from the
// beginning of the file, the comment kept, and member bytes unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "tools/mksfx/builder.h"
#include "tools/mksfx/zip_reader.h"

using namespace mksfx;
using namespace mksfx_test;

namespace {

TestMember Streamed(const std::string& name, const std::string& data, Descriptor d) {
    TestMember m;
    m.name = name;
    m.data = data;
    m.flags = 0x8;
    m.descriptor = d;
    m.zeroLocal = true;
    return m;
}

}  // namespace

TEST(Layout, StreamedMembersAreCompleted) {
    const std::string big(70000, 'q');
    const Bytes zip = MakeZip({Streamed("signed.txt", "signed form\n", Descriptor::Signed),
                               Streamed("unsigned.txt", big, Descriptor::Unsigned),
                               Streamed("none.txt", "no descriptor at all\n", Descriptor::None)});
    const BuildResult r = BuildSfx(MakeFakeStub(), zip, BuildOptions{});
    EXPECT_EQ(r.zip.headersCompleted, 3u);
    EXPECT_EQ(r.zip.descriptorsRewritten, 2u);
    const ZipArchive out = ReadZip(r.file);
    ASSERT_EQ(out.members.size(), 3u);
    for (const ZipMember& m : out.members) {
        // Bit 3 stays; the local header now carries the directory's values.
        EXPECT_EQ(Get16(&m.localFixed[6]), 0x8) << m.name;
        EXPECT_EQ(Get32(&m.localFixed[14]), m.crc) << m.name;
        EXPECT_EQ(Get32(&m.localFixed[18]), m.compressedSize) << m.name;
        EXPECT_EQ(Get32(&m.localFixed[22]), m.uncompressedSize) << m.name;
        // Then the data and a signed descriptor with the same values.
        const uint8_t* d = &r.file[m.dataPosition + m.compressedSize];
        EXPECT_EQ(Get32(d), 0x08074B50u) << m.name;
        EXPECT_EQ(Get32(d + 4), m.crc) << m.name;
        EXPECT_EQ(Get32(d + 8), m.compressedSize) << m.name;
        EXPECT_EQ(Get32(d + 12), m.uncompressedSize) << m.name;
    }
    VerifySameMembers(zip, r.file);
    EXPECT_EQ(VerifySfx(r.file).members, 3u);
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[0], "3 streamed member(s) got their CRC-32 and 32-bit sizes in the local header");
    EXPECT_EQ(r.notes[1], "2 data descriptor(s) rewritten in the signed 16-byte form");
}

TEST(Layout, OffsetsCountFromTheFileStart) {
    TestMember a;
    a.name = "a.txt";
    a.data = "alpha";
    TestMember b;
    b.name = "b/b.txt";
    b.data = std::string(3000, 'b');
    b.localExtra = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);  // extended timestamp
    TestZipOptions o;
    o.comment = "the comment stays";
    o.prefix = 77;                           // bytes in front that the offsets do not count
    o.garbageBetween = Bytes(33, 0xEE);      // a gap between the members
    const Bytes zip = MakeZip({a, b}, o);
    const BuildResult r = BuildSfx(MakeFakeStub(), zip, BuildOptions{});
    const ZipArchive in = ReadZip(zip);
    EXPECT_EQ(in.prefixBytes, 77u);
    const ZipArchive out = ReadZip(r.file);
    EXPECT_EQ(out.prefixBytes, 0u);
    EXPECT_EQ(std::string(out.comment.begin(), out.comment.end()), "the comment stays");
    ASSERT_EQ(out.members.size(), 2u);
    // First member right at ArchiveOffset, the second right behind it, then the directory.
    EXPECT_EQ(out.members[0].localPosition, r.config.archiveOffset);
    EXPECT_EQ(out.members[1].localPosition, out.members[0].dataPosition + out.members[0].compressedSize);
    EXPECT_EQ(out.centralPosition, out.members[1].dataPosition + out.members[1].compressedSize);
    EXPECT_EQ(out.centralPosition + out.centralSize, r.config.endRecordOffset);
    EXPECT_EQ(Get32(&r.file[r.config.endRecordOffset + 16]), out.centralPosition);
    EXPECT_EQ(out.members[1].localExtra, in.members[1].localExtra);
    VerifySameMembers(zip, r.file);
}

TEST(Layout, MembersFollowTheDirectoryOrder) {
    // Local headers in the order b, a; the directory lists a first.
    TestMember a;
    a.name = "a.txt";
    a.data = "alpha";
    TestMember b;
    b.name = "b.txt";
    b.data = "beta";
    Bytes zip = MakeZip({b, a});
    // Swap the two central entries (both 46 + 5 bytes) so that the directory says a, b.
    const ZipArchive in = ReadZip(zip);
    const size_t c = in.centralPosition, len = in.members[0].central.size();
    std::swap_ranges(zip.begin() + c, zip.begin() + c + len, zip.begin() + c + len);
    const BuildResult r = BuildSfx(MakeFakeStub(), zip, BuildOptions{});
    const ZipArchive out = ReadZip(r.file);
    EXPECT_EQ(out.members[0].name, "a.txt");
    EXPECT_EQ(out.members[0].localPosition, r.config.archiveOffset);
    EXPECT_EQ(out.members[1].name, "b.txt");
    EXPECT_EQ(VerifySfx(r.file).members, 2u);
    VerifySameMembers(zip, r.file);
}
