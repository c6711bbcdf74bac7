// Command-line parsing. Options take their value as the next argument or after '='.
#include "tools/mksfx/options.h"

#include <cctype>

#include "base/sfx_config.h"
#include "tools/mksfx/run_program.h"

namespace mksfx {

// Returns the whole help text as one string; main writes it to standard output when -h or --help
// was given. Because ParseCommandLine returns before its input and output checks in that case,
// "mksfx --help" works with no other argument.
std::string UsageText() {
    return "usage: mksfx [options] -o OUT.exe INPUT.zip\n"
           "       mksfx [options] -o OUT.exe DIR|FILE...\n"
           "       mksfx verify FILE.exe [--password PW|-]\n"
           "\n"
           "Builds a self-extractor: the stub, its configuration, the texts below and the\n"
           "ZIP archive as the executable's last section. The result is still a ZIP archive.\n"
           "Given folders and files instead of one ZIP archive, mksfx packs them itself: a\n"
           "folder's contents keep their names relative to it, a file goes in by its name.\n"
           "`mksfx verify` unpacks a self-extractor as the stub would, into a temporary\n"
           "folder, and reports what it found.\n"
           "\n"
           "options:\n"
           "  -o, --output PATH       the self-extractor to write (required)\n"
           "  -l, --level N           Deflate level 0-9 for folders and files (default 9;\n"
           "                          0 stores); a file Deflate does not shrink is stored\n"
           "  -P, --password PW       encrypt every member of folders and files with AES-256\n"
           "                          (plain ASCII); \"-\" reads it from the terminal without\n"
           "                          echo, or one line from standard input\n"
           "  --zip-crypto            with -P: the traditional ZIP encryption instead, which old\n"
           "                          readers take but which does not protect the files\n"
           "  --exclude PATTERN       leave out of the folders packed what matches PATTERN (again for\n"
           "                          more): shell-style (*, ?, [...]); without '/' it matches a name\n"
           "                          at any depth (*.log, .git), with '/' the path from the folder\n"
           "                          (docs/*.tmp); a folder that matches is left out whole\n"
           "  --stub PATH             the stub to use (default: the one that was built)\n"
           "  --folder TEXT           default target folder (at most 260 characters)\n"
           "  --overwrite             the overwrite check box starts ticked\n"
           "  --auto                  unzip at once without waiting for the user\n"
           "  --title TEXT            title text (at most 64 characters)\n"
           "  --title-caption         the dialog caption is the title (\"Setup\" without one)\n"
           "  --prompt TEXT           message shown at start (at most 513 characters)\n"
           "  --prompt-buttons yesno|okcancel\n"
           "                          the start message asks a question with these buttons\n"
           "  --info TEXT             text shown for the -info switch (at most 511 characters)\n"
           "  --description TEXT      the file description Windows shows (at most 256 UTF-16 units)\n"
           "  --product TEXT          the product name Windows shows (at most 256 UTF-16 units)\n"
           "  --version A[.B[.C[.D]]] the file and product version (numbers 0-65535); with no\n"
           "                          value, mksfx shows its own version\n"
           "  --copyright TEXT        the copyright text Windows shows (at most 256 UTF-16 units)\n"
           "  --icon FILE.ico         the icon of the self-extractor (default: the stub's)\n"
           "  --password-prompt       ask for the password before unzipping\n"
           "  --no-password-prompt    do not ask first (default: ask when a member is encrypted)\n"
           "  --crc-from-start        the self-check starts at the file's first byte; such a file\n"
           "                          no longer starts once it is signed (default: it starts\n"
           "                          behind the optional header, whose checksum and\n"
           "                          certificate entry a signature changes)\n"
           "  --crc-after-headers     the default, kept for scripts that name it\n"
           "  --no-self-crc           no self-check of the stub and texts\n"
           "  --no-end-record-check   do not check the archive's end record at start\n"
           "  --span SIZE             write a set spanned over disks of SIZE bytes (k, m, g: KiB,\n"
           "                          MiB, GiB; at most 2g). A fraction is of the unit, rounded\n"
           "                          down: 1.44m is 1,509,949 bytes; a 1.44 MB floppy is 1440k.\n"
           "                          The set is the folders disk1, disk2, ... beside OUT.exe,\n"
           "                          each with its volume file, its label (.windows-label) and\n"
           "                          LABEL.TXT\n"
           "  --span-zip              with --span: .ZIP volumes beside the program on disk 1\n"
           "                          (default: .EXE volumes, the program itself the first)\n"
           "  --sign-cert FILE        sign the written program (Authenticode, through osslsigncode)\n"
           "                          with this certificate (PEM or DER; a chain may follow it)\n"
           "  --sign-key FILE         ... and this private key, which must match the certificate\n"
           "  --sign-pass -|file:PATH|env:NAME\n"
           "                          the key's password: from the terminal (or one line of\n"
           "                          standard input), the first line of a file, or a variable;\n"
           "                          never on the command line, where other users can read it\n"
           "  --timestamp URL         have the signature timestamped by this RFC 3161 server\n"
           "  --run 'PROGRAM [ARGS]'  installer mode: after a complete, verified extraction, start\n"
           "                          PROGRAM (a file of the archive, its path from the archive's\n"
           "                          root, quoted when it has blanks) with ARGS in the folder the\n"
           "                          files went to; {folder} in ARGS is that folder, quoted. The\n"
           "                          self-extractor waits for it and every process it starts and\n"
           "                          ends with its exit code\n"
           "  --temp                  with --run: no folder dialog; unpack into a new temporary\n"
           "                          folder, removed when the program and its processes have ended\n"
           "  --elevate               with --run: start the program elevated (\"runas\")\n"
           "  --console               with --run: write a console program, which cmd and PowerShell\n"
           "                          wait for; under /auto its messages go to the console too\n"
           "  -q, --quiet             print nothing but warnings and errors\n"
           "  -h, --help              show this text\n"
           "\n"
           "The texts together take at most 1,256 bytes; the description, product and copyright\n"
           "texts are UTF-8 and do not count towards them. The archive must be a single-disk\n"
           "32-bit ZIP archive with stored or deflated members and safe relative names of at\n"
           "most 200 bytes. A lone input that starts like a ZIP archive, or whose name ends\n"
           "in .zip, is taken as the archive; anything else is packed.\n";
}

namespace {

// An argument such as -q or --help, which no option value resembles.
bool LooksLikeOption(const std::string& arg) {
    // Only "-" followed by '-' or a letter counts, as in "-q", "-o" or "--title". A lone "-" (the
    // read-it-from-standard-input value) and a negative number such as "-1" do not, so --version
    // can still take them as its value.
    return arg.size() > 1 && arg[0] == '-' && (arg[1] == '-' || std::isalpha(static_cast<unsigned char>(arg[1])));
}

}  // namespace

// Reads the arguments once, left to right, so a repeated option's later value replaces the earlier
// one (two -o: the second wins). Then it checks the options that only work together. Every fault
// is a UsageError, and faults that helpers report as BuildError are rethrown as UsageError, so
// main exits with status 2 for all of them.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    // Signing changes the optional header's checksum and certificate entry, so the self-check
    // starts behind that header unless --crc-from-start asks for the whole stretch.
    cl.build.flags = SFX_CRC_AFTER_HEADERS;
    // These are held until after the loop because the checks at the end need to know whether they
    // appeared at all. testSwitch keeps the name of the last test-only switch for the message that
    // says it needs --span.
    bool havePrompt = false, haveButtons = false, spanZip = false;
    std::string testSwitch;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string inlineValue;
        bool hasInline = false;
        // Only long options split at '=', and at the first one: "--title=a=b" gives "--title" and
        // "a=b", and "--title=" gives an empty value that still counts as given. A short "-o=x"
        // stays whole and ends as an unknown option.
        if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInline = true;
            }
        }
        // Without an inline value it consumes the next argument by advancing i, so the loop does
        // not read that argument again. The next argument is taken as it stands, even when it
        // looks like an option: "-o -q" makes the output "-q".
        auto value = [&]() -> std::string {
            if (hasInline) return inlineValue;
            if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
            return args[++i];
        };
        // flag(0) sets no bit. The switches that keep their state elsewhere call it only so that a
        // form such as "--auto=1" is refused with "takes no value".
        auto flag = [&](uint32_t bit) {
            if (hasInline) throw UsageError(arg + " takes no value");
            cl.build.flags |= bit;
        };
        if (arg == "-h" || arg == "--help") {
            cl.help = true;
        } else if (arg == "-q" || arg == "--quiet") {
            cl.quiet = true;
        } else if (arg == "-o" || arg == "--output") {
            cl.output = value();
        } else if (arg == "-l" || arg == "--level") {
            const std::string v = value();
            // Exactly one digit: "10", "" and "-1" are refused.
            if (v.size() != 1 || v[0] < '0' || v[0] > '9') throw UsageError("--level takes 0 to 9, not \"" + v + "\"");
            cl.level = v[0] - '0';
            // levelGiven is kept apart from level so that main can refuse --level for an archive
            // input, even when the level given equals the default.
            cl.levelGiven = true;
        } else if (arg == "-P" || arg == "--password") {
            cl.passwordValue = value();
            cl.password = true;
        } else if (arg == "--exclude") {
            const std::string pattern = value();
            // A pattern is relative to the folder packed, so a '/' at either end is refused, for
            // example "/tmp" or "logs/".
            if (pattern.empty() || pattern.front() == '/' || pattern.back() == '/')
                throw UsageError("--exclude takes a pattern of names relative to the folder packed, such as \"*.log\" "
                                 "or \"docs/*.tmp\" (no leading or trailing /), not \"" + pattern + "\"");
            cl.excludes.push_back(pattern);
        } else if (arg == "--stub") {
            cl.stub = value();
        } else if (arg == "--folder") {
            cl.build.text.defaultFolder = value();
        } else if (arg == "--title") {
            cl.build.text.title = value();
            cl.build.hasTitle = true;
        } else if (arg == "--prompt") {
            cl.build.text.prompt = value();
            havePrompt = true;
        } else if (arg == "--info") {
            cl.build.text.info = value();
        } else if (arg == "--description") {
            cl.build.version.description = value();
        } else if (arg == "--product") {
            cl.build.version.product = value();
        } else if (arg == "--version" && !hasInline && (i + 1 >= args.size() || LooksLikeOption(args[i + 1]))) {
            // No version follows: the user asks for mksfx's own. A malformed one ("-1") is still
            // taken as the value and refused.
            cl.showVersion = true;
        } else if (arg == "--version") {
            cl.build.version.version = value();
        } else if (arg == "--copyright") {
            cl.build.version.copyright = value();
        } else if (arg == "--icon") {
            cl.icon = value();
            // An empty name is refused here. An empty file, named or not, is refused later in
            // main.
            if (cl.icon.empty()) throw UsageError("--icon needs a file name");
        } else if (arg == "--prompt-buttons") {
            const std::string v = value();
            // Both bits are cleared first, so the last --prompt-buttons wins: "okcancel" and then
            // "yesno" leaves only SFX_PROMPT_BUTTONS.
            cl.build.flags &= ~(SFX_PROMPT_BUTTONS | SFX_PROMPT_OKCANCEL);
            if (v == "yesno") cl.build.flags |= SFX_PROMPT_BUTTONS;
            else if (v == "okcancel") cl.build.flags |= SFX_PROMPT_BUTTONS | SFX_PROMPT_OKCANCEL;
            else throw UsageError("--prompt-buttons takes yesno or okcancel, not \"" + v + "\"");
            haveButtons = true;
        } else if (arg == "--run") {
            // The command is stored as it stands. Its form is checked by CheckRunCommand only
            // after the loop, once --span and --temp are known.
            cl.build.text.unused = value();
            cl.build.flags |= SFX_RUN_PROGRAM;
            if (cl.build.text.unused.empty()) throw UsageError("--run needs a program");
        } else if (arg == "--temp") {
            flag(SFX_RUN_TEMP);
        } else if (arg == "--elevate") {
            flag(SFX_RUN_ELEVATE);
        } else if (arg == "--console") {
            flag(SFX_RUN_CONSOLE);
        } else if (arg == "--overwrite") {
            flag(SFX_OVERWRITE);
        } else if (arg == "--auto") {
            flag(SFX_AUTO);
        } else if (arg == "--title-caption") {
            flag(SFX_TITLE_CAPTION);
        } else if (arg == "--crc-after-headers") {
            flag(SFX_CRC_AFTER_HEADERS);
        } else if (arg == "--crc-from-start") {
            // This clears the bit set before the loop. Between this switch and
            // --crc-after-headers, the one given last decides.
            flag(0);
            cl.build.flags &= ~SFX_CRC_AFTER_HEADERS;
        } else if (arg == "--sign-cert") {
            cl.sign.certificate = value();
        } else if (arg == "--sign-key") {
            cl.sign.key = value();
        } else if (arg == "--sign-pass") {
            cl.sign.passwordSource = value();
            // Only the form is checked here (-, file:PATH or env:NAME). The password itself is
            // read in main, before anything is built.
            if (!IsPasswordSource(cl.sign.passwordSource))
                throw UsageError("--sign-pass takes -, file:PATH or env:NAME: a password on the command line "
                                 "can be read by every user of this machine");
        } else if (arg == "--timestamp") {
            cl.sign.timestampUrl = value();
        } else if (arg == "--no-self-crc") {
            flag(0);
            cl.build.selfCrc = false;
        } else if (arg == "--no-end-record-check") {
            flag(0);
            cl.build.endRecordCheck = false;
        } else if (arg == "--zip-crypto") {
            flag(0);
            cl.zipCrypto = true;
        } else if (arg == "--password-prompt") {
            flag(0);
            cl.build.passwordPrompt = PasswordPrompt::On;
        } else if (arg == "--no-password-prompt") {
            flag(0);
            cl.build.passwordPrompt = PasswordPrompt::Off;
        } else if (arg == "--span") {
            try {
                // ParseDiskSize's BuildError becomes a UsageError, so a bad size such as "3g"
                // exits with status 2, as any other command-line fault does.
                cl.spanOptions.diskSize = ParseDiskSize(value());
            } catch (const BuildError& e) {
                throw UsageError(e.what());
            }
            cl.span = true;
        } else if (arg == "--span-zip") {
            flag(0);
            spanZip = true;
        } else if (arg == "--test-split-on-refill") {
            // Test-only switches: they make sets with the hard cases a stub must survive.
            flag(0);
            cl.spanOptions.testSplitOnRefill = true;
            testSwitch = arg;
        } else if (arg == "--test-split-in-encryption-header") {
            flag(0);
            cl.spanOptions.testSplitInEncryptionHeader = true;
            testSwitch = arg;
        } else if (arg == "--test-empty-volume") {
            const std::string v = value();
            // Digits only and at most five of them, so std::stoul cannot fail or overflow. "+1",
            // "-1" and "" are refused, but "0" passes here.
            if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos)
                throw UsageError("--test-empty-volume takes a disk number, not \"" + v + "\"");
            cl.spanOptions.testEmptyVolume = std::stoul(v);
            testSwitch = arg;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option " + arg);
        } else {
            // The first non-option argument is cl.input, the one main tests for a ZIP archive. All
            // of them, the first included, go into inputs in the order given.
            if (cl.inputs.empty()) cl.input = arg;
            cl.inputs.push_back(arg);
        }
    }
    // Help and version skip every check below, so they need no input or output.
    if (cl.help || cl.showVersion) return cl;
    if (cl.input.empty()) throw UsageError("no input (a ZIP archive, or folders and files)");
    if (cl.output.empty()) throw UsageError("no output file (-o OUT.exe)");
    // When both --span-zip and a test switch are given without --span, the message names
    // --span-zip.
    if ((spanZip || !testSwitch.empty()) && !cl.span)
        throw UsageError((spanZip ? std::string("--span-zip") : testSwitch) + " needs --span SIZE");
    // Set even without --span: .EXE volumes unless --span-zip was given.
    cl.spanOptions.exeVolumes = !spanZip;
    if (cl.span) {
        try {
            // This is called only so that VolumeFileName can refuse an output name it cannot use,
            // and the result is dropped. With no '/' or '\', find_last_of gives npos and npos + 1
            // wraps to 0, so "setup.exe" is passed whole; "out/setup.exe" passes "setup.exe".
            VolumeFileName(cl.output.substr(cl.output.find_last_of("/\\") + 1), true);
        } catch (const BuildError& e) {
            throw UsageError(e.what());
        }
    }
    // Exactly one of the two given is refused. Both empty means no signing.
    if (cl.sign.certificate.empty() != cl.sign.key.empty())
        throw UsageError("signing needs both --sign-cert FILE and --sign-key FILE");
    // When both --sign-pass and --timestamp come without signing, the message names --sign-pass.
    if (!cl.sign.Wanted() && (!cl.sign.passwordSource.empty() || !cl.sign.timestampUrl.empty()))
        throw UsageError(std::string(cl.sign.passwordSource.empty() ? "--timestamp" : "--sign-pass") +
                         " needs --sign-cert FILE and --sign-key FILE");
    if (cl.zipCrypto && !cl.password) throw UsageError("--zip-crypto needs -P PW: it chooses how -P encrypts");
    // Only this pairing is refused: both passwords would come from standard input. "-P -" with a
    // file: or env: key password is accepted.
    if (cl.sign.passwordSource == "-" && cl.password && cl.passwordValue == "-")
        throw UsageError("-P - and --sign-pass - cannot both read standard input; give the key's password "
                         "as file:PATH or env:NAME");
    // The traditional encryption must be chosen explicitly for a set; -P alone would mean AES-256.
    if (cl.span && cl.password && !cl.zipCrypto)
        throw UsageError("-P with --span needs --zip-crypto: a spanned set takes only the traditional ZIP "
                         "encryption");
    // The flag is on unless --crc-from-start cleared it, so this refuses exactly that switch
    // together with signing.
    if (cl.sign.Wanted() && !(cl.build.flags & SFX_CRC_AFTER_HEADERS))
        throw UsageError("--crc-from-start cannot go with signing: the signature changes the headers that such a "
                         "self-check covers; leave --crc-from-start out");
    // With --span-zip, exeVolumes is false and signing is allowed, which WriteSet in main relies
    // on when it signs the program in the first folder.
    if (cl.sign.Wanted() && cl.span && cl.spanOptions.exeVolumes)
        throw UsageError("a set with .EXE volumes cannot be signed: the program is disk 1's volume, and the "
                         "signature would lie inside the set's data; sign a set with --span-zip volumes");
    // A run bit without --run is refused. When more than one is set, the message names --temp
    // first, then --elevate, then --console.
    if ((cl.build.flags & SFX_RUN_FLAGS) != 0 && (cl.build.flags & SFX_RUN_PROGRAM) == 0)
        throw UsageError(std::string(cl.build.flags & SFX_RUN_TEMP      ? "--temp"
                                     : cl.build.flags & SFX_RUN_ELEVATE ? "--elevate"
                                                                        : "--console") +
                         " needs --run PROGRAM");
    if (cl.build.flags & SFX_RUN_PROGRAM) {
        if (cl.span)
            throw UsageError("--run cannot go with --span: the program would run from a set of removable disks, "
                             "whose disk 1 may no longer be in the drive when it starts");
        // Only a non-empty --folder is refused: "--folder ''" with --temp passes.
        if ((cl.build.flags & SFX_RUN_TEMP) && !cl.build.text.defaultFolder.empty())
            throw UsageError("--folder has no effect with --temp: the files go into a new temporary folder");
        try {
            // This runs after the loop, so the check sees the last --run value given.
            CheckRunCommand(cl.build.text.unused);
        } catch (const BuildError& e) {
            throw UsageError(e.what());
        }
    }
    // The buttons need a prompt that was both given and not empty: "--prompt '' --prompt-buttons
    // yesno" is refused.
    if (haveButtons && (!havePrompt || cl.build.text.prompt.empty()))
        throw UsageError("--prompt-buttons needs a --prompt text");
    try {
        // The version texts are checked here, so a bad one ends with status 2 before main reads
        // the stub or packs anything.
        CheckVersionTexts(cl.build.version);
    } catch (const BuildError& e) {  // a text the builder would refuse is a command-line fault
        throw UsageError(e.what());
    }
    return cl;
}

}  // namespace mksfx
