// Guards extraction from a spanned set over the simulated removable drive A:, with the test
// inserting each disk the stub asks for: volumes that end at every place the stub must
// follow (inside member data, on a refill boundary, between records, between a signature and
// its header, before a descriptor and inside it, before the central directory, empty volumes),
// both kinds of volume, decryption across volumes, pass-overs that run onto the next disk, the
// read errors at the places it cannot follow (codes 8, 3 and 14), giving up at a prompt, and
// the start-up and walk rules of a set (disk 1 first, no end-record check, the walk ending at
// the first central header, unknown signatures passed by, disk 1 asked for on every Unzip).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "extract/spanned_disks.h"
#include "test_crypt.h"
#include "test_image.h"
#include "test_zip.h"

namespace {

constexpr char kReadError[] = "Error reading A:\\SETUP.EXE.  Possible cause: bad disk or file transfer error. <";

using testzip::Noise;

// Text that deflates to several refills.
std::string Lines(size_t count) {
    std::string s;
    for (size_t i = 0; i < count; i++) s += "line " + std::to_string(i * 7919 % 100003) + "\r\n";
    return s;
}

// Where a member's records lie in the archive.
struct Place {
    size_t local;                           // its local header's signature
    size_t data;                            // the first byte of its data
    size_t end;                             // the byte after its data
};
struct Layout {
    std::vector<Place> members;
    size_t central;                         // the first central header
};

Layout Map(const std::string& zip) {
    Layout layout;
    size_t pos = 0;
    while (zip.compare(pos, 4, "PK\x03\x04") == 0) {
        auto get16 = [&](size_t at) { return static_cast<uint8_t>(zip[at]) | static_cast<uint8_t>(zip[at + 1]) << 8; };
        uint32_t csize;
        std::memcpy(&csize, zip.data() + pos + 18, 4);
        Place p;
        p.local = pos;
        p.data = pos + 30 + get16(pos + 26) + get16(pos + 28);
        p.end = p.data + csize;
        layout.members.push_back(p);
        pos = p.end + ((get16(pos + 6) & 8) ? 16 : 0);
    }
    layout.central = pos;
    return layout;
}

const std::string kOne = Noise(5000, 1);
const std::string kTwo = Lines(3000);
const std::string kThree = Noise(3000, 3);

// The archive most cases cut: a stored member of 5,000 bytes, a deflated one of several
// refills, a stored one with a data descriptor.
std::string StandardZip() {
    testzip::Member three;
    three.name = "three.bin";
    three.data = kThree;
    three.flags = 8;
    return testzip::Builder().Stored("one.bin", kOne).Deflated("sub/two.txt", kTwo).Add(three).Build();
}

class SpannedExtract : public ::testing::Test {
  protected:
    void SetUp() override {
        testimage::FreshMachine();
        // Every request to insert a disk of the set is answered by inserting it.
        host::SetMessageBoxHook([this](const host::MessageBoxRecord& box) {
            int wanted = 0;
            if (std::sscanf(box.text.c_str(), "Please insert disk %d in drive A:.", &wanted) == 1 && wanted >= 1 &&
                wanted <= static_cast<int>(disks) && answerInserts) {
                Insert(static_cast<size_t>(wanted));
            }
        });
    }
    void TearDown() override { Password = PasswordUtf8 = nullptr; }

    // Puts disk number (from 1) into drive A:.
    void Insert(size_t number) {
        char label[16];
        std::snprintf(label, sizeof label, "PKBACK# %03zu", number);
        host::InsertDisk('A', host::Root() + "/disk" + std::to_string(number), label);
    }

    // Lays zip out as a set whose volumes end at the given positions of the archive (several
    // equal positions make empty volumes), each on its own disk, and installs the program from
    // disk 1 in drive A:. With .EXE volumes the program is disk 1's volume; with .ZIP volumes
    // the first volume opens with the spanning signature.
    void MakeSet(const std::string& zip, std::vector<size_t> cuts, bool exe = true, uint32_t flags = 0) {
        testimage::Options o;
        o.flags = SFX_SPANNED | (exe ? SFX_SPAN_EXE : 0) | flags;
        const std::string image = testimage::Build(zip, o);
        const size_t base = exe ? SfxConfig.archiveOffset : 4;
        const std::string stream = exe ? image : "PK\x07\x08" + zip;
        size_t from = 0;
        cuts.push_back(stream.size() - base);
        disks = cuts.size();
        for (size_t k = 1; k <= disks; k++) {
            const size_t to = base + cuts[k - 1];
            Insert(k);
            host::WriteFile(exe ? "A:\\SETUP.EXE" : "A:\\SETUP.ZIP", stream.substr(from, to - from));
            if (k == 1 && !exe) host::WriteFile("A:\\SETUP.EXE", image);
            from = to;
        }
        Insert(1);
        host::SetModuleFileName("A:\\SETUP.EXE");
        host::SetCommandLine("A:\\SETUP.EXE");
    }
    // Start-up and one Unzip into D:\OUT; returns the extraction's result.
    int Run() {
        EXPECT_TRUE(testimage::LoadInstalledImage());
        std::strcpy(DefaultFolder, "D:\\OUT");
        return RunExtraction();
    }
    // The requests for disks 2 to last, in order.
    std::vector<std::string> Requests(size_t last) {
        std::vector<std::string> texts;
        for (size_t k = 2; k <= last; k++) texts.push_back("Please insert disk " + std::to_string(k) + " in drive A:.");
        return texts;
    }
    void ExpectStandardFiles() {
        EXPECT_EQ(host::ReadFile("D:\\OUT\\one.bin"), kOne);
        EXPECT_EQ(host::ReadFile("D:\\OUT\\sub\\two.txt"), kTwo);
        EXPECT_EQ(host::ReadFile("D:\\OUT\\three.bin"), kThree);
        EXPECT_EQ(ExtractCount, 3);
    }

    size_t disks = 0;
    bool answerInserts = true;
};

}  // namespace

// Volumes that end wherever the stub follows them: the files come out whole, and each disk
// is asked for once, in order.
TEST_F(SpannedExtract, VolumeEndsTheStubFollows) {
    const std::string zip = StandardZip();
    const Layout z = Map(zip);
    const Place& one = z.members[0];
    const Place& two = z.members[1];
    const Place& three = z.members[2];
    ASSERT_GT(two.end - two.data, 3000u);   // the deflated member takes two refills at least
    struct Case {
        const char* name;
        std::vector<size_t> cuts;
        bool exe;
        size_t requests;                    // the last disk asked for
    };
    const Case cases[] = {
        {"100 bytes into a refill", {one.data + 2048 + 100}, true, 2},
        {"exactly on a refill boundary", {one.data + 2048}, true, 2},
        {"at the member's first data byte", {one.data}, true, 2},
        {"between records", {two.local}, true, 2},
        {"between a signature and its local header", {two.local + 4}, true, 2},
        {"inside deflated data, over three disks", {two.data + 10, two.data + 1500}, true, 3},
        {"between data and its descriptor", {three.end}, true, 2},
        {"inside the descriptor", {three.end + 6}, true, 2},
        {"before the central directory", {z.central}, true, 2},
        {"an empty volume inside member data", {one.data + 700, one.data + 700}, true, 3},
        {"an empty volume behind a refill boundary", {one.data + 2048, one.data + 2048}, true, 3},
        {"an empty volume between records", {two.local, two.local}, true, 3},
        {"every member on a disk of its own", {two.local, three.local, z.central}, true, 4},
        {".ZIP volumes, 100 bytes into a refill", {one.data + 2048 + 100}, false, 2},
        {".ZIP volumes, right behind the spanning signature", {0, two.data + 99}, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        MakeSet(zip, c.cuts, c.exe);
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(testimage::BoxTexts(), Requests(c.requests));
        ExpectStandardFiles();
        EXPECT_EQ(CurrentDisk, c.requests);
        EXPECT_EQ(host::OpenFileCount(), 1);  // the last volume read, nothing else
    }
}

// An encrypted deflated member over three disks: its keys run on across the volumes.
TEST_F(SpannedExtract, DecryptionRunsOnAcrossVolumes) {
    testzip::Member secret = testcrypt::EncryptedMember("secret.txt", kTwo, "pw", 8);
    const std::string zip = testzip::Builder().Stored("one.bin", kOne).Add(secret).Build();
    const Place p = Map(zip).members[1];
    MakeSet(zip, {p.data + 12 + 5, p.data + 12 + 2048 + 1});
    static char password[] = "pw";
    Password = password;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(testimage::BoxTexts(), Requests(3));
    EXPECT_EQ(host::ReadFile("D:\\OUT\\secret.txt"), kTwo);
}

// Pass-overs that run past a volume's end go on on the next disk: a member the user declines
// to replace, and a folder entry's data.
TEST_F(SpannedExtract, PassOversFollowOntoTheNextDisk) {
    testzip::Member folder;
    folder.name = "folder/";
    folder.data = Noise(3000, 9);           // a folder entry that carries data anyway
    const std::string zip = testzip::Builder().Stored("one.bin", kOne).Add(folder).Stored("last.txt", "last\n").Build();
    const Layout z = Map(zip);
    MakeSet(zip, {z.members[0].data + 4000, z.members[1].data + 1000});
    host::WriteFile("D:\\OUT\\one.bin", "old");
    OverwriteWithoutPrompt = 0;
    host::ScriptMessageBoxAnswers({IDNO});
    EXPECT_EQ(Run(), 0);
    std::vector<std::string> boxes = testimage::BoxTexts();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "File D:\\OUT\\one.bin already exists.  Overwrite file?");
    EXPECT_EQ(std::vector<std::string>(boxes.begin() + 1, boxes.end()), Requests(3));
    EXPECT_EQ(host::ReadFile("D:\\OUT\\one.bin"), "old");
    EXPECT_TRUE(host::IsFolder("D:\\OUT\\folder"));
    EXPECT_EQ(host::ReadFile("D:\\OUT\\last.txt"), "last\n");
}

// Where the stub cannot follow, it says where it failed: a signature or a local header that
// stays short on the next volume (codes 8 and 3), an encryption header across a volume end (14).
TEST_F(SpannedExtract, ReadErrorsWhereTheStubCannotFollow) {
    const std::string zip = StandardZip();
    const Place two = Map(zip).members[1];
    testzip::Member secret = testcrypt::EncryptedMember("secret.bin", kOne, "pw");
    const std::string encrypted = testzip::Builder().Stored("one.bin", "one\n").Add(secret).Build();
    const Place s = Map(encrypted).members[1];
    struct Case {
        const char* name;
        std::string zip;
        std::vector<size_t> cuts;
        int code;
    };
    const Case cases[] = {
        {"a signature cut, 3 bytes on the next volume", zip, {two.local + 2, two.local + 5}, 8},
        {"a local header cut, 5 bytes on the next volume", zip, {two.local + 10, two.local + 15}, 3},
        {"an encryption header cut", encrypted, {s.data + 6}, 14},
    };
    static char password[] = "pw";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        MakeSet(c.zip, c.cuts);
        Password = password;
        EXPECT_EQ(Run(), ABORT_FATAL);
        std::vector<std::string> boxes = testimage::BoxTexts();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back(), kReadError + std::to_string(c.code) + ">");
        EXPECT_EQ(host::ReadFile("D:\\OUT\\one.bin").empty(), false);  // the member before stays
    }
}

// Cancel at the request for a disk that does not come: the run ends without another message,
// the members before stay, and the member that ran across the volume end is removed, not left
// half-written.
TEST_F(SpannedExtract, GivingUpRemovesTheIncompleteMember) {
    const std::string zip = StandardZip();
    const Layout z = Map(zip);
    MakeSet(zip, {z.members[1].data + 1200});
    answerInserts = false;
    host::ScriptMessageBoxAnswers({IDCANCEL});
    EXPECT_EQ(Run(), ABORT_FATAL);
    EXPECT_EQ(testimage::BoxTexts(), Requests(2));
    EXPECT_EQ(host::ReadFile("D:\\OUT\\one.bin"), kOne);
    EXPECT_FALSE(host::Exists("D:\\OUT\\sub\\two.txt"));
    EXPECT_TRUE(host::IsFolder("D:\\OUT\\sub"));
    EXPECT_FALSE(host::Exists("D:\\OUT\\three.bin"));
    // Abort at the missing-disk question does the same.
    SetUp();
    MakeSet(zip, {z.members[1].data + 1200});
    answerInserts = false;
    host::SetMessageBoxHook([](const host::MessageBoxRecord&) { host::SetVolumeLabel('A', "DATA"); });
    host::ScriptMessageBoxAnswers({IDOK, IDABORT});
    EXPECT_EQ(Run(), ABORT_FATAL);
    ASSERT_EQ(testimage::BoxTexts().size(), 2u);
    EXPECT_FALSE(host::Exists("D:\\OUT\\sub\\two.txt"));
}

// The walk of a set ends at the first central header without reading the directory (here
// damaged behind that header).
TEST_F(SpannedExtract, WalkEndsAtTheDirectory) {
    std::string zip = StandardZip();
    const Layout z = Map(zip);
    zip.replace(z.central + 4, std::string::npos, Noise(zip.size() - z.central - 4, 5));
    MakeSet(zip, {z.members[0].data + 3000});
    EXPECT_EQ(Run(), 0);
    ExpectStandardFiles();
}

// A signature the walk does not know is damage in a set as outside one: the invalid-header
// message, the members before it stay (in a set), none after it is written. Passing it by four bytes at a
// time once dropped the members in between silently and reported success.
TEST_F(SpannedExtract, UnknownSignaturesAreInvalidHeaders) {
    struct Case { const char* what; bool exe; bool inSet; } cases[] = {
        {".EXE volumes", true, true},
        {".ZIP volumes", false, true},
        {"not a set", true, false},
    };
    for (const Case& c : cases) {
        SetUp();
        std::string zip = StandardZip();
        const Layout z = Map(zip);
        zip[z.members[1].local + 3] = 0x05;          // PK 03 04 becomes PK 03 05, on disk 2
        if (c.inSet) {
            MakeSet(zip, {z.members[0].data + 3000}, c.exe);
            EXPECT_EQ(Run(), ABORT_FATAL) << c.what;
        } else {
            testimage::Install(testimage::Build(zip));
            EXPECT_EQ(Run(), ABORT_FATAL) << c.what;
        }
        EXPECT_EQ(testimage::BoxTexts().back(), "Invalid ZIP header.  Possible cause: file transfer error.") << c.what;
        // Outside a set the directory is checked first, and nothing is written at all.
        if (c.inSet) EXPECT_EQ(host::ReadFile("D:\\OUT\\one.bin"), kOne) << c.what;
        else EXPECT_FALSE(host::Exists("D:\\OUT\\one.bin")) << c.what;
        EXPECT_FALSE(host::Exists("D:\\OUT\\sub")) << c.what;
        EXPECT_FALSE(host::Exists("D:\\OUT\\three.bin")) << c.what;
    }
}

// Start-up asks for disk 1 and does not look for the end record (it lies on the last disk);
// every Unzip asks for disk 1 again.
TEST_F(SpannedExtract, DiskOneAtStartUpAndOnEveryUnzip) {
    const std::string zip = StandardZip();
    MakeSet(zip, {Map(zip).members[1].data + 100});
    ASSERT_NE(SfxConfig.endRecordOffset, 0u);  // recorded, but on disk 1 nothing stands there
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(testimage::BoxTexts(), Requests(2));
    OverwriteWithoutPrompt = 1;
    EXPECT_EQ(RunExtraction(), 0);
    EXPECT_EQ(testimage::BoxTexts(), (std::vector<std::string>{"Please insert disk 2 in drive A:.", "Please insert disk 1 in drive A:.",
                                                 "Please insert disk 2 in drive A:."}));
    EXPECT_EQ(ExtractCount, 6);

    // A disk that is not of the set at start-up: the question, and Abort ends start-up there.
    SetUp();
    MakeSet(zip, {Map(zip).members[1].data + 100});
    host::SetVolumeLabel('A', "DATA");
    host::ScriptMessageBoxAnswers({IDABORT});
    EXPECT_FALSE(testimage::LoadInstalledImage());
    EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{"The disk in the drive appears to be\nmissing or has an incorrect "
                                                "label.\nInsert disk number 1."});
}
