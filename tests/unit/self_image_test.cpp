// Guards the checks of the program's own file: the stored CRC-32 of the stub and text block
// (with and without skipping the headers), the end record at its recorded offset, the text
// block's bounds and strings, and what each failure shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "test_image.h"
#include "test_zip.h"

namespace {

using testimage::kDamaged;
using testimage::kHeaderCorrupt;

class SelfImage : public ::testing::Test {
  protected:
    void SetUp() override {
        host::Reset();
        testimage::ResetEngine();
        zip_ = testzip::Builder().Stored("a.txt", "alpha").Deflated("b.txt", "beta beta").Build();
    }
    // Installs image and runs LoadImage; returns the one box's text, or "" when it loaded.
    std::string Load(const std::string& image) {
        testimage::Install(image);
        if (testimage::LoadInstalledImage()) {
            EXPECT_TRUE(host::MessageBoxes().empty());
            return "";
        }
        EXPECT_EQ(host::MessageBoxes().size(), 1u);
        const host::MessageBoxRecord& box = host::MessageBoxes().back();
        EXPECT_EQ(box.flags, unsigned(MB_OK | MB_ICONHAND));
        EXPECT_EQ(box.owner, nullptr);
        return box.text;
    }
    std::string zip_;
};

TEST_F(SelfImage, IntactFileLoads) {
    testimage::Options o;
    o.folder = "D:\\Target";
    o.info = "info";
    EXPECT_EQ(Load(testimage::Build(zip_, o)), "");
    EXPECT_STREQ(DefaultFolder, "D:\\Target");
    EXPECT_STREQ(InfoText, "info");
    EXPECT_STREQ(CatalogText(MSG_AUTO), "AUTO");
}

TEST_F(SelfImage, EveryChangedByteOfTheVerifiedStretchIsFound) {
    testimage::Options o;
    o.info = "some text";
    std::string image = testimage::Build(zip_, o);
    uint32_t archive = SfxConfig.archiveOffset;
    for (uint32_t at : {0u, 61u, testimage::kLfanew + 40, 400u, testimage::kConfigAt + 20,
                        archive - 2}) {
        SetUp();
        std::string changed = testimage::Build(zip_, o);
        changed[at] ^= 0x01;
        EXPECT_EQ(Load(changed), kHeaderCorrupt) << "byte " << at;
    }
}

TEST_F(SelfImage, ImageCrcFieldItselfIsNotCovered) {
    std::string image = testimage::Build(zip_);
    // Reading the field as zero is what makes the stored value verifiable at all; a fresh
    // build of the same image with another stored CRC must fail, though.
    EXPECT_EQ(Load(image), "");
    SetUp();
    image = testimage::Build(zip_);
    image[testimage::kConfigAt + CFG_IMAGE_CRC] ^= 0x10;
    SfxConfig.imageCrc ^= 0x10;
    EXPECT_EQ(Load(image), kHeaderCorrupt);
}

// The skipped headers end where the file header says the optional header ends: e_lfanew + 248
// for the PE32 stub, 16 bytes further for its PE32+ twin.
TEST_F(SelfImage, CrcAfterHeadersSkipsTheOptionalHeader) {
    for (uint16_t optionalSize : {uint16_t(224), uint16_t(240)}) {
        SCOPED_TRACE(optionalSize);
        testimage::Options o;
        o.flags = SFX_CRC_AFTER_HEADERS;
        o.optionalHeaderSize = optionalSize;
        const uint32_t headersEnd = testimage::kLfanew + 24 + optionalSize;
        std::string image = testimage::Build(zip_, o);
        image[testimage::kLfanew + 24 + 64] ^= 0x55;   // the optional header's checksum field
        image[headersEnd - 1] ^= 0x55;                 // its last byte
        EXPECT_EQ(Load(image), "");
        SetUp();
        image = testimage::Build(zip_, o);
        image[headersEnd] ^= 0x55;                     // the first covered byte (section table)
        EXPECT_EQ(Load(image), kHeaderCorrupt);
        SetUp();
        // A size field that claims headers past the verified stretch is a damaged file.
        image = testimage::Build(zip_, o);
        image[testimage::kLfanew + 21] = static_cast<char>(0xFF);
        EXPECT_EQ(Load(image), kHeaderCorrupt);
        SetUp();
    }
}

TEST_F(SelfImage, NoSelfCheckWithoutImageCrc) {
    testimage::Options o;
    o.selfCrc = false;
    std::string image = testimage::Build(zip_, o);
    image[400] ^= 0x01;
    EXPECT_EQ(Load(image), "");
}

TEST_F(SelfImage, ChangedArchiveBytePassesTheSelfCheck) {
    std::string image = testimage::Build(zip_);
    image[SfxConfig.archiveOffset + 40] ^= 0x01;   // inside the first member's data
    EXPECT_EQ(Load(image), "");
}

TEST_F(SelfImage, StretchShorterThanTheMarkerOrMissingMarker) {
    testimage::Build(zip_);
    testimage::Install(testimage::Build(zip_));
    ASSERT_TRUE(testimage::LoadInstalledImage());
    for (uint32_t length : {0u, 7u}) {
        host::Reset();
        std::string image = testimage::Build(zip_);
        testimage::Install(image);
        ASSERT_TRUE(testimage::LoadInstalledImage());
        AbortPoint point;
        ArmAbortPoint(&point);
        volatile bool reported = false;
        if (setjmp(point.jump) == 0) {
            CheckSelfCrc(length, SfxConfig.imageCrc, SfxMarker());
        } else {
            reported = true;
        }
        DisarmAbortPoint(&point);
        EXPECT_TRUE(reported) << length;
        EXPECT_EQ(host::MessageBoxes().back().text, kHeaderCorrupt);
    }
    // A stretch that ends before the marker cannot be verified either.
    SetUp();
    std::string image = testimage::Build(zip_);
    SfxConfig.archiveOffset = testimage::kConfigAt + 4;
    EXPECT_EQ(Load(image), kHeaderCorrupt);
}

// A stretch longer than the file cannot be intact: it is refused before a block is asked for,
// so a damaged length never makes the program allocate gigabytes.
TEST_F(SelfImage, StretchLongerThanTheFileIsRefusedWithoutABlock) {
    for (uint32_t past : {1u, 0x10000u, 0x7FFFF000u}) {
        SetUp();
        std::string image = testimage::Build(zip_);
        testimage::Install(image);
        ASSERT_TRUE(testimage::LoadInstalledImage());
        const int before = host::AllocationCount();
        AbortPoint point;
        ArmAbortPoint(&point);
        volatile bool reported = false;
        if (setjmp(point.jump) == 0) {
            CheckSelfCrc(static_cast<uint32_t>(image.size()) + past, SfxConfig.imageCrc, SfxMarker());
        } else {
            reported = true;
        }
        DisarmAbortPoint(&point);
        EXPECT_TRUE(reported) << past;
        EXPECT_EQ(host::MessageBoxes().back().text, kHeaderCorrupt) << past;
        EXPECT_EQ(host::AllocationCount(), before) << past;
    }
}

TEST_F(SelfImage, TruncatedOrShiftedFileFailsTheEndRecordCheck) {
    std::string image = testimage::Build(zip_);
    // Cut inside the archive: the end record's signature is gone from its place.
    EXPECT_EQ(Load(image.substr(0, image.size() - 30)), kDamaged);
    SetUp();
    image = testimage::Build(zip_);
    image.insert(SfxConfig.archiveOffset + 5, "X");  // a byte added before the end record
    EXPECT_EQ(Load(image), kDamaged);
    SetUp();
    testimage::Options o;
    o.checkEndRecord = false;
    image = testimage::Build(zip_, o);
    EXPECT_EQ(Load(image.substr(0, image.size() - 30)), "");
}

// A certificate table as a signature appends it: a WIN_CERTIFICATE header (length, revision
// 0x0200, type 2 = PKCS#7) around a DER blob of blobBytes content bytes (SEQUENCE, long form of
// two length bytes), then padding to 8 bytes. entryPadding of the padding is counted by the
// entry's length (as osslsigncode does), the rest only by the table's size.
std::string CertificateTable(size_t blobBytes, size_t entryPadding, char padByte = 0) {
    std::string blob = "\x30\x82";
    blob += static_cast<char>(blobBytes >> 8);
    blob += static_cast<char>(blobBytes & 0xFF);
    blob += std::string(blobBytes, 'S');
    size_t padding = (8 - (8 + blob.size()) % 8) % 8;
    std::string table(8, '\0');
    testimage::Put32At(table, 0, static_cast<uint32_t>(8 + blob.size() + std::min(entryPadding, padding)));
    table[5] = 0x02;  // revision 2.0
    table[6] = 0x02;  // PKCS#7 signed data
    return table + blob + std::string(padding, padByte);
}

// Appends table to image and declares it in the optional header's certificate entry (data
// directory 4 of a PE32 header, or of a PE32+ one).
std::string WithCertificateTable(std::string image, const std::string& table, uint32_t declaredSize = 0,
                                 bool pe32Plus = false) {
    const uint32_t entry = testimage::kLfanew + 24 + (pe32Plus ? 144 : 128);
    if (pe32Plus) image[testimage::kLfanew + 25] = 0x02;  // magic 0x20B
    testimage::Put32At(image, entry, static_cast<uint32_t>(image.size()));
    testimage::Put32At(image, entry + 4, declaredSize != 0 ? declaredSize : static_cast<uint32_t>(table.size()));
    return image + table;
}

// Nothing but the payload's zero fill and a signature's certificate table may follow the end
// record and its comment: a second archive behind it, or inside a certificate table grown to
// hold it (the signature still verifies), is what other zip tools list instead of this one.
TEST_F(SelfImage, OnlyZeroFillAndATightCertificateTableFollowTheEndRecord) {
    std::string secondZip = testzip::Builder().Stored("evil.exe", "MZ evil").Build();
    // The header checks do not cover the certificate entry.
    testimage::Options o;
    o.flags = SFX_CRC_AFTER_HEADERS;
    struct Case {
        const char* what;
        std::function<std::string(std::string)> change;
        bool loads;
    } cases[] = {
        {"nothing behind", [](std::string i) { return i; }, true},
        {"zero fill of 511 bytes", [](std::string i) { return i + std::string(511, '\0'); }, true},
        {"zero fill of 512 bytes", [](std::string i) { return i + std::string(512, '\0'); }, false},
        {"one non-zero byte in the fill", [](std::string i) { return i + std::string(100, '\0') + "x"; }, false},
        {"a second archive", [&](std::string i) { return i + secondZip; }, false},
        {"fill, then a tight table",
         [](std::string i) { return WithCertificateTable(i + std::string(6, '\0'), CertificateTable(1000, 0)); }, true},
        {"a table with its padding in the entry",
         [](std::string i) { return WithCertificateTable(i, CertificateTable(1001, 7)); }, true},
        {"a table in a PE32+ header",
         [](std::string i) { return WithCertificateTable(i, CertificateTable(999, 0), 0, true); }, true},
        {"a table grown to hold a second archive",
         [&](std::string i) { return WithCertificateTable(i, CertificateTable(1000, 0) + secondZip); }, false},
        {"a table whose entry counts the second archive",
         [&](std::string i) {
             std::string table = CertificateTable(1000, 0) + secondZip;
             testimage::Put32At(table, 0, static_cast<uint32_t>(table.size()));
             return WithCertificateTable(i, table);
         },
         false},
        {"a table whose blob counts the second archive",
         [&](std::string i) {
             std::string table = CertificateTable(1000 + secondZip.size(), 0);
             table.replace(12, secondZip.size(), secondZip);
             return WithCertificateTable(i, table);
         },
         true},  // inside the signature's own bytes, which its hash check covers on Windows
        {"a table with non-zero padding", [](std::string i) { return WithCertificateTable(i, CertificateTable(1001, 0, 'z')); },
         false},
        {"a table of two entries",
         [](std::string i) { return WithCertificateTable(i, CertificateTable(1000, 0) + CertificateTable(1000, 0)); },
         false},
        {"a second archive behind the table",
         [&](std::string i) {
             std::string table = CertificateTable(1000, 0);
             return WithCertificateTable(i, table, static_cast<uint32_t>(table.size())) + secondZip;
         },
         false},
        {"a declared table that is not there",
         [](std::string i) { return WithCertificateTable(i, "", 4096); }, false},
    };
    for (const Case& c : cases) {
        SetUp();
        std::string image = c.change(testimage::Build(zip_, o));
        EXPECT_EQ(Load(image), c.loads ? "" : kDamaged) << c.what;
    }
}

TEST_F(SelfImage, OwnFileHeldForWritingIsHeaderCorrupt) {
    testimage::Install(testimage::Build(zip_));
    host::HoldOpenForWriting(testimage::kSelfPath, true);
    EXPECT_FALSE(testimage::LoadInstalledImage());
    EXPECT_EQ(host::MessageBoxes().back().text, kHeaderCorrupt);
}

TEST_F(SelfImage, EngineBufferAllocationFailureIsHeaderCorrupt) {
    for (uint32_t size : {SLIDE_WINDOW_ALLOC, ENGINE_BUFFER_ALLOC}) {
        SetUp();
        testimage::Install(testimage::Build(zip_));
        host::InjectFault({host::FaultKind::Allocation, "", 0, false, size});
        EXPECT_FALSE(testimage::LoadInstalledImage());
        EXPECT_EQ(host::MessageBoxes().back().text, kHeaderCorrupt) << size;
    }
}

TEST_F(SelfImage, TextBlockStrings) {
    testimage::Options o;
    o.folder = "D:\\Out";
    o.unused = "never used";
    o.prompt = "Really?";
    o.title = "My Title";
    o.info = "Info";
    EXPECT_EQ(Load(testimage::Build(zip_, o)), "");
    EXPECT_STREQ(TitleText, "");            // string 4 only with SFX_HAS_TITLE
    ASSERT_NE(PromptText, nullptr);
    EXPECT_STREQ(PromptText, "Really?");
    SetUp();
    o.flags = SFX_HAS_TITLE;
    o.prompt = "";
    EXPECT_EQ(Load(testimage::Build(zip_, o)), "");
    EXPECT_STREQ(TitleText, "My Title");
    EXPECT_EQ(PromptText, nullptr);         // an empty prompt sets none
    SetUp();
    o.textBlock = false;
    EXPECT_EQ(Load(testimage::Build(zip_, o)), "");
    EXPECT_STREQ(DefaultFolder, "");
    EXPECT_STREQ(InfoText, "");
    EXPECT_EQ(PromptText, nullptr);
}

TEST_F(SelfImage, TextBlockBounds) {
    struct Case { const char* what; std::string block; bool loads; } cases[] = {
        {"capacities exactly", std::string(260, 'f') + '\0' + "x" + '\0' + std::string(513, 'p') +
                                   '\0' + std::string(64, 't') + '\0' + std::string(311, 'i') + '\0', true},
        {"folder over 260", std::string(261, 'f') + std::string(4, '\0'), false},
        {"prompt over 513", std::string("\0\0", 2) + std::string(514, 'p') + std::string(3, '\0'), false},
        {"title over 64", std::string(3, '\0') + std::string(65, 't') + std::string(2, '\0'), false},
        {"info over 511", std::string(4, '\0') + std::string(512, 'i') + '\0', false},
        {"four strings", std::string(4, '\0'), false},
        {"no terminator", std::string(4, '\0') + "info", false},
        {"block over 1,256 bytes", std::string(4, '\0') + std::string(1300, 'i') + '\0', false},
    };
    for (const Case& c : cases) {
        SetUp();
        testimage::Options o;
        o.flags = SFX_HAS_TITLE;
        o.rawTextBlock = c.block;
        EXPECT_EQ(Load(testimage::Build(zip_, o)), c.loads ? "" : kHeaderCorrupt) << c.what;
    }
}

// String 4 is kept only with SFX_HAS_TITLE, so only then may its length refuse the block: a
// long title that is never used must not make the file "header corrupt".
TEST_F(SelfImage, TitleCapacityCountsOnlyWhenTheTitleIsUsed) {
    struct Case { const char* what; uint32_t flags; bool loads; } cases[] = {
        {"unused title over 64", 0, true},
        {"used title over 64", SFX_HAS_TITLE, false},
    };
    for (const Case& c : cases) {
        SetUp();
        testimage::Options o;
        o.flags = c.flags;
        o.title = std::string(200, 't');
        o.info = "Info";
        EXPECT_EQ(Load(testimage::Build(zip_, o)), c.loads ? "" : kHeaderCorrupt) << c.what;
        if (c.loads) {
            EXPECT_STREQ(TitleText, "") << c.what;
            EXPECT_STREQ(InfoText, "Info") << c.what << ": the strings after it are still read";
        }
    }
}

}  // namespace

// Texts the builder wrote in UTF-8 (SFX_TEXTS_UTF8): NT keeps them so, for the wide calls, and
// takes the folder through the dialog's road (UTF-8 when the code page cannot hold it);
// 95 and 98 get the texts in their code page, what it lacks as '?', and no folder that the code
// page cannot hold exactly.
TEST_F(SelfImage, Utf8TextsOnNtAndOn95) {
    testimage::Options o;
    o.flags = SFX_HAS_TITLE | SFX_TEXTS_UTF8;
    o.folder = "C:\\\xCE\xA9mega \xD0\x9F";               // "C:\Ωmega П"
    o.title = "\xC3\x84pfel \xCE\xA9";                      // "Äpfel Ω"
    o.prompt = "Gr\xC3\xBC\xC3\x9F" "e?";                   // "Grüße?"
    o.info = "\xD0\x98\xD0\xBD\xD1\x84\xD0\xBE";            // "Инфо"
    struct Case {
        uint32_t version;
        bool wide;
        const char* folder;
        const char* title;
        const char* prompt;
        const char* info;
    };
    const Case cases[] = {
        {0x0A280105, true, "C:\\\xCE\xA9mega \xD0\x9F", "\xC3\x84pfel \xCE\xA9", "Gr\xC3\xBC\xC3\x9F" "e?",
         "\xD0\x98\xD0\xBD\xD1\x84\xD0\xBE"},
        {0x80000A04, false, "", "\xC4pfel ?", "Gr\xFC\xDF" "e?", "????"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wide ? "NT" : "98");
        SetUp();
        host::SetVersion(c.version);
        EXPECT_EQ(Load(testimage::Build(zip_, o)), "");
        EXPECT_EQ(TextsInUtf8, c.wide);
        EXPECT_EQ(FolderInUtf8, c.wide);
        EXPECT_STREQ(DefaultFolder, c.folder);
        EXPECT_STREQ(TitleText, c.title);
        ASSERT_NE(PromptText, nullptr);
        EXPECT_STREQ(PromptText, c.prompt);
        EXPECT_STREQ(InfoText, c.info);
    }
    // A folder the code page holds becomes a code-page folder on NT too, as typed in the field.
    SetUp();
    o.folder = "C:\\\xC3\x84pfel";
    EXPECT_EQ(Load(testimage::Build(zip_, o)), "");
    EXPECT_FALSE(FolderInUtf8);
    EXPECT_STREQ(DefaultFolder, "C:\\\xC4pfel");
}
