// Guards the progress meter control: its class registration, its four messages with 16-bit
// storage in the window words, the defaults of a new meter, the synchronous repaint, and the
// paint: the split at position/range, the two colour pairs, the centred text a quarter of the
// spare height down, and the 6-point font made and deleted around each paint.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "extract/record_walker.h"
#include "platform/host/host_machine.h"
#include "tests/unit/ui_test_support.h"
#include "ui/ui.h"

namespace {

// A dialog template holding one meter, built field by field (DLGTEMPLATE, then one
// DLGITEMTEMPLATE on a 4-byte boundary).
constexpr int16_t kMeterCx = 100;           // dialog units; the host maps one unit to 2 pixels
// Together with kMeterCx these give a meter of 200 by 24 client pixels, which every rectangle and
// split value below is measured against.
constexpr int16_t kMeterCy = 12;
constexpr int kMeterWidth = kMeterCx * 2;   // client pixels
constexpr int kMeterHeight = kMeterCy * 2;

// Builds the dialog template bytes by hand, so no resource file is needed; field order follows the
// layout named above.
std::string MeterDialogTemplate() {
    std::string t;
    auto word = [&t](uint16_t v) { testzip::Put16(t, v); };
    auto dword = [&t](uint32_t v) { testzip::Put32(t, v); };
    // Writes each character as one 16-bit word, then a zero word as terminator; only 8-bit
    // characters are expected.
    auto text = [&word](const char* s) { for (; *s; ++s) word(uint8_t(*s)); word(0); };
    dword(uint32_t(WS_POPUP | WS_VISIBLE | WS_CAPTION));  // style
    dword(0);                               // extended style
    word(1);                                // one control
    word(10); word(10); word(120); word(40);  // x, y, cx, cy
    word(0);                                // no menu
    word(0);                                // the default dialog class
    text("Meter test");                     // caption
    while (t.size() % 4) t.push_back('\0');
    // The control item starts here, after the padding that puts it on a 4-byte boundary.
    dword(uint32_t(WS_CHILD | WS_VISIBLE)); // control style
    dword(0);                               // extended style
    // The meter sits at the dialog's origin with the full 100 by 12 unit size.
    word(0); word(0); word(uint16_t(kMeterCx)); word(uint16_t(kMeterCy));
    word(IDC_METER);                        // id
    // Lower-case "meter" against the registered "Meter" checks that the class lookup ignores case.
    text("meter");                          // class by name, any case
    word(0);                                // empty title
    word(0);                                // no creation data
    return t;
}

class MeterTest : public ::testing::Test {
protected:
    // Each test starts from a fresh host with exactly one registered class, which
    // ClassIsRegisteredWithEveryField relies on.
    void SetUp() override {
        StartUiTest();
        ASSERT_TRUE(RegisterMeterClass(Instance));
        // An empty display name makes the default text "Unzipping " with nothing after it.
        DisplayName[0] = 0;
    }
    // Creates the meter in a dialog and runs body on it once the dialog is up.
    void WithMeter(const std::function<void(Window meter)>& body) {
        std::string bytes = MeterDialogTemplate();
        bool ran = false;
        // The idle handler runs body only on its first call, but ends the dialog on every call, so
        // the modal loop always exits with 1.
        host::SetIdleHandler([&](Window dialog) {
            if (!ran) {
                ran = true;
                Window meter = OsGetDlgItem(dialog, IDC_METER);
                EXPECT_NE(meter, nullptr);
                if (meter) body(meter);
            }
            OsEndDialog(dialog, 1);
            return true;
        });
        // The expected 1 is the value passed to OsEndDialog; any other result means the dialog
        // never reached idle.
        EXPECT_EQ(OsDialogBoxIndirectParam(Instance, bytes.data(), nullptr, TrivialDialog, 0), 1);
        EXPECT_TRUE(ran);
    }
    // Returns nonzero only for WM_INITDIALOG, so the dialog keeps default focus handling and
    // processes nothing else.
    static intptr_t TrivialDialog(Window, unsigned message, WParam, LParam) {
        return message == unsigned(WM_INITDIALOG);
    }
    // Paints the meter at once and returns its text outputs.
    static std::vector<host::PaintCall> PaintNow(Window meter) {
        // The log is cleared first so that TextOuts holds only this paint's output.
        host::ClearPaintLog();
        OsInvalidateRect(meter, nullptr, false);
        // Invalidating without erase and then updating forces a synchronous WM_PAINT before this
        // returns.
        OsUpdateWindow(meter);
        return host::TextOuts();
    }
};

TEST_F(MeterTest, ClassIsRegisteredWithEveryField) {
    ASSERT_EQ(host::RegisteredClasses().size(), 1u);
    const host::ClassRecord& c = host::RegisteredClasses()[0];
    EXPECT_EQ(c.className, "Meter");
    EXPECT_EQ(c.style, unsigned(CS_HREDRAW | CS_VREDRAW));
    // Pins the numeric value as well, so both redraw bits must be set and nothing else.
    EXPECT_EQ(c.style, 3u);
    EXPECT_EQ(c.proc, &MeterWndProc);
    EXPECT_EQ(c.classExtra, 0);
    // Four extra bytes hold two 16-bit words: the range at offset 0 and the position at offset 2.
    EXPECT_EQ(c.windowExtra, 4);
    EXPECT_EQ(c.instance, Instance);
    EXPECT_EQ(host::CursorId(c.cursor), int(IDC_ARROW));
}

TEST_F(MeterTest, NewMeterStandsAtFiftyOfAHundred) {
    WithMeter([](Window meter) {
        EXPECT_EQ(OsSendMessage(meter, MTR_GETRANGE, 0, 0), 100);
        EXPECT_EQ(OsSendMessage(meter, MTR_GETPOS, 0, 0), 50);
        const host::WindowInfo* info = host::Info(meter);
        // Reads the window words byte by byte, low byte first, to check the stored layout
        // independently of the get messages.
        EXPECT_EQ(info->extra[0] | (info->extra[1] << 8), 100) << "range in word 0";
        EXPECT_EQ(info->extra[2] | (info->extra[3] << 8), 50) << "position in word 2";
        EXPECT_EQ(OsSendMessage(meter, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
    });
}

TEST_F(MeterTest, ValuesKeepTheirLowSixteenBits) {
    const struct {
        WParam stored;
        LResult readBack;
    } cases[] = {{0, 0}, {100, 100}, {65535, 65535}, {65536, 0}, {70000, 4464}, {0x12345, 0x2345}};
    WithMeter([&](Window meter) {
        for (const auto& c : cases) {
            // Both set messages return 0 whatever value they store.
            EXPECT_EQ(OsSendMessage(meter, MTR_SETPOS, c.stored, 0), 0);
            EXPECT_EQ(OsSendMessage(meter, MTR_GETPOS, 0, 0), c.readBack) << "position " << c.stored;
            EXPECT_EQ(OsSendMessage(meter, MTR_SETRANGE, c.stored, 0), 0);
            EXPECT_EQ(OsSendMessage(meter, MTR_GETRANGE, 0, 0), c.readBack) << "range " << c.stored;
        }
    });
}

TEST_F(MeterTest, SettingRepaintsAtOnceWithoutErasing) {
    WithMeter([](Window meter) {
        for (unsigned message : {MTR_SETPOS, MTR_SETRANGE}) {
            host::ClearPaintLog();
            host::Info(meter)->invalidations.clear();
            OsSendMessage(meter, message, 30, 0);
            // Exactly one invalidation must be recorded, and its erase flag must be false.
            EXPECT_EQ(host::Info(meter)->invalidations, std::vector<bool>{false});
            // Two text outputs after clearing the log show that the paint completed inside
            // OsSendMessage.
            EXPECT_EQ(host::TextOuts().size(), 2u) << "painted before the message returned";
        }
    });
}

struct SplitCase {
    WParam range, position;
    int split;                              // pixels of the filled part
};

// Each split is width times position over range, truncated: 200*50/100 = 100, 200*1/200 = 1, and
// 200*2/3 = 133.
TEST_F(MeterTest, PaintSplitsAtPositionOverRange) {
    const SplitCase cases[] = {
        {100, 50, kMeterWidth / 2},
        {100, 0, 0},
        {100, 100, kMeterWidth},            // all in the highlight colour
        {0, 30, 0},                         // range 0 paints as 0 of 1: all empty
        {200, 1, kMeterWidth * 1 / 200},    // truncated
        {3, 2, kMeterWidth * 2 / 3},
    };
    // Only the part after the last backslash is drawn, so the text ends in "readme.txt".
    strcpy(DisplayName, "docs\\readme.txt");
    // The text's top is placed a quarter of the way into the height left over above the character
    // height.
    const int y = (kMeterHeight - host::kCharHeight) / 4;  // a quarter of the spare height
    WithMeter([&](Window meter) {
        for (const SplitCase& c : cases) {
            OsSendMessage(meter, MTR_SETRANGE, c.range, 0);
            OsSendMessage(meter, MTR_SETPOS, c.position, 0);
            std::vector<host::PaintCall> outs = PaintNow(meter);
            ASSERT_EQ(outs.size(), 2u);
            const host::PaintCall& filled = outs[0];
            const host::PaintCall& empty = outs[1];
            // Both outputs draw the same centred string at x = 100. Only their clip rectangles
            // differ, so the text is split at the same point as the bar.
            for (const host::PaintCall* out : {&filled, &empty}) {
                EXPECT_EQ(out->text, "Unzipping readme.txt");
                EXPECT_EQ(out->options, unsigned(ETO_OPAQUE | ETO_CLIPPED));
                EXPECT_EQ(out->x, kMeterWidth / 2);
                EXPECT_EQ(out->y, y);
                EXPECT_TRUE(out->hasRect);
            }
            EXPECT_EQ(filled.rect.left, 0);
            EXPECT_EQ(filled.rect.top, 0);
            EXPECT_EQ(filled.rect.right, c.split) << "range " << c.range << " position " << c.position;
            EXPECT_EQ(filled.rect.bottom, kMeterHeight);
            EXPECT_EQ(filled.bkColor, host::kHighlightColor);
            EXPECT_EQ(filled.textColor, host::kHighlightTextColor);
            EXPECT_EQ(empty.rect.left, c.split);
            EXPECT_EQ(empty.rect.right, kMeterWidth);
            EXPECT_EQ(empty.rect.bottom, kMeterHeight);
            // The empty part swaps the filled part's pair, so the text shows against either
            // background.
            EXPECT_EQ(empty.bkColor, host::kHighlightTextColor);
            EXPECT_EQ(empty.textColor, host::kHighlightColor);
        }
    });
}

TEST_F(MeterTest, TextIsCentredAndBeforeAnyMemberIsUnzippingAlone) {
    WithMeter([](Window meter) {
        std::vector<host::PaintCall> outs = PaintNow(meter);
        ASSERT_EQ(outs.size(), 2u);
        EXPECT_EQ(outs[0].text, "Unzipping ");
        bool centred = false;
        for (const host::PaintCall& call : host::PaintLog()) {
            // The last SetTextAlign in the log decides, so a later non-centre alignment would fail
            // the test.
            if (call.kind == "SetTextAlign") centred = call.options == unsigned(TA_CENTER);
        }
        EXPECT_TRUE(centred);
    });
}

TEST_F(MeterTest, LongestNameIsDrawnWhole) {
    // The name has the maximum stored length, and a forward slash is also treated as a separator.
    // The whole name must follow "Unzipping " without being cut.
    std::string name(MAX_STORED_NAME, 'n');
    strcpy(DisplayName, ("dir/" + name).c_str());
    WithMeter([&](Window meter) {
        std::vector<host::PaintCall> outs = PaintNow(meter);
        ASSERT_EQ(outs.size(), 2u);
        EXPECT_EQ(outs[1].text, "Unzipping " + name);
    });
}

// The height is minus 6 points at the device's vertical dpi: -(6*96/72) = -8, -(6*120/72) = -10,
// -(6*72/72) = -6.
TEST_F(MeterTest, FontIsMadeForEachPaintAndDeleted) {
    const struct {
        int dpi;
        int32_t height;
    } cases[] = {{96, -8}, {120, -10}, {72, -6}};
    for (const auto& c : cases) {
        // Each case restarts the host so that the dpi applies to a fresh setup, then registers the
        // class again.
        StartUiTest();
        ASSERT_TRUE(RegisterMeterClass(Instance));
        host::SetLogPixelsY(c.dpi);
        WithMeter([&](Window meter) {
            size_t fontsBefore = host::Fonts().size();
            std::vector<host::PaintCall> outs = PaintNow(meter);
            // Exactly one font is created by the paint, not one per text output.
            ASSERT_EQ(host::Fonts().size(), fontsBefore + 1);
            const host::FontRecord& font = host::Fonts().back();
            EXPECT_EQ(font.description.height, c.height) << c.dpi << " dpi";
            EXPECT_EQ(font.description.charSet, SHIFTJIS_CHARSET);
            EXPECT_STREQ(font.description.faceName, "MS Sans Serif");
            EXPECT_EQ(font.description.width | font.description.escapement | font.description.orientation |
                          font.description.weight,
                      0);
            EXPECT_EQ(font.description.italic | font.description.underline | font.description.strikeOut |
                          font.description.outPrecision | font.description.clipPrecision | font.description.quality |
                          font.description.pitchAndFamily,
                      0);
            EXPECT_TRUE(font.deleted) << "deleted at the end of the paint";
            ASSERT_EQ(outs.size(), 2u);
            EXPECT_EQ(outs[0].font, font.font);
            EXPECT_EQ(outs[1].font, font.font);
            // Any device context obtained while painting must already be released when the paint
            // returns.
            EXPECT_EQ(host::LiveDeviceContexts(), 0) << "the display DC is deleted at once";
        });
    }
}

TEST_F(MeterTest, WithoutItsFontTheTextUsesTheCurrentOneAndNothingIsDeleted) {
    // With font creation failing, the paint must neither select nor delete any object, so the
    // current font is left in place.
    host::InjectFault({host::FaultKind::CreateFont});
    WithMeter([](Window meter) {
        std::vector<host::PaintCall> outs = PaintNow(meter);
        EXPECT_EQ(outs.size(), 2u);
        for (const host::PaintCall& call : host::PaintLog()) {
            EXPECT_NE(call.kind, "DeleteObject");
            EXPECT_NE(call.kind, "SelectObject");
        }
    });
}

TEST_F(MeterTest, WithoutTheTextHeightOnlyTheEmptyPartIsDrawn) {
    // Without a text extent only one output remains: position 25 of 100 puts the split at 50, and
    // the empty part runs from there to 200.
    host::InjectFault({host::FaultKind::TextExtent});
    WithMeter([](Window meter) {
        OsSendMessage(meter, MTR_SETPOS, 25, 0);
        std::vector<host::PaintCall> outs = PaintNow(meter);
        ASSERT_EQ(outs.size(), 1u);
        EXPECT_EQ(outs[0].rect.left, kMeterWidth / 4);
        EXPECT_EQ(outs[0].rect.right, kMeterWidth);
        EXPECT_EQ(outs[0].y, 0) << "the text goes to the top";
        EXPECT_EQ(outs[0].bkColor, host::kHighlightTextColor);
    });
}

}  // namespace

// The meter's percentage is formed in 32-bit arithmetic; it must equal the 64-bit quotient
// (modulo 2^32) for every pair, including parts above the whole and products past 32 bits.
TEST(MeterPercent, EqualsTheSixtyFourBitQuotient) {
    // 42949672 is the largest part whose product with 100 fits in 32 bits. 42949673 is the first
    // part past it, and the values near 2^31 and 2^32 test the top edge.
    const uint32_t edges[] = {0u, 1u, 2u, 3u, 99u, 100u, 101u, 65535u, 65536u, 42949672u, 42949673u,
                              0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    auto expected = [](uint32_t part, uint32_t whole) {
        return static_cast<uint32_t>(static_cast<uint64_t>(part) * 100 / whole);
    };
    for (uint32_t whole : edges) {
        // A zero whole is skipped because the expected quotient is undefined there.
        if (whole == 0) continue;
        for (uint32_t part : edges) EXPECT_EQ(WholePercent(part, whole), expected(part, whole)) << part << "/" << whole;
    }
    uint32_t seed = 7;
    for (int i = 0; i < 20000; i++) {
        // A linear congruential step gives a fixed, repeatable sequence, so any failure can be
        // reproduced.
        seed = seed * 1664525u + 1013904223u;
        // Shifting by i % 32 spreads the wholes over every magnitude, and OR-ing in 1 keeps each
        // one nonzero.
        const uint32_t whole = (seed >> (i % 32)) | 1u;
        seed = seed * 1664525u + 1013904223u;
        // Odd iterations keep the part below the whole. Even ones allow any part, including parts
        // above the whole.
        const uint32_t part = i % 2 ? seed % whole : seed;
        ASSERT_EQ(WholePercent(part, whole), expected(part, whole)) << part << "/" << whole;
    }
}
