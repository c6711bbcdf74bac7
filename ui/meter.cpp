// The progress meter: a window class of the program's own ("Meter"), placed in the main
// dialog over the status line. It draws a bar split at position/range and the current
// progress text ("Unzipping" and the member's file name) centred across the whole control,
// in the highlight colour left of the split and in the highlight-text colour right of it,
// the letters taking the opposite colour on each side.
//
// Per-window data: two unsigned 16-bit words in the window's extra bytes, the range at word
// index 0 and the position at index 2; nothing else is stored. Values above 65,535 keep their
// low 16 bits. The control paints all of its client area opaquely, so its class has no
// background brush and every invalidation is made without erasing.
//
// The extraction's progress comes here through one entry point, ShowProgress: the extraction
// counts bytes and names the member, and this file turns that into the meter's position, the
// progress text and the status line.
//
// Module state: MeterShown, and what the progress last drawn showed (ShownPercent,
// NameStale, CaptionPercent) and when (LastRedrawTick, RedrawDue).
#include <string.h>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/run_state.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/member_output.h"
#include "extract/record_walker.h"
#include "platform/platform.h"
#include "ui/ui.h"

const char MeterClassName[] = "Meter";

bool MeterShown;  // the meter stands in place of the status line

static unsigned ShownPercent;    // the position last given to the meter by the progress
static unsigned CaptionPercent;  // the percentage last shown in the caption, or NO_PERCENT
constexpr unsigned NO_PERCENT = ~0u;
static bool NameStale;           // a member started since the progress text was last drawn
static uint32_t LastRedrawTick;  // tick count at the last redraw of the progress
static bool RedrawDue;           // the next change is drawn whatever the time

static const char MeterFontFace[] = "MS Sans Serif";
constexpr int METER_POINT_SIZE = 6;  // character height of the progress text
constexpr int POINTS_PER_INCH = 72;
constexpr int STANDARD_DPI = 96;     // the pixels per inch that pixel sizes are made for
constexpr uint16_t METER_DEFAULT_RANGE = 100;
constexpr uint16_t METER_DEFAULT_POSITION = 50;
static const char HeightProbe[] = "X";  // the text measured for the text's height
static_assert(STATUS_TEXT_SIZE >= 16 + 4 * MAX_STORED_NAME, "the progress text takes the longest name in UTF-8");

// Registers the "Meter" class: redrawn whole on every resize, MeterWndProc, no class bytes,
// METER_EXTRA_BYTES window bytes, the arrow cursor, no icon, no brush, no menu.
bool RegisterMeterClass(Module instance) {
    OsWindowClass meterClass;
    meterClass.style = CS_HREDRAW | CS_VREDRAW;
    meterClass.proc = MeterWndProc;
    meterClass.classExtra = 0;
    meterClass.windowExtra = METER_EXTRA_BYTES;
    meterClass.instance = instance;
    meterClass.cursor = OsLoadCursor(IDC_ARROW);
    meterClass.className = MeterClassName;
    return OsRegisterClass(&meterClass);
}

// Invalidates the whole control without erasing and repaints it at once: the one thread is
// busy extracting, so the control cannot wait for the message loop.
static void RepaintNow(Window window) {
    OsInvalidateRect(window, nullptr, false);
    OsUpdateWindow(window);
}

static LResult OnSetRange(Window window, WParam range) {
    OsSetWindowWord(window, METER_WORD_RANGE, static_cast<uint16_t>(range));
    RepaintNow(window);
    return 0;
}

static LResult OnSetPosition(Window window, WParam position) {
    OsSetWindowWord(window, METER_WORD_POSITION, static_cast<uint16_t>(position));
    RepaintNow(window);
    return 0;
}

// A new meter stands at 50 of 100 until it is told otherwise.
static LResult OnCreate(Window window) {
    OsSendMessage(window, MTR_SETRANGE, METER_DEFAULT_RANGE, 0);
    OsSendMessage(window, MTR_SETPOS, METER_DEFAULT_POSITION, 0);
    return 0;
}

int DisplayPixelsPerInch() {
    int pixelsPerInch = 0;
    DeviceContext display = OsCreateDisplayDC();
    if (display) {
        pixelsPerInch = OsGetDeviceCaps(display, LOGPIXELSY);
        OsDeleteDC(display);
    }
    return pixelsPerInch;
}

int ScaleFromStandardDpi(int pixels, int pixelsPerInch) {
    if (pixelsPerInch <= 0) return pixels;
    return (pixels * pixelsPerInch + STANDARD_DPI / 2) / STANDARD_DPI;
}

// The meter's font, made afresh for each paint: "MS Sans Serif" at 6 points for the display's
// vertical resolution, character set SHIFTJIS_CHARSET, every other field 0. With create true
// it is made and selected into dc, and the font selected before is returned (none when the
// font cannot be made). With create false, oldFont is selected back and the font that comes
// out is deleted; when oldFont is none nothing is selected or deleted.
void* SelectDialogFont(DeviceContext dc, void* oldFont, bool create) {
    if (!create) {
        if (oldFont) {
            void* taken = OsSelectObject(dc, oldFont);
            if (taken) {
                OsDeleteObject(taken);
            }
        }
        return nullptr;
    }
    int pixelsPerInch = DisplayPixelsPerInch();
    OsFontDescription description;
    memset(&description, 0, sizeof description);
    description.height = pixelsPerInch * -METER_POINT_SIZE / POINTS_PER_INCH;  // truncated toward zero
    description.charSet = SHIFTJIS_CHARSET;
    static_assert(sizeof MeterFontFace <= sizeof description.faceName, "face name fits LOGFONT");
    memcpy(description.faceName, MeterFontFace, sizeof MeterFontFace);
    Font font = OsCreateFontIndirect(&description);
    if (!font) {
        return nullptr;
    }
    void* previous = OsSelectObject(dc, font);
    if (!previous) {
        OsDeleteObject(font);  // not selected: nothing would delete it later
    }
    return previous;
}

// Exchanges the background and text colours of dc. text is the text colour in force; the
// result is the new text colour (the background colour that was in force).
static uint32_t SwapColours(DeviceContext dc, uint32_t text) {
    uint32_t background = OsSetBkColor(dc, text);
    OsSetTextColor(dc, background);
    return background;
}

// Paints the control: the part left of the split in COLOR_HIGHLIGHT with the text in
// COLOR_HIGHLIGHTTEXT, the rest the other way round, the text centred horizontally and placed a
// quarter of the spare height below the top. A range of 0 paints as 0 of 1 (all empty).
// When the text's height cannot be measured, the filled part is skipped and the empty part's
// text goes to the top of the control; the empty part is painted all the same, so the
// control never keeps stale pixels.
static LResult OnPaint(Window window) {
    int32_t range = static_cast<int32_t>(OsSendMessage(window, MTR_GETRANGE, 0, 0));
    int32_t position = static_cast<int32_t>(OsSendMessage(window, MTR_GETPOS, 0, 0));
    if (range == 0) {
        range = 1;
        position = 0;
    }
    uint16_t text[STATUS_TEXT_SIZE];
    int length = FormatStatusTextWide(text) - 1;  // without its terminator
    if (length < 0) length = 0;

    OsPaint paint;
    DeviceContext dc = OsBeginPaint(window, &paint);
    void* oldFont = SelectDialogFont(dc, nullptr, true);
    uint32_t textColour = OsGetSysColor(COLOR_HIGHLIGHT);
    OsSetBkColor(dc, OsGetSysColor(COLOR_HIGHLIGHTTEXT));
    OsSetTextColor(dc, textColour);
    OsSetTextAlign(dc, TA_CENTER);
    textColour = SwapColours(dc, textColour);  // filled part: highlight behind, text light

    OsRect client = {0, 0, 0, 0};
    OsGetClientRect(window, &client);
    int32_t width = client.right;
    int32_t height = client.bottom;
    int32_t split = width * position / range;
    int x = width / 2;
    int y = 0;
    OsSize probe;
    if (OsGetTextExtentPoint(dc, HeightProbe, 1, &probe)) {
        int32_t spare = height - probe.cy;
        y = spare >= 0 ? spare / 4 : -((3 - spare) / 4);  // a quarter, rounded down
        OsRect filled = {0, 0, split, height};
        OsExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &filled, text, length);
    }
    OsRect empty = {split, 0, width, height};
    SwapColours(dc, textColour);  // empty part: light behind, text highlight
    OsExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &empty, text, length);

    SelectDialogFont(dc, oldFont, false);
    OsEndPaint(window, &paint);
    return 0;
}

// ---- progress of the extraction ---------------------------------------------------------

// part = q * whole + r, so the percentage is 100 q plus 100 r / whole; the second term is
// counted by adding r a hundred times and taking whole off each time the sum reaches it, which
// never leaves 32 bits (r < whole). The 32-bit stub thus needs no 64-bit division helper, and
// this runs at most once per piece of output.
uint32_t WholePercent(uint32_t part, uint32_t whole) {
    uint32_t percent = part / whole * 100;
    const uint32_t rest = part % whole;
    uint32_t sum = 0;  // k * rest modulo whole, after k additions
    for (int k = 0; k < 100; k++) {
        if (sum >= whole - rest) {
            sum -= whole - rest;
            percent++;
        } else {
            sum += rest;
        }
    }
    return percent;
}

// The whole-number percentage of BytesDone in the total size, formed without overflow. An
// archive that records no size is all done as soon as anything was written.
static unsigned ProgressPercent() {
    uint32_t total = SfxConfig.totalSize;
    if (total == 0) return 100;
    return WholePercent(BytesDone, total) & 0xFFFF;
}

void FormatStatusText(char* buffer) {
    OsFormat(buffer, STATUS_TEXT_SIZE, CatalogText(MSG_UNZIPPING), FileNamePart(DisplayName));
}

int FormatStatusTextWide(uint16_t* wide) {
    char text[STATUS_TEXT_SIZE];
    FormatStatusText(text);
    return OsMultiByteToWideChar(ShownNameInUtf8 ? CP_UTF8 : CP_ACP, 0, text, -1, wide, STATUS_TEXT_SIZE);
}

// The progress text in the status line; a name in UTF-8 through the wide call. With the meter
// shown the status line is left alone: the meter paints the same text. Reads MainDialog,
// MeterShown, DisplayName, ShownNameInUtf8.
static void ShowStatusText() {
    if (MeterShown) return;
    if (ShownNameInUtf8) {
        uint16_t wide[STATUS_TEXT_SIZE];
        FormatStatusTextWide(wide);
        OsSetDlgItemTextWide(MainDialog, IDC_STATUS, wide);
    } else {
        char text[STATUS_TEXT_SIZE];
        FormatStatusText(text);
        OsSetDlgItemText(MainDialog, IDC_STATUS, text);
    }
    OsInvalidateRect(OsGetDlgItem(MainDialog, IDC_STATUS), nullptr, false);
}

void StartProgress() {
    BytesDone = 0;
    ProgressMark = 0;
    ExtractCount = 0;
    ShownPercent = 0;
    CaptionPercent = NO_PERCENT;
    NameStale = false;
    RedrawDue = true;
    MakePollDue();
}

// Draws what changed since the last redraw: the member's name (in the status line, or in the
// meter when it is shown), the meter's percentage and the percentage in the caption (which a
// minimised dialog shows on the taskbar). Unless now, it waits until
// PROGRESS_REDRAW_MS have passed since the last redraw; when nothing that shows has changed
// it draws nothing, and the next change is drawn at once. The meter repaints itself on
// MTR_SETPOS; the dialog is updated at once, as the one thread is busy extracting. Reads
// MainDialog, MeterShown, BytesDone, DisplayName, SfxConfig.totalSize; writes ProgressMark
// and the state above.
static void RedrawProgress(bool now) {
    if (MainDialog == nullptr) return;
    uint32_t tick = OsGetTickCount();
    if (!now && !RedrawDue && tick - LastRedrawTick < PROGRESS_REDRAW_MS) return;
    bool changed = NameStale;
    if (NameStale) ShowStatusText();
    NameStale = false;
    unsigned percent = ProgressPercent();
    if (MeterShown && BytesDone != ProgressMark) {
        ProgressMark = BytesDone;
        changed |= percent != ShownPercent;
        ShownPercent = percent;
    }
    if (percent != CaptionPercent) {
        CaptionPercent = percent;
        ShowPercentInCaption(percent);
        changed = true;
    }
    if (!changed) return;
    LastRedrawTick = tick;
    RedrawDue = false;
    if (MeterShown) OsSendDlgItemMessage(MainDialog, IDC_METER, MTR_SETPOS, ShownPercent, 0);
    OsUpdateWindow(MainDialog);
}

// The extraction's progress hook (extract/member_output.h). Before a question box the meter is
// brought up to date at once when it is shown, so that the box covers a current meter.
void ShowProgress(ProgressEvent event) {
    switch (event) {
    case PROGRESS_MEMBER_STARTED:
        NameStale = true;
        RedrawProgress(false);
        break;
    case PROGRESS_BYTES_FLUSHED:
        RedrawProgress(false);
        break;
    case PROGRESS_QUESTION_AHEAD:
        if (MeterShown) RedrawProgress(true);
        break;
    }
}

// ---- the window class ----------------------------------------------------------------------

// The meter's window procedure: its own four messages, creation, painting, and the dialog
// code that makes the dialog manager treat it as a static control.
LResult MeterWndProc(Window window, unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case MTR_SETRANGE:
        return OnSetRange(window, wParam);
    case MTR_GETRANGE:
        return OsGetWindowWord(window, METER_WORD_RANGE);
    case MTR_SETPOS:
        return OnSetPosition(window, wParam);
    case MTR_GETPOS:
        return OsGetWindowWord(window, METER_WORD_POSITION);
    case WM_CREATE:
        return OnCreate(window);
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_PAINT:
        return OnPaint(window);
    default:
        return OsDefWindowProc(window, message, wParam, lParam);
    }
}
