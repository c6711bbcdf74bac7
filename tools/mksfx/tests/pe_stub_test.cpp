// Guards the executable side: which stubs mksfx refuses, and the payload section it appends
// (its header, the updated optional header fields, the zero fill to the file alignment), for the
// PE32 stub and its PE32+ twin alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "tools/mksfx/builder.h"
#include "tools/mksfx/pe_writer.h"

using namespace mksfx;
using namespace mksfx_test;

namespace {

Bytes SmallZip() {
    TestMember m;
    m.name = "a.txt";
    m.data = "abc";
    return MakeZip({m});
}

}  // namespace

TEST(PeStub, RefusesStubsItCannotExtend) {
    struct Case {
        const char* what;
        FakeStubOptions options;
        const char* message;
    };
    std::vector<Case> cases(10);
    cases[0] = {"marker absent", {}, "stub: no configuration block (its marker does not occur)"};
    cases[0].options.markers = 0;
    cases[1] = {"marker twice", {}, "stub: its configuration marker occurs 2 times; it must occur once"};
    cases[1].options.markers = 2;
    cases[2] = {"symbols", {}, "stub: it carries a COFF symbol table; link it stripped (-s)"};
    cases[2].options.symbolPointer = 0x400;
    cases[3] = {"overlay", {}, "stub: 100 bytes follow its last section"};
    cases[3].options.overlay = 100;
    cases[4] = {"no slack", {}, "stub: no room behind the section table for another section header"};
    cases[4].options.sizeOfHeaders = 0x180;
    cases[5] = {"dirty slack", {}, "stub: the bytes behind the section table are not free (not zero)"};
    cases[5].options.dirtySlack = true;
    cases[6] = {"pe32+ magic on i386", {}, "stub: neither a PE32 (i386) nor a PE32+ (x86-64) executable"};
    cases[6].options.magic = 0x20B;
    cases[7] = {"sound", {}, ""};
    cases[8] = {"pe32 magic on x86-64", {}, "stub: neither a PE32 (i386) nor a PE32+ (x86-64) executable"};
    cases[8].options.pe32Plus = true;
    cases[8].options.magic = 0x10B;
    cases[9] = {"sound pe32+", {}, ""};
    cases[9].options.pe32Plus = true;
    for (const Case& c : cases) {
        std::string message;
        try {
            BuildSfx(MakeFakeStub(c.options), SmallZip(), BuildOptions{});
        } catch (const BuildError& e) {
            message = e.what();
        }
        if (*c.message == '\0') {
            EXPECT_EQ(message, "") << c.what;
        } else {
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": got \"" << message << "\"";
        }
    }
    std::string message;
    try {
        BuildSfx(Bytes{'M', 'Z'}, SmallZip(), BuildOptions{});
    } catch (const BuildError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "stub: not an executable (no MZ header)");
}

TEST(PeStub, AppendsThePayloadAsLastSection) {
    const Bytes stub = MakeFakeStub();
    const BuildResult r = BuildSfx(stub, SmallZip(), BuildOptions{});
    const Bytes& f = r.file;
    // The stub's bytes are kept up to its end, apart from the header fields below and the block.
    const uint8_t* fh = &f[0x44];
    const uint8_t* opt = &f[0x58];
    EXPECT_EQ(Get16(fh + 2), 2);                        // NumberOfSections
    EXPECT_EQ(Get32(opt + 8), 0x200u + 0x200u);         // SizeOfInitializedData + the raw size
    EXPECT_EQ(Get32(opt + 56), 0x3000u);                // SizeOfImage: new section at 0x2000, one page
    EXPECT_EQ(Get32(opt + 64), 0u);                     // CheckSum
    const uint8_t* s = &f[0x160];                       // the new section header
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s), 8), "_parvok_");
    EXPECT_EQ(Get32(s + 8), 4096u);                     // VirtualSize: one page
    EXPECT_EQ(Get32(s + 12), 0x2000u);                  // VirtualAddress
    EXPECT_EQ(Get32(s + 16), 0x200u);                   // SizeOfRawData: payload padded to 512
    EXPECT_EQ(Get32(s + 20), kFakeStubSize);            // PointerToRawData: the stub's end
    EXPECT_EQ(Get32(s + 36), 0x40000040u);              // initialised data, readable
    EXPECT_EQ(f.size(), kFakeStubSize + 0x200u);
    EXPECT_EQ(r.config.textBlockOffset, kFakeStubSize);
    // Zero fill from the end of the archive's comment to the file alignment.
    const size_t payloadEnd = r.config.endRecordOffset + 22;
    for (size_t i = payloadEnd; i < f.size(); ++i) ASSERT_EQ(f[i], 0) << i;
    // Nothing else in the headers changed.
    Bytes a(stub.begin(), stub.begin() + 0x200), b(f.begin(), f.begin() + 0x200);
    for (size_t i : {0x46, 0x47, 0x60, 0x61, 0x62, 0x63, 0x90, 0x91, 0x92, 0x93, 0x98, 0x99, 0x9A, 0x9B})
        a[i] = b[i] = 0;
    for (size_t i = 0x160; i < 0x188; ++i) a[i] = b[i] = 0;
    EXPECT_EQ(a, b);
}

TEST(PeStub, LargePayloadKeepsOnePageMapped) {
    TestMember m;
    m.name = "big.bin";
    m.method = 0;
    m.data.assign(300000, 'x');
    const BuildResult r = BuildSfx(MakeFakeStub(), MakeZip({m}), BuildOptions{});
    const PeImage pe = ParsePe(r.file);
    ASSERT_EQ(pe.sections.size(), 2u);
    EXPECT_EQ(pe.sections[1].virtualSize, 4096u);
    EXPECT_EQ(pe.sections[1].rawSize, r.file.size() - kFakeStubSize);
    EXPECT_GT(pe.sections[1].rawSize, 300000u);
    EXPECT_EQ(pe.sections[1].rawSize % 512, 0u);
    EXPECT_EQ(Get32(&r.file[0x58 + 56]), 0x3000u);      // SizeOfImage ignores the raw size
}

TEST(PeStub, PePlusStubGetsItsSectionBehindTheLongerOptionalHeader) {
    FakeStubOptions o;
    o.pe32Plus = true;
    const Bytes stub = MakeFakeStub(o);
    const BuildResult r = BuildSfx(stub, SmallZip(), BuildOptions{});
    const PeImage pe = ParsePe(r.file);
    EXPECT_TRUE(pe.pe32Plus);
    EXPECT_EQ(pe.sectionTable, FakeSectionTable(true));
    ASSERT_EQ(pe.sections.size(), 2u);
    EXPECT_EQ(pe.sections[1].name, "_parvok_");
    EXPECT_EQ(pe.sections[1].virtualSize, 4096u);
    EXPECT_EQ(pe.sections[1].virtualAddress, 0x2000u);
    EXPECT_EQ(pe.sections[1].rawPointer, kFakeStubSize);
    const uint8_t* opt = &r.file[kFakeOptionalHeader];
    EXPECT_EQ(Get16(&r.file[0x44 + 2]), 2);             // NumberOfSections
    EXPECT_EQ(Get32(opt + 56), 0x3000u);                // SizeOfImage
    EXPECT_EQ(Get32(opt + 64), 0u);                     // CheckSum
    // Only those fields and the new section header differ in the headers.
    Bytes a(stub.begin(), stub.begin() + 0x200), b(r.file.begin(), r.file.begin() + 0x200);
    for (size_t i : {0x46, 0x47, 0x60, 0x61, 0x62, 0x63, 0x90, 0x91, 0x92, 0x93, 0x98, 0x99, 0x9A, 0x9B})
        a[i] = b[i] = 0;
    for (size_t i = FakeSectionTable(true) + 40; i < FakeSectionTable(true) + 80; ++i) a[i] = b[i] = 0;
    EXPECT_EQ(a, b);
}
