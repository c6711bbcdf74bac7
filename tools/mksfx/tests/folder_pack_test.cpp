// Guards mksfx packing folders and files itself: what goes in (names relative to the folder,
// empty folders, times, bit 11 on names that are not ASCII), how (Deflate at the level asked,
// stored where Deflate does not help, AES-256 with -P and the traditional encryption with
// --zip-crypto), that unzip, 7-Zip and Python's zipfile accept the result (7-Zip alone reads AES), and what is refused with the file named and no output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "tools/mksfx/builder.h"
#include "tools/mksfx/folder_pack.h"

using namespace mksfx;
using namespace mksfx_test;

namespace {

// Lists every member of ARCHIVE as "name method flags" (flags: encryption bit 0 and UTF-8
// bit 11) after checking its bytes, and for files its time, against SOURCE.
constexpr char kListScript[] = R"PY(
import os, sys, time, zipfile
archive, source, password = sys.argv[1], sys.argv[2], sys.argv[3].encode() or None
z = zipfile.ZipFile(archive)
if password: z.setpassword(password)
bad = z.testzip()
if bad is not None: sys.exit("testzip: " + bad)
for info in z.infolist():
    path = os.path.join(source, info.filename)
    if info.filename.endswith('/'):
        if os.listdir(path): sys.exit("not empty: " + info.filename)
    else:
        if z.read(info) != open(path, 'rb').read(): sys.exit("differs: " + info.filename)
        t = time.localtime(os.path.getmtime(path))
        want = (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec - t.tm_sec % 2)
        if info.date_time != want: sys.exit("time of %s: %s, not %s" % (info.filename, info.date_time, want))
    print(info.filename, info.compress_type, hex(info.flag_bits & 0x801))
)PY";

// Lists every member of an AES-encrypted ARCHIVE as "name method flags", the method being the
// one its 0x9901 field names, after checking that the field says AES-256 (strength 3).
constexpr char kAesListScript[] = R"PY(
import struct, sys, zipfile
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    method = info.compress_type
    if method == 99:
        at = info.extra.find(b"\x01\x99\x07\x00")
        if at < 0 or info.extra[at + 6:at + 8] != b"AE" or info.extra[at + 8] != 3:
            sys.exit("not AES-256: " + info.filename)
        method = struct.unpack_from("<H", info.extra, at + 9)[0]
    print(info.filename, method, hex(info.flag_bits & 0x801))
)PY";

class FolderPack : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(dir.Path("stub.exe"), MakeFakeStub());
        WriteText(dir.Path("list.py"), kListScript);
        WriteText(dir.Path("aes-list.py"), kAesListScript);
        std::filesystem::create_directories(dir.Path("src/docs/empty"));
        std::filesystem::create_directories(dir.Path("src/bin"));
        WriteText(dir.Path("src/readme.txt"), std::string(3000, 'r'));
        WriteText(dir.Path("src/docs/\xC3\x9C" "bersicht.txt"), std::string(400, 'i'));  // "Übersicht.txt"
        WriteText(dir.Path("src/nothing.txt"), "");
        Bytes noise(50000);
        std::mt19937 random(7);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
        WriteBytes(dir.Path("src/bin/noise.bin"), noise);
        Sh("touch -d '2024-02-29 23:59:58' src/readme.txt");
    }

    void Sh(const std::string& command) {
        std::string out;
        ASSERT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && " + command, &out), 0) << command << "\n" << out;
    }

    // mksfx with the arguments, run in the temp folder; its status, and its output in text.
    int Mksfx(const std::string& args, std::string* text) {
        return RunCommand("cd " + Quote(dir.Path("")) + " && " + Quote(MKSFX_PROGRAM) + " --stub stub.exe " + args, text);
    }

    // The members of a written self-extractor as kListScript prints them, after unzip and 7-Zip
    // have tested it.
    std::string Members(const std::string& exe, const std::string& source, const std::string& password = "") {
        std::string text;
        const std::string pw = password.empty() ? "" : " -P " + Quote(password);
        EXPECT_EQ(RunCommand("unzip -t" + pw + " " + Quote(dir.Path(exe)), &text), 0) << text;
        EXPECT_EQ(RunCommand("7z t -tzip -bd" + (password.empty() ? "" : " -p" + Quote(password)) + " " +
                                 Quote(dir.Path(exe)),
                             &text),
                  0)
            << text;
        EXPECT_EQ(RunCommand("python3 " + Quote(dir.Path("list.py")) + " " + Quote(dir.Path(exe)) + " " +
                                 Quote(dir.Path(source)) + " " + Quote(password),
                             &text),
                  0)
            << text;
        return text;
    }

    // The same for AES members, which neither unzip nor Python's zipfile decrypts: 7-Zip tests
    // them and unpacks them to the very bytes of SOURCE.
    std::string AesMembers(const std::string& exe, const std::string& source, const std::string& password) {
        std::string text;
        EXPECT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && rm -rf out && 7z x -tzip -bd -oout -p" + Quote(password) +
                                 " " + Quote(exe) + " && diff -r " + Quote(source) + " out",
                             &text),
                  0)
            << text;
        EXPECT_EQ(RunCommand("python3 " + Quote(dir.Path("aes-list.py")) + " " + Quote(dir.Path(exe)), &text), 0)
            << text;
        return text;
    }

    TempDir dir;
};

}  // namespace

// One command from a folder: names relative to it in byte order, the empty folder as an
// entry, Deflate where it shrinks a file, stored where it does not, bit 11 only on the name
// that is not ASCII.
TEST_F(FolderPack, FolderBecomesSelfExtractor) {
    std::string text;
    ASSERT_EQ(Mksfx("-o x.exe src/", &text), 0) << text;
    EXPECT_NE(text.find("mksfx: note: packed 4 file(s) and 1 empty folder(s)\n"), std::string::npos) << text;
    EXPECT_EQ(Members("x.exe", "src"),
              "bin/noise.bin 0 0x0\n"
              "docs/empty/ 0 0x0\n"
              "docs/\xC3\x9C" "bersicht.txt 8 0x800\n"
              "nothing.txt 0 0x0\n"
              "readme.txt 8 0x0\n");
    VerifySfx(ReadBytes(dir.Path("x.exe")));
    // The same folder without its slash, and level 0, which stores everything.
    ASSERT_EQ(Mksfx("--level 0 -o stored.exe src", &text), 0) << text;
    EXPECT_EQ(Members("stored.exe", "src"),
              "bin/noise.bin 0 0x0\n"
              "docs/empty/ 0 0x0\n"
              "docs/\xC3\x9C" "bersicht.txt 0 0x800\n"
              "nothing.txt 0 0x0\n"
              "readme.txt 0 0x0\n");
}

// --exclude through the program: a file pattern at any depth and a folder left out whole; a
// ZIP archive goes in whole, so --exclude with one is refused.
TEST_F(FolderPack, ExcludeLeavesOutFilesAndFolders) {
    std::string text;
    ASSERT_EQ(Mksfx("-q --exclude '*.txt' --exclude bin -o x.exe src", &text), 0) << text;
    EXPECT_EQ(Members("x.exe", "src"), "docs/empty/ 0 0x0\n");
    TestMember m;
    m.name = "a.txt";
    m.data = "text\n";
    WriteBytes(dir.Path("in.zip"), MakeZip({m}));
    EXPECT_EQ(Mksfx("-q --exclude '*.txt' -o y.exe in.zip", &text), 1);
    EXPECT_NE(text.find("is a ZIP archive: it goes in whole (--exclude is for folders)"), std::string::npos) << text;
}

// The output may stand inside the folder it packs: a second run does not pack the first run's
// program. A name without .exe is taken, with a warning: Windows would not start it so.
TEST_F(FolderPack, OutputInsideThePackedFolderIsLeftOut) {
    std::string text;
    ASSERT_EQ(Mksfx("-q -o src/setup.exe src", &text), 0) << text;
    EXPECT_EQ(text, "");
    ASSERT_EQ(Mksfx("-q -o src/setup.exe src", &text), 0) << text;
    EXPECT_EQ(Members("src/setup.exe", "src").find("setup.exe"), std::string::npos);
    ASSERT_EQ(Mksfx("-q -o setup src", &text), 0) << text;
    EXPECT_EQ(text, "mksfx: warning: setup does not end in .exe: Windows will not start it by that name\n");
}

// Ctrl-C at the password prompt stops mksfx and gives the terminal its echo back.
TEST_F(FolderPack, CtrlCAtThePasswordPromptLeavesTheEchoOn) {
    WriteText(dir.Path("interrupt.py"), R"PY(
import os, pty, sys, termios
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
out = b""
while b"Password" not in out:
    out += os.read(fd, 100)
os.write(fd, b"")
_, status = os.waitpid(pid, 0)
echo = termios.tcgetattr(fd)[3] & termios.ECHO
print("signal %d, echo %s" % (os.WTERMSIG(status) if os.WIFSIGNALED(status) else 0, "on" if echo else "off"))
)PY");
    std::string text;
    ASSERT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && timeout 20 python3 interrupt.py " + Quote(MKSFX_PROGRAM) +
                             " --stub stub.exe -P - -o tty.exe src",
                         &text),
              0)
        << text;
    EXPECT_NE(text.find("signal 2, echo on"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("tty.exe")));
}

// -P - at a terminal asks twice: two different answers build nothing; the same twice builds.
TEST_F(FolderPack, PasswordAtATerminalIsAskedTwice) {
    WriteText(dir.Path("terminal.py"), R"PY(
import os, pty, sys
answers = sys.argv[1:3]
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[3], sys.argv[3:])
out = b""
for answer in answers:
    while b"Password" not in out.split(b"\n")[-1]:
        out += os.read(fd, 100)
    os.write(fd, answer.encode() + b"\n")
    out += b"\n"
while True:
    try:
        chunk = os.read(fd, 1000)
    except OSError:
        break
    if not chunk: break
    out += chunk
_, status = os.waitpid(pid, 0)
sys.stdout.write(out.decode(errors="replace"))
sys.exit(os.WEXITSTATUS(status))
)PY");
    const struct {
        const char* first;
        const char* second;
        int status;
        const char* says;
    } cases[] = {
        {"open sesame", "open sesamy", 1, "mksfx: the two passwords typed differ"},
        {"open sesame", "open sesame", 0, "mksfx: note: packed 4 file(s)"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && python3 terminal.py " + Quote(c.first) + " " +
                                 Quote(c.second) + " " + Quote(MKSFX_PROGRAM) + " --stub stub.exe -P - -o tty.exe src",
                             &text),
                  c.status)
            << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_NE(text.find("Password again: "), std::string::npos) << text;
    }
}

// Files and folders together: a file goes in by its own name beside the folder's contents.
TEST_F(FolderPack, FilesAndFoldersTogether) {
    // A file named on the command line may be a link: it is packed as the file it leads to.
    Sh("mkdir more && echo extra > more/real.txt && ln -s real.txt more/extra.txt && cp src/readme.txt more/readme.txt");
    std::string text;
    ASSERT_EQ(Mksfx("-o x.exe src/docs more/extra.txt", &text), 0) << text;
    Sh("mkdir both && cp -rp src/docs/. both/ && cp -p more/extra.txt both/");
    EXPECT_EQ(Members("x.exe", "both"),
              "empty/ 0 0x0\n"
              "extra.txt 0 0x0\n"
              "\xC3\x9C" "bersicht.txt 8 0x800\n");
}

// -P - reads the password from standard input when that is no terminal; every member is
// encrypted, with AES-256 unless --zip-crypto asks for the traditional cipher, and the
// self-extractor asks for the password.
TEST_F(FolderPack, PasswordFromStandardInput) {
    const std::string members = "bin/noise.bin 0 0x1\n"
                                "docs/empty/ 0 0x0\n"
                                "docs/\xC3\x9C" "bersicht.txt 8 0x801\n"
                                "nothing.txt 0 0x1\n"
                                "readme.txt 8 0x1\n";
    for (const bool zipCrypto : {false, true}) {
        SCOPED_TRACE(zipCrypto ? "--zip-crypto" : "AES-256");
        std::string text;
        ASSERT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && echo 'open sesame' | " + Quote(MKSFX_PROGRAM) +
                                 " --stub stub.exe -P -" + (zipCrypto ? " --zip-crypto" : "") + " -o x.exe src",
                             &text),
                  0)
            << text;
        EXPECT_NE(text.find("every member encrypted"), std::string::npos) << text;
        EXPECT_NE(text.find("flags 0x900,"), std::string::npos) << text;
        EXPECT_EQ(text.find("open sesame"), std::string::npos) << "the password is never shown";
        EXPECT_EQ(zipCrypto ? Members("x.exe", "src", "open sesame") : AesMembers("x.exe", "src", "open sesame"),
                  members);
        EXPECT_NE(RunCommand("7z t -tzip -bd -pwrong " + Quote(dir.Path("x.exe")), &text), 0);
    }
}

// What the stub cannot hold is refused naming the file; nothing is written.
TEST_F(FolderPack, RefusalsNameTheFile) {
    struct Case {
        std::string setup;                  // shell commands in the temp folder
        std::string args;
        std::string message;                // what stderr must hold
    };
    const std::vector<Case> cases = {
        {"mkdir -p long && touch long/" + std::string(201, 'n'), "long",
         "long/" + std::string(201, 'n') + " has a name of 201 bytes; the self-extractor takes at most 200"},
        {"ln -s /etc/hostname src/outside", "src", "src/outside is a symbolic link leading outside"},
        {"ln -s .. src/docs/up", "src", "src/docs/up is a symbolic link back into a folder that holds it"},
        {"mkfifo src/pipe", "src", "src/pipe is neither a file nor a folder"},
        {"echo A > src/README.TXT", "src", "would both be \"readme.txt\" on Windows"},
        // Windows folds case beyond ASCII too: both files are named.
        {"echo a > 'src/\xC3\x84pfel.txt' && echo b > 'src/\xC3\xA4pfel.txt'", "src",
         "src/\xC3\x84pfel.txt and src/\xC3\xA4pfel.txt would both be \"\xC3\xA4pfel.txt\" on Windows"},
        {"mkdir -p 'src/\xD0\x94\xD0\xBE\xD0\xBA' 'src/\xD0\xB4\xD0\xBE\xD0\xBA' && touch "
         "'src/\xD0\x94\xD0\xBE\xD0\xBA/x' 'src/\xD0\xB4\xD0\xBE\xD0\xBA/x'",
         "src", "would both be \"\xD0\xB4\xD0\xBE\xD0\xBA/x\" on Windows"},
        {"touch src/aux.txt", "src", "src/aux.txt has a name that Windows takes for a device"},
        {"touch 'src/what?.txt'", "src", "has a character in its name that Windows does not allow"},
        {"touch \"$(printf 'src/caf\\351.txt')\"", "src", "has a name that is not UTF-8 text"},
        // Every name Windows cannot take, in one run.
        {"touch 'src/a?.txt' src/nul.txt 'src/b*.txt'", "src",
         "3 names cannot go in: src/a?.txt has a character in its name that Windows does not allow (<>\"|?* or a "
         "control character); src/b*.txt has a character"},
        {"", "src/readme.txt src/readme.txt", "src/readme.txt is given twice (as src/readme.txt too)"},
        // Raw bytes of a name are escaped: the message stays one line.
        {"touch \"$(printf 'src/b\\377.txt')\"", "src", "src/b\\xFF.txt has a name that is not UTF-8 text"},
        {"touch \"$(printf 'src/a\\nb\\033[2J.txt')\"", "src",
         "src/a\\x0Ab\\x1B[2J.txt has a character in its name that Windows does not allow"},
        {"mkdir hollow", "hollow", "hollow: the folder holds nothing to pack"},
        {"truncate -s 4G src/huge.bin", "src", "src/huge.bin is 4294967296 bytes; the self-extractor takes files of less than 4 GiB"},
        {"truncate -s 3G src/a.bin && truncate -s 2G src/b.bin", "src", "the files come to more than 4 GiB unpacked"},
        // The program cannot start a file of 2 GiB or more: refused before anything is read.
        {"truncate -s 2G src/big.bin", "--level 0 src",
         "the files, stored, would make a self-extractor of 21474"},
        {"truncate -s 2G big.zip", "big.zip", "big.zip would make a self-extractor of 21474"},
        {"", "missing", "cannot open missing: No such file or directory"},
        {"cd src && zip -q ../in.zip readme.txt", "-P x in.zip",
         "in.zip is a ZIP archive: it keeps the encryption it has (-P is for folders and files)"},
        {"", "-P '' src", "the password is empty"},
        {"", "-P 'gr\xC3\xBCn' src", "the password must be plain ASCII"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Sh("rm -rf src long hollow in.zip big.zip && mkdir -p src/docs && echo one > src/readme.txt");
        if (!c.setup.empty()) Sh(c.setup);
        std::string text;
        EXPECT_EQ(Mksfx("-o refused.exe " + c.args, &text), 1);
        EXPECT_EQ(text.rfind("mksfx: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_TRUE(NoFileStartingWith(dir.Path(""), "refused.exe"));
    }
}

// Between the walk and the packing a file may be swapped: for a link to a file outside, a
// folder on its path for a link to an outside folder, or for content of another size. What
// the walk checked is what is packed, or the packing fails naming the file.
TEST_F(FolderPack, FileSwappedAfterTheWalkIsNotPacked) {
    struct Case {
        const char* swap;                   // shell commands run between the walk and the packing
        const char* message;
    };
    const Case cases[] = {
        {"rm src/docs/a.txt && ln -s ../../outside/secret.txt src/docs/a.txt",
         "/src/docs/a.txt was replaced by a symbolic link while mksfx packed it; not packed"},
        {"mv src/docs src/old && ln -s ../outside src/docs",
         "/src/docs/a.txt was replaced by another file while mksfx packed it; not packed"},
        {"echo 'SECRET OUTSIDE CONTENT' > src/docs/a.txt",
         "/src/docs/a.txt changed its size while mksfx packed it (9 bytes, then 23)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swap);
        Sh("rm -rf src outside && mkdir -p src/docs outside && printf 'harmless!' > src/docs/a.txt && "
           "echo 'SECRET OUTSIDE CONTENT' > outside/secret.txt && cp outside/secret.txt outside/a.txt");
        const std::vector<PackEntry> entries = CollectInputs({dir.Path("src")});
        Sh(c.swap);
        try {
            WriteZip(entries, PackOptions{}, dir.Path("out.zip"));
            ADD_FAILURE() << "packed";
        } catch (const BuildError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// 65,535 members fit the end record's 16-bit count, though libzip then writes Zip64 records:
// the folder is packed, and peer tools count every member; one more is refused with the reason.
TEST_F(FolderPack, FolderOfExactly65535Files) {
    Sh("mkdir many && cd many && python3 -c \"import os\nfor i in range(65535): os.close(os.open('%05d' % i, "
       "os.O_CREAT | os.O_WRONLY, 0o644))\"");
    std::string text;
    ASSERT_EQ(Mksfx("-q -o many.exe many", &text), 0) << text;
    ASSERT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && python3 -c \"import zipfile; print(len(zipfile.ZipFile("
                         "'many.exe').infolist()))\"",
                         &text),
              0)
        << text;
    EXPECT_EQ(text, "65535\n");
    Sh("touch many/one-more");
    EXPECT_EQ(Mksfx("-q -o more.exe many", &text), 1);
    EXPECT_NE(text.find("more than 65,535 files and folders"), std::string::npos) << text;
}

// Names in any script are packed in UTF-8 (bit 11) without a warning: the self-extractor writes
// them as they stand on Windows NT, whatever its code page.
TEST_F(FolderPack, NamesInEveryScriptArePackedWithoutAWarning) {
    WriteText(dir.Path("src/\xE8\xAA\xAC\xE6\x98\x8E.txt"), "shuoming");  // "説明.txt"
    WriteText(dir.Path("src/\xC3\x9C" "bersicht.txt"), "inhalt");
    std::string text;
    ASSERT_EQ(Mksfx("-o x.exe src", &text), 0) << text;
    EXPECT_EQ(text.find("warning"), std::string::npos) << text;
    Sh("python3 -c \"import zipfile; z = zipfile.ZipFile('py.zip', 'w'); z.writestr('\xE8\xAA\xAC\xE6\x98\x8E.txt', 'b'); "
       "z.close()\"");
    ASSERT_EQ(Mksfx("-o py.exe py.zip", &text), 0) << text;
    EXPECT_EQ(text.find("warning"), std::string::npos) << text;
}

// --exclude: a pattern without '/' matches a name part at any depth, one with '/' the whole
// path from the folder, '*' not crossing a '/'.
TEST(ExcludePatterns, WhatEachPatternMatches) {
    const struct {
        const char* pattern;
        const char* name;
        bool excluded;
    } cases[] = {
        {"*.log", "a.log", true},
        {"*.log", "deep/down/b.log", true},
        {"*.log", "a.log.txt", false},
        {"*.log", "logs", false},
        {".git", ".git", true},
        {".git", "sub/.git", true},
        {"*", ".hidden", true},            // a leading dot is no exception
        {"build", "src/build", true},
        {"build", "builds", false},
        {"?.txt", "x.txt", true},
        {"?.txt", "xy.txt", false},
        {"[ab].txt", "b.txt", true},
        {"[ab].txt", "c.txt", false},
        {"docs/*.tmp", "docs/a.tmp", true},
        {"docs/*.tmp", "docs/sub/a.tmp", false},
        {"docs/*.tmp", "other/docs/a.tmp", false},
        {"*/cache", "a/cache", true},
        {"*/cache", "a/b/cache", false},
        {"Docs", "docs", false},           // case counts, as in the shell
    };
    for (const auto& c : cases) EXPECT_EQ(ExcludedByPattern(c.pattern, c.name), c.excluded) << c.pattern << " " << c.name;
}

// What matches is left out of the walk, a folder with everything in it (even names that
// could not go in), and a folder emptied by it stays as an empty folder.
TEST(ExcludePatterns, LeftOutOfTheFolderPacked) {
    TempDir dir;
    for (const char* folder : {"src", "src/.git", "src/docs", "src/docs/drafts", "src/logs"})
        std::filesystem::create_directory(dir.Path(folder));
    for (const char* file : {"src/.git/HEAD", "src/.git/bad:name", "src/a.txt", "src/a.log", "src/docs/b.txt",
                             "src/docs/b.tmp", "src/docs/drafts/c.tmp", "src/logs/d.log"})
        WriteBytes(dir.Path(file), Bytes{'x'});
    auto names = [&](const std::vector<std::string>& excludes) {
        std::string all;
        for (const PackEntry& e : CollectInputs({dir.Path("src")}, "", excludes)) all += e.name + " ";
        return all;
    };
    EXPECT_EQ(names({".git", "*.log", "docs/*.tmp"}), "a.txt docs/b.txt docs/drafts/c.tmp logs/ ");
    EXPECT_EQ(names({".git", "docs", "logs"}), "a.log a.txt ");
    // Without the exclusion the name Windows cannot take is refused, as before.
    EXPECT_THROW(names({}), BuildError);
    EXPECT_THROW(names({".git", "*"}), BuildError);  // nothing left to pack
}
