// Guards how the running extraction shares its one thread with the user: it polls for an abort
// by time, often enough that a click or a key is answered within a tenth of a second and
// seldom enough that the polls do not cost more than the work; and it redraws the progress
// (the meter, the status line) by time and only when what they show has changed.
//
// Time is the simulated machine's: every read and write of a file moves the clock on as a disk
// of the case's speed would (host::SetFileCallTime), and nothing else does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/abort.h"
#include "extract/member_output.h"
#include "extract/record_walker.h"
#include "platform/host/host_machine.h"
#include "tests/unit/ui_test_support.h"
#include "ui/ui.h"

namespace {

const char kTarget[] = "C:\\OUT";
constexpr uint32_t kAnswerLimitMs = 100;    // what the user may wait for an answer
// What is often enough: more polls or redraws than these cost round trips and show nothing.
constexpr uint32_t kMaxPollsPerSecond = 25;
constexpr uint32_t kMaxRedrawsPerSecond = 8;

// Bytes that Deflate cannot shrink much, so that a deflated member reads about as much as it
// writes.
std::string NoisyBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// One big member of each method and many small files, as the archives users run.
std::string ArchiveOf(const std::string& shape) {
    testzip::Builder zip;
    if (shape == "stored") zip.Stored("big.bin", NoisyBytes(8 << 20, 1));
    if (shape == "deflated") zip.Deflated("big.txt", std::string(10 << 20, 'z') + NoisyBytes(1 << 20, 2));
    if (shape == "small files") {
        // Small enough an archive for the meter to wait for its timer.
        for (int i = 0; i < 400; i++) zip.Stored("many/f" + std::to_string(i) + ".txt", NoisyBytes(1000, i));
    }
    return zip.Build();
}

struct Disk {
    const char* name;
    uint32_t perCallMicroseconds;
    uint32_t perKiBMicroseconds;
};

// A disk of 20 MB/s, and one of 2 MB/s, where a 64 KiB piece takes a third of the limit; each
// call costs a little of its own too, which a long walk of small reads adds up.
const Disk kDisks[] = {
    {"disk of 20 MB/s", 500, 50},
    {"disk of 2 MB/s", 1000, 500},
};

class Responsiveness : public ::testing::Test {
protected:
    // A fresh machine with the image around zip, the meter class registered and kTarget as the
    // folder; the meter shows at once unless the archive is small enough for the timer.
    static void Fresh(const std::string& zip, bool meterAtOnce) {
        StartUiTest(zip);
        ASSERT_TRUE(RegisterMeterClass(Instance));
        strcpy(DefaultFolder, kTarget);
        if (meterAtOnce) SfxConfig.endRecordOffset = METER_AT_ONCE_OFFSET;
    }
    // Presses Unzip, then Close once the extraction has ended.
    static void UnzipThenClose() {
        int step = 0;
        RunMainDialog([&](Window dialog) {
            if (step == 0) host::Click(dialog, IDOK);
            if (step == 1) host::Click(dialog, IDCANCEL);
            return step++ < 2;
        });
    }
};

// The polls of whole extractions, timed: no gap between two polls (nor before the first)
// reaches the limit, and there are no more than kMaxPollsPerSecond: not one per write. A
// clock that wraps past 2^32 milliseconds during the run changes nothing.
TEST_F(Responsiveness, PollsComeByTimeWithinATenthOfASecond) {
    for (const char* shape : {"stored", "deflated", "small files"}) {
        for (const Disk& disk : kDisks) {
            for (uint32_t start : {1000u, 0xFFFFFF00u}) {
                const std::string name = std::string(shape) + ", " + disk.name + ", clock from " + std::to_string(start);
                Fresh(ArchiveOf(shape), true);
                host::SetTickCount(start);
                host::SetFileCallTime(disk.perCallMicroseconds, disk.perKiBMicroseconds);
                uint32_t began = 0;
                std::vector<uint32_t> polls;  // ms since the extraction began
                host::SetPeekHook([&] {
                    if (!ExtractionActive) return;
                    polls.push_back(host::TickCount() - began);
                });
                int step = 0;
                uint32_t elapsed = 0;
                RunMainDialog([&](Window dialog) {
                    if (step == 0) {
                        began = host::TickCount();
                        host::Click(dialog, IDOK);
                    } else if (step == 1) {
                        elapsed = host::TickCount() - began;
                        host::Click(dialog, IDCANCEL);
                    }
                    return step++ < 2;
                });
                ASSERT_FALSE(polls.empty()) << name;
                ASSERT_EQ(ExtractCount, std::string(shape) == "small files" ? 400 : 1) << name;
                uint32_t worst = polls[0];
                for (size_t i = 1; i < polls.size(); i++) worst = std::max(worst, polls[i] - polls[i - 1]);
                worst = std::max(worst, elapsed - polls.back());
                EXPECT_LT(worst, kAnswerLimitMs) << name << ": the longest wait for a poll";
                EXPECT_GE(elapsed, 10 * POLL_INTERVAL_MS) << name << ": a run long enough to tell";
                EXPECT_LE(polls.size(), elapsed * kMaxPollsPerSecond / 1000 + 2) << name << ": polls by time, not per write";
            }
        }
    }
}

// A key pressed in the middle of a long extraction: the question comes at the next poll, within
// the limit, and Yes abandons the run; the member being written is removed.
TEST_F(Responsiveness, AKeyInTheMiddleIsAnsweredAndYesAbandons) {
    for (const char* shape : {"stored", "deflated"}) {
        for (const Disk& disk : kDisks) {
            const std::string name = std::string(shape) + ", " + disk.name;
            Fresh(ArchiveOf(shape), true);
            host::SetFileCallTime(disk.perCallMicroseconds, disk.perKiBMicroseconds);
            const uint32_t pressAfter = 300;  // ms after the first poll
            bool started = false, sent = false;
            uint32_t first = 0, previous = 0, pressed = 0, asked = 0;
            Window status = nullptr;
            host::SetPeekHook([&] {
                if (!ExtractionActive) return;
                uint32_t now = host::TickCount();
                if (!started) {
                    started = true;
                    first = now;
                    status = OsGetDlgItem(MainDialog, IDC_STATUS);
                }
                if (!sent && now - first >= pressAfter) {
                    // The worst moment for the key is just after the previous poll: it then
                    // waits for this one.
                    sent = true;
                    pressed = previous;
                    host::PostInput(MainDialog, WM_KEYDOWN, 0x1B, 0);  // Esc
                    host::ScriptMessageBoxAnswers({IDYES});
                }
                previous = now;
            });
            host::SetMessageBoxHook([&](const host::MessageBoxRecord& box) {
                if (box.text == "Abort unzip operation?") asked = host::TickCount();
            });
            UnzipThenClose();
            ASSERT_TRUE(sent) << name;
            ASSERT_NE(asked, 0u) << name << ": the question was asked";
            EXPECT_LT(asked - pressed, kAnswerLimitMs) << name;
            ASSERT_NE(status, nullptr);
            EXPECT_EQ(host::Info(status)->text, "Unzip Aborted") << name;  // the record outlives the dialog
            EXPECT_FALSE(host::Exists(std::string(kTarget) + (std::string(shape) == "stored" ? "\\big.bin" : "\\big.txt")))
                << name << ": the member cut short is removed";
        }
    }
}

// The meter over one long member: it is repainted a few times a second at most, each repaint
// shows another position, and it still moves from near the start to the end.
TEST_F(Responsiveness, MeterRepaintsByTimeAndOnlyWhenItMoves) {
    for (const Disk& disk : kDisks) {
        Fresh(ArchiveOf("stored"), true);
        host::SetFileCallTime(disk.perCallMicroseconds, disk.perKiBMicroseconds);
        uint32_t began = 0, last = 0;
        bool started = false;
        size_t seen = 0;                    // paint log entries looked at
        bool painting = false;              // a paint has begun and not drawn yet
        std::vector<int> splits;            // where each meter paint split the bar, in pixels
        host::SetPeekHook([&] {
            if (!ExtractionActive) return;
            if (!started) {
                started = true;
                began = host::TickCount();
                seen = host::PaintLog().size();  // the meter's preparation is not the run's
            }
            last = host::TickCount();
            // The first text output of each paint draws the filled part, up to the split.
            const std::vector<host::PaintCall>& log = host::PaintLog();
            for (; seen < log.size(); seen++) {
                if (log[seen].kind == "BeginPaint") painting = true;
                if (log[seen].kind == "ExtTextOut" && painting) {
                    // At the start the bar is empty (and the newly shown meter's own paint
                    // shows it so too): only the paints that moved it are counted.
                    if (log[seen].rect.right > 0) splits.push_back(log[seen].rect.right);
                    painting = false;
                }
            }
        });
        UnzipThenClose();
        const uint32_t elapsed = last - began;
        ASSERT_GE(splits.size(), 4u) << disk.name << ": the meter moved during the run";
        EXPECT_LE(splits.size(), elapsed * kMaxRedrawsPerSecond / 1000 + 3) << disk.name << ": repainted by time, not by bytes";
        for (size_t i = 1; i < splits.size(); i++) {
            EXPECT_LT(splits[i - 1], splits[i]) << disk.name << ": paint " << i << " showed no change";
        }
    }
}

// Many small files while the status line shows (the meter waits for its timer): the line names
// a member a few times a second, not once per member, and the last name it got is a member's.
TEST_F(Responsiveness, StatusLineNamesMembersByTime) {
    for (const Disk& disk : kDisks) {
        Fresh(ArchiveOf("small files"), false);
        host::SetFileCallTime(disk.perCallMicroseconds, disk.perKiBMicroseconds);
        uint32_t began = 0, elapsed = 0;
        std::vector<std::string> shown;     // the status line's text at each change
        Window status = nullptr;
        host::SetPeekHook([&] {
            if (!ExtractionActive) return;
            if (!status) {
                began = host::TickCount();
                status = OsGetDlgItem(MainDialog, IDC_STATUS);
            }
            std::string text = host::Info(status)->text;
            if (text.empty()) return;  // the idle line: the first poll comes before the first member
            if (shown.empty() || shown.back() != text) shown.push_back(text);
        });
        int step = 0;
        RunMainDialog([&](Window dialog) {
            if (step == 0) host::Click(dialog, IDOK);
            if (step == 1) {
                elapsed = host::TickCount() - began;
                host::Click(dialog, IDCANCEL);
            }
            return step++ < 2;
        });
        ASSERT_EQ(ExtractCount, 400) << disk.name;
        ASSERT_NE(status, nullptr);
        size_t updates = host::Info(status)->invalidations.size();
        EXPECT_GE(shown.size(), 3u) << disk.name << ": the names moved on during the run";
        EXPECT_LE(updates, elapsed * kMaxRedrawsPerSecond / 1000 + 6) << disk.name << ": by time, not per member";
        for (const std::string& text : shown) {
            EXPECT_EQ(text.rfind("Unzipping f", 0), 0u) << disk.name << ": " << text;
        }
    }
}

// The caption during a run: the percentage before the dialog's own caption, so that a
// minimised dialog shows the progress on the taskbar; it moves by time, only upwards, and the
// caption is the dialog's own again once the run has ended. Windows 95 and 98 keep the caption
// as it is (their wide calls are not there to keep every character of it).
TEST_F(Responsiveness, CaptionShowsThePercentageByTimeAndIsRestored) {
    for (uint32_t version : {0x00000004u, 0x80000004u}) {
        Fresh(ArchiveOf("stored"), true);
        host::SetVersion(version);
        host::SetFileCallTime(kDisks[0].perCallMicroseconds, kDisks[0].perKiBMicroseconds);
        const std::string own = "Parvok Self-Extractor - SETUP.EXE";
        std::vector<std::string> captions;  // each caption the run showed, in order
        uint32_t began = 0, last = 0;
        auto caption = [] {
            uint16_t wide[400];
            OsGetWindowTextWide(MainDialog, wide, 400);
            std::string text;
            for (const uint16_t* p = wide; *p; p++) text += char(*p);  // ASCII here
            return text;
        };
        host::SetPeekHook([&] {
            if (!ExtractionActive) return;
            if (captions.empty()) began = host::TickCount();
            last = host::TickCount();
            std::string now = caption();
            if (captions.empty() || captions.back() != now) captions.push_back(now);
        });
        std::string after;
        int step = 0;
        RunMainDialog([&](Window dialog) {
            if (step == 0) host::Click(dialog, IDOK);
            if (step == 1) {
                after = caption();
                host::Click(dialog, IDCANCEL);
            }
            return step++ < 2;
        });
        ASSERT_EQ(ExtractCount, 1) << version;
        EXPECT_EQ(after, own) << version;
        if (version & 0x80000000u) {
            EXPECT_EQ(captions, std::vector<std::string>{own});
            continue;
        }
        // The first poll may come before the first output.
        if (!captions.empty() && captions.front() == own) captions.erase(captions.begin());
        ASSERT_GE(captions.size(), 4u) << "the percentage moved during the run";
        EXPECT_LE(captions.size(), (last - began) * kMaxRedrawsPerSecond / 1000 + 3) << "by time, not by bytes";
        int previous = -1;
        for (const std::string& text : captions) {
            size_t cut = text.find("% - ");
            ASSERT_NE(cut, std::string::npos) << text;
            EXPECT_EQ(text.substr(cut + 4), own);
            int percent = std::stoi(text.substr(0, cut));
            EXPECT_GT(percent, previous) << text;
            EXPECT_LE(percent, 100);
            previous = percent;
        }
    }
}

// A name in UTF-8 reaches the screen as it is named on disk, on a Western system: the status
// line through the wide call, the meter through its wide text output (recorded in UTF-8);
// the same name in the code page on Windows 98 goes as before.
TEST_F(Responsiveness, StatusLineAndMeterShowTheNameAsOnDisk) {
    const std::string name = "\xE8\xA1\xA8\xE7\xA4\xBA.txt";  // 表示.txt
    for (bool meterAtOnce : {false, true}) {
        // Below 512 KB the status line shows until the meter's timer: on the slower disk the
        // run lasts long enough for polls to see it.
        testzip::Member member = testzip::Named(name, NoisyBytes(400000, 3), 0x0800);
        Fresh(testzip::Builder().Add(member).Build(), meterAtOnce);
        host::SetFileCallTime(kDisks[1].perCallMicroseconds, kDisks[1].perKiBMicroseconds);
        host::SetCodePage(1252);
        std::u16string status;              // the status line's text, as the wide calls read it
        host::SetPeekHook([&] {
            if (!ExtractionActive || meterAtOnce) return;
            uint16_t wide[300];
            OsGetDlgItemTextWide(MainDialog, IDC_STATUS, wide, 300);
            std::u16string text(reinterpret_cast<const char16_t*>(wide));
            if (!text.empty()) status = text;
        });
        UnzipThenClose();
        ASSERT_EQ(ExtractCount, 1) << testimage::LastBox();
        if (meterAtOnce) {
            bool named = false;
            for (const host::PaintCall& call : host::TextOuts()) named |= call.text == "Unzipping " + name;
            EXPECT_TRUE(named) << "the meter shows the name as it is on disk";
        } else {
            EXPECT_TRUE(status == u"Unzipping \u8868\u793A.txt") << "the status line shows the name as it is on disk";
        }
    }
}

}  // namespace
