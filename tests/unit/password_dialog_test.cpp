// Guards the password dialog on the simulated desktop: when it is shown, its layout and place,
// what OK and Cancel do with Password (length limit, empty entry, an earlier password, a new
// block of exactly both forms of the text, code page and UTF-8, and their terminators; the
// block wiped when it goes), the low-byte rule for its result, its memory
// on every path, the East-Asian font, and whole runs of the program in which the main dialog's
// Unzip asks for the password, across two Unzips.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "decode/zip_crypt.h"
#include "platform/host/host_machine.h"
#include "test_image.h"
#include "test_zip.h"
#include "ui_test_support.h"

namespace {

const char kCaption[] = "Parvok Self-Extractor - Password";

// The same small encryptor as zip_crypt_test.cpp, written from the ZIP application note.
uint32_t RefCrcByte(uint32_t crc, uint8_t b) {
    crc ^= b;
    for (int i = 0; i < 8; i++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    return crc;
}
std::string Encrypt(const std::string& password, uint8_t check, const std::string& data) {
    uint32_t k[3] = {0x12345678u, 0x23456789u, 0x34567890u};
    auto update = [&k](uint8_t c) {
        k[0] = RefCrcByte(k[0], c);
        k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
        k[2] = RefCrcByte(k[2], static_cast<uint8_t>(k[1] >> 24));
    };
    for (unsigned char c : password) update(c);
    std::string plain = std::string(11, '\x33') + static_cast<char>(check) + data, out;
    for (unsigned char p : plain) {
        uint16_t t = static_cast<uint16_t>(k[2] | 2);
        out.push_back(static_cast<char>(p ^ static_cast<uint8_t>((uint32_t(t) * (t ^ 1)) >> 8)));
        update(p);
    }
    return out;
}
testzip::Member Encrypted(const std::string& name, const std::string& data,
                          const std::string& password) {
    testzip::Member m;
    m.name = name;
    m.data = data;
    m.flags = 1;
    m.rawPayload = true;
    m.payload = Encrypt(password, static_cast<uint8_t>(testzip::Crc(data) >> 24), data);
    return m;
}

// One scripted action on the password dialog, taken when its modal loop is idle.
struct Action {
    enum Kind { Type, TypeUnicode, Ok, Cancel, End } kind;
    std::string text;                       // Type
    intptr_t result = 0;                    // End: OsEndDialog with this value
};
Action TypeAction(const std::string& t) { return Action{Action::Type, t}; }
Action TypeUnicodeAction(const std::string& utf8) { return Action{Action::TypeUnicode, utf8}; }
Action OkAction() { return Action{Action::Ok, ""}; }
Action CancelAction() { return Action{Action::Cancel, ""}; }
Action EndAction(intptr_t r) { Action a{Action::End, ""}; a.result = r; return a; }

class PasswordDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        StartUiTest();
        Password = PasswordUtf8 = nullptr;  // host::Reset released any earlier block
        MemberEncrypted = true;
    }
    void TearDown() override { Password = PasswordUtf8 = nullptr; }

    // Runs AskPassword(owner) under a catch point, the actions played one per idle turn.
    // Returns 1 or 0 for its result, or -code when it aborted. Each idle turn also records
    // whether the dialog was still open, and fills seen_ with the dialog's state.
    int Ask(std::vector<Action> actions, Window owner = nullptr) {
        size_t next = 0;
        openAfter_.clear();
        host::SetIdleHandler([&, actions](Window dialog) {
            host::WindowInfo* w = host::Info(dialog);
            if (w == nullptr || w->text != kCaption) return false;
            dialog_ = dialog;
            if (next > 0) openAfter_.push_back(!w->ended);
            if (next == actions.size()) return false;
            const Action& a = actions[next++];
            switch (a.kind) {
            case Action::Type: EXPECT_TRUE(host::TypeText(dialog, IDC_PASSWORD, a.text)); break;
            case Action::TypeUnicode: EXPECT_TRUE(host::TypeUnicodeText(dialog, IDC_PASSWORD, a.text)); break;
            case Action::Ok: EXPECT_TRUE(host::Click(dialog, IDOK)); break;
            case Action::Cancel: EXPECT_TRUE(host::Click(dialog, IDCANCEL)); break;
            case Action::End: OsEndDialog(dialog, a.result); break;
            }
            return true;
        });
        AbortPoint point;
        ArmAbortPoint(&point);
        if (setjmp(point.jump) == 0) {
            bool result = AskPassword(owner);
            DisarmAbortPoint(&point);
            return result ? 1 : 0;
        }
        DisarmAbortPoint(&point);
        return -point.code;
    }
    std::string PasswordText() { return Password ? std::string(Password) : std::string("<none>"); }

    Window dialog_ = nullptr;
    std::vector<bool> openAfter_;           // after each action but the last: still open?
};

TEST_F(PasswordDialog, NotNeededShowsNothingAndAllocatesNothing) {
    MemberEncrypted = false;
    int allocations = host::AllocationCount();
    EXPECT_EQ(Ask({}), 1);
    EXPECT_TRUE(host::Dialogs().empty());
    EXPECT_EQ(host::AllocationCount(), allocations);
    EXPECT_EQ(Password, nullptr);
}

TEST_F(PasswordDialog, LayoutOwnerAndPlace) {
    Window owner = nullptr;
    RegisterMeterClass(Instance);
    std::string block(CatalogText(MSG_MAIN_TEMPLATE), MAIN_TEMPLATE_COPY);
    // A real owner: the main dialog, whose idle turn asks for the password.
    host::SetIdleHandler([&](Window dialog) -> bool {
        host::WindowInfo* w = host::Info(dialog);
        if (w->text == kCaption) {
            EXPECT_EQ(w->parent, owner);
            EXPECT_EQ(w->posX, (1024 - 372) / 2);   // 186 x 76 dialog units, 2 pixels each
            EXPECT_EQ(w->posY, (768 - 152) / 2);
            EXPECT_EQ(w->posFlags, unsigned(SWP_NOSIZE | SWP_NOACTIVATE));
            EXPECT_EQ(w->insertAfter, nullptr);
            struct Item { int id; const char* cls; uint32_t style; const char* text; };
            const Item items[] = {
                {IDC_PASSWORD_PROMPT, "Static", 0, "This self-extracting Zip file is password "
                                                   "protected.\n\nPlease type the &password:"},
                {IDC_PASSWORD, "Edit", ES_PASSWORD | ES_AUTOHSCROLL, ""},
                {IDOK, "Button", BS_DEFPUSHBUTTON, "OK"},
                {IDCANCEL, "Button", 0, "Cancel"},
            };
            for (const Item& i : items) {
                host::WindowInfo* c = host::Control(dialog, i.id);
                if (c == nullptr) {
                    ADD_FAILURE() << "missing control " << i.id;
                    continue;
                }
                EXPECT_EQ(c->className, i.cls);
                EXPECT_EQ(c->style & i.style, i.style);
                EXPECT_EQ(c->text, i.text);
            }
            host::Click(dialog, IDCANCEL);
            return true;
        }
        if (owner == nullptr) {
            owner = dialog;
            EXPECT_FALSE(AskPassword(dialog));
            OsEndDialog(dialog, 1);
            return true;
        }
        return false;
    });
    OsDialogBoxIndirectParam(Instance, block.data(), nullptr, MainDlgProc, 0);
    EXPECT_NE(owner, nullptr);
    EXPECT_NE(host::FindDialog(kCaption), nullptr);
}

TEST_F(PasswordDialog, ConfirmedTextBecomesThePassword) {
    struct Case {
        std::string typed;
        std::string stored;
    };
    const Case cases[] = {
        {"secret", "secret"},
        {std::string(254, 'p'), std::string(254, 'p')},                 // stored whole
        {std::string(254, 'q') + std::string(46, 'r'), std::string(254, 'q')},  // cut at 254
        {"\xE9t\xE9 \xFF", "\xE9t\xE9 \xFF"},                           // upper-half bytes kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.size());
        SetUp();
        int live = host::LiveAllocations();
        EXPECT_EQ(Ask({TypeAction(c.typed), OkAction()}), 1);
        EXPECT_EQ(PasswordText(), c.stored);
        EXPECT_EQ(host::LiveAllocations(), live + 1) << "only the password's block stays";
        EXPECT_EQ(host::LockCount(), 0);
        EXPECT_FALSE(MemoryMode);
        EXPECT_TRUE(MemberEncrypted);
        EXPECT_TRUE(host::MessageBoxes().empty());
    }
}

// On NT the field is read in UTF-16 as well, so no character is lost: the password is kept in
// the code page (where a character it lacks becomes '?') and in UTF-8 behind it in the same
// block. Windows 95 and 98 give the code page's bytes alone.
TEST_F(PasswordDialog, TheTextIsKeptInTheCodePageAndInUtf8) {
    struct Case {
        unsigned codePage;
        uint32_t version;
        std::string typed;                  // UTF-8
        std::string codePageForm;
        std::string utf8Form;               // "<none>" when there is none
    };
    const uint32_t nt = 0x0A000006, win98 = 0x80000A04;
    const std::string latin = "p\xC3\xA4ssw\xC3\xB6rd", cyrillic = "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C";
    const std::string cjk = "\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xBC\xE3\x83\x89";
    const Case cases[] = {
        {1252, nt, "Sesam 1", "Sesam 1", "Sesam 1"},
        {1252, nt, latin, "p\xE4ssw\xF6rd", latin},
        {1252, nt, cyrillic, "??????", cyrillic},
        {932, nt, cjk, "\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68", cjk},
        {1252, win98, latin, "p\xE4ssw\xF6rd", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePageForm);
        SetUp();
        host::SetCodePage(c.codePage);
        host::SetVersion(c.version);
        int live = host::LiveAllocations();
        EXPECT_EQ(Ask({TypeUnicodeAction(c.typed), OkAction()}), 1);
        EXPECT_EQ(PasswordText(), c.codePageForm);
        EXPECT_EQ(PasswordUtf8 ? std::string(PasswordUtf8) : std::string("<none>"), c.utf8Form);
        if (PasswordUtf8 != nullptr) EXPECT_EQ(PasswordUtf8, Password + c.codePageForm.size() + 1) << "one block";
        EXPECT_EQ(host::LiveAllocations(), live + 1) << "only the password's block stays";
    }
}

// At the run's end the password's block is wiped and released, both forms with it.
TEST_F(PasswordDialog, ReleasePasswordWipesBothForms) {
    host::SetCodePage(1252);
    EXPECT_EQ(Ask({TypeUnicodeAction("p\xC3\xA4ssw\xC3\xB6rd"), OkAction()}), 1);
    int live = host::LiveAllocations();
    char* block = Password;
    const size_t size = std::strlen(Password) + 1 + std::strlen(PasswordUtf8) + 1;
    std::vector<char> seen;
    host::SetFreeObserver([&](const void* freed, uint32_t freedSize) {
        EXPECT_EQ(freedSize, size) << "a block of exactly both texts and their terminators";
        if (freed == block) seen.assign(block, block + size);
    });
    ReleasePassword();
    host::SetFreeObserver(nullptr);
    EXPECT_EQ(Password, nullptr);
    EXPECT_EQ(PasswordUtf8, nullptr);
    EXPECT_EQ(host::LiveAllocations(), live - 1);
    EXPECT_EQ(seen, std::vector<char>(size, 0)) << "the block was wiped before it was released";
    ReleasePassword();  // none: nothing happens
    EXPECT_EQ(host::LiveAllocations(), live - 1);
}

TEST_F(PasswordDialog, EmptyOkIsIgnored) {
    EXPECT_EQ(Ask({OkAction(), CancelAction()}), 0);
    EXPECT_EQ(openAfter_, std::vector<bool>{true});
    EXPECT_EQ(Password, nullptr);
}

TEST_F(PasswordDialog, CancelKeepsTheEarlierPassword) {
    ASSERT_EQ(Ask({TypeAction("first"), OkAction()}), 1);
    char* earlier = Password;
    EXPECT_EQ(Ask({TypeAction("second"), CancelAction()}), 0);
    EXPECT_EQ(Password, earlier);
    EXPECT_EQ(PasswordText(), "first");
    EXPECT_TRUE(MemberEncrypted);
}

TEST_F(PasswordDialog, NewPasswordReplacesTheOldBlock) {
    int live = host::LiveAllocations();
    ASSERT_EQ(Ask({TypeAction("first"), OkAction()}), 1);
    ASSERT_EQ(Ask({TypeAction("second one"), OkAction()}), 1);
    EXPECT_EQ(PasswordText(), "second one");
    EXPECT_EQ(host::LiveAllocations(), live + 1);
}

TEST_F(PasswordDialog, BlockOfExactlyBothFormsAndASecondOkTriesAgain) {
    ASSERT_EQ(Ask({TypeAction("old"), OkAction()}), 1);
    // "secret" and its terminator, in the code page and again in UTF-8
    host::InjectFault({host::FaultKind::Allocation, "", 0, false, 14});
    int live = host::LiveAllocations();
    bool retried = false;
    std::vector<Action> actions = {TypeAction("secret"), OkAction(), OkAction()};
    // Between the two OKs the failure is lifted; the first OK must leave no password at all.
    size_t next = 0;
    host::SetIdleHandler([&](Window dialog) {
        if (next == 2) {
            EXPECT_FALSE(host::Info(dialog)->ended) << "the dialog stays open";
            EXPECT_EQ(Password, nullptr) << "the old password is already gone";
            host::ClearFault(host::FaultKind::Allocation);
            retried = true;
        }
        if (next == actions.size()) return false;
        const Action& a = actions[next++];
        if (a.kind == Action::Type) host::TypeText(dialog, IDC_PASSWORD, a.text);
        if (a.kind == Action::Ok) host::Click(dialog, IDOK);
        return true;
    });
    EXPECT_TRUE(AskPassword(nullptr));
    EXPECT_TRUE(retried);
    EXPECT_EQ(PasswordText(), "secret");
    EXPECT_EQ(host::LiveAllocations(), live);
}

TEST_F(PasswordDialog, OnlyTheLowByteOfTheResultCounts) {
    struct Case {
        intptr_t ended;
        int result;
    };
    const Case cases[] = {{1, 1}, {0, 0}, {0x100, 0}, {0x101, 1}, {-1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ended);
        EXPECT_EQ(Ask({EndAction(c.ended)}), c.result);
    }
}

TEST_F(PasswordDialog, DialogThatNeverRunsGoesOnWithThePasswordKept) {
    // The desktop ends a dialog that gets no input with -1, the value of a dialog that
    // cannot be created; its low byte is not zero, so the Unzip goes on.
    ASSERT_EQ(Ask({TypeAction("kept"), OkAction()}), 1);
    host::SetIdleHandler(nullptr);
    AbortPoint point;
    ArmAbortPoint(&point);
    if (setjmp(point.jump) == 0) {
        EXPECT_TRUE(AskPassword(nullptr));
    }
    DisarmAbortPoint(&point);
    ASSERT_EQ(point.code, ABORT_NONE);
    EXPECT_EQ(PasswordText(), "kept");
}

TEST_F(PasswordDialog, FirstBlockFailureIsNoMemoryForResources) {
    int live = host::LiveAllocations();
    host::InjectFault({host::FaultKind::Allocation, "", 0, true});
    EXPECT_EQ(Ask({CancelAction()}), -ABORT_FATAL);
    ASSERT_EQ(host::MessageBoxes().size(), 1u);
    EXPECT_EQ(host::MessageBoxes()[0].text, "no memory for resources");
    EXPECT_EQ(host::MessageBoxes()[0].caption, "Parvok Self-Extractor");
    EXPECT_EQ(host::MessageBoxes()[0].flags, unsigned(MB_OK | MB_ICONHAND));
    EXPECT_TRUE(host::Dialogs().empty());
    EXPECT_EQ(host::LiveAllocations(), live);
}

TEST_F(PasswordDialog, MovableBlockFailuresStopQuietly) {
    // The movable block is the last allocation before the dialog runs (the decoder allocates
    // its tables in between), so count them on a cancelled showing first.
    int before = host::AllocationCount();
    ASSERT_EQ(Ask({CancelAction()}), 0);
    const int movableNumber = host::AllocationCount() - before;
    struct Case {
        const char* what;
        std::function<void()> arm;
    };
    const Case cases[] = {
        {"allocation",
         [movableNumber] { host::InjectFault({host::FaultKind::Allocation, "", movableNumber - 1, true}); }},
        {"lock", [] { host::InjectFault({host::FaultKind::GlobalLock}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        int live = host::LiveAllocations();
        c.arm();
        EXPECT_EQ(Ask({TypeAction("never"), OkAction()}), 0);
        EXPECT_TRUE(host::Dialogs().empty());
        EXPECT_TRUE(host::MessageBoxes().empty());
        EXPECT_EQ(host::LiveAllocations(), live);
        EXPECT_EQ(host::LockCount(), 0);
        EXPECT_FALSE(MemoryMode);
        host::ClearFault(host::FaultKind::GlobalLock);
    }
}

TEST_F(PasswordDialog, EastAsianFontOnlyOnTheEditField) {
    for (bool eastAsian : {false, true}) {
        SCOPED_TRACE(eastAsian);
        SetUp();
        static char fontObject;
        EastAsianFont = eastAsian ? reinterpret_cast<Font>(&fontObject) : nullptr;
        Font field = nullptr, prompt = nullptr, ok = nullptr, cancel = nullptr;
        host::SetIdleHandler([&](Window dialog) {
            field = host::Control(dialog, IDC_PASSWORD)->font;
            prompt = host::Control(dialog, IDC_PASSWORD_PROMPT)->font;
            ok = host::Control(dialog, IDOK)->font;
            cancel = host::Control(dialog, IDCANCEL)->font;
            host::Click(dialog, IDCANCEL);
            return true;
        });
        EXPECT_FALSE(AskPassword(nullptr));
        EastAsianFont = nullptr;
        EXPECT_EQ(field == reinterpret_cast<Font>(&fontObject), eastAsian);
        EXPECT_NE(prompt, reinterpret_cast<Font>(&fontObject));
        EXPECT_NE(ok, reinterpret_cast<Font>(&fontObject));
        EXPECT_NE(cancel, reinterpret_cast<Font>(&fontObject));
        EXPECT_EQ(prompt, ok);
    }
}

// ---- whole runs: the main dialog's Unzip asks -------------------------------------------

class PasswordRun : public ::testing::Test {
  protected:
    void SetUp() override {
        testimage::FreshMachine();
    }
    void TearDown() override { Password = PasswordUtf8 = nullptr; }
    // Runs the whole program on an image of zip. Each time the password dialog is idle the
    // next entry of passwords is typed and confirmed (an empty entry cancels); the main dialog
    // presses Unzip `unzips` times, then Close.
    void RunProgram(const std::string& zip, uint32_t flags, std::vector<std::string> passwords,
                    int unzips) {
        testimage::Options o;
        o.flags = flags | SFX_OVERWRITE;   // the second Unzip replaces the files quietly
        o.folder = "D:\\OUT";
        testimage::Install(testimage::Build(zip, o));
        size_t asked = 0;
        int pressed = 0;
        host::SetIdleHandler([&, passwords, unzips](Window dialog) {
            host::WindowInfo* w = host::Info(dialog);
            if (w->text == kCaption) {
                EXPECT_EQ(w->parent, MainDialog);
                if (asked == passwords.size()) return false;
                const std::string& p = passwords[asked++];
                if (p.empty()) return host::Click(dialog, IDCANCEL);
                host::TypeText(dialog, IDC_PASSWORD, p);
                return host::Click(dialog, IDOK);
            }
            if (host::Control(dialog, IDC_STATUS)) status_ = host::Control(dialog, IDC_STATUS)->handle;
            if (pressed < unzips && host::Click(dialog, IDOK)) {
                ++pressed;
                return true;
            }
            return host::Click(dialog, IDCANCEL);
        });
        std::string tail;
        EXPECT_EQ(SfxMain(nullptr, &tail[0]), 0);
        asked_ = asked;
    }
    // The main dialog's status line as it was left when the dialog ended.
    std::string Status() {
        host::WindowInfo* s = status_ ? host::Info(status_) : nullptr;
        return s ? s->text : "<no status line>";
    }
    size_t asked_ = 0;
    Window status_ = nullptr;
};

TEST_F(PasswordRun, AskedOnUnzipAndUsedForTheMembers) {
    std::string zip = testzip::Builder()
                          .Add(Encrypted("a.txt", "first secret", "Sesam"))
                          .Stored("b.txt", "plain")
                          .Add(Encrypted("c.txt", "last secret", "Sesam"))
                          .Build();
    RunProgram(zip, SFX_ASK_PASSWORD, {"Sesam", "Sesam"}, 2);
    // The last member read was encrypted, so the second Unzip asks again.
    EXPECT_EQ(asked_, 2u);
    EXPECT_EQ(testimage::BoxTexts(), (std::vector<std::string>{"3 file(s) unzipped successfully",
                                                 "3 file(s) unzipped successfully"}));
    EXPECT_EQ(host::ReadFile("D:\\OUT\\a.txt"), "first secret");
    EXPECT_EQ(host::ReadFile("D:\\OUT\\c.txt"), "last secret");
}

TEST_F(PasswordRun, SecondUnzipAsksOnlyWhenTheLastMemberWasEncrypted) {
    std::string zip = testzip::Builder()
                          .Add(Encrypted("a.txt", "secret", "Sesam"))
                          .Stored("b.txt", "plain last")
                          .Build();
    RunProgram(zip, SFX_ASK_PASSWORD, {"Sesam", "unexpected"}, 2);
    EXPECT_EQ(asked_, 1u);
    EXPECT_EQ(testimage::BoxTexts(), (std::vector<std::string>{"2 file(s) unzipped successfully",
                                                 "2 file(s) unzipped successfully"}));
}

TEST_F(PasswordRun, NotAskedWithoutTheFlagThenNoPassword) {
    std::string zip = testzip::Builder().Add(Encrypted("a.txt", "secret", "Sesam")).Build();
    RunProgram(zip, 0, {"unexpected"}, 1);
    EXPECT_EQ(asked_, 0u);
    EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{"No password specified"});
    EXPECT_EQ(Status(), "Unzip Aborted");
    EXPECT_FALSE(host::Exists("D:\\OUT\\a.txt"));
}

TEST_F(PasswordRun, WrongPasswordIsReportedAndTheUnzipAborted) {
    std::string zip = testzip::Builder().Add(Encrypted("a.txt", "secret", "Sesam")).Build();
    RunProgram(zip, SFX_ASK_PASSWORD, {"sesam"}, 1);
    EXPECT_EQ(asked_, 1u);
    EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{"Incorrect password specified"});
    EXPECT_EQ(Status(), "Unzip Aborted");
}

TEST_F(PasswordRun, CancelStopsTheUnzipWithoutExtracting) {
    std::string zip = testzip::Builder().Add(Encrypted("a.txt", "secret", "Sesam")).Build();
    RunProgram(zip, SFX_ASK_PASSWORD, {""}, 1);
    EXPECT_EQ(asked_, 1u);
    EXPECT_TRUE(testimage::BoxTexts().empty());
    EXPECT_FALSE(host::Exists("D:\\OUT\\a.txt"));
    EXPECT_EQ(Password, nullptr);
}

}  // namespace
