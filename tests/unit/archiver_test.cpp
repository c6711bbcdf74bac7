// Guards the hand-off to the full archiver: the command line built from the registered open
// command and the program's own path, the "zip" rewrite for spanned sets, SHIFT, the
// not-found message, the launch result, and RunCommand's joining of command and parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/host/host_machine.h"
#include "base/abort.h"
#include "startup/catalog.h"
#include "startup/self_image.h"
#include "startup/sfx_main.h"
#include "tests/unit/ui_test_support.h"
#include "ui/ui.h"

namespace {

const char kKey[] = "parvok\\shell\\open\\command";

class ArchiverTest : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    // A fresh machine with the program's own file at D:\Setup\pack.exe.
    static void Fresh() {
        StartUiTest();
        strcpy(SelfPath, "D:\\Setup\\pack.exe");
        SfxConfig.flags = 0;
    }
};

struct CommandCase {
    const char* name;
    const char* value;                      // the registered open command
    uint32_t flags;
    std::string commandLine;                // what is launched
};

TEST_F(ArchiverTest, CommandLines) {
    const CommandCase cases[] = {
        {"arguments replaced by the quoted path", "C:\\Parvok\\parvok.exe \"%1\"", 0,
         "C:\\Parvok\\parvok.exe \"D:\\Setup\\pack.exe\""},
        {"everything after the first blank goes", "C:\\Parvok\\parvok.exe /open \"%1\" /x", 0,
         "C:\\Parvok\\parvok.exe \"D:\\Setup\\pack.exe\""},
        {"spanned set: the volumes are .zip", "C:\\Parvok\\parvok.exe \"%1\"", SFX_SPANNED,
         "C:\\Parvok\\parvok.exe \"D:\\Setup\\pack.zip\""},
        {"spanned set of .exe volumes", "C:\\Parvok\\parvok.exe \"%1\"",
         SFX_SPANNED | SFX_SPAN_EXE, "C:\\Parvok\\parvok.exe \"D:\\Setup\\pack.exe\""},
        {"SFX_SPAN_EXE alone changes nothing", "C:\\Parvok\\parvok.exe \"%1\"", SFX_SPAN_EXE,
         "C:\\Parvok\\parvok.exe \"D:\\Setup\\pack.exe\""},
        {"a blank inside a quoted program path ends the program part",
         "\"C:\\Program Files\\parvok.exe\" \"%1\"", 0,
         "\"C:\\Program \"D:\\Setup\\pack.exe\""},
        {"no blank: the whole value, a blank, the path", "C:\\Parvok\\parvok.exe", 0,
         "C:\\Parvok\\parvok.exe \"D:\\Setup\\pack.exe\""},
        {"no blank, spanned: the program path is not rewritten", "C:\\Parvok\\parvok.exe",
         SFX_SPANNED, "C:\\Parvok\\parvok.exe \"D:\\Setup\\pack.zip\""},
    };
    for (const CommandCase& c : cases) {
        Fresh();
        host::SetClassesRootValue(kKey, c.value);
        SfxConfig.flags = c.flags;
        EXPECT_TRUE(OpenInArchiver()) << c.name;
        ASSERT_EQ(host::Launches().size(), 1u) << c.name;
        EXPECT_EQ(host::Launches()[0].commandLine, c.commandLine) << c.name;
        EXPECT_EQ(host::Launches()[0].show, unsigned(SW_SHOWNORMAL)) << c.name;
        EXPECT_TRUE(host::MessageBoxes().empty()) << c.name;
    }
}

// The .zip volume of a spanned set is named from the file name's extension only: a program
// without one gets ".zip" added, a '.' in a folder's name stays, and a path that ".zip" would
// make too long is passed as it is.
TEST_F(ArchiverTest, SpannedSetVolumeNames) {
    const std::string tooLong = "D:\\" + std::string(257, 'x');
    const struct {
        std::string self, passed;
    } cases[] = {
        {"D:\\Setup\\pack.exe", "D:\\Setup\\pack.zip"},
        {"D:\\Setup\\pack", "D:\\Setup\\pack.zip"},
        {"D:\\Set.up\\pack", "D:\\Set.up\\pack.zip"},
        {"D:\\Setup\\pack.setup.exe", "D:\\Setup\\pack.setup.zip"},
        {tooLong, tooLong},
    };
    for (const auto& c : cases) {
        Fresh();
        strcpy(SelfPath, c.self.c_str());
        SfxConfig.flags = SFX_SPANNED;
        host::SetClassesRootValue(kKey, "C:\\Parvok\\parvok.exe \"%1\"");
        EXPECT_TRUE(OpenInArchiver()) << c.self;
        ASSERT_EQ(host::Launches().size(), 1u) << c.self;
        EXPECT_EQ(host::Launches()[0].commandLine, "C:\\Parvok\\parvok.exe \"" + c.passed + "\"") << c.self;
    }
}

TEST_F(ArchiverTest, LongestCommandLineIsBuiltWhole) {
    // A program part of 259 characters and its blank (the value fills 260), and a program
    // path of 260 characters: 522 characters, twice the size the value was read in.
    std::string program = "C:\\" + std::string(256, 'p');
    std::string self = "D:\\" + std::string(253, 's') + ".exe";
    ASSERT_EQ(program.size(), 259u);
    ASSERT_EQ(self.size(), 260u);
    host::SetClassesRootValue(kKey, program + " ");
    strcpy(SelfPath, self.c_str());
    EXPECT_TRUE(OpenInArchiver());
    ASSERT_EQ(host::Launches().size(), 1u);
    EXPECT_EQ(host::Launches()[0].commandLine, program + " \"" + self + "\"");
}

TEST_F(ArchiverTest, ValueThatDoesNotFitIsNotFound) {
    host::SetClassesRootValue(kKey, std::string(261, 'v'));
    EXPECT_FALSE(OpenInArchiver());
    EXPECT_TRUE(host::Launches().empty());
    ASSERT_EQ(host::MessageBoxes().size(), 1u);
    EXPECT_EQ(host::MessageBoxes()[0].text, CatalogText(MSG_ARCHIVER_NOT_FOUND));
}

struct NotFoundCase {
    const char* name;
    bool registered;
    bool shiftDown;
};

TEST_F(ArchiverTest, NotFoundMessage) {
    const NotFoundCase cases[] = {
        {"no registry value", false, false},
        {"SHIFT held with an archiver registered", true, true},
        {"SHIFT held without one", false, true},
    };
    for (const NotFoundCase& c : cases) {
        Fresh();
        if (c.registered) host::SetClassesRootValue(kKey, "C:\\Parvok\\parvok.exe \"%1\"");
        host::SetKeyDown(VK_SHIFT, c.shiftDown);
        EXPECT_FALSE(OpenInArchiver()) << c.name;
        EXPECT_TRUE(host::Launches().empty()) << c.name;
        ASSERT_EQ(host::MessageBoxes().size(), 1u) << c.name;
        const host::MessageBoxRecord& box = host::MessageBoxes()[0];
        EXPECT_EQ(box.text, CatalogText(MSG_ARCHIVER_NOT_FOUND)) << c.name;
        EXPECT_EQ(box.text.rfind("Parvok not found on your system.", 0), 0u) << c.name;
        EXPECT_EQ(box.caption, "Parvok Self-Extractor") << c.name;
        EXPECT_EQ(box.flags, unsigned(MB_OK)) << c.name;
        EXPECT_EQ(box.owner, MainDialog) << c.name;
    }
}

TEST_F(ArchiverTest, LaunchResultDecides) {
    const struct {
        unsigned winExec;
        bool started;
    } cases[] = {{0, false}, {2, false}, {31, false}, {32, true}, {33, true}};
    for (const auto& c : cases) {
        Fresh();
        host::SetClassesRootValue(kKey, "C:\\Parvok\\parvok.exe \"%1\"");
        host::SetWinExecResult(c.winExec);
        EXPECT_EQ(OpenInArchiver(), c.started) << "WinExec result " << c.winExec;
        EXPECT_EQ(host::Launches().size(), 1u);
        EXPECT_TRUE(host::MessageBoxes().empty()) << "a failed launch shows nothing";
    }
}

TEST_F(ArchiverTest, RunCommandJoinsCommandAndParameters) {
    host::SetWinExecResult(42);
    EXPECT_EQ(RunCommand("notepad.exe", "a b.txt"), 42u);
    EXPECT_EQ(RunCommand("notepad.exe", ""), 42u);
    ASSERT_EQ(host::Launches().size(), 2u);
    EXPECT_EQ(host::Launches()[0].commandLine, "notepad.exe a b.txt");
    EXPECT_EQ(host::Launches()[1].commandLine, "notepad.exe");
    EXPECT_EQ(host::Launches()[1].show, unsigned(SW_SHOWNORMAL));
}

TEST_F(ArchiverTest, RunCommandRefusesALineThatDoesNotFit) {
    std::string command(COMMAND_LINE_SIZE - 5, 'c');
    EXPECT_EQ(RunCommand(command.c_str(), "params"), 0u);
    EXPECT_TRUE(host::Launches().empty());
}

}  // namespace
