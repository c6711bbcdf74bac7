// Guards the configuration block and the text block: every field mksfx writes, the flag
// bits each option sets, the text capacities, and the self-check value (equal to zlib's
// CRC-32 of the verified stretch, and changed by any byte in it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sfx_config.h"
#include "test_support.h"
#include "tools/mksfx/builder.h"
#include "tools/mksfx/options.h"
#include "tools/mksfx/sfx_config.h"

using namespace mksfx;
using namespace mksfx_test;

namespace {

// Builds a test member holding only its name and data; every other field keeps TestMember's
// defaults.
TestMember Member(const std::string& name, const std::string& data) {
    TestMember m;
    m.name = name;
    m.data = data;
    return m;
}

// The members are 13 bytes ("first member\n") and 5,000 bytes, so their sizes sum to 5,013.
Bytes TwoMembers() { return MakeZip({Member("a.txt", "first member\n"), Member("dir/b.txt", std::string(5000, 'b'))}); }

// This is the flag ParseCommandLine sets when no option changes it (see the empty case in
// OptionsSetTheirFlags). A BuildOptions built directly does not carry it.
constexpr uint32_t kAfterHeaders = SFX_CRC_AFTER_HEADERS;  // the flag every default build sets

// Reads a 32-bit field of the configuration block at offset bytes past the fake stub's marker.
uint32_t Field(const Bytes& f, int offset) { return Get32(&f[kFakeMarkerOffset + offset]); }

}  // namespace

TEST(Config, FieldsOfTheBlock) {
    BuildOptions o;
    o.text.defaultFolder = "C:\\Program Files\\Demo";
    o.text.prompt = "Install the demo?";
    o.text.title = "Demo";
    o.hasTitle = true;
    o.text.info = "Demo 1.0";
    // Built from a BuildOptions rather than a command line, so the flags hold only what is set
    // here.
    const BuildResult r = BuildSfx(MakeFakeStub(), TwoMembers(), o);
    const Bytes& f = r.file;
    const Bytes text = {};
    // The block holds five terminated strings: the folder, an empty one, the prompt, the title and
    // the info. That layout explains the five terminators counted in TextCapacities.
    const std::string expectedText = std::string("C:\\Program Files\\Demo") + '\0' + '\0' + "Install the demo?" +
                                     '\0' + "Demo" + '\0' + "Demo 1.0" + '\0';
    // The text block starts right behind the fake stub, and the archive starts right behind the
    // text block.
    EXPECT_EQ(Field(f, CFG_TEXT_BLOCK_OFFSET), kFakeStubSize);
    EXPECT_EQ(Field(f, CFG_ARCHIVE_OFFSET), kFakeStubSize + expectedText.size());
    EXPECT_EQ(std::string(f.begin() + kFakeStubSize, f.begin() + kFakeStubSize + expectedText.size()), expectedText);
    // The end-record offset points at the end-of-central-directory signature.
    const uint32_t end = Field(f, CFG_END_RECORD_OFFSET);
    EXPECT_EQ(Get32(&f[end]), 0x06054B50u);
    // The total is 13 + 5000, the two members' data lengths added together.
    EXPECT_EQ(Field(f, CFG_TOTAL_SIZE), 13u + 5000u);
    // Only SFX_HAS_TITLE is set, since hasTitle is the only flag source here.
    EXPECT_EQ(Field(f, CFG_FLAGS), SFX_HAS_TITLE);
    // Bytes 32 to 41 and 48 to 53 of the block must stay zero. The complete mark is 0xFFFF, and
    // the builder word is 8.
    for (int i = 32; i < 42; ++i) EXPECT_EQ(f[kFakeMarkerOffset + i], 0) << i;
    EXPECT_EQ(Get16(&f[kFakeMarkerOffset + CFG_COMPLETE_MARK]), 0xFFFF);
    EXPECT_EQ(Field(f, CFG_BUILDER_WORD), 8u);
    for (int i = 48; i < 54; ++i) EXPECT_EQ(f[kFakeMarkerOffset + i], 0) << i;
    // 0x1010 is the default fake stub's entry point, copied into the block.
    EXPECT_EQ(Field(f, CFG_ENTRY_POINT), 0x1010u);
    // The archive starts with the first local header, right behind the text block.
    EXPECT_EQ(Get32(&f[Field(f, CFG_ARCHIVE_OFFSET)]), 0x04034B50u);
    // The archive comes from the first member to the end record without gaps.
    EXPECT_EQ(VerifySfx(f).members, 2u);
}

TEST(Config, EntryPointFollowsTheStub) {
    FakeStubOptions so;
    so.entryPoint = 0x12345;
    // The stub is given an unusual entry point, so the test passes only if the block copies it
    // from the stub.
    const BuildResult r = BuildSfx(MakeFakeStub(so), TwoMembers(), BuildOptions{});
    // Here 40 is 4 bytes of PE signature, plus 20 of file header, plus the entry point's offset of
    // 16 in the optional header. The 248 is the 24 bytes of signature and file header plus the
    // 224-byte PE32 optional header.
    EXPECT_EQ(Field(r.file, CFG_ENTRY_POINT), 0x12345u);
    // The same field the stub's entry-point check reads: offset 40 of the 248 bytes at e_lfanew.
    EXPECT_EQ(Get32(&r.file[Get32(&r.file[60]) + 40]), 0x12345u);
}

// Every case passes through ParseCommandLine, so each expected value includes the default kAfter
// unless --crc-from-start clears it.
TEST(Config, OptionsSetTheirFlags) {
    struct Case {
        std::vector<std::string> args;
        uint32_t flags;
    };
    // The self-check starts behind the optional header unless --crc-from-start: a file can be
    // signed afterwards.
    constexpr uint32_t kAfter = SFX_CRC_AFTER_HEADERS;
    // Some options add no flag bit. --no-self-crc and --no-end-record-check zero their fields
    // instead (see ChecksCanBeLeftOut), and --no-password-prompt changes nothing when no member is
    // encrypted.
    const std::vector<Case> cases = {
        {{}, kAfter},
        {{"--overwrite"}, kAfter | SFX_OVERWRITE},
        {{"--title", "T"}, kAfter | SFX_HAS_TITLE},
        {{"--title=T", "--title-caption"}, kAfter | SFX_HAS_TITLE | SFX_TITLE_CAPTION},
        {{"--title-caption"}, kAfter | SFX_TITLE_CAPTION},
        {{"--auto"}, kAfter | SFX_AUTO},
        {{"--crc-after-headers"}, kAfter},
        {{"--crc-from-start"}, 0},
        {{"--crc-from-start", "--auto"}, SFX_AUTO},
        {{"--prompt", "Go?", "--prompt-buttons", "yesno"}, kAfter | SFX_PROMPT_BUTTONS},
        {{"--prompt", "Go?", "--prompt-buttons=okcancel"}, kAfter | SFX_PROMPT_BUTTONS | SFX_PROMPT_OKCANCEL},
        {{"--no-password-prompt"}, kAfter},
        {{"--overwrite", "--auto", "--no-self-crc", "--no-end-record-check"}, kAfter | SFX_OVERWRITE | SFX_AUTO},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The output and input are appended so that each case is a complete command line.
        args.insert(args.end(), {"-o", "out.exe", "in.zip"});
        const CommandLine cl = ParseCommandLine(args);
        const BuildResult r = BuildSfx(MakeFakeStub(), TwoMembers(), cl.build);
        // args[0] names the case; for the empty case it is "-o".
        EXPECT_EQ(Field(r.file, CFG_FLAGS), c.flags) << args[0];
    }
}

// Each case must throw UsageError with exactly this message.
TEST(Config, CommandLineMistakes) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"in.zip"}, "no output file (-o OUT.exe)"},
        {{"-o", "x.exe"}, "no input (a ZIP archive, or folders and files)"},
        {{"-o", "x.exe", "dir", "--level", "10"}, "--level takes 0 to 9, not \"10\""},
        {{"-o", "x.exe", "dir", "-P"}, "-P needs a value"},
        {{"-o", "x.exe", "dir", "--zip-crypto"}, "--zip-crypto needs -P PW: it chooses how -P encrypts"},
        {{"-o", "x.exe", "a.zip", "--title"}, "--title needs a value"},
        {{"-o", "x.exe", "a.zip", "--frobnicate"}, "unknown option --frobnicate"},
        {{"-o", "x.exe", "dir", "--exclude", "logs/"},
         "--exclude takes a pattern of names relative to the folder packed, such as \"*.log\" or \"docs/*.tmp\" "
         "(no leading or trailing /), not \"logs/\""},
        {{"-o", "x.exe", "dir", "--exclude="},
         "--exclude takes a pattern of names relative to the folder packed, such as \"*.log\" or \"docs/*.tmp\" "
         "(no leading or trailing /), not \"\""},
        {{"-o", "x.exe", "a.zip", "--prompt", "Go?", "--prompt-buttons", "maybe"},
         "--prompt-buttons takes yesno or okcancel, not \"maybe\""},
        {{"-o", "x.exe", "a.zip", "--prompt-buttons", "yesno"}, "--prompt-buttons needs a --prompt text"},
        {{"-o", "x.exe", "a.zip", "--auto=1"}, "--auto takes no value"},
        {{"-o", "x.exe", "a.zip", "--sign-cert", "c.pem"}, "signing needs both --sign-cert FILE and --sign-key FILE"},
        {{"-o", "x.exe", "a.zip", "--timestamp", "http://t"}, "--timestamp needs --sign-cert FILE and --sign-key FILE"},
        // A password on the command line is refused: other users can read it.
        {{"-o", "x.exe", "a.zip", "--sign-cert", "c", "--sign-key", "k", "--sign-pass", "secret"},
         "--sign-pass takes -, file:PATH or env:NAME: a password on the command line can be read by every user "
         "of this machine"},
        {{"-o", "x.exe", "dir", "-P", "-", "--sign-cert", "c", "--sign-key", "k", "--sign-pass", "-"},
         "-P - and --sign-pass - cannot both read standard input; give the key's password as file:PATH or env:NAME"},
        {{"-o", "x.exe", "dir", "--span", "1440k", "-P", "pw"},
         "-P with --span needs --zip-crypto: a spanned set takes only the traditional ZIP encryption"},
        {{"-o", "x.exe", "a.zip", "--crc-from-start", "--sign-cert", "c", "--sign-key", "k"},
         "--crc-from-start cannot go with signing: the signature changes the headers that such a self-check covers; "
         "leave --crc-from-start out"},
        {{"-o", "x.exe", "a.zip", "--span", "1440k", "--sign-cert", "c", "--sign-key", "k"},
         "a set with .EXE volumes cannot be signed: the program is disk 1's volume, and the signature would lie "
         "inside the set's data; sign a set with --span-zip volumes"},
    };
    for (const auto& c : cases) {
        // The message stays empty if nothing is thrown, so a missed refusal fails the comparison.
        std::string message;
        try {
            ParseCommandLine(c.first);
        } catch (const UsageError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.second);
    }
    // --help parses without an output file or an input.
    EXPECT_TRUE(ParseCommandLine({"--help"}).help);
}

// --version with nothing after it, or another option next, asks for mksfx's own version; with a
// value it stays the version written into the program.
TEST(Config, VersionOptionWithAndWithoutValue) {
    // showsOwn is whether mksfx prints its own version; resource is the string expected in
    // build.version, or nullptr for none.
    const struct {
        std::vector<std::string> args;
        bool showsOwn;
        const char* resource;  // the version written, when one is
    } cases[] = {
        {{"--version"}, true, nullptr},
        {{"-o", "x.exe", "a.zip", "--version"}, true, nullptr},
        {{"--version", "-q"}, true, nullptr},
        {{"--version", "--help"}, true, nullptr},
        {{"--version", "2.1.0.7", "-o", "x.exe", "a.zip"}, false, "2.1.0.7"},
        {{"-o", "x.exe", "--version", "3", "a.zip"}, false, "3"},
        {{"-o", "x.exe", "--version=1.2", "a.zip"}, false, "1.2"},
    };
    for (const auto& c : cases) {
        const CommandLine cl = ParseCommandLine(c.args);
        // c.args.front() names the failing case.
        EXPECT_EQ(cl.showVersion, c.showsOwn) << c.args.front();
        if (c.resource) {
            // ASSERT stops the case before an empty optional is dereferenced.
            ASSERT_TRUE(cl.build.version.version.has_value()) << c.resource;
            EXPECT_EQ(*cl.build.version.version, c.resource);
        } else {
            EXPECT_FALSE(cl.build.version.version.has_value());
        }
    }
    // A malformed value is still refused, not taken as a request for mksfx's version.
    EXPECT_THROW(ParseCommandLine({"-o", "x.exe", "a.zip", "--version", "1.x"}), UsageError);
    EXPECT_THROW(ParseCommandLine({"-o", "x.exe", "a.zip", "--version="}), UsageError);
    // "-1" and a lone "-" are read as values of --version rather than as a following option like
    // "-q", so they are refused as versions.
    EXPECT_THROW(ParseCommandLine({"-o", "x.exe", "a.zip", "--version", "-1"}), UsageError);
    EXPECT_THROW(ParseCommandLine({"-o", "x.exe", "a.zip", "--version", "-"}), UsageError);
}

// Each text is tried one byte under, at and over its own limit. The whole block also has a limit
// of 1,256 bytes.
TEST(Config, TextCapacities) {
    struct Case {
        const char* what;
        TextStrings text;
        std::string message;                // "" when it fits
    };
    // Fills each of the four texts with the given number of repeated letters.
    auto with = [](size_t folder, size_t prompt, size_t title, size_t info) {
        TextStrings t;
        t.defaultFolder.assign(folder, 'f');
        t.prompt.assign(prompt, 'p');
        t.title.assign(title, 't');
        t.info.assign(info, 'i');
        return t;
    };
    // Info alone may take 511 bytes. With the other three texts full, the block's limit leaves it
    // only 414.
    const std::vector<Case> cases = {
        {"all empty", with(0, 0, 0, 0), ""},
        {"folder full", with(260, 0, 0, 0), ""},
        {"folder over", with(261, 0, 0, 0), "the default folder is 261 bytes long; at most 260 fit"},
        {"prompt full", with(0, 513, 0, 0), ""},
        {"prompt over", with(0, 514, 0, 0), "the prompt is 514 bytes long; at most 513 fit"},
        {"title full", with(0, 0, 64, 0), ""},
        {"title over", with(0, 0, 65, 0), "the title is 65 bytes long; at most 64 fit"},
        {"info full", with(0, 0, 0, 511), ""},
        {"info over", with(0, 0, 0, 512), "the info text is 512 bytes long; at most 511 fit"},
        // 260 + 513 + 64 + 414 + five terminators = 1,256.
        {"block full", with(260, 513, 64, 414), ""},
        {"block over", with(260, 513, 64, 415),
         "the texts take 1257 bytes with their terminators; at most 1256 fit"},
    };
    for (const Case& c : cases) {
        std::string message;
        // size stays 0 when BuildTextBlock throws, and is checked only for the cases that fit.
        size_t size = 0;
        try {
            size = BuildTextBlock(c.text).size();
        } catch (const BuildError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message) << c.what;
        if (c.message.empty()) {
            // A block that fits is exactly its texts plus five terminator bytes.
            EXPECT_EQ(size, c.text.defaultFolder.size() + c.text.prompt.size() + c.text.title.size() +
                                c.text.info.size() + 5)
                << c.what;
        }
    }
}

TEST(Config, SelfCrcIsZlibsCrcOfTheStretch) {
    // With the check behind the headers, the stretch starts where the optional header ends:
    // e_lfanew + 248 for PE32, 16 bytes further for PE32+.
    struct Case {
        bool pe32Plus;
        bool afterHeaders;
        size_t start;
    };
    // The fake stub's headers start at 0x40, so the stretch starts at 0x40 + 248 (0x138) for PE32
    // and at 0x40 + 264 (0x148) for PE32+. A start of 0 covers the file from its first byte.
    for (const Case& c : {Case{false, false, 0}, Case{false, true, 0x40 + 248}, Case{true, false, 0},
                          Case{true, true, 0x40 + 264}}) {
        BuildOptions o;
        o.text.defaultFolder = "C:\\Demo";
        if (c.afterHeaders) o.flags = SFX_CRC_AFTER_HEADERS;
        FakeStubOptions stub;
        stub.pe32Plus = c.pe32Plus;
        const BuildResult r = BuildSfx(MakeFakeStub(stub), TwoMembers(), o);
        Bytes copy = r.file;
        // Zeroing the stored field in the copy gives the bytes the self-check is computed over,
        // since the field's own value must not count.
        Put32(&copy[kFakeMarkerOffset + CFG_IMAGE_CRC], 0);
        const uint32_t archive = Field(r.file, CFG_ARCHIVE_OFFSET);
        SCOPED_TRACE(std::string(c.pe32Plus ? "PE32+" : "PE32") + (c.afterHeaders ? ", after the headers" : ""));
        // The stretch ends where the archive starts, so the archive is never covered.
        EXPECT_EQ(Field(r.file, CFG_IMAGE_CRC), ZlibCrc(copy, c.start, archive));
        // A zero value would also match a build that left the check out (see ChecksCanBeLeftOut).
        EXPECT_NE(Field(r.file, CFG_IMAGE_CRC), 0u);
        EXPECT_EQ(VerifySfx(r.file).imageCrc, Field(r.file, CFG_IMAGE_CRC));
    }
}

TEST(Config, EveryCoveredByteChangesTheSelfCrc) {
    BuildOptions o;
    o.text.info = "info";
    const BuildResult r = BuildSfx(MakeFakeStub(), TwoMembers(), o);
    const uint32_t stored = Field(r.file, CFG_IMAGE_CRC);
    const uint32_t archive = Field(r.file, CFG_ARCHIVE_OFFSET);
    // Header, the section table's new entry, the block's other fields, the text block.
    for (size_t at : {size_t(2), size_t(0x46), size_t(0x160), size_t(kFakeMarkerOffset + CFG_FLAGS),
                      size_t(kFakeStubSize + 1), size_t(archive - 1)}) {
        // Flipping bit 0x20 at any covered offset must change the recomputed value.
        Bytes changed = r.file;
        changed[at] ^= 0x20;
        EXPECT_NE(ComputeImageCrc(changed, kFakeMarkerOffset, archive, false), stored) << at;
    }
    // The ImageCrc field itself and the archive are outside the stretch.
    Bytes changed = r.file;
    // The field and a byte 40 bytes into the archive both lie outside the stretch, so changing
    // them leaves the value as stored.
    changed[kFakeMarkerOffset + CFG_IMAGE_CRC] ^= 0xFF;
    changed[archive + 40] ^= 0xFF;
    EXPECT_EQ(ComputeImageCrc(changed, kFakeMarkerOffset, archive, false), stored);
    // With the check starting behind the headers, the optional header's CheckSum is outside.
    o.flags = SFX_CRC_AFTER_HEADERS;
    // A build whose stretch starts behind the headers.
    const BuildResult late = BuildSfx(MakeFakeStub(), TwoMembers(), o);
    Bytes checksum = late.file;
    // CheckSum sits 64 bytes into the optional header. The optional header starts at 0x40 + 24 =
    // 0x58, after the signature and file header. The last argument true starts the stretch behind
    // the headers.
    checksum[0x58 + 64] ^= 0x01;
    EXPECT_EQ(ComputeImageCrc(checksum, kFakeMarkerOffset, archive, true), Field(late.file, CFG_IMAGE_CRC));
    // A changed byte fails the read-back check.
    Bytes broken = r.file;
    // The same covered byte as in the loop above; VerifySfx recomputes the value and refuses the
    // mismatch.
    broken[kFakeStubSize + 1] ^= 0x20;
    EXPECT_THROW(VerifySfx(broken), BuildError);
}

// With both checks off, their fields are zero and VerifySfx still accepts the file.
TEST(Config, ChecksCanBeLeftOut) {
    BuildOptions o;
    o.selfCrc = false;
    o.endRecordCheck = false;
    const BuildResult r = BuildSfx(MakeFakeStub(), TwoMembers(), o);
    EXPECT_EQ(Field(r.file, CFG_IMAGE_CRC), 0u);
    EXPECT_EQ(Field(r.file, CFG_END_RECORD_OFFSET), 0u);
    EXPECT_EQ(VerifySfx(r.file).members, 2u);
}

TEST(Config, EncryptedMembersAskForThePassword) {
    TestMember secret = Member("secret.txt", std::string(12, 'e') + "data");
    secret.method = 0;
    // Flag bit 0 marks the member as encrypted. Method 0 stores the data without compression.
    secret.flags = 0x1;                     // traditional encryption (content not real here)
    const Bytes zip = MakeZip({Member("a.txt", "x"), secret});
    const BuildResult ask = BuildSfx(MakeFakeStub(), zip, BuildOptions{});
    // Only SFX_ASK_PASSWORD is set, because this BuildOptions is not from a command line; it comes
    // with one note.
    EXPECT_EQ(Field(ask.file, CFG_FLAGS), SFX_ASK_PASSWORD);
    ASSERT_EQ(ask.notes.size(), 1u);
    EXPECT_EQ(ask.notes[0], "the archive holds encrypted members: the self-extractor asks for the password "
                            "before it unzips");
    BuildOptions off;
    // With the prompt off, the flag is left clear but a note still says so.
    off.passwordPrompt = PasswordPrompt::Off;
    const BuildResult quiet = BuildSfx(MakeFakeStub(), zip, off);
    EXPECT_EQ(Field(quiet.file, CFG_FLAGS), 0u);
    ASSERT_EQ(quiet.notes.size(), 1u);
    EXPECT_NE(quiet.notes[0].find("the password prompt is off"), std::string::npos);
    // An archive with no encrypted member gets neither the flag nor a note.
    const BuildResult plain = BuildSfx(MakeFakeStub(), TwoMembers(), BuildOptions{});
    EXPECT_EQ(Field(plain.file, CFG_FLAGS), 0u);
    EXPECT_TRUE(plain.notes.empty());
    // --password-prompt asks before the first Unzip; over encrypted members it sets the flag.
    const CommandLine prompt = ParseCommandLine({"--password-prompt", "-o", "out.exe", "in.zip"});
    // Through the command line, the default kAfterHeaders is set as well.
    EXPECT_EQ(Field(BuildSfx(MakeFakeStub(), zip, prompt.build).file, CFG_FLAGS), kAfterHeaders | SFX_ASK_PASSWORD);
    // Without an encrypted member the question would take any password: refused.
    std::string message;
    // The same option over unencrypted members must throw BuildError with this message.
    try {
        BuildSfx(MakeFakeStub(), TwoMembers(), prompt.build);
    } catch (const BuildError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "--password-prompt: no member is encrypted, so the self-extractor would ask for a password "
                       "and take any; encrypt the members with -P PW, or leave --password-prompt out");
}

// Texts beyond ASCII go into the block as UTF-8, flagged, so that NT shows and uses them
// exactly; plain ASCII texts stay as they always were. Capacities count the bytes the stub
// keeps; text that is not UTF-8 has no known characters and is refused.
TEST(Config, TextsBeyondAsciiAreUtf8) {
    // The title mixes ASCII with multi-byte UTF-8 sequences, and the folder reuses it.
    const std::string title = "\xCE\xA9mega \xD0\x9F\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBE\xD0\xB6\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5";
    const std::string folder = "C:\\" + title;
    const CommandLine wide =
        ParseCommandLine({"--title", title, "--folder", folder, "--title-caption", "-o", "out.exe", "in.zip"});
    const BuildResult r = BuildSfx(MakeFakeStub(), TwoMembers(), wide.build);
    // Non-ASCII text in any field sets SFX_TEXTS_UTF8 beside the title flags.
    EXPECT_EQ(Field(r.file, CFG_FLAGS), kAfterHeaders | SFX_HAS_TITLE | SFX_TITLE_CAPTION | SFX_TEXTS_UTF8);
    const size_t text = Field(r.file, CFG_TEXT_BLOCK_OFFSET);
    // The folder is the first string in the block, stored as the same bytes it was given.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.file[text])), folder);
    const CommandLine plain = ParseCommandLine({"--title", "Omega", "-o", "out.exe", "in.zip"});
    // All-ASCII texts leave SFX_TEXTS_UTF8 clear.
    EXPECT_EQ(Field(BuildSfx(MakeFakeStub(), TwoMembers(), plain.build).file, CFG_FLAGS), kAfterHeaders | SFX_HAS_TITLE);
    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"--title", "caf\xE9"}, "the title is not UTF-8 text, so its characters are unknown"},
        // 33 two-byte letters: 66 bytes in UTF-8, over the title's 64.
        {{"--title", [] {
              // Builds the title from 33 repetitions of a two-byte sequence.
              std::string t;
              for (int i = 0; i < 33; ++i) t += "\xD0\xAF";
              return t;
          }()},
         "the title is 66 bytes long in UTF-8; at most 64 fit"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = c.args;
        // As in the other tables, the output and input are appended; each case must fail in
        // BuildSfx with exactly this message.
        args.insert(args.end(), {"-o", "out.exe", "in.zip"});
        std::string message;
        try {
            BuildSfx(MakeFakeStub(), TwoMembers(), ParseCommandLine(args).build);
        } catch (const BuildError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
    }
}
