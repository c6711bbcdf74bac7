// Guards the default target folder (TMP, then TEMP, then the Windows folder's TEMP, created
// when missing) and the folder-name test that refuses a double-byte character with a
// separator byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/text.h"
#include "platform/host/host_machine.h"
#include "startup/sfx_main.h"
#include "tests/unit/ui_test_support.h"
#include "ui/ui.h"

namespace {

// SetUp calls StartUiTest before each test; the loops below call it again for every case so that
// the settings of one case do not carry over into the next.
class DefaultFolderTest : public ::testing::Test {
protected:
    void SetUp() override { StartUiTest(); }
};

// ---- HasUnsupportedChars -------------------------------------------------------------------

struct CharsCase {
    // The code page is set before the check runs, because the same bytes are judged differently on
    // each code page.
    unsigned codePage;
    const char* text;
    bool unsupported;
    const char* why;
};

// Each row sets its code page first. For example, the byte 0x95 passes on 1252, while on 932 it
// leads a two-byte character and so pulls in the byte after it.
TEST_F(DefaultFolderTest, UnsupportedCharactersByCodePage) {
    const CharsCase cases[] = {
        {1252, "C:\\Temp\\Out", false, "plain ASCII"},
        {1252, "C:\\\x95\\x", false, "0x95 is a letter of its own on a single-byte code page"},
        {1252, "", false, "empty text"},
        {932, "D:\\\x95\x5C", true, "trail byte 0x5C is a backslash"},
        {932, "D:\\\x95\x5C" "abc\\", true, "the same character inside the text"},
        {932, "D:\\\x81/x", true, "trail byte '/'"},
        {932, "D:\\\x82\xA0\\x", false, "a double-byte character without a separator byte"},
        {932, "D:\\x\x95", false, "a lead byte before the end is a one-byte step"},
        {932, "\\\\srv\\share", false, "separators as single-byte characters are fine"},
        {936, "C:\\\x81\x5C", true, "GBK: any byte 0x81..0xFE leads"},
        {949, "C:\\\xB0\x2F", true, "UHC trail '/'"},
        {950, "C:\\\xA4\x5C", true, "Big5 trail backslash"},
    };
    for (const CharsCase& c : cases) {
        host::SetCodePage(c.codePage);
        EXPECT_EQ(HasUnsupportedChars(c.text), c.unsupported) << c.why;
    }
    // A null pointer counts as text with no unsupported characters.
    EXPECT_FALSE(HasUnsupportedChars(nullptr));
}

// ---- RemoveTrailingBackslash ---------------------------------------------------------------

TEST_F(DefaultFolderTest, RemoveTrailingBackslash) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"D:\\TEMP\\", "D:\\TEMP"},
        {"D:\\", "D:\\"},            // a drive root keeps its backslash
        {"\\\\", "\\\\"},            // two backslashes stay
        {"D:\\a\\\\", "D:\\a\\\\"},  // a backslash before the last one: kept
        {"a\\", "a\\"},              // two characters are never shortened
        {"abc\\", "abc"},
        {"D:\\TEMP", "D:\\TEMP"},
        {"D:\\TEMP/", "D:\\TEMP/"},  // only a backslash is removed
        {"", ""},
    };
    for (const auto& c : cases) {
        // The buffer has room for PATH_CAPACITY characters and the terminator, and
        // RemoveTrailingBackslash changes it in place. Every case text is short, so the strcpy
        // fits.
        char text[PATH_CAPACITY + 1];
        strcpy(text, c.before);
        RemoveTrailingBackslash(text);
        EXPECT_STREQ(text, c.after) << "from " << c.before;
    }
}

// ---- DefaultTempFolder from the environment ------------------------------------------------

struct EnvCase {
    const char* name;
    unsigned codePage;
    // A null pointer leaves the variable unset. This is a separate case from an empty value, which
    // is set but is still passed over.
    const char* tmp;                        // nullptr: not set
    const char* temp;
    std::string expected;                   // the proposed folder
};

TEST_F(DefaultFolderTest, EnvironmentCandidates) {
    const std::string long260 = "D:\\" + std::string(257, 'a');  // 260 characters
    const std::string long261 = long260 + "b";                   // one too many
    const EnvCase cases[] = {
        {"TMP wins over TEMP", 1252, "D:\\Tmp1", "D:\\Tmp2", "D:\\Tmp1"},
        {"TMP set but empty is passed over", 1252, "", "D:\\Tmp2", "D:\\Tmp2"},
        {"TMP unset", 1252, nullptr, "D:\\Tmp2", "D:\\Tmp2"},
        {"TMP with a backslash trail byte", 932, "D:\\\x95\x5C", "D:\\Tmp2", "D:\\Tmp2"},
        {"trailing backslash removed", 1252, "D:\\TEMP\\", nullptr, "D:\\TEMP"},
        {"drive root kept", 1252, "D:\\", nullptr, "D:\\"},
        {"260 characters fit", 1252, long260.c_str(), "D:\\Tmp2", long260},
        {"261 characters do not: TEMP", 1252, long261.c_str(), "D:\\Tmp2", "D:\\Tmp2"},
    };
    for (const EnvCase& c : cases) {
        // The state is reset for each case. Without it, a TMP set by an earlier case would still
        // be there in a case that leaves TMP unset.
        StartUiTest();
        host::SetCodePage(c.codePage);
        if (c.tmp) host::SetEnv("TMP", c.tmp);
        if (c.temp) host::SetEnv("TEMP", c.temp);
        // The target starts out as "unchanged", so a failure shows whether DefaultTempFolder wrote
        // to it at all.
        char target[PATH_CAPACITY + 1] = "unchanged";
        EXPECT_TRUE(DefaultTempFolder(target)) << c.name;
        EXPECT_EQ(std::string(target), c.expected) << c.name;
    }
}

// Every byte up to the terminator is 'Q'. The value is 3 + 300 = 303 characters, more than the
// buffer holds, so EnvFolder must return false instead of offering the buffer's old contents as a
// folder.
TEST_F(DefaultFolderTest, OverlongValueIsNeverReadFromAnUnfilledBuffer) {
    host::SetEnv("TMP", "D:\\" + std::string(300, 'x'));
    char buffer[PATH_CAPACITY + 1];
    memset(buffer, 'Q', sizeof buffer - 1);
    buffer[PATH_CAPACITY] = 0;
    EXPECT_FALSE(EnvFolder("TMP", buffer));
}

// ---- DefaultTempFolder from the Windows folder ---------------------------------------------

TEST_F(DefaultFolderTest, WindowsTempIsCreatedWhenMissing) {
    // A fresh machine has no Windows TEMP folder, so this checks that the folder is created as
    // well as proposed.
    ASSERT_FALSE(host::Exists("C:\\WINDOWS\\TEMP"));
    char target[PATH_CAPACITY + 1] = "unchanged";
    EXPECT_TRUE(DefaultTempFolder(target));
    EXPECT_STREQ(target, "C:\\WINDOWS\\TEMP");
    EXPECT_TRUE(host::IsFolder("C:\\WINDOWS\\TEMP"));
}

// An existing folder is used as it is. keep.txt still reads "x" afterwards, which shows the folder
// was not cleared or made again.
TEST_F(DefaultFolderTest, WindowsTempThatExistsIsUsed) {
    host::MakeFolder("C:\\WINDOWS\\TEMP");
    host::WriteFile("C:\\WINDOWS\\TEMP\\keep.txt", "x");
    char target[PATH_CAPACITY + 1] = "";
    EXPECT_TRUE(DefaultTempFolder(target));
    EXPECT_STREQ(target, "C:\\WINDOWS\\TEMP");
    EXPECT_EQ(host::ReadFile("C:\\WINDOWS\\TEMP\\keep.txt"), "x");
}

// makeWindowsFolder creates the Windows folder before the run, and usable is the expected return
// value. expected is compared only when usable is true; otherwise the target must still read
// "unchanged".
struct WindowsCase {
    const char* name;
    std::string windowsFolder;
    bool makeWindowsFolder;
    bool fileInPlace;                       // a file named TEMP stands in the Windows folder
    unsigned codePage;
    bool usable;
    std::string expected;
};

// C: is 2 characters, each of the four components adds 51 and the last adds 43, giving 249.
// Appending \TEMP makes 254, which is accepted; long250 would make 255 and is refused.
TEST_F(DefaultFolderTest, WindowsTempCandidates) {
    // C: + four components of 50 characters + one of 42: 249 characters in all.
    std::string long249 = "C:";
    for (int i = 0; i < 4; ++i) long249 += "\\" + std::string(50, 'w');
    long249 += "\\" + std::string(42, 'v');
    const std::string long250 = long249 + "x";
    const WindowsCase cases[] = {
        {"a file named TEMP: no default", "C:\\WINDOWS", true, true, 1252, false, ""},
        {"root as the Windows folder", "C:\\", false, false, 1252, true, "C:\\TEMP"},
        {"249 characters fit", long249, true, false, 1252, true, long249 + "\\TEMP"},
        {"250 characters do not", long250, true, false, 1252, false, ""},
        {"missing drive: cannot be created", "E:\\WIN", false, false, 1252, false, ""},
        {"created, then refused for its name", "C:\\\x95\x5C", true, false, 932, false, ""},
    };
    for (const WindowsCase& c : cases) {
        StartUiTest();
        host::SetCodePage(c.codePage);
        host::SetWindowsDirectory(c.windowsFolder);
        if (c.makeWindowsFolder) host::MakeFolder(c.windowsFolder);
        // A Windows folder that already ends in a backslash, such as C:\, gets only TEMP appended,
        // so the path is C:\TEMP and not C:\\TEMP.
        std::string temp = c.windowsFolder + (c.windowsFolder.back() == '\\' ? "" : "\\") + "TEMP";
        if (c.fileInPlace) host::WriteFile(temp, "not a folder");
        char target[PATH_CAPACITY + 1] = "unchanged";
        EXPECT_EQ(DefaultTempFolder(target), c.usable) << c.name;
        // When the folder is refused, DefaultTempFolder must return false and leave the target
        // exactly as it was.
        EXPECT_EQ(std::string(target), c.usable ? c.expected : "unchanged") << c.name;
        if (c.usable) {
            EXPECT_TRUE(host::IsFolder(temp)) << c.name;
        }
        // A plain file named TEMP blocks the default, and it must be neither replaced nor
        // overwritten.
        if (c.fileInPlace) {
            EXPECT_EQ(host::ReadFile(temp), "not a folder") << c.name;
        }
    }
}

// Here the Windows folder's name contains a character that the folder-name check refuses.
TEST_F(DefaultFolderTest, RefusedNameIsTestedAfterTheFolderWasMade) {
    host::SetCodePage(932);
    host::SetWindowsDirectory("C:\\\x95\x5C");
    host::MakeFolder("C:\\\x95\x5C");
    char buffer[PATH_CAPACITY + 1];
    // WindowsTempFolder returns false because of the name check. The folder has still been
    // created, as the checks below show, because the name is tested only after the folder is made.
    EXPECT_FALSE(WindowsTempFolder(buffer));
    // The Windows folder's name ends in the byte 0x5C, the second byte of 表: a character, not a
    // separator, so one is added before TEMP.
    EXPECT_TRUE(host::IsFolder("C:\\\x95\x5C\\TEMP"));
    // TEMP appended straight after the final byte 0x5C, with no separator added, must not exist.
    EXPECT_FALSE(host::Exists("C:\\\x95\x5C" "TEMP"));
}

}  // namespace
