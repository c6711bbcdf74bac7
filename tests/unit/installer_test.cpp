// Guards installer mode: the command line the stub builds from the stored command and the
// folder (quoting that no folder can break), the exit-code mapping, the clean-up walk (held
// files retried then left, links never followed), and whole runs through start-up with a
// scripted program: it runs only after a complete extraction, in its folder, in a job that is
// waited for until empty, and the temporary folder goes afterwards whatever the outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "startup/installer.h"
#include "test_image.h"
#include "test_zip.h"

namespace {

namespace fs = std::filesystem;

// text (UTF-8, characters of the BMP) in UTF-16, terminated, as the stub builds in it.
std::vector<uint16_t> Wide(const std::string& text) {
    std::vector<uint16_t> wide;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = text[i];
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        wide.push_back(static_cast<uint16_t>(code));
        i += length;
    }
    wide.push_back(0);
    return wide;
}

// Each case gives the stored command, the folder, the program path that must come out (nullptr
// where the command must be refused), the whole line, and the line's tail from the point where the
// arguments begin.
TEST(RunLine, QuotesTheProgramAndTheFolderAndRefusesWhatCouldRunSomethingElse) {
    struct Case {
        const char* command;
        const char* folder;
        const char* program;  // nullptr: refused
        const char* line;
        const char* arguments;  // the line from where the arguments begin
    } cases[] = {
        {"setup.exe", "D:\\OUT", "D:\\OUT\\setup.exe", "\"D:\\OUT\\setup.exe\"", ""},
        {"bin/setup.exe /q", "D:\\OUT", "D:\\OUT\\bin\\setup.exe", "\"D:\\OUT\\bin\\setup.exe\" /q", "/q"},
        {"\"my setup.exe\"  -a  b", "D:\\My Out", "D:\\My Out\\my setup.exe",
         "\"D:\\My Out\\my setup.exe\" -a  b", "-a  b"},
        {"s.exe --to={folder} {folder}", "D:\\A B", "D:\\A B\\s.exe",
         "\"D:\\A B\\s.exe\" --to=\"D:\\A B\" \"D:\\A B\"", "--to=\"D:\\A B\" \"D:\\A B\""},
        // A root folder ends in a backslash, doubled before the closing quote.
        {"s.exe {folder}", "D:\\", "D:\\\\s.exe", "\"D:\\\\s.exe\" \"D:\\\\\"", "\"D:\\\\\""},
        {"s.exe \"a b\" c", "D:\\OUT", "D:\\OUT\\s.exe", "\"D:\\OUT\\s.exe\" \"a b\" c", "\"a b\" c"},
        {"s.exe \"{folder}\"", "D:\\OUT", nullptr, "", ""},        // {folder} inside quotes
        {"s.exe \"a b", "D:\\OUT", nullptr, "", ""},               // unbalanced quotes
        {"\"s.exe", "D:\\OUT", nullptr, "", ""},                   // unterminated program
        {"\"\" x", "D:\\OUT", nullptr, "", ""},                    // empty program
        {"../s.exe", "D:\\OUT", nullptr, "", ""},                  // leads out of the folder
        {"a\\..\\s.exe", "D:\\OUT", nullptr, "", ""},
        {"C:s.exe", "D:\\OUT", nullptr, "", ""},                   // a drive
        {"\\s.exe", "D:\\OUT", nullptr, "", ""},                   // a leading separator
        {"/s.exe", "D:\\OUT", nullptr, "", ""},
        {"s.exe\tx", "D:\\OUT", nullptr, "", ""},                  // a control character
        {"s.exe {folder}", "D:\\a\"b", nullptr, "", ""},           // a quote in the folder
        // Characters beyond ASCII reach the system as they are.
        {"\xc3\xa9t\xc3\xa9.exe {folder}", "D:\\\xce\xb1\xce\xb2", "D:\\\xce\xb1\xce\xb2\\\xc3\xa9t\xc3\xa9.exe",
         "\"D:\\\xce\xb1\xce\xb2\\\xc3\xa9t\xc3\xa9.exe\" \"D:\\\xce\xb1\xce\xb2\"", "\"D:\\\xce\xb1\xce\xb2\""},
    };
    // Each case gets 96-unit buffers, well beyond the longest expected line here, so any refusal
    // in this loop comes from the command's form and not from its length.
    for (const Case& c : cases) {
        std::vector<uint16_t> program(96), line(96);
        size_t at = 0;
        // Only one capacity is passed, the line's size, and the program buffer is made the same
        // size; at receives the index in line where the arguments begin.
        bool built = BuildRunLine(Wide(c.command).data(), Wide(c.folder).data(), line.data(), program.data(),
                                  line.size(), &at);
        // ASSERT stops the whole test at the first case whose acceptance differs, because the
        // later checks of that case would compare buffers that were never filled.
        ASSERT_EQ(built, c.program != nullptr) << c.command;
        if (!built) continue;
        // Only Wide(c.program).size() units are compared, terminator included, so the program path
        // must end exactly there while the rest of the buffer is not looked at.
        EXPECT_EQ(std::vector<uint16_t>(program.begin(), program.begin() + Wide(c.program).size()), Wide(c.program))
            << c.command;
        // The program part is rebuilt quoted, with one space before the arguments: in the third
        // case the two spaces after the quoted name become one, while the two between -a and b are
        // kept.
        EXPECT_EQ(std::vector<uint16_t>(line.begin(), line.begin() + Wide(c.line).size()), Wide(c.line)) << c.command;
        // The tail from at to the end of the expected line must equal the arguments, so at points
        // just past the separating space; with no arguments at lands on the terminator and the
        // compared range is the single zero.
        EXPECT_EQ(std::vector<uint16_t>(line.begin() + at, line.begin() + Wide(c.line).size()), Wide(c.arguments))
            << c.command;
    }
    // Too long for the buffers: refused, never cut.
    std::vector<uint16_t> program(16), line(16);
    // at is left unset because only the false result is checked below and nothing reads it.
    size_t at;
    // With 16-unit buffers the program path alone, D:\A LONG FOLDER\setup.exe, is 26 units plus
    // its terminator, so it cannot fit.
    EXPECT_FALSE(BuildRunLine(Wide("setup.exe").data(), Wide("D:\\A LONG FOLDER").data(), line.data(), program.data(),
                              line.size(), &at));
    // Here the program path D:\OUT\s.exe fits in 12 units plus its terminator, but the line with
    // the quoted program and the quoted folder comes to 23 units plus its terminator, so only the
    // line overflows.
    EXPECT_FALSE(BuildRunLine(Wide("s.exe {folder}").data(), Wide("D:\\OUT").data(), line.data(), program.data(),
                              line.size(), &at));
}

TEST(InstallerExit, TheProgramsCodeOrAnOwnCodeOfTheHighRange) {
    struct Case {
        int outcome;
        bool ran;
        uint32_t programCode;
        uint32_t exitCode;
    } cases[] = {
        {OUTCOME_UNPACKED, true, 7, 7},
        {OUTCOME_UNPACKED, true, 0, 0},
        {OUTCOME_UNPACKED, true, 0xC0000005u, 0xC0000005u},  // a crash is the program's code too
        {OUTCOME_UNPACKED, false, 0, 0},                     // "-info"
        {OUTCOME_CANCELLED, false, 0, OWN_EXIT_BASE + 1},
        {OUTCOME_FAILED, false, 0, OWN_EXIT_BASE + 2},
        {OUTCOME_NOT_STARTED, false, 0, OWN_EXIT_BASE + 3},
        {OUTCOME_SKIPPED, false, 0, OWN_EXIT_BASE + 4},
        {OUTCOME_START_FAILED, false, 0, OWN_EXIT_BASE + 5},
    };
    // The program's code passes through unchanged only for the unpacked outcome, and it is 0 when
    // nothing ran; every other outcome gives its own code whatever programCode holds. Later run
    // tests write the same codes as OWN_EXIT_BASE + OUTCOME_..., so this table and those
    // expectations must agree.
    for (const Case& c : cases) {
        EXPECT_EQ(InstallerExitCode(c.outcome, c.ran, c.programCode), c.exitCode) << c.outcome;
    }
    EXPECT_GT(OWN_EXIT_BASE, 0xFFFFu);  // never a program's usual 0-255, nor a 16-bit code
}

class CleanUpWalk : public ::testing::Test {
  protected:
    // Each test starts from a fresh simulated machine, so files and process events from one test
    // never reach the next.
    void SetUp() override { testimage::FreshMachine(); }
};

TEST_F(CleanUpWalk, RemovesTheWholeTreeAndNothingElse) {
    host::WriteFile("D:\\T\\a.txt", "a");
    host::WriteFile("D:\\T\\sub\\deep\\b.txt", "b");
    host::MakeFolder("D:\\T\\empty");
    host::WriteFile("D:\\T\\\xce\xb1\xce\xb2.txt", "utf-8 name");
    host::WriteFile("D:\\OUTSIDE\\keep.txt", "k");
    host::WriteFile("D:\\T-sibling.txt", "s");
    // A link to a folder elsewhere is removed as the link; what it leads to stays.
    host::MakeFolderLink("D:\\T\\link", host::HostPath("D:\\OUTSIDE"));
    // True only when everything under D:\T and the folder itself is gone, the link included.
    EXPECT_TRUE(RemoveFolderTree(Wide("D:\\T").data()));
    EXPECT_FALSE(host::Exists("D:\\T"));
    EXPECT_EQ(host::ReadFile("D:\\OUTSIDE\\keep.txt"), "k");
    // A sibling whose name begins like the removed folder survives, so the walk does not match
    // names by prefix.
    EXPECT_TRUE(host::Exists("D:\\T-sibling.txt"));
    EXPECT_TRUE(host::ProcessEvents().empty());  // no pause when everything went at once
}

TEST_F(CleanUpWalk, AFileHeldForGoodIsRetriedAWhileThenLeftWithItsFolders) {
    host::WriteFile("D:\\T\\a.txt", "a");
    host::WriteFile("D:\\T\\sub\\held.txt", "h");
    // The true argument keeps the file held for the whole test, so every retry on it fails.
    host::HoldOpenForWriting("D:\\T\\sub\\held.txt", true);
    // False reports that something was left behind, yet the rest of the tree is still removed.
    EXPECT_FALSE(RemoveFolderTree(Wide("D:\\T").data()));
    EXPECT_FALSE(host::Exists("D:\\T\\a.txt"));
    EXPECT_TRUE(host::Exists("D:\\T\\sub\\held.txt"));
    // One pause per retry round: the walk sleeps CLEANUP_ROUNDS times before it gives up on the
    // held file.
    EXPECT_EQ(std::count(host::ProcessEvents().begin(), host::ProcessEvents().end(), "sleep"), CLEANUP_ROUNDS);
}

TEST_F(CleanUpWalk, ANameBeyondTheWalksRoomIsLeftAndToldNeverCut) {
    // Five components from 'a' to 'e', 240 characters each, put f.txt more than 1200 characters
    // below D:\T.
    std::string deep = "D:\\T";
    for (char c = 'a'; c < 'f'; ++c) deep += "\\" + std::string(240, c);  // past WIDE_PATH_UNITS
    host::WriteFile(deep + "\\f.txt", "x");
    host::WriteFile("D:\\T\\near.txt", "n");
    // False because the deep file is out of reach, yet everything within reach, such as near.txt,
    // is still removed.
    EXPECT_FALSE(RemoveFolderTree(Wide("D:\\T").data()));
    EXPECT_FALSE(host::Exists("D:\\T\\near.txt"));
    // The over-long path stays whole: it is not cut down to some shorter name and deleted.
    EXPECT_TRUE(host::Exists(deep + "\\f.txt"));
}

// Whole runs: an image built with the installer flags and the command in text string 2, run
// through start-up with TMP on drive D:.
class InstallerRun : public ::testing::Test {
  protected:
    void SetUp() override {
        testimage::FreshMachine();
        // TMP points at D:\TMP, so the run's temporary folder lands where NewInTmp can list it.
        host::SetEnv("TMP", "D:\\TMP");
        host::MakeFolder("D:\\TMP");
        // A file that belongs to no run; NewInTmp ignores it, and the tests check that clean-up
        // leaves it.
        host::WriteFile("D:\\TMP\\someone-else.txt", "not ours");
    }
    // Builds an image whose flags always include SFX_RUN_PROGRAM plus the given ones, with the
    // command stored in o.unused. It installs the image and runs start-up with tail as the
    // command-line tail.
    int Run(uint32_t flags, const std::string& command, const std::string& tail, const std::string& zip = "") {
        testimage::Options o;
        o.flags = SFX_RUN_PROGRAM | flags;
        o.unused = command;
        // Without an explicit zip the archive holds setup.exe and data/d.txt, both stored.
        testimage::Install(testimage::Build(
            zip.empty() ? testzip::Builder().Stored("setup.exe", "MZ").Stored("data/d.txt", "data").Build() : zip,
            o));
        // The tail is kept in a member because SfxMain takes a writable char pointer; &tail_[0]
        // stays valid for the whole call.
        tail_ = tail;
        return SfxMain(nullptr, &tail_[0]);
    }
    // What the temporary folder holds besides what was there before the run.
    static std::vector<std::string> NewInTmp() {
        std::vector<std::string> names;
        // Lists the host folder one level deep through std::filesystem, so anything the run left
        // there, file or folder, shows up by name.
        for (const auto& e : fs::directory_iterator(host::HostPath("D:\\TMP"))) {
            if (e.path().filename() != "someone-else.txt") names.push_back(e.path().filename().string());
        }
        return names;
    }
    std::string tail_;
};

TEST_F(InstallerRun, TempRunWaitsForTheJobEndsWithTheProgramsCodeAndLeavesNothing) {
    host::ScriptedProgram program;
    program.exitCode = 7;
    program.writes = {"log.txt", "made\\by\\it.txt"};
    program.heldUntilJobEnds = {"setup.exe", "log.txt"};  // a child that outlives the program
    host::SetProgram(program);
    // The stored command uses {folder}, and /auto makes the run unattended; 7 is the scripted
    // program's code, passed through.
    EXPECT_EQ(Run(SFX_RUN_TEMP, "setup.exe --data {folder}", "/auto"), 7);
    ASSERT_EQ(host::ProgramStarts().size(), 1u);
    const host::ProgramStart& start = host::ProgramStarts()[0];
    const std::string folder = "D:\\TMP\\pvk00001234";  // the first name of the host's sequence
    EXPECT_EQ(start.application, folder + "\\setup.exe");
    // The application is the bare absolute path, while the command line repeats it quoted and then
    // gives the stored arguments with {folder} replaced by the quoted temporary folder.
    EXPECT_EQ(start.commandLine, "\"" + folder + "\\setup.exe\" --data \"" + folder + "\"");
    EXPECT_EQ(start.folder, folder);
    EXPECT_FALSE(start.elevated);
    EXPECT_TRUE(start.inJob);
    // The events are start then job empty, with no separate process wait: the stub waits until the
    // job holds no process, so the child holding files has ended before clean-up begins.
    EXPECT_EQ(host::ProcessEvents(), (std::vector<std::string>{"start", "job empty"}));
    // Nothing new remains in TMP, not even log.txt that the child held, which can only be removed
    // after the job is empty.
    EXPECT_TRUE(NewInTmp().empty());
    EXPECT_TRUE(host::Exists("D:\\TMP\\someone-else.txt"));
    EXPECT_TRUE(host::MessageBoxes().empty());  // unattended: no box of its own
}

TEST_F(InstallerRun, ANameThatExistsIsNeverTakenAnotherIsDrawn) {
    // Pre-creates the first name of the host's sequence and puts someone else's file in it.
    host::MakeFolder("D:\\TMP\\pvk00001234");
    host::WriteFile("D:\\TMP\\pvk00001234\\theirs.txt", "x");
    EXPECT_EQ(Run(SFX_RUN_TEMP, "setup.exe", "/auto"), 0);
    ASSERT_EQ(host::ProgramStarts().size(), 1u);
    // The next name of the sequence is drawn instead of reusing the existing folder.
    EXPECT_EQ(host::ProgramStarts()[0].folder, "D:\\TMP\\pvk00001235");
    EXPECT_EQ(host::ReadFile("D:\\TMP\\pvk00001234\\theirs.txt"), "x");
    // The drawn folder is removed after the run, while the existing one keeps its content.
    EXPECT_FALSE(host::Exists("D:\\TMP\\pvk00001235"));
}

TEST_F(InstallerRun, OutcomesBeforeTheProgramRanGiveOwnCodesAndRemoveTheTempFolder) {
    struct Case {
        const char* what;
        bool badCrc;
        bool jobObjects;
        uint32_t startError;
        uint32_t exitCode;
        const char* box;  // the last box, "" for none
    } cases[] = {
        {"a damaged member", true, true, 0, OWN_EXIT_BASE + OUTCOME_FAILED, nullptr},
        {"the program fails to start", false, true, 2, OWN_EXIT_BASE + OUTCOME_START_FAILED,
         "Error 2 running command setup.exe /x"},
        {"no job objects on this system", false, false, 0, OWN_EXIT_BASE + OUTCOME_START_FAILED,
         "Error 127 running command setup.exe /x"},
    };
    // SetUp is called by hand because the fixture runs it only once per test, and each case needs
    // a fresh machine and TMP.
    for (const Case& c : cases) {
        SetUp();
        // Without job objects the program is never started, and the start failure is reported with
        // code 127 in its box.
        host::SetJobObjects(c.jobObjects);
        host::ScriptedProgram program;
        program.startError = c.startError;
        host::SetProgram(program);
        testzip::Member m;
        m.name = "setup.exe";
        m.data = "MZ";
        // overrideCrc with a fixed crc makes the member fail its check, but only in the first
        // case.
        m.overrideCrc = c.badCrc;
        m.crc = 0x1234;
        testzip::Builder builder;
        builder.Add(m);
        // The box text quotes the stored command as it is, including /x, and not the built line.
        EXPECT_EQ(Run(SFX_RUN_TEMP, "setup.exe /x", "/auto", builder.Build()), c.exitCode) << c.what;
        if (c.box) {
            EXPECT_EQ(testimage::LastBox(), c.box) << c.what;
        }
        EXPECT_TRUE(NewInTmp().empty()) << c.what;
        EXPECT_FALSE(host::Stalled()) << c.what;
        // Only the damaged member and the missing job facility are checked for no start; the
        // failed-start case is not checked either way.
        if (c.badCrc || !c.jobObjects) {
            EXPECT_TRUE(host::ProgramStarts().empty()) << c.what;
        }
    }
}

TEST_F(InstallerRun, CancelAtTheStartupMessageRunsNothing) {
    testimage::Options o;
    o.flags = SFX_RUN_PROGRAM | SFX_RUN_TEMP | SFX_PROMPT_BUTTONS;
    o.unused = "setup.exe";
    o.prompt = "Install?";
    testimage::Install(testimage::Build(testzip::Builder().Stored("setup.exe", "MZ").Build(), o));
    // The scripted IDNO answers the start-up prompt shown with SFX_PROMPT_BUTTONS, which counts as
    // cancel.
    host::ScriptMessageBoxAnswers({IDNO});
    tail_ = "/auto";
    // Cancel maps to OWN_EXIT_BASE + OUTCOME_CANCELLED even though nothing was extracted or run.
    EXPECT_EQ(SfxMain(nullptr, &tail_[0]), static_cast<int>(OWN_EXIT_BASE + OUTCOME_CANCELLED));
    EXPECT_TRUE(host::ProgramStarts().empty());
    // No temporary folder is left behind after the cancel.
    EXPECT_TRUE(NewInTmp().empty());
}

TEST_F(InstallerRun, AFileHeldAfterTheJobIsLeftAndReportedTheCodeStaysThePrograms) {
    host::ScriptedProgram program;
    program.exitCode = 3;
    program.writes = {"locked.log"};
    // heldForGood keeps locked.log held after the job ends, so clean-up has to leave it behind.
    program.heldForGood = {"locked.log"};
    host::SetProgram(program);
    // The exit code stays the program's 3 even though clean-up was incomplete.
    EXPECT_EQ(Run(SFX_RUN_TEMP | SFX_RUN_CONSOLE, "setup.exe", "/auto"), 3);
    // Only the run's own folder remains, named by the first draw of the sequence.
    EXPECT_EQ(NewInTmp(), (std::vector<std::string>{"pvk00001234"}));
    EXPECT_TRUE(host::MessageBoxes().empty());  // unattended: reported without a box
    // With SFX_RUN_CONSOLE under /auto, the leftover report goes to the console as one line ending
    // in a newline.
    EXPECT_EQ(host::ConsoleOutput(), "Some files in D:\\TMP\\pvk00001234 could not be removed.\n");
}

TEST_F(InstallerRun, StartedByTheUserATempRunAsksForNoFolderAndReportsLeftoversInABox) {
    host::ScriptedProgram program;
    program.exitCode = 9;
    program.writes = {"locked.log"};
    program.heldForGood = {"locked.log"};
    host::SetProgram(program);
    // An empty tail means a start by the user, without /auto; the code is still the program's 9.
    EXPECT_EQ(Run(SFX_RUN_TEMP, "setup.exe", ""), 9);
    EXPECT_FALSE(host::Stalled());
    ASSERT_EQ(host::ProgramStarts().size(), 1u);
    ASSERT_EQ(host::MessageBoxes().size(), 1u);
    EXPECT_EQ(host::MessageBoxes()[0].text, "Some files in D:\\TMP\\pvk00001234 could not be removed.");
    // The leftover report uses an OK button with the exclamation icon, not the error icon.
    EXPECT_EQ(host::MessageBoxes()[0].flags, static_cast<unsigned>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_TRUE(host::ConsoleOutput().empty());  // a console only under /auto
}

TEST_F(InstallerRun, StartedByTheUserTheDialogClosesAfterUnzipAndTheProgramRuns) {
    host::ScriptedProgram program;
    program.exitCode = 4;
    host::SetProgram(program);
    testimage::Options o;
    o.flags = SFX_RUN_PROGRAM;
    o.unused = "setup.exe";
    o.folder = "D:\\OUT";
    testimage::Install(testimage::Build(testzip::Builder().Stored("setup.exe", "MZ").Build(), o));
    int clicks = 0;
    // The first idle moment presses Unzip; every later one does nothing, so the dialog has to
    // close by itself once extraction ends.
    host::SetIdleHandler([&](Window dialog) { return clicks++ == 0 && host::Click(dialog, IDOK); });
    tail_ = "";
    // Without SFX_RUN_TEMP the program runs from the folder given in o.folder and exits with its
    // own 4.
    EXPECT_EQ(SfxMain(nullptr, &tail_[0]), 4);
    EXPECT_FALSE(host::Stalled());
    EXPECT_TRUE(host::MessageBoxes().empty());  // no success box: the program takes over
    ASSERT_EQ(host::ProgramStarts().size(), 1u);
    EXPECT_EQ(host::ProgramStarts()[0].application, "D:\\OUT\\setup.exe");
}

TEST_F(InstallerRun, ClosedByTheUserBeforeUnzipNothingRuns) {
    testimage::Options o;
    o.flags = SFX_RUN_PROGRAM;
    o.unused = "setup.exe";
    o.folder = "D:\\OUT";
    testimage::Install(testimage::Build(testzip::Builder().Stored("setup.exe", "MZ").Build(), o));
    int clicks = 0;
    // Close is pressed at the first idle moment, before any Unzip, so the outcome is not started.
    host::SetIdleHandler([&](Window dialog) { return clicks++ == 0 && host::Click(dialog, IDCANCEL); });
    tail_ = "";
    EXPECT_EQ(SfxMain(nullptr, &tail_[0]), static_cast<int>(OWN_EXIT_BASE + OUTCOME_NOT_STARTED));
    EXPECT_TRUE(host::ProgramStarts().empty());
}

TEST_F(InstallerRun, WithoutTempTheChosenFolderStaysAndTheFolderIsQuoted) {
    // The tail gives /auto and a quoted folder containing a space; without SFX_RUN_TEMP that
    // folder becomes the target.
    EXPECT_EQ(Run(0, "setup.exe {folder}", "/auto \"D:\\My Out\""), 0);
    ASSERT_EQ(host::ProgramStarts().size(), 1u);
    EXPECT_EQ(host::ProgramStarts()[0].commandLine, "\"D:\\My Out\\setup.exe\" \"D:\\My Out\"");
    EXPECT_EQ(host::ProgramStarts()[0].folder, "D:\\My Out");
    // The extracted data stays, since only temporary runs remove their folder.
    EXPECT_TRUE(host::Exists("D:\\My Out\\data\\d.txt"));
}

TEST_F(InstallerRun, ElevatedTheProgramGetsItsArgumentsAloneAndJoinsTheJobWhereItCan) {
    EXPECT_EQ(Run(SFX_RUN_TEMP | SFX_RUN_ELEVATE, "setup.exe /s {folder}", "/auto"), 0);
    ASSERT_EQ(host::ProgramStarts().size(), 1u);
    EXPECT_TRUE(host::ProgramStarts()[0].elevated);
    EXPECT_TRUE(host::ProgramStarts()[0].inJob);
    // An elevated start receives the arguments alone, without the program path in front; {folder}
    // still becomes the quoted temporary folder.
    EXPECT_EQ(host::ProgramStarts()[0].commandLine, "/s \"D:\\TMP\\pvk00001234\"");
    // The elevated program is waited for through the job, just as a plain start is.
    EXPECT_EQ(host::ProcessEvents(), (std::vector<std::string>{"start", "job empty"}));
}

TEST_F(InstallerRun, AProgramThatCannotJoinTheJobIsWaitedForAlone) {
    // Assigning the program to the job fails, so the stub waits for that process alone, and the
    // events show process waited instead of job empty.
    host::SetJobAssignmentFails(true);
    EXPECT_EQ(Run(SFX_RUN_TEMP, "setup.exe", "/auto"), 0);
    EXPECT_EQ(host::ProcessEvents(), (std::vector<std::string>{"start", "process waited"}));
}

TEST_F(InstallerRun, ConsoleUnderAutoWritesTheErrorThereToo) {
    host::ScriptedProgram program;
    program.startError = 5;
    host::SetProgram(program);
    EXPECT_EQ(Run(SFX_RUN_TEMP | SFX_RUN_CONSOLE, "setup.exe", "/auto"),
              static_cast<int>(OWN_EXIT_BASE + OUTCOME_START_FAILED));
    // The console line quotes the stored command, as the box does for the same error.
    EXPECT_EQ(host::ConsoleOutput(), "Error 5 running command setup.exe\n");
    // A damaged file too: the start-up check's message reaches the console before anything else.
    SetUp();
    // SetUp again and ResetEngine clear what the first run left before the second image is built.
    testimage::ResetEngine();
    testimage::Options o;
    o.flags = SFX_RUN_PROGRAM | SFX_RUN_CONSOLE;
    o.unused = "setup.exe";
    std::string image = testimage::Build(testzip::Builder().Stored("setup.exe", "MZ").Build(), o);
    image[testimage::kConfigAt - 8] ^= 1;  // a stub byte: header corrupt
    testimage::Install(image);
    tail_ = "/auto";
    // A corrupt header stops start-up before anything is extracted, which maps to
    // OUTCOME_NOT_STARTED.
    EXPECT_EQ(SfxMain(nullptr, &tail_[0]), static_cast<int>(OWN_EXIT_BASE + OUTCOME_NOT_STARTED));
    // The console holds only the header message, because SetUp gave the second run a fresh
    // machine.
    EXPECT_EQ(host::ConsoleOutput(), std::string(testimage::kHeaderCorrupt) + "\n");
}

}  // namespace
