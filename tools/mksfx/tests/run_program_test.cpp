// Guards installer mode in the builder: --run, --temp, --elevate and --console set their flags
// and store the command as text string 2; every combination and command that cannot work is
// refused at build time with its reason; the program must be a file of the archive; --console
// changes the subsystem and nothing else of the headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/sfx_config.h"
#include "test_support.h"
#include "tools/mksfx/builder.h"
#include "tools/mksfx/options.h"
#include "tools/mksfx/run_program.h"

using namespace mksfx;
using namespace mksfx_test;

namespace {

Bytes SetupZip() {
    TestMember program;
    program.name = "bin/setup.exe";
    program.data = "MZ";
    // The folder entry gives the refused case "bin" something to stand for: it names a folder of
    // the archive, and the build still reports it as not a file of the archive.
    TestMember folder;
    folder.name = "bin/";
    TestMember data;
    data.name = "data.txt";
    data.data = "data";
    return MakeZip({folder, program, data});
}

// Returns the message of the UsageError that parsing throws, or an empty string when the arguments
// parse; any other exception passes through to the test.
std::string UsageMessage(const std::vector<std::string>& args) {
    try {
        ParseCommandLine(args);
    } catch (const UsageError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(RunProgram, OptionsSetTheirFlagsAndStoreTheCommand) {
    const CommandLine cl =
        ParseCommandLine({"-o", "x.exe", "a.zip", "--run", "bin/setup.exe /q {folder}", "--temp", "--elevate", "--console"});
    // All four options together must set every bit of SFX_RUN_FLAGS; the mask keeps other flags
    // that the parser sets from failing the check.
    EXPECT_EQ(cl.build.flags & SFX_RUN_FLAGS, SFX_RUN_FLAGS);
    // The command is kept verbatim, {folder} included, in the text string named unused.
    EXPECT_EQ(cl.build.text.unused, "bin/setup.exe /q {folder}");
    const BuildResult r = BuildSfx(MakeFakeStub(), SetupZip(), cl.build);
    // The flags must also reach the built file, read back at CFG_FLAGS counted from the fake
    // stub's config marker.
    EXPECT_EQ(Get32(&r.file[kFakeMarkerOffset + CFG_FLAGS]) & SFX_RUN_FLAGS, SFX_RUN_FLAGS);
    // The text block: the folder (empty), then the command.
    const uint32_t text = Get32(&r.file[kFakeMarkerOffset + CFG_TEXT_BLOCK_OFFSET]);
    // The folder string is empty here, so its terminating zero is the block's first byte and the
    // command begins one byte later, at text + 1.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.file[text + 1])), "bin/setup.exe /q {folder}");
}

TEST(RunProgram, WhatCannotWorkIsRefusedAtBuildTime) {
    const std::string self = "--run \"s.exe {folder}\"";
    // Each case pairs the arguments added after "-o x.exe a.zip" with the exact message expected;
    // the 600-byte command checks the 511-byte limit, and the byte 0xFF can never appear in UTF-8.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--temp"}, "--temp needs --run PROGRAM"},
        {{"--elevate"}, "--elevate needs --run PROGRAM"},
        {{"--console"}, "--console needs --run PROGRAM"},
        {{"--run", ""}, "--run needs a program"},
        {{"--run", "s.exe", "--span", "1440k"},
         "--run cannot go with --span: the program would run from a set of removable disks, whose disk 1 may no "
         "longer be in the drive when it starts"},
        {{"--run", "s.exe", "--temp", "--folder", "C:\\x"},
         "--folder has no effect with --temp: the files go into a new temporary folder"},
        {{"--run", "setup.bat"},
         "--run \"setup.bat\": a batch file runs through cmd, which would read characters of the folder's name "
         "(% and ^) as its own; run a program"},
        {{"--run", "x/SETUP.CMD"},
         "--run \"x/SETUP.CMD\": a batch file runs through cmd, which would read characters of the folder's name "
         "(% and ^) as its own; run a program"},
        {{"--run", std::string(600, 'a')},
         "--run \"" + std::string(600, 'a') + "\": the command has 600 bytes; at most 511 are kept"},
        {{"--run", "s.exe \xff"}, "--run \"s.exe \xff\": the command is not UTF-8"},
    };
    // Parsing alone must refuse each case, since UsageMessage never builds or reads an archive.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-o", "x.exe", "a.zip"};
        args.insert(args.end(), c.first.begin(), c.first.end());
        EXPECT_EQ(UsageMessage(args), c.second);
    }
    // The stub's own refusals, each with the same reason.
    for (const char* command : {"../s.exe", "C:\\s.exe", "/s.exe", "s.exe \"{folder}\"", "s.exe \"a", "\"s.exe"}) {
        // Commands the stub would refuse (a parent step, a drive or root path, a quoted {folder},
        // an unbalanced quote) are matched only on their shared reason, not on the whole message.
        EXPECT_NE(UsageMessage({"-o", "x.exe", "a.zip", "--run", command}).find("the self-extractor would refuse it"),
                  std::string::npos)
            << command;
    }
}

TEST(RunProgram, TheProgramMustBeAFileOfTheArchive) {
    BuildOptions o;
    // The options are filled in by hand, so BuildSfx gets them without the command-line parser's
    // checks.
    o.flags = SFX_RUN_PROGRAM;
    // Accepted forms: the bare path, the path in quotes followed by an argument, and a backslash
    // as the separator.
    for (const char* command : {"bin/setup.exe", "\"bin/setup.exe\" /q", "bin\\setup.exe"}) {
        o.text.unused = command;
        EXPECT_NO_THROW(BuildSfx(MakeFakeStub(), SetupZip(), o)) << command;
    }
    // "setup.exe" lacks its folder, "bin" is not a file, and "BIN/SETUP.EXE" shows that a name
    // differing only in case is refused.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"setup.exe", "archive: --run: the program \"setup.exe\" is not a file of the archive (give its path relative "
                      "to the archive's root, with '/')"},
        {"bin", "archive: --run: the program \"bin\" is not a file of the archive (give its path relative to the "
                "archive's root, with '/')"},
        {"BIN/SETUP.EXE", "archive: --run: the program \"BIN/SETUP.EXE\" is not a file of the archive (give its path "
                          "relative to the archive's root, with '/')"},
    };
    for (const auto& c : refused) {
        o.text.unused = c.first;
        std::string message;
        // message stays empty if BuildSfx does not throw, so the EXPECT_EQ then fails and shows
        // the expected text.
        try {
            BuildSfx(MakeFakeStub(), SetupZip(), o);
        } catch (const BuildError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.second);
    }
}

TEST(RunProgram, ConsoleChangesTheSubsystemAlone) {
    BuildOptions o;
    o.flags = SFX_RUN_PROGRAM;
    o.text.unused = "bin/setup.exe";
    const BuildResult gui = BuildSfx(MakeFakeStub(), SetupZip(), o);
    o.flags |= SFX_RUN_CONSOLE;
    const BuildResult console = BuildSfx(MakeFakeStub(), SetupZip(), o);
    // The PE header starts at e_lfanew; 24 bytes of signature and file header, then 68 bytes into
    // the optional header, reach the Subsystem field.
    const size_t subsystem = Get32(&gui.file[E_LFANEW_OFFSET]) + 24 + 68;
    // 3 is the Windows console subsystem; the GUI build holds 2 there.
    EXPECT_EQ(Get16(&console.file[subsystem]), 3);
    size_t differing = 0;
    // Only bytes before the fake marker are compared, so the config, whose flags differ too, is
    // left out.
    for (size_t i = 0; i < kFakeMarkerOffset; ++i) differing += gui.file[i] != console.file[i];
    EXPECT_EQ(differing, 1u);  // the subsystem's low byte (2 to 3)
}

TEST(RunProgram, VerifyDescribesTheRun) {
    // With SFX_RUN_PROGRAM alone the description is "runs" and the command; each further flag adds
    // its clause inside the parentheses, joined by semicolons.
    EXPECT_EQ(DescribeRun(SFX_RUN_PROGRAM, "s.exe /q"), "runs s.exe /q");
    EXPECT_EQ(DescribeRun(SFX_RUN_FLAGS, "s.exe"),
              "runs s.exe (in a new temporary folder, removed afterwards; elevated; a console program)");
}

TEST(RunProgram, VerifyReportsTheRunAndUnpacksWithoutStartingIt) {
    TempDir dir;
    WriteBytes(dir.Path("stub.exe"), MakeFakeStub());
    std::filesystem::create_directories(dir.Path("src/bin"));
    WriteText(dir.Path("src/bin/setup.exe"), "MZ");
    std::string text;
    // The command is single-quoted for the shell, so its spaces and braces reach mksfx as one
    // argument.
    ASSERT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && " + Quote(MKSFX_PROGRAM) +
                             " -q --stub stub.exe --temp --elevate --run 'bin/setup.exe /q {folder}' -o run.exe src",
                         &text),
              0)
        << text;
    ASSERT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && " + Quote(MKSFX_PROGRAM) + " verify run.exe", &text), 0)
        << text;
    // --console is not given here, so the parenthesis closes after "elevated".
    EXPECT_NE(text.find("mksfx verify: runs bin/setup.exe /q {folder} (in a new temporary folder, removed "
                        "afterwards; elevated)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("passed"), std::string::npos) << text;
}
