// Guards the self-extractor's Windows resources: what the stubs carry (manifest, version
// information, default icon), how mksfx rebuilds the resource section for --description,
// --product, --version, --copyright and --icon in the PE32 stub and its PE32+ twin, that the
// self-check covers the rebuilt section, that another resource reader (windres) agrees, and
// which icon files and option values are refused with which message.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/sfx_config.h"
#include "test_support.h"
#include "tools/mksfx/builder.h"
#include "tools/mksfx/icon_file.h"
#include "tools/mksfx/options.h"
#include "tools/mksfx/pe_resources.h"
#include "tools/mksfx/pe_writer.h"
#include "tools/mksfx/version_info.h"

using namespace mksfx;
using namespace mksfx_test;

namespace {

// Pairs a stub kind with the name shown in traces and the windres of the same target, which reads
// the written file back.
struct RealStub {
    StubKind kind;
    const char* name;
    const char* windres;
};
// One entry per real stub: the 32-bit one is read back with the i686 windres, the 64-bit twin with
// the x86_64 one.
const RealStub kRealStubs[] = {{StubKind::Product32, "sfx.exe", "i686-w64-mingw32-windres"},
                               {StubKind::Twin64, "sfx64.exe", "x86_64-w64-mingw32-windres"}};

// The payload for every build here: one member "a.txt" holding "abc", so that only the resources
// differ between builds.
Bytes SmallZip() {
    TestMember m;
    m.name = "a.txt";
    m.data = "abc";
    return MakeZip({m});
}

// Parses the headers first, because ReadResources needs the section table to find the tree; the
// result is the tree flattened into a list.
std::vector<Resource> ResourcesOf(const Bytes& file) { return ReadResources(file, ParsePe(file)); }

// The one resource of the type; fails the test when there is not exactly one.
const Resource& Only(const std::vector<Resource>& resources, uint16_t type) {
    // Points at the last match, so with duplicates the test has already failed through the count,
    // yet still gets a resource to look at.
    const Resource* found = nullptr;
    int count = 0;
    for (const Resource& r : resources)
        if (r.type == ResourceId::Number(type)) {
            found = &r;
            ++count;
        }
    // A non-fatal check, so a count of two or more is reported but the caller still gets a
    // resource to inspect.
    EXPECT_EQ(count, 1) << "resources of type " << type;
    // A reference cannot be returned when nothing matched; the exception ends the test, and gtest
    // reports it as a failure.
    if (found == nullptr) throw std::runtime_error("no resource of type " + std::to_string(type));
    return *found;
}

// Keeps every byte, zeros included, so it serves both for the manifest XML and for finding UTF-16
// text inside a whole file.
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Gives the BuildError message, or an empty string when f throws nothing; the cases below treat
// that empty string as accepted. Other exception types are not caught and end the test.
std::string Error(const std::function<void()>& f) {
    try {
        f();
    } catch (const BuildError& e) {
        return e.what();
    }
    return "";
}

struct BuiltStub {
    const char* name;
    // Used only when that tool runs, to check that a second resource reader agrees with the
    // written tree.
    const char* windres;            // the resource compiler of its kind, which reads it back
    std::string path;
    Bytes bytes;
};

// The real stubs the cross build made.
std::vector<BuiltStub> BuiltStubs() {
    // Leaves out each kind whose RealStubPath is empty, so the list holds zero, one or two stubs.
    std::vector<BuiltStub> out;
    for (const RealStub& s : kRealStubs) {
        const std::string path = RealStubPath(s.kind);
        if (!path.empty()) out.push_back({s.name, s.windres, path, ReadBytes(path)});
    }
    return out;
}

// The tests over the real stubs skip when the cross build made none.
class StubResources : public ::testing::Test {
protected:
    // Skips when the list is empty; when it is not, each test loops over every stub in it.
    void SetUp() override {
        if (stubs.empty()) GTEST_SKIP() << "the cross build has made neither sfx.exe nor sfx64.exe";
    }
    // Filled when each test's fixture is constructed, before SetUp runs, so every test reads the
    // stubs from disk again.
    const std::vector<BuiltStub> stubs = BuiltStubs();
};

// An image as a one-image .ico file, for the icon file checks to judge.
Bytes AsIconFile(const IconImage& img) {
    // Reserved 0, type 1 (icon), one image, then the directory entry: width, height, colour count
    // and a reserved byte, followed by planes, bit count, data size and offset. The header and the
    // one entry take 22 bytes, so the appended data starts right behind them.
    Bytes f = {0, 0, 1, 0, 1, 0, img.width, img.height, img.colourCount, 0};
    Append16(f, img.planes);
    Append16(f, img.bitCount);
    Append32(f, static_cast<uint32_t>(img.data.size()));
    Append32(f, kIconImage0);
    f.insert(f.end(), img.data.begin(), img.data.end());
    return f;
}

}  // namespace

// The checks on the stubs as they were built, and on what a build with default options adds to
// them.
TEST_F(StubResources, CarryManifestAndIconAndFilesGetTheDefaultVersion) {
    for (const BuiltStub& stub : stubs) {
        const Bytes& bytes = stub.bytes;
        SCOPED_TRACE(stub.name);
        const PeImage pe = ParsePe(bytes);
        // The section that holds the resource directory, looked up through the data directory
        // rather than by name.
        const PeSection& section = ResourceSection(bytes, pe);
        // Compares addresses, so the reference must be the last element of the section list
        // itself, not an equal copy.
        EXPECT_EQ(&section, &pe.sections.back()) << "the resource section is the last";
        // Manifest and icon together stay within three 512-byte blocks of file.
        EXPECT_LE(section.virtualSize, 1536u);
        // The data directory entry holds the tree's address, then its size at +4; the size must
        // equal the section's virtual size, so the tree fills the section exactly.
        EXPECT_EQ(Get32(&bytes[ResourceDirectoryField(pe) + 4]), section.virtualSize);

        const std::vector<Resource> resources = ResourcesOf(bytes);
        const Resource& manifest = Only(resources, kRtManifest);
        // The manifest must sit under the numeric name 1.
        EXPECT_EQ(manifest.name, ResourceId::Number(1));  // the manifest a process is started with
        const std::string xml = Text(manifest.data);
        EXPECT_NE(xml.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << xml;
        // Each of these five identifiers must appear in its own supportedOS element.
        for (const char* os : {"e2011457-1546-43c5-a5fe-008deee3d3f0", "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
                               "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38", "1f676c76-80e1-4239-95bb-83d0f6d0da78",
                               "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"})
            EXPECT_NE(xml.find(std::string("<supportedOS Id=\"{") + os + "}\"/>"), std::string::npos) << os;
        // No "dependency" element may appear anywhere in the manifest.
        EXPECT_EQ(xml.find("dependency"), std::string::npos) << "no common-controls dependency";

        // The stub has no version resource; every file written gets the default one, which
        // another resource reader (windres, below) reads as well.
        for (const Resource& r : resources) EXPECT_FALSE(r.type == ResourceId::Number(kRtVersion));
        // A build with default options: the written file must gain exactly one version resource.
        const std::vector<Resource> written = ResourcesOf(BuildSfx(bytes, SmallZip(), BuildOptions{}).file);
        const Bytes& data = Only(written, kRtVersion).data;
        const VersionNode version = DecodeVersionInfo(data);
        EXPECT_EQ(VersionString(version, "FileDescription"), "Self-extractor");
        EXPECT_EQ(VersionString(version, "ProductName"), "Parvok Self-Extractor");
        EXPECT_EQ(VersionString(version, "FileVersion"), "1.0");
        EXPECT_EQ(VersionString(version, "ProductVersion"), "1.0");
        EXPECT_EQ(FixedFileVersion(version), (std::vector<uint16_t>{1, 0, 0, 0}));
        // Decoding and encoding again must give back the same bytes, so the encoder and the
        // builder lay the block out alike.
        EXPECT_EQ(EncodeVersionInfo(DecodeVersionInfo(data)), data);
        // The rebuilt section carries the stub's manifest byte for byte.
        EXPECT_EQ(Only(written, kRtManifest).data, manifest.data);

        // Resolves the group's entries to their icon images.
        const std::vector<IconImage> icons = IconsOfGroup(resources, Only(resources, kRtGroupIcon));
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_EQ(icons[0].width, 16);
        EXPECT_EQ(icons[0].bitCount, 4);
        // The stub's one image, repacked as an .ico file, must pass the same checks a user's
        // --icon file gets.
        EXPECT_EQ(ReadIconFile(AsIconFile(icons[0]), "the stub's icon").size(), 1u)
            << "the default icon is a sound 16x16 bitmap";
    }
}

// Each case sets some texts; the others keep the stub's, and the icon stays.
TEST_F(StubResources, WrittenFileCarriesExactlyTheTextsGiven) {
    // One set of texts to build with, and the strings and fixed version numbers that must come
    // back.
    struct Case {
        const char* what;
        VersionTexts texts;
        const char* description;
        const char* product;
        const char* fileVersion;
        std::vector<uint16_t> numbers;
        // An empty string, by contrast, must come back as a LegalCopyright that is present but
        // empty.
        const char* copyright;          // nullptr: no LegalCopyright
    };
    const std::vector<Case> cases = {
        {"description", {"Setup of Tools", {}, {}, {}}, "Setup of Tools", "Parvok Self-Extractor", "1.0", {1, 0, 0, 0},
         nullptr},
        {"version, one number", {{}, {}, "7", {}}, "Self-extractor", "Parvok Self-Extractor", "7", {7, 0, 0, 0}, nullptr},
        {"copyright added", {{}, {}, {}, "(c) 2025 Acme"}, "Self-extractor", "Parvok Self-Extractor", "1.0",
         {1, 0, 0, 0}, "(c) 2025 Acme"},
        {"all, beyond ASCII", {"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E", "Acme", "2.31.4.65535", "\xC2\xA9 Acme"},
         "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E", "Acme", "2.31.4.65535", {2, 31, 4, 65535}, "\xC2\xA9 Acme"},
        {"empty texts", {"", "", {}, ""}, "", "", "1.0", {1, 0, 0, 0}, ""},
    };
    for (const BuiltStub& stub : stubs) {
        const Bytes& bytes = stub.bytes;
        // The stub's own resources, read once per stub, against which the manifest and icons are
        // compared.
        const std::vector<Resource> original = ResourcesOf(bytes);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(stub.name) + ": " + c.what);
            BuildOptions options;
            options.version = c.texts;
            const BuildResult r = BuildSfx(bytes, SmallZip(), options);
            // Every case must also pass the read-back check of the whole written file.
            VerifySfx(r.file);
            const std::vector<Resource> resources = ResourcesOf(r.file);
            const VersionNode v = DecodeVersionInfo(Only(resources, kRtVersion).data);
            EXPECT_EQ(VersionString(v, "FileDescription"), c.description);
            EXPECT_EQ(VersionString(v, "ProductName"), c.product);
            EXPECT_EQ(VersionString(v, "FileVersion"), c.fileVersion);
            // ProductVersion follows the same version text as FileVersion.
            EXPECT_EQ(VersionString(v, "ProductVersion"), c.fileVersion);
            EXPECT_EQ(FixedFileVersion(v), c.numbers);
            EXPECT_EQ(VersionString(v, "LegalCopyright"),
                      c.copyright ? std::optional<std::string>(c.copyright) : std::nullopt);
            // Manifest, icon group and icon image are carried unchanged whichever texts are set.
            EXPECT_EQ(Only(resources, kRtManifest).data, Only(original, kRtManifest).data);
            EXPECT_EQ(Only(resources, kRtGroupIcon).data, Only(original, kRtGroupIcon).data);
            EXPECT_EQ(Only(resources, kRtIcon).data, Only(original, kRtIcon).data);
        }
    }
}

// --icon and --version through the program: the file carries exactly that icon and version,
// another resource reader agrees, and the zip tools still read it.
TEST_F(StubResources, IconAndVersionThroughTheProgram) {
    for (const BuiltStub& stub : stubs) {
        SCOPED_TRACE(stub.name);
        TempDir dir;
        WriteBytes(dir.Path("in.zip"), SmallZip());
        // Three images, of 16, 32 and 48 pixels.
        const Bytes icon = MakeIconFile({16, 32, 48});
        // The space in the file name checks that the path is passed through the shell quoted.
        WriteBytes(dir.Path("my icon.ico"), icon);
        std::string text;
        ASSERT_EQ(RunCommand(Quote(MKSFX_PROGRAM) + " --stub " + Quote(stub.path) + " --icon " +
                                 Quote(dir.Path("my icon.ico")) + " --version 3.1.4.1 --product 'Pi Tools' -o " +
                                 Quote(dir.Path("out.exe")) + " " + Quote(dir.Path("in.zip")),
                             &text),
                  0)
            << text;
        const Bytes out = ReadBytes(dir.Path("out.exe"));
        VerifySfx(out);
        const PeImage pe = ParsePe(out);
        ASSERT_GE(pe.sections.size(), 2u);
        // The rebuilt resource section stays second to last, and the payload section remains the
        // last.
        EXPECT_EQ(pe.sections[pe.sections.size() - 2].name, ".rsrc");
        EXPECT_EQ(pe.sections.back().name, kPayloadSectionName);
        const std::vector<Resource> resources = ResourcesOf(out);
        const std::vector<IconImage> images = IconsOfGroup(resources, Only(resources, kRtGroupIcon));
        ASSERT_EQ(images.size(), 3u);
        size_t icons = 0;
        // Adds each comparison as 0 or 1, so this counts every resource of the icon type.
        for (const Resource& r : resources) icons += r.type == ResourceId::Number(kRtIcon);
        // Exactly three: the icon file's images replace the stub's own 16x16 image rather than
        // joining it.
        EXPECT_EQ(icons, 3u) << "the stub's own icon image is gone";
        for (size_t i = 0; i < 3; ++i) {
            // Directory entry i starts at kIconEntry0 + 16 * i: byte 0 holds the width, +8 the
            // size and +12 the offset of its image.
            const uint32_t size = Get32(&icon[kIconEntry0 + 16 * i + 8]);
            const uint32_t offset = Get32(&icon[kIconEntry0 + 16 * i + 12]);
            EXPECT_EQ(images[i].width, icon[kIconEntry0 + 16 * i]);
            // Each resource must equal its image's bytes as sliced from the icon file.
            EXPECT_EQ(images[i].data, Bytes(icon.begin() + offset, icon.begin() + offset + size)) << "image " << i;
        }
        const VersionNode v = DecodeVersionInfo(Only(resources, kRtVersion).data);
        EXPECT_EQ(FixedFileVersion(v), (std::vector<uint16_t>{3, 1, 4, 1}));
        EXPECT_EQ(VersionString(v, "ProductName"), "Pi Tools");

        // windres reads the rebuilt tree as well.
        if (RunCommand(std::string(stub.windres) + " --version", &text) == 0) {
            ASSERT_EQ(RunCommand(std::string(stub.windres) + " -i " + Quote(dir.Path("out.exe")) + " -O rc", &text), 0)
                << text;
            // In the rc text that windres writes, a quote inside a string is doubled, so the
            // manifest shows as level=""asInvoker"".
            for (const char* shown : {"FILEVERSION 3, 1, 4, 1", "VALUE \"ProductName\", \"Pi Tools\"",
                                      "VALUE \"FileDescription\", \"Self-extractor\"", "has 3 elements",
                                      "level=\"\"asInvoker\"\"", "3 3 /* RT_ICON */"}) {
                // Both sides are lower-cased, so the comparison ignores case.
                std::string lower = text, want = shown;
                for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                for (char& ch : want) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                // The failure message shows no more than the first 3000 characters of the rc text.
                EXPECT_NE(lower.find(want), std::string::npos) << shown << "\n" << text.substr(0, 3000);
            }
        }
        EXPECT_EQ(RunCommand("unzip -t " + Quote(dir.Path("out.exe")), &text), 0) << text;
        EXPECT_EQ(text.find("warning"), std::string::npos) << text;
        EXPECT_EQ(RunCommand("7z t -tzip -bd " + Quote(dir.Path("out.exe")), &text), 0) << text;
        // testzip() returns None when every member is sound, which "or 0" turns into exit status
        // 0; the name of a bad member becomes the exit message and status 1.
        EXPECT_EQ(RunCommand("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                             "sys.exit(z.testzip() or 0)' " + Quote(dir.Path("out.exe")),
                             &text),
                  0)
            << text;
    }
}

// A changed byte in the rebuilt resources fails the self-check, from the file start and from
// behind the headers alike.
TEST_F(StubResources, SelfCheckCoversTheResources) {
    for (const BuiltStub& stub : stubs) {
        const Bytes& bytes = stub.bytes;
        // Once with the image CRC counted from the file start and once with SFX_CRC_AFTER_HEADERS;
        // both ranges must cover the rebuilt resources.
        for (const uint32_t flags : {0u, static_cast<uint32_t>(SFX_CRC_AFTER_HEADERS)}) {
            SCOPED_TRACE(std::string(stub.name) + (flags ? " after headers" : " from the start"));
            BuildOptions options;
            options.flags = flags;
            options.version.description = "checked";
            // Setting an icon and a description forces the resource section to be rebuilt.
            options.icon = MakeIconFile({32});
            BuildResult r = BuildSfx(bytes, SmallZip(), options);
            VerifySfx(r.file);
            const std::string file = Text(r.file);
            // "asInvoker" sits in the manifest as ASCII; "checked" sits in the version block as
            // UTF-16LE, 13 bytes because the zero after the final 'd' is left out.
            for (const std::string& inside : {std::string("asInvoker"), std::string("c\0h\0e\0c\0k\0e\0d", 13)}) {
                const size_t at = file.find(inside);
                ASSERT_NE(at, std::string::npos);
                Bytes bad = r.file;
                // Flips the case bit of the third byte, a letter in both strings ('I' of
                // asInvoker, 'h' of checked), so the change is one byte inside the resources.
                bad[at + 2] ^= 0x20;
                EXPECT_EQ(Error([&] { VerifySfx(bad); }), "check of the result failed: ImageCrc does not match the file");
            }
        }
    }
}

// Named types and names come first, sorted, then numbers; languages ascending; and every
// resource reads back as it was written.
TEST_F(StubResources, TreeReadsBackAsWritten) {
    // Adds named and numbered entries to a stub's resources, rebuilds the section, and checks the
    // order and content read back.
    for (const BuiltStub& stub : stubs) {
        const Bytes& bytes = stub.bytes;
        SCOPED_TRACE(stub.name);
        const PeImage pe = ParsePe(bytes);
        std::vector<Resource> resources = ResourcesOf(bytes);
        // Two named ids; they serve as a type and as names alike.
        ResourceId zed{true, 0, u"ZED"}, alpha{true, 0, u"ALPHA"};
        // The fields run type, name, language, code page, data; the entries are added out of order
        // to test the sorting.
        resources.push_back({ResourceId::Number(10), zed, 0x407, 0, {1, 2, 3}});
        resources.push_back({zed, alpha, 0x409, 1252, {4}});
        resources.push_back({ResourceId::Number(10), alpha, 0x409, 0, {5, 6}});
        // A resource of no bytes must also survive the round trip.
        resources.push_back({ResourceId::Number(10), alpha, 0x407, 0, {}});
        Bytes file = bytes;
        // The new tree is built for the old section's virtual address, since the offsets inside
        // the tree are addresses and must match where the section is placed.
        ReplaceResourceSection(file, pe, BuildResourceSection(resources, ResourceSection(bytes, pe).virtualAddress));
        const std::vector<Resource> back = ResourcesOf(file);
        ASSERT_EQ(back.size(), resources.size());
        // The one named type, ZED, must come before every numbered type.
        EXPECT_EQ(back[0].type, zed);                   // the named type first
        // Collected in the order read back: the stub itself holds no type 10 resources, so the
        // list has just the three added here.
        std::vector<std::pair<std::u16string, uint16_t>> tens;
        for (const Resource& r : back)
            if (r.type == ResourceId::Number(10)) tens.push_back({r.name.name, r.language});
        // Added as ZED/0x407, ALPHA/0x409, ALPHA/0x407; read back with names sorted and, within
        // ALPHA, languages ascending.
        EXPECT_EQ(tens, (std::vector<std::pair<std::u16string, uint16_t>>{
                            {u"ALPHA", 0x407}, {u"ALPHA", 0x409}, {u"ZED", 0x407}}));
        // Every resource, the stub's own and the added ones, must come back with the same data and
        // code page.
        for (const Resource& r : resources) {
            bool found = false;
            for (const Resource& b : back)
                found |= b.type == r.type && b.name == r.name && b.language == r.language && b.data == r.data &&
                         b.codePage == r.codePage;
            EXPECT_TRUE(found);
        }
        const PeImage after = ParsePe(file);
        // SizeOfImage must be the end of the last section rounded up to the section alignment; for
        // example 0x5000 + 0x234 with alignment 0x1000 gives 0x6000. The 64-bit cast keeps the sum
        // from wrapping.
        EXPECT_EQ(Get32(&file[after.optionalHeader + kOptSizeOfImage]),
                  AlignUp(static_cast<uint64_t>(after.sections.back().virtualAddress) +
                              after.sections.back().virtualSize,
                          after.sectionAlignment));
    }
}

// The fake stub has no resource section: asking for a version is refused, in both PE32 and PE32+
// form.
TEST(ResourceOptions, StubWithoutResourceSectionIsRefused) {
    for (bool pe32Plus : {false, true}) {
        FakeStubOptions o;
        o.pe32Plus = pe32Plus;
        BuildOptions options;
        options.version.version = "1.2";
        EXPECT_EQ(Error([&] { BuildSfx(MakeFakeStub(o), SmallZip(), options); }),
                  "stub: it has no resource section whose tree opens it, so its resources cannot be changed");
        // Default options leave the resources alone when the stub has none, so the same build goes
        // through.
        EXPECT_EQ(Error([&] { BuildSfx(MakeFakeStub(o), SmallZip(), BuildOptions{}); }), "") << "nothing to change";
    }
}

// Every way an .ico file can be broken, each with its message naming the file.
TEST(IconFile, RefusesMalformedIcons) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> bend;
        // An empty message means the bent file must be accepted.
        std::string message;            // after "bad.ico: "; empty: accepted
    };
    // Points at the image's bitmap header: +0 is its size, +8 the height, +12 the planes, +14 the
    // bits per pixel, +16 the compression.
    auto image = [](Bytes& f) { return &f[kIconImage0]; };
    // The sound file is 318 bytes: one 296-byte image at offset 22, since 22 + 296 = 318. Cutting
    // 10 bytes leaves 308, outside; cutting 10 and also giving 286 as the size fits the file but
    // no longer holds the bitmap. A size of 0 counts as outside. Height 31 is refused because a
    // 16-wide image needs 32.
    const std::vector<Case> cases = {
        {"sound", [](Bytes&) {}, ""},
        {"too short", [](Bytes& f) { f.resize(3); }, "not an icon file: 3 bytes are too few for its directory"},
        {"a bitmap file", [](Bytes& f) { f[0] = 'B', f[1] = 'M'; },
         "not an icon file: it does not open with an icon directory"},
        {"type 3", [](Bytes& f) { f[2] = 3; }, "not an icon file: it does not open with an icon directory"},
        {"cursor", [](Bytes& f) { f[2] = 2; }, "a cursor file, not an icon file"},
        {"no images", [](Bytes& f) { f[4] = 0; }, "the icon file holds no images"},
        {"65 images", [](Bytes& f) { f[4] = 65; }, "the icon file holds 65 images; at most 64 are taken"},
        {"directory cut", [](Bytes& f) { f[4] = 3, f.resize(30); },
         "the icon file is cut short inside its directory of 3 images"},
        {"image past the end", [](Bytes& f) { Put32(&f[kIconEntry0 + 12], 0x1000); },
         "image 1 of 1 lies outside the file (296 bytes at offset 4096, the file has 318)"},
        {"image of 0 bytes", [](Bytes& f) { Put32(&f[kIconEntry0 + 8], 0); },
         "image 1 of 1 lies outside the file (0 bytes at offset 22, the file has 318)"},
        {"file cut", [](Bytes& f) { f.resize(f.size() - 10); },
         "image 1 of 1 lies outside the file (296 bytes at offset 22, the file has 308)"},
        {"bitmap cut", [](Bytes& f) { f.resize(f.size() - 10), Put32(&f[kIconEntry0 + 8], 286); },
         "image 1 of 1 is cut short: its bitmap needs 296 bytes, the file gives 286"},
        {"3 bits", [&](Bytes& f) { Put16(image(f) + 14, 3); },
         "image 1 of 1 has 3 bits per pixel in 1 planes; an icon has 1, 4, 8, 16, 24 or 32 in one"},
        {"2 planes", [&](Bytes& f) { Put16(image(f) + 12, 2); },
         "image 1 of 1 has 4 bits per pixel in 2 planes; an icon has 1, 4, 8, 16, 24 or 32 in one"},
        {"compressed", [&](Bytes& f) { Put32(image(f) + 16, 2); },
         "image 1 of 1 is a compressed bitmap; icons are not compressed"},
        {"odd height", [&](Bytes& f) { Put32(image(f) + 8, 31); },
         "image 1 of 1 is 16 by 31 pixels; an icon bitmap is 1 to 256 wide, with twice its height for the colours "
         "and the mask"},
        {"core header", [&](Bytes& f) { Put32(image(f), 12); }, "image 1 of 1 is neither a bitmap nor a PNG image"},
        {"PNG signature and garbage", [&](Bytes& f) { std::memcpy(image(f), "\x89PNG\r\n\x1A\n", 8); },
         "image 1 of 1 is a PNG image without its IHDR header"},
    };
    // Each case bends a fresh 16x16 file, so no case sees another's changes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = MakeIconFile({16});
        c.bend(f);
        const std::string message = Error([&] { ReadIconFile(f, "bad.ico"); });
        EXPECT_EQ(message, c.message.empty() ? "" : "bad.ico: " + c.message);
    }
}

// A PNG image is checked as far as its chunks and header go: each chunk inside the image with
// its CRC-32, IHDR first with a size that matches the icon directory, pixel data, IEND last.
TEST(IconFile, ChecksPngImages) {
    struct Case {
        const char* what;
        uint8_t size;
        std::function<void(Bytes&)> bend;
        std::string message;            // after "bad.ico: image 1 of 1 "; empty: accepted
    };
    // Bends a byte of IHDR and puts its CRC-32 right again, so that only the field is wrong.
    auto ihdr = [](size_t at, uint8_t value) {
        return [=](Bytes& f) {
            f[kPngIhdr + at] = value;
            const uint32_t crc = ZlibCrc(f, kPngIhdr + 4, kPngIhdr + 21);
            for (int k = 0; k < 4; ++k) f[kPngIhdr + 21 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
        };
    };
    // Size 0 in the directory stands for 256 pixels. +25 is the length field of the chunk after
    // IHDR, so 0x7F in its high byte runs past the image. Width is big-endian at +8, so 2 at +10
    // and 0 at +11 give 0x200 = 512. Bit depth is at +16; the last 12 bytes are the IEND chunk,
    // and the directory size shrinks along with them.
    const std::vector<Case> cases = {
        {"sound", 16, [](Bytes&) {}, ""},
        {"256 pixels", 0, [](Bytes&) {}, ""},
        {"garbage after the signature", 16, [](Bytes& f) { std::fill(f.begin() + kPngIhdr, f.end(), 0x5A); },
         "is a PNG image without its IHDR header"},
        {"IDAT longer than the image", 16, [](Bytes& f) { f[kPngIhdr + 25] = 0x7F; },
         "is a PNG image cut short (a chunk runs past its end)"},
        {"IHDR CRC-32", 16, [](Bytes& f) { f[kPngIhdr + 21] ^= 1; }, "is a damaged PNG image: a chunk fails its CRC-32"},
        {"IDAT CRC-32", 16, [](Bytes& f) { f[kPngIhdr + 25 + 10] ^= 1; },
         "is a damaged PNG image: a chunk fails its CRC-32"},
        {"not IHDR first", 16, ihdr(4, 'X'),
         "is a PNG image without its IHDR header"},
        {"width 0", 16, ihdr(8 + 3, 0), "is a PNG image of 0 by 16 pixels; an icon image is 1 to 256 pixels each way"},
        {"width 512", 16, [&](Bytes& f) { ihdr(8 + 2, 2)(f); ihdr(8 + 3, 0)(f); },
         "is a PNG image of 512 by 16 pixels; an icon image is 1 to 256 pixels each way"},
        {"other size than the directory", 16, ihdr(8 + 3, 32),
         "is a PNG image of 32 by 16 pixels, but the icon directory gives 16 by 16"},
        {"bit depth 3", 16, ihdr(16, 3), "is a PNG image with a header no PNG decoder takes (bit depth 3, colour type 6)"},
        {"no IEND", 16, [](Bytes& f) { f.resize(f.size() - 12), Put32(&f[kIconEntry0 + 8], Get32(&f[kIconEntry0 + 8]) - 12); },
         "is a PNG image cut short (it ends without an IEND chunk)"},
    };
    // Each case starts from a fresh PNG icon file of the case's size.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = MakePngIconFile(c.size);
        c.bend(f);
        const std::string message = Error([&] { ReadIconFile(f, "bad.ico"); });
        EXPECT_EQ(message, c.message.empty() ? "" : "bad.ico: image 1 of 1 " + c.message);
    }
}

// The program refuses a broken icon before it writes anything, naming the file.
TEST(IconFile, ProgramRefusesBrokenIconAndWritesNothing) {
    TempDir dir;
    WriteBytes(dir.Path("in.zip"), SmallZip());
    WriteBytes(dir.Path("stub.exe"), MakeFakeStub());
    Bytes cursor = MakeIconFile({16});
    // Type 2 in the directory header marks a cursor.
    cursor[2] = 2;
    WriteBytes(dir.Path("arrow.ico"), cursor);
    // A file of no bytes must be refused as no icon, not taken to mean keep the stub's icon.
    WriteBytes(dir.Path("empty.ico"), {});
    // The device paths are refused as devices before anything is read from them.
    const struct {
        std::string icon;
        std::string message;
    } cases[] = {
        {dir.Path("arrow.ico"), dir.Path("arrow.ico") + ": a cursor file, not an icon file"},
        {dir.Path("missing.ico"), "cannot open " + dir.Path("missing.ico") + ": No such file or directory"},
        // Nothing to read is no icon, not "keep the stub's".
        {dir.Path("empty.ico"), dir.Path("empty.ico") + ": not an icon file: it is empty"},
        {"/dev/null", "cannot read /dev/null: it is a device, not a regular file"},
        {"/dev/zero", "cannot read /dev/zero: it is a device, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        std::string text;
        EXPECT_EQ(RunCommand(Quote(MKSFX_PROGRAM) + " --stub " + Quote(dir.Path("stub.exe")) + " --icon " +
                                 Quote(c.icon) + " -o " + Quote(dir.Path("out.exe")) + " " + Quote(dir.Path("in.zip")),
                             &text),
                  1);
        EXPECT_EQ(text, "mksfx: " + c.message + "\n");
        // No output file appears for any refused icon.
        EXPECT_FALSE(std::filesystem::exists(dir.Path("out.exe")));
    }
}

TEST(ResourceOptions, RefusesBadValues) {
    // The common start of every version refusal; the quoted bad value follows it.
    const std::string versionRule = "a version is up to four numbers from 0 to 65535 separated by dots, such as 1.2.3.4; not ";
    struct Case {
        std::vector<std::string> args;
        std::string message;            // empty: accepted
    };
    // 65535 is the largest number taken and 65536 is refused; the "--version=1.2" form is accepted
    // too. The bad UTF-8 cases are a cut sequence, an overlong encoding and an encoded surrogate.
    // The 256-unit limit counts UTF-16: 129 characters of four UTF-8 bytes each take two units,
    // 258 in all. C0 controls, DEL and the C1 control U+0085 are all refused.
    const std::vector<Case> cases = {
        {{"--version", "65535.0.0.1"}, ""},
        {{"--version=1.2"}, ""},
        {{"--version", ""}, versionRule + "\"\""},
        {{"--version", "1.2.3.4.5"}, versionRule + "\"1.2.3.4.5\""},
        {{"--version", "1..2"}, versionRule + "\"1..2\""},
        {{"--version", "1.2."}, versionRule + "\"1.2.\""},
        {{"--version", "65536"}, versionRule + "\"65536\""},
        {{"--version", "v1"}, versionRule + "\"v1\""},
        {{"--version", "-1"}, versionRule + "\"-1\""},
        {{"--description", "caf\xC3"}, "the description is not valid UTF-8"},
        {{"--product", "\xC0\xAF"}, "the product name is not valid UTF-8"},
        {{"--product", "\xED\xA0\x80"}, "the product name is not valid UTF-8"},
        {{"--copyright", std::string(257, 'c')},
         "the copyright text is 257 UTF-16 units long; at most 256 fit (a character beyond U+FFFF, such as an emoji, "
         "takes two)"},
        {{"--copyright", std::string(256, 'c')}, ""},
        // Characters beyond the basic plane take two UTF-16 units.
        {{"--description", [] {
              std::string s;
              for (int i = 0; i < 129; ++i) s += "\xF0\x9D\x84\x9E";
              return s;
          }()},
         "the description is 258 UTF-16 units long; at most 256 fit (a character beyond U+FFFF, such as an emoji, "
         "takes two)"},
        // Control characters are not shown in a file's properties.
        {{"--description", "line\nbreak"},
         "the description holds a control character (U+000A), which Windows does not show in a file's properties"},
        {{"--product", "tab\there"},
         "the product name holds a control character (U+0009), which Windows does not show in a file's properties"},
        {{"--copyright", "\x1B[31m(c)"}, "the copyright text holds a control character (U+001B), which Windows does not show in a file's properties"},
        {{"--copyright", "del\x7F"}, "the copyright text holds a control character (U+007F), which Windows does not show in a file's properties"},
        {{"--description", "next\xC2\x85line"}, "the description holds a control character (U+0085), which Windows does not show in a file's properties"},
        {{"--description", "caf\xC3\xA9 \xC2\xA9"}, ""},
        {{"--icon", ""}, "--icon needs a file name"},
    };
    for (const Case& c : cases) {
        // The trace shows only the first 20 bytes of the value, since some values are hundreds of
        // bytes long.
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1].substr(0, 20) : ""));
        std::vector<std::string> args = c.args;
        // Adds the required output and input, so only the option under test can cause a refusal.
        args.insert(args.end(), {"-o", "out.exe", "in.zip"});
        std::string message;
        try {
            // Only the parse runs; a refusal arrives as a UsageError, whose message is compared.
            ParseCommandLine(args);
        } catch (const UsageError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
    }
}
