// Guards the whole program against archives that real tools made: Info-ZIP zip (plain,
// streamed through a pipe, encrypted, bzip2), 7-Zip and Python's zipfile (written to a
// stream it cannot seek, and with a comment of 65,535 bytes). Every self-extractor mksfx
// writes must pass `unzip -t`, `7z t` and Python's testzip(), and give back every member
// byte for byte; what the stub cannot take is refused with the member named and no file
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "tools/mksfx/builder.h"

using namespace mksfx;
using namespace mksfx_test;

namespace {

// Compares every file member of ARCHIVE with the file of the same name under SOURCE (the
// member "-", written from a pipe, with SOURCE/bin/random.bin), after testzip().
constexpr char kCheckScript[] = R"PY(
import sys, zipfile
archive, source, password = sys.argv[1], sys.argv[2], sys.argv[3].encode() or None
z = zipfile.ZipFile(archive)
if password: z.setpassword(password)
bad = z.testzip()
if bad is not None: sys.exit("testzip: " + bad)
count = 0
for info in z.infolist():
    if info.filename.endswith('/'): continue
    name = 'bin/random.bin' if info.filename == '-' else info.filename
    if z.read(info) != open(source + '/' + name, 'rb').read(): sys.exit("differs: " + info.filename)
    count += 1
print("members", count)
)PY";

// Python zipfile writing to a stream without seek: streamed members with signed descriptors.
constexpr char kUnseekableScript[] = R"PY(
import io, sys, zipfile
class Sink(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def write(self, b): self.data += b; return len(b)
source, out = sys.argv[1], sys.argv[2]
sink = Sink()
with zipfile.ZipFile(sink, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('hello.txt', open(source + '/hello.txt', 'rb').read())
    with z.open('bin/random.bin', 'w') as f: f.write(open(source + '/bin/random.bin', 'rb').read())
    z.writestr(zipfile.ZipInfo("empty.txt"), b"")
open(out, 'wb').write(sink.data)
)PY";

// Python zipfile with a comment of the given length (the longest a ZIP archive can carry is
// 65,535 bytes).
constexpr char kCommentScript[] = R"PY(
import sys, zipfile
source, out, length = sys.argv[1], sys.argv[2], int(sys.argv[3])
with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:
    z.write(source + '/hello.txt', 'hello.txt')
    z.comment = (bytes(range(256)) * 256)[:length]
)PY";

class PeerTools : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.Path("src/bin"));
        WriteText(dir.Path("src/hello.txt"), "Hello from the self-extractor.\r\n");
        std::mt19937 random(12);
        Bytes noise(70000);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
        WriteBytes(dir.Path("src/bin/random.bin"), noise);
        WriteText(dir.Path("src/empty.txt"), "");
        WriteText(dir.Path("check.py"), kCheckScript);
        WriteText(dir.Path("unseekable.py"), kUnseekableScript);
        WriteText(dir.Path("comment.py"), kCommentScript);
        WriteBytes(dir.Path("stub.exe"), MakeFakeStub());
    }

    // Runs a shell command inside the temp folder and expects it to succeed.
    void Sh(const std::string& command) {
        std::string out;
        ASSERT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && " + command, &out), 0) << command << "\n" << out;
    }

    // mksfx over in, with extra arguments; returns its exit status and output.
    int Mksfx(const std::string& in, const std::string& out, const std::string& args, std::string* text,
              const std::string& stub = "") {
        return RunCommand(Quote(MKSFX_PROGRAM) + " --stub " + Quote(stub.empty() ? dir.Path("stub.exe") : stub) + " " +
                       args + " -o " + Quote(dir.Path(out)) + " " + Quote(dir.Path(in)),
                   text);
    }

    // Builds in into a self-extractor and runs the three peer checks over it.
    void BuildAndCheck(const std::string& in, size_t members, const std::string& password = "",
                       const std::string& stub = "") {
        SCOPED_TRACE(in);
        const std::string out = in + ".exe";
        std::string text;
        ASSERT_EQ(Mksfx(in, out, "", &text, stub), 0) << text;
        const std::string exe = Quote(dir.Path(out));
        const std::string pw = password.empty() ? "" : " -P " + password;
        ASSERT_EQ(RunCommand("unzip -t" + pw + " " + exe, &text), 0) << text;
        // Offsets that did not count from the file start would show as "extra bytes".
        EXPECT_EQ(text.find("warning"), std::string::npos) << text;
        ASSERT_EQ(RunCommand("7z t -tzip -bd" + std::string(password.empty() ? "" : " -p" + password) + " " + exe, &text), 0)
            << text;
        EXPECT_NE(text.find("Everything is Ok"), std::string::npos) << text;
        ASSERT_EQ(RunCommand("python3 " + Quote(dir.Path("check.py")) + " " + exe + " " + Quote(dir.Path("src")) + " '" +
                          password + "'",
                      &text),
                  0)
            << text;
        EXPECT_EQ(text, "members " + std::to_string(members) + "\n");
        VerifySfx(ReadBytes(dir.Path(out)));
        VerifySameMembers(ReadBytes(dir.Path(in)), ReadBytes(dir.Path(out)));
    }

    TempDir dir;
};

}  // namespace

TEST_F(PeerTools, InfoZipArchive) {
    Sh("cd src && zip -q -r ../info.zip hello.txt bin empty.txt");
    BuildAndCheck("info.zip", 3);
}

TEST_F(PeerTools, InfoZipStreamedThroughPipes) {
    // Bit 3 with zeros in the local header; with Zip64 local sizes; and from a pipe into a
    // seekable file, where the local header keeps its Zip64 form without bit 3.
    Sh("cat src/bin/random.bin | zip -q -fz- - - | cat > piped32.zip");
    Sh("cat src/bin/random.bin | zip -q - - | cat > piped64.zip");
    for (const char* in : {"piped32.zip", "piped64.zip"}) BuildAndCheck(in, 1);
    std::string text;
    ASSERT_EQ(Mksfx("piped32.zip", "notes.exe", "", &text), 0);
    EXPECT_EQ(text.find("mksfx: note: 1 streamed member(s) got their CRC-32 and 32-bit sizes in the local header\n"
                        "mksfx: wrote "),
              0u)
        << text;
    // The Zip64 descriptor (24 bytes) becomes the 16-byte one.
    ASSERT_EQ(Mksfx("piped64.zip", "notes.exe", "", &text), 0);
    EXPECT_EQ(text.find("mksfx: note: 1 streamed member(s) got their CRC-32 and 32-bit sizes in the local header\n"
                        "mksfx: note: 1 data descriptor(s) rewritten in the signed 16-byte form\n"),
              0u)
        << text;
}

TEST_F(PeerTools, PythonStreamAndLongComment) {
    Sh("python3 unseekable.py src unseekable.zip");
    BuildAndCheck("unseekable.zip", 3);  // hello.txt, random.bin, the empty file
    Sh("python3 comment.py src comment.zip 65024");
    BuildAndCheck("comment.zip", 1);
    // The comment is kept whole.
    const Bytes built = ReadBytes(dir.Path("comment.zip.exe"));
    const Bytes in = ReadBytes(dir.Path("comment.zip"));
    const Bytes comment(in.end() - 65024, in.end());
    EXPECT_NE(std::search(built.begin(), built.end(), comment.begin(), comment.end()), built.end());
}

TEST_F(PeerTools, SevenZipArchive) {
    Sh("cd src && 7z a -tzip -bd -mx=9 ../seven.zip hello.txt bin empty.txt > /dev/null");
    BuildAndCheck("seven.zip", 3);
}

TEST_F(PeerTools, EncryptedArchiveAsksForThePassword) {
    Sh("cd src && zip -q -P secret ../secret.zip hello.txt bin/random.bin");
    BuildAndCheck("secret.zip", 2, "secret");
    std::string text;
    ASSERT_EQ(Mksfx("secret.zip", "ask.exe", "", &text), 0);
    EXPECT_NE(text.find("mksfx: note: the archive holds encrypted members: the self-extractor asks for the "
                        "password before it unzips\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("flags 0x900,"), std::string::npos) << text;
    ASSERT_EQ(Mksfx("secret.zip", "noask.exe", "--no-password-prompt", &text), 0);
    EXPECT_NE(text.find("the password prompt is off"), std::string::npos) << text;
    EXPECT_NE(text.find("flags 0x800,"), std::string::npos) << text;
}

TEST_F(PeerTools, RefusalsLeaveNoFile) {
    Sh("yes 'compressible line' | head -1000 > src/lines.txt && cd src && zip -q -Z bzip2 ../bzip2.zip lines.txt");
    // A lone file named like an archive is taken as one (any other file would be packed).
    Sh("cp src/hello.txt plain.zip");
    // Info-ZIP writing from a pipe into a file gives the archive a Zip64 end record.
    Sh("cat src/bin/random.bin | zip -q - - > seekable64.zip");
    // A comment of 65,535 bytes: with the zero fill behind it, no tool would find the end record.
    Sh("python3 comment.py src comment.zip 65535");
    struct Case {
        const char* in;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"bzip2.zip", "mksfx: " + dir.Path("bzip2.zip") +
                          ": member 1 \"lines.txt\" uses compression method 12; the self-extractor takes only "
                          "stored (0) and deflated (8) members\n"},
        {"seekable64.zip", "mksfx: " + dir.Path("seekable64.zip") +
                               ": Zip64 archive (it has a Zip64 end locator); the self-extractor reads only 32-bit "
                               "ZIP archives (Info-ZIP zip writes Zip64 when it reads a pipe or writes to one: "
                               "give it zip -fz-, or files)\n"},
        {"comment.zip", "mksfx: " + dir.Path("comment.zip") +
                            ": the archive comment (65535 bytes) and the zero fill behind it (360 bytes) would hide "
                            "the end record from other ZIP tools; shorten the comment to at most 65024 bytes\n"},
        {"plain.zip", "mksfx: " + dir.Path("plain.zip") +
                          ": not a ZIP archive (no end of central directory record found)\n"},
        {"missing.zip", "mksfx: cannot open " + dir.Path("missing.zip") + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(Mksfx(c.in, "refused.exe", "", &text), 1) << c.in;
        EXPECT_EQ(text, c.message);
        EXPECT_FALSE(std::filesystem::exists(dir.Path("refused.exe"))) << c.in;
        EXPECT_TRUE(NoFileStartingWith(dir.Path(""), "refused.exe")) << c.in;
    }
}

// Bad files and folders on the builder's side: one line naming the file and the cause, status
// 1, and an existing output file left as it was.
TEST_F(PeerTools, BadInputAndOutputPlaces) {
    Sh("cd src && zip -q ../t.zip hello.txt");
    Sh("mkdir stubs && echo old > kept.exe");
    struct Case {
        std::string in, out, args, message;
    };
    const std::vector<Case> cases = {
        {"t.zip", "kept.exe", "--stub " + dir.Path("stubs"), "mksfx: " + dir.Path("stubs") + " is a folder, not a file\n"},
        {"t.zip", "kept.exe", "--stub " + dir.Path("none.exe"),
         "mksfx: cannot open " + dir.Path("none.exe") + ": No such file or directory\n"},
        {"t.zip", "nowhere/x.exe", "",
         "mksfx: cannot write " + dir.Path("nowhere/x.exe") + ": the folder " + dir.Path("nowhere") +
             " does not exist\n"},
        {"t.zip", "kept.exe/x.exe", "",
         "mksfx: cannot write " + dir.Path("kept.exe/x.exe") + ": " + dir.Path("kept.exe") + " is not a folder\n"},
        {"t.zip", "src", "", "mksfx: cannot write " + dir.Path("src") + ": it is a folder\n"},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(Mksfx(c.in, c.out, c.args, &text), 1) << c.message;
        EXPECT_EQ(text, c.message);
        EXPECT_EQ(ReadBytes(dir.Path("kept.exe")), Bytes({'o', 'l', 'd', '\n'}));
    }
    // A write that the system cuts short (a full disk; here a file size limit) is reported,
    // and neither the old output nor a temporary file is changed or left.
    std::string text;
    EXPECT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && ulimit -f 1 && " + Quote(MKSFX_PROGRAM) +
                             " -o kept.exe --stub stub.exe t.zip",
                         &text),
              1);
    EXPECT_EQ(text, "mksfx: cannot write kept.exe: File too large\n");
    EXPECT_EQ(ReadBytes(dir.Path("kept.exe")), Bytes({'o', 'l', 'd', '\n'}));
    EXPECT_TRUE(NoFileStartingWith(dir.Path(""), "kept.exe."));
}

TEST_F(PeerTools, CommandLine) {
    std::string text;
    EXPECT_EQ(RunCommand(Quote(MKSFX_PROGRAM) + " --help", &text), 0);
    EXPECT_EQ(text.rfind("usage: mksfx [options] -o OUT.exe INPUT.zip\n", 0), 0u) << text;
    EXPECT_EQ(RunCommand(Quote(MKSFX_PROGRAM) + " in.zip", &text), 2);
    EXPECT_EQ(text, "mksfx: no output file (-o OUT.exe)\n(mksfx --help shows the options)\n");
    Sh("cd src && zip -q ../t.zip hello.txt");
    EXPECT_EQ(Mksfx("t.zip", "t.exe", "--title " + std::string(65, 'T'), &text), 1);
    EXPECT_EQ(text, "mksfx: the title is 65 bytes long; at most 64 fit\n");
    EXPECT_EQ(Mksfx("t.zip", "t.zip", "", &text), 1);
    EXPECT_EQ(text, "mksfx: the output file must not be the input archive or the stub\n");
}

// The product stub and its 64-bit twin: zip tools read the written files, the read-back check
// passes, and the payload is the last section.
TEST_F(PeerTools, RealStubs) {
    struct Case {
        StubKind kind;
        const char* name;
        const char* objdump;
    };
    int built = 0;
    for (const Case& c : {Case{StubKind::Product32, "sfx.exe", "i686-w64-mingw32-objdump"},
                          Case{StubKind::Twin64, "sfx64.exe", "x86_64-w64-mingw32-objdump"}}) {
        SCOPED_TRACE(c.name);
        const std::string stub = RealStubPath(c.kind);
        if (stub.empty()) continue;
        ++built;
        Sh("cd src && rm -f ../info.zip && zip -q -r ../info.zip hello.txt bin empty.txt");
        BuildAndCheck("info.zip", 3, "", stub);
        const VerifiedSfx v = VerifySfx(ReadBytes(dir.Path("info.zip.exe")));
        EXPECT_NE(v.imageCrc, 0u);
        EXPECT_EQ(v.members, 4u);                   // the folder entry bin/ as well
        std::string text;
        EXPECT_EQ(RunCommand(std::string(c.objdump) + " -h " + Quote(dir.Path("info.zip.exe")), &text), 0) << text;
        EXPECT_NE(text.find("_parvok_"), std::string::npos) << text;
    }
    if (built == 0) GTEST_SKIP() << "the cross build has made neither sfx.exe nor sfx64.exe";
}
