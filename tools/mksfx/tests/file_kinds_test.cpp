// Guards what mksfx does with paths that are not plain files: an output path that is a
// named pipe, a device or a symbolic link is left as it is and refused by name; an input, a
// stub or an icon that is a pipe or a device is refused at once instead of blocking in open
// or reading without end; files larger than a stub or an icon can be are refused by their
// size before they are read; and a file rewritten in place while it is packed fails the build.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "tools/mksfx/file_io.h"
#include "tools/mksfx/folder_pack.h"

using namespace mksfx;
using namespace mksfx_test;

namespace fs = std::filesystem;

namespace {

class FileKinds : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(dir.Path("stub.exe"), MakeFakeStub());
        TestMember m;
        m.name = "a.txt";
        m.data = "some text\n";
        WriteBytes(dir.Path("in.zip"), MakeZip({m}));
    }

    // mksfx with the arguments in the temp folder, stopped after 20 s (an open that blocks
    // must fail the test, not hang it) and held to 4 GB of address space.
    int Mksfx(const std::string& args, std::string* text) {
        return RunCommand("cd " + Quote(dir.Path("")) + " && " +
                              MemoryLimited("timeout 20 " + Quote(MKSFX_PROGRAM) + " " + args, 4000000),
                          text);
    }

    TempDir dir;
};

std::string KindOf(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "missing";
    if (S_ISREG(st.st_mode)) return "file";
    if (S_ISLNK(st.st_mode)) return "link";
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISCHR(st.st_mode)) return "device";
    return "other";
}

}  // namespace

// Whatever stands at -o other than a regular file stays as it was, and the message names what
// it is. A symbolic link is refused too: renaming over it would replace the link, not the file
// it leads to, and writing through it could land anywhere the link says.
TEST_F(FileKinds, OutputOnlyOverARegularFileOrNothing) {
    WriteText(dir.Path("target.exe"), "the link's target");
    ASSERT_EQ(mkfifo(dir.Path("pipe.exe").c_str(), 0600), 0);
    fs::create_symlink("target.exe", dir.Path("link.exe"));
    const bool haveDevice = mknod(dir.Path("null.exe").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    struct Case {
        std::string output, kind, message;
    };
    std::vector<Case> cases = {
        {"pipe.exe", "fifo", "mksfx: cannot write pipe.exe: it is a named pipe; mksfx writes only over a regular file\n"},
        {"link.exe", "link",
         "mksfx: cannot write link.exe: it is a symbolic link; mksfx does not write through links or replace them: "
         "name the file itself\n"},
    };
    if (haveDevice)
        cases.push_back({"null.exe", "device",
                         "mksfx: cannot write null.exe: it is a device; mksfx writes only over a regular file\n"});
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(Mksfx("--stub stub.exe -o " + c.output + " in.zip", &text), 1) << c.output;
        EXPECT_EQ(text, c.message);
        EXPECT_EQ(KindOf(dir.Path(c.output)), c.kind);
        EXPECT_TRUE(NoFileStartingWith(dir.Path(""), c.output + ".")) << c.output;
    }
    EXPECT_EQ(ReadBytes(dir.Path("target.exe")), Bytes({'t', 'h', 'e', ' ', 'l', 'i', 'n', 'k', '\'', 's', ' ', 't',
                                                          'a', 'r', 'g', 'e', 't'}));
    // A regular file is replaced, and nothing is is the normal case.
    std::string text;
    WriteText(dir.Path("old.exe"), "old");
    EXPECT_EQ(Mksfx("-q --stub stub.exe -o old.exe in.zip", &text), 0) << text;
    EXPECT_EQ(Mksfx("-q --stub stub.exe -o new.exe in.zip", &text), 0) << text;
    EXPECT_EQ(KindOf(dir.Path("old.exe")), "file");
    EXPECT_EQ(KindOf(dir.Path("new.exe")), "file");
}

// Pipes and devices as inputs: refused at once, by name, never opened in a way that waits for
// a writer, and never read to an end that does not come.
TEST_F(FileKinds, PipesAndDevicesAreRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo(dir.Path("pipe.zip").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.Path("pipe.bin").c_str(), 0600), 0);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--stub pipe.bin -o x.exe in.zip", "mksfx: cannot read pipe.bin: it is a named pipe, not a regular file\n"},
        {"--stub stub.exe -o x.exe pipe.zip", "mksfx: cannot read pipe.zip: it is a named pipe, not a regular file\n"},
        {"--stub /dev/zero -o x.exe in.zip", "mksfx: cannot read /dev/zero: it is a device, not a regular file\n"},
        {"--stub stub.exe --icon pipe.bin -o x.exe in.zip",
         "mksfx: cannot read pipe.bin: it is a named pipe, not a regular file\n"},
        {"--stub stub.exe --icon /dev/zero -o x.exe in.zip",
         "mksfx: cannot read /dev/zero: it is a device, not a regular file\n"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(Mksfx(c.first, &text), 1) << c.first;
        EXPECT_EQ(text, c.second) << c.first;
        EXPECT_TRUE(NoFileStartingWith(dir.Path(""), "x.exe")) << c.first;
    }
}

// A stub or an icon is read whole, so its size is held to what such a file can be before a
// byte is read: a sparse file of 1 GiB costs nothing to make and would cost 1 GiB of memory.
TEST_F(FileKinds, OversizedStubAndIconAreRefusedBeforeTheyAreRead) {
    std::string text;
    ASSERT_EQ(RunCommand("truncate -s 1G " + Quote(dir.Path("huge.bin")), &text), 0) << text;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--stub huge.bin -o x.exe in.zip",
         "mksfx: huge.bin is 1073741824 bytes; a stub is at most 67108864 bytes\n"},
        {"--stub stub.exe --icon huge.bin -o x.exe in.zip",
         "mksfx: huge.bin is 1073741824 bytes; an icon file is at most 16777216 bytes\n"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Mksfx(c.first, &text), 1) << c.first;
        EXPECT_EQ(text, c.second) << c.first;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.first;
    }
}

// A file written again in place, with the same size and even its old modification time put
// back, between the walk and the packing: the build fails naming it, since what would be
// packed is not what was looked at.
TEST_F(FileKinds, FileRewrittenInPlaceWhilePackedFailsTheBuild) {
    fs::create_directories(dir.Path("src"));
    WriteText(dir.Path("src/a.txt"), "first version");
    WriteText(dir.Path("src/b.txt"), "untouched");
    const std::vector<PackEntry> entries = CollectInputs({dir.Path("src")});
    struct stat before;
    ASSERT_EQ(stat(dir.Path("src/a.txt").c_str(), &before), 0);
    // Past the file system's clock step, so that the change time moves.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
        FILE* f = std::fopen(dir.Path("src/a.txt").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fputs("other version", f);
        std::fclose(f);
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.Path("src/a.txt").c_str(), times, 0), 0);
    std::string message;
    try {
        WriteZip(entries, PackOptions{}, dir.Path("out.zip"));
    } catch (const BuildError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, dir.Path("src/a.txt") +
                           " changed while mksfx packed it (written again in place); pack it again when it is finished");
}

// Ctrl-C, kill or a closed terminal while mksfx builds: every temporary file beside the output
// goes, the file already at the output keeps its bytes, and the process ends by that signal.
TEST_F(FileKinds, StopSignalRemovesTemporaryFilesAndKeepsTheOutput) {
    for (int stop : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(stop);
        const std::string output = dir.Path("out.exe");
        WriteBytes(output, Bytes{'o', 'l', 'd'});
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            RemoveTempFilesOnStopSignals();
            TempFile packed(output, "zip");
            NewFile built(output);
            built.Sink().Write(Bytes(1000, 'x'));
            TempFile kept(output, "renamed");
            kept.Keep();  // as after a rename to its place: no longer the handler's to remove
            const std::string names = packed.Path() + "\n" + built.Path() + "\n" + kept.Path() + "\n";
            if (write(ready[1], names.data(), names.size()) != static_cast<ssize_t>(names.size())) _exit(3);
            close(ready[1]);
            for (;;) pause();
        }
        close(ready[1]);
        std::string names;
        char buffer[4096];
        for (ssize_t n; (n = read(ready[0], buffer, sizeof buffer)) > 0;) names.append(buffer, n);
        close(ready[0]);
        std::vector<std::string> paths;
        for (size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1)
            paths.push_back(names.substr(at, end - at));
        ASSERT_EQ(paths.size(), 3u) << names;
        for (const std::string& p : paths) EXPECT_EQ(KindOf(p), "file") << p;
        ASSERT_EQ(kill(child, stop), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop) << status;
        EXPECT_EQ(KindOf(paths[0]), "missing") << paths[0];
        EXPECT_EQ(KindOf(paths[1]), "missing") << paths[1];
        EXPECT_EQ(KindOf(paths[2]), "file") << "a kept file was removed: " << paths[2];
        EXPECT_EQ(ReadBytes(output), (Bytes{'o', 'l', 'd'}));
        fs::remove(paths[2]);
    }
}

// The same through the program, stopped while libzip writes the packed archive into a
// temporary file of its own: that file goes too, and the output keeps its bytes.
TEST_F(FileKinds, CtrlCWhilePackingLeavesNothingBesideTheOutput) {
    fs::create_directory(dir.Path("in"));
    // Bytes Deflate cannot shrink: packing them takes long enough to be stopped half-way.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (const char* name : {"in/a.bin", "in/b.bin"}) {
        Bytes data(24u << 20);
        for (size_t i = 0; i < data.size(); i += 8) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            for (size_t k = 0; k < 8; ++k) data[i + k] = static_cast<uint8_t>(state >> (8 * k));
        }
        WriteBytes(dir.Path(name), data);
    }
    const std::string output = dir.Path("out.exe");
    WriteBytes(output, Bytes{'o', 'l', 'd'});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGINT, SIG_DFL);  // as at a terminal, whatever the test runner set
        execl(MKSFX_PROGRAM, MKSFX_PROGRAM, "-q", "--stub", dir.Path("stub.exe").c_str(), "-o", output.c_str(),
              dir.Path("in").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // libzip's own temporary file is the archive's name with a suffix: out.exe.zip-XXXXXX.XXXXXX.
    auto libzipWriting = [&] {
        for (const auto& e : fs::directory_iterator(dir.Path("")))
            if (e.path().filename().string().find('.', std::string("out.exe.zip-").size()) != std::string::npos &&
                e.path().filename().string().rfind("out.exe.zip-", 0) == 0)
                return true;
        return false;
    };
    int status = 0;
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
        if (waitpid(child, &status, WNOHANG) == child) break;
        seen = libzipWriting();
        if (!seen) usleep(500);
    }
    ASSERT_TRUE(seen) << "mksfx ended or took over 10 s before libzip began its file";
    ASSERT_EQ(kill(child, SIGINT), 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.Path(""))) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"in", "in.zip", "out.exe", "stub.exe"}));
    EXPECT_EQ(ReadBytes(output), (Bytes{'o', 'l', 'd'}));
}
