// Guards the check of a single-file archive against its central directory: what every other
// zip tool lists is what the stub extracts, or it extracts nothing. Crafted archives that say
// one thing in a local header and another in the directory are refused before anything is
// written; differences the stub does not act on pass; and no single changed byte of a small
// archive comes out silently different.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "test_image.h"
#include "test_zip.h"

namespace {

using testimage::Get16At;
using testimage::Get32At;
using testimage::Put32At;

const char kInvalidHeader[] = "Invalid ZIP header.  Possible cause: file transfer error.";

// Puts a 16-bit value at `at`.
void Put16At(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

// The archive as it stands in the file (its offsets counted from the file's start), so that a
// case can change it after the builder's relocation.
std::string Placed(const std::string& zip) {
    testimage::Build(zip);
    return testimage::Relocate(zip, SfxConfig.archiveOffset);
}

// Installs an image of an archive that is already placed and runs one extraction into D:\OUT.
int RunPlaced(const std::string& placed) {
    testimage::Options o;
    o.relocate = false;
    testimage::Install(testimage::Build(placed, o));
    // A change to the end record or behind it may be refused at start, with its box.
    if (!testimage::LoadInstalledImage()) return ABORT_FATAL;
    std::strcpy(DefaultFolder, "D:\\OUT");
    return RunExtraction();
}

// Removes the directory entry that names `name`, and mends the end record's count and size to
// match: a directory that simply does not list that member.
void RemoveEntry(std::string& zip, const std::string& name) {
    const size_t end = zip.rfind("PK\x05\x06");
    for (size_t at = Get32At(zip, end + 16); at < end;) {
        const size_t size = 46 + Get16At(zip, at + 28) + Get16At(zip, at + 30) + Get16At(zip, at + 32);
        if (zip.compare(at + 46, name.size(), name) == 0 && Get16At(zip, at + 28) == name.size()) {
            zip.erase(at, size);
            const size_t moved = end - size;
            Put16At(zip, moved + 8, static_cast<uint16_t>(Get16At(zip, moved + 8) - 1));
            Put16At(zip, moved + 10, static_cast<uint16_t>(Get16At(zip, moved + 10) - 1));
            Put32At(zip, moved + 12, static_cast<uint32_t>(Get32At(zip, moved + 12) - size));
            return;
        }
        at += size;
    }
    ADD_FAILURE() << "no entry " << name;
}

// Three members: stored, deflated in a folder, stored.
std::string ThreeMembers() {
    return testzip::Builder()
        .Stored("first.txt", "1")
        .Deflated("sub/second.txt", std::string(500, 's'))
        .Stored("third.txt", "3")
        .Build();
}

class DirectoryCheck : public ::testing::Test {
  protected:
    void SetUp() override { testimage::FreshMachine(); }
};

// Each case changes one thing of a placed archive; the stub must refuse it with its message
// before a single file or folder is made.
TEST_F(DirectoryCheck, WhatTheDirectoryDoesNotSayIsRefusedBeforeAnythingIsWritten) {
    const std::string zip = ThreeMembers();
    const size_t firstLocal = 0, secondLocal = zip.find("PK\x03\x04", 4);
    const size_t firstEntry = zip.find("PK\x01\x02"), end = zip.rfind("PK\x05\x06");
    struct Case {
        const char* what;
        std::function<void(std::string&, uint32_t)> change;  // the placed archive, its offset
        std::string box;
    } cases[] = {
        {"a local record the directory does not list",
         [](std::string& a, uint32_t at) {
             std::string hidden = testzip::Builder()
                                      .Stored("first.txt", "1")
                                      .Stored("hidden.bat", "echo hidden")
                                      .Stored("third.txt", "3")
                                      .Build();
             RemoveEntry(hidden, "hidden.bat");
             a = std::string(at, '\0') + testimage::Relocate(hidden, at);
         },
         kInvalidHeader},
        {"another name in the local header (a.txt as a/txt)",
         [&](std::string& a, uint32_t at) { a[at + firstLocal + 30 + 5] = '/'; }, kInvalidHeader},
        {"another time in the local header",
         [&](std::string& a, uint32_t at) { a[at + secondLocal + 10] ^= 0x01; }, kInvalidHeader},
        {"another date in the local header",
         [&](std::string& a, uint32_t at) { a[at + secondLocal + 13] ^= 0x01; }, kInvalidHeader},
        {"another CRC in the local header",
         [&](std::string& a, uint32_t at) { a[at + secondLocal + 14] ^= 0x01; }, kInvalidHeader},
        {"another uncompressed size in the local header",
         [&](std::string& a, uint32_t at) { a[at + secondLocal + 22] ^= 0x01; }, kInvalidHeader},
        {"another method in the local header",
         [&](std::string& a, uint32_t at) { a[at + firstLocal + 8] = 8; }, kInvalidHeader},
        {"the local header alone says encrypted",
         [&](std::string& a, uint32_t at) { a[at + firstLocal + 6] |= 0x01; }, kInvalidHeader},
        {"the local header alone says UTF-8",
         [&](std::string& a, uint32_t at) { a[at + firstLocal + 7] |= 0x08; }, kInvalidHeader},
        {"an entry that points at another local header",
         [&](std::string& a, uint32_t at) { Put32At(a, at + firstEntry + 42, Get32At(a, at + firstEntry + 42) + 1); },
         kInvalidHeader},
        {"an entry on another disk",
         [&](std::string& a, uint32_t at) { a[at + firstEntry + 34] = 1; }, kInvalidHeader},
        {"an entry the local records do not have",
         [&](std::string& a, uint32_t at) {
             const std::string entry = a.substr(at + firstEntry, 46 + 9);  // first.txt's, again
             a.insert(at + end, entry);
             Put16At(a, at + end + entry.size() + 8, 4);
             Put16At(a, at + end + entry.size() + 10, 4);
             Put32At(a, at + end + entry.size() + 12, Get32At(a, at + end + entry.size() + 12) + 55);
         },
         kInvalidHeader},
        {"an end record that counts one entry more",
         [&](std::string& a, uint32_t at) { a[at + end + 8] += 1, a[at + end + 10] += 1; }, kInvalidHeader},
        {"an end record with another directory size",
         [&](std::string& a, uint32_t at) { a[at + end + 12] ^= 0x01; }, kInvalidHeader},
        {"an end record with another directory offset",
         [&](std::string& a, uint32_t at) { a[at + end + 16] ^= 0x01; }, kInvalidHeader},
        {"an end record on another disk", [&](std::string& a, uint32_t at) { a[at + end + 4] = 1; },
         kInvalidHeader},
        {"the file cut short inside the third member's data",
         [&](std::string& a, uint32_t at) { a.resize(at + firstEntry - 1); },
         std::string("Error reading ") + testimage::kSelfPath +
             ".  Possible cause: bad disk or file transfer error. <2>"},
    };
    for (const Case& c : cases) {
        SetUp();
        std::string placed = Placed(zip);
        const uint32_t at = SfxConfig.archiveOffset;
        std::string file(at, '\0');
        file += placed;
        c.change(file, at);
        EXPECT_EQ(RunPlaced(file.substr(at)), ABORT_FATAL) << c.what;
        EXPECT_EQ(testimage::LastBox(), c.box) << c.what;
        EXPECT_EQ(host::MessageBoxes().size(), 1u) << c.what;
        EXPECT_TRUE(testimage::TreeOfD().empty()) << c.what;
    }
}

// The check reads the local records and the directory through windows of the file (a page of
// local records, 64 KiB of directory). An archive of 1,500 members has records and names
// across every kind of window edge, and a directory of about 130 KB: it passes whole, and a
// difference in its last member, behind every window the first members filled, is still found.
TEST_F(DirectoryCheck, RecordsAcrossTheReadWindowsAreCheckedAsAnyOther) {
    testzip::Builder many;
    for (int i = 0; i < 1500; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "folder-%02d/member-with-a-longer-name-%04d.txt", i % 7, i);
        many.Stored(name, std::string(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26)));
    }
    const std::string zip = many.Build();
    ASSERT_GT(zip.size() - zip.find("PK\x01\x02"), 2u * 65536);
    EXPECT_EQ(RunPlaced(Placed(zip)), 0) << testimage::LastBox();
    EXPECT_EQ(host::ReadFile("D:\\OUT\\folder-05\\member-with-a-longer-name-1496.txt"), std::string(16, 'o'));

    SetUp();
    std::string placed = Placed(zip);
    const size_t lastLocal = placed.rfind("PK\x03\x04");
    placed[lastLocal + 14] ^= 0x01;  // the last member's CRC, in its local header only
    EXPECT_EQ(RunPlaced(placed), ABORT_FATAL);
    EXPECT_EQ(testimage::LastBox(), kInvalidHeader);
    EXPECT_TRUE(testimage::TreeOfD().empty());
}

// What the stub does not act on may differ between a local header and its entry, as it does in
// archives real tools write: other flag bits, the extra fields, a comment behind the end record.
TEST_F(DirectoryCheck, DifferencesTheStubDoesNotActOnPass) {
    testzip::Member withExtra;
    withExtra.name = "extra.txt";
    withExtra.data = "e";
    withExtra.extra = std::string("UT\x05\0\x01\x12\x34\x56\x78", 9);  // the local header's alone
    std::string zip = testzip::Builder().Add(withExtra).Stored("flags.txt", "f").Comment("a comment").Build();
    std::string placed = Placed(zip);
    const size_t flagsLocal = placed.find("PK\x03\x04", 4);
    placed[flagsLocal + 6] |= 0x02;                // a Deflate option bit, in the local header only
    EXPECT_EQ(RunPlaced(placed), 0) << testimage::LastBox();
    EXPECT_EQ(host::ReadFile("D:\\OUT\\extra.txt"), "e");
    EXPECT_EQ(host::ReadFile("D:\\OUT\\flags.txt"), "f");

    SetUp();
    EXPECT_EQ(RunPlaced(Placed(testzip::Builder().Build())), 0) << testimage::LastBox();  // no member at all
}

// The tamper sweep: every byte of a small archive changed in turn (xor 0x01 and 0xFF). Each
// changed file either comes out exactly as the original does (names, contents, times) or is
// refused with a message; none comes out silently different.
TEST_F(DirectoryCheck, NoSingleChangedByteComesOutSilentlyDifferent) {
    testzip::Member folder;
    folder.name = "d/";
    const std::string zip = testzip::Builder()
                                .Stored("a.txt", "alpha")
                                .Add(folder)
                                .Deflated("d/b.bin", std::string(300, 'b') + "end")
                                .Comment("c")
                                .Build();
    using Snapshot = std::map<std::string, std::string>;
    auto snapshot = [] {
        Snapshot files;
        for (const std::string& path : testimage::TreeOfD()) {
            std::string windows = "D:\\" + path;
            for (char& ch : windows) ch = ch == '/' ? '\\' : ch;
            std::string content = host::IsFolder(windows) ? "<folder>" : host::ReadFile(windows);
            for (const host::FileTimes& t : host::FileTimesOf(windows)) {
                content += "@" + std::to_string(t.write.high) + ":" + std::to_string(t.write.low);
            }
            files[path] = content;
        }
        return files;
    };
    const std::string placed = Placed(zip);
    ASSERT_EQ(RunPlaced(placed), 0) << testimage::LastBox();
    const Snapshot original = snapshot();
    ASSERT_EQ(original.size(), 4u);
    int exact = 0, refused = 0;
    for (size_t i = 0; i < placed.size(); i++) {
        for (uint8_t mask : {0x01, 0xFF}) {
            SetUp();
            std::string changed = placed;
            changed[i] = static_cast<char>(changed[i] ^ mask);
            const int code = RunPlaced(changed);
            if (code == 0 && host::MessageBoxes().empty()) {
                EXPECT_EQ(snapshot(), original) << "byte " << i << " xor " << int(mask) << " came out differently";
                exact++;
            } else {
                EXPECT_NE(code, 0) << "byte " << i << " xor " << int(mask) << ": a box, yet success";
                EXPECT_FALSE(host::MessageBoxes().empty()) << "byte " << i << " xor " << int(mask);
                refused++;
            }
        }
    }
    // Both outcomes occur: the sweep reaches bytes the stub reads and bytes it passes by.
    EXPECT_GT(exact, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
