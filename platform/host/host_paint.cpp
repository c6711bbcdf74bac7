// Simulated painting: device contexts, fonts, colours and text output, every call recorded
// in order in host::PaintLog so tests can check what a window drew (colours, rectangles,
// reference points, text, font).
//
// Text measures kCharWidth pixels per character and kCharHeight pixels high in any font.
// A device context keeps its colours, alignment and selected font; a fresh context (of
// OsBeginPaint or OsCreateDisplayDC) starts with black text on white, alignment 0 and the
// stock system font selected (host::SystemFont()), as on Windows.
#include "platform/host/host_machine.h"
#include "platform/host/host_internal.h"

#include <cstring>
#include <map>
#include <memory>

namespace {

char SystemFontObject;                      // the stock font every fresh context holds

Font StockFont() { return reinterpret_cast<Font>(&SystemFontObject); }

struct Dc {
    Window window = nullptr;                // for paint contexts
    bool display = false;
    uint32_t bk = 0x00FFFFFF, text = 0x00000000;
    unsigned align = 0;
    Font font = StockFont();
};

struct PaintState {
    std::vector<host::PaintCall> log;
    std::vector<host::FontRecord> fonts;
    std::vector<std::unique_ptr<char>> fontObjects;
    std::map<DeviceContext, Dc> dcs;
    std::vector<std::unique_ptr<char>> dcObjects;
    int logPixelsY = 96;
};

PaintState& Paint() {
    static PaintState state;
    return state;
}

Dc* DcOf(DeviceContext dc) {
    auto it = Paint().dcs.find(dc);
    return it == Paint().dcs.end() ? nullptr : &it->second;
}

DeviceContext NewDc(Window window, bool display) {
    PaintState& p = Paint();
    p.dcObjects.push_back(std::make_unique<char>(0));
    DeviceContext dc = reinterpret_cast<DeviceContext>(p.dcObjects.back().get());
    Dc d;
    d.window = window;
    d.display = display;
    p.dcs[dc] = d;
    return dc;
}

void Note(const host::PaintCall& c) {
    if (host::detail::KeepingRecords()) Paint().log.push_back(c);
}

host::PaintCall Call(const char* kind, const Dc* d) {
    host::PaintCall c{};
    c.kind = kind;
    c.window = d ? d->window : nullptr;
    c.hasRect = false;
    c.rect = OsRect{0, 0, 0, 0};
    c.bkColor = d ? d->bk : 0;
    c.textColor = d ? d->text : 0;
    c.font = d ? d->font : nullptr;
    return c;
}

}  // namespace

namespace host {
namespace detail {

void ResetPaint() { Paint() = PaintState{}; }

}  // namespace detail

const std::vector<PaintCall>& PaintLog() { return Paint().log; }
void ClearPaintLog() { Paint().log.clear(); }

std::vector<PaintCall> TextOuts() {
    std::vector<PaintCall> out;
    for (const PaintCall& c : Paint().log) {
        if (c.kind == "ExtTextOut") out.push_back(c);
    }
    return out;
}

const std::vector<FontRecord>& Fonts() { return Paint().fonts; }
void SetLogPixelsY(int dpi) { Paint().logPixelsY = dpi; }

Font SystemFont() { return StockFont(); }

int LiveDeviceContexts() {
    int n = 0;
    for (auto& entry : Paint().dcs) n += entry.second.display ? 1 : 0;
    return n;
}

}  // namespace host

// BeginPaint validates the window and hands out a fresh context for it.
DeviceContext OsBeginPaint(Window window, OsPaint* paint) {
    host::WindowInfo* w = host::Info(window);
    if (!w || w->destroyed || !paint) return nullptr;
    w->invalid = false;
    memset(paint, 0, sizeof *paint);
    paint->dc = NewDc(window, false);
    Dc* d = DcOf(paint->dc);
    host::PaintCall c = Call("BeginPaint", d);
    Note(c);
    return paint->dc;
}

void OsEndPaint(Window window, const OsPaint* paint) {
    if (!paint) return;
    Dc* d = DcOf(paint->dc);
    if (!d) return;
    host::PaintCall c = Call("EndPaint", d);
    c.window = window;
    Note(c);
    Paint().dcs.erase(paint->dc);
}

DeviceContext OsCreateDisplayDC() { return NewDc(nullptr, true); }

void OsDeleteDC(DeviceContext dc) {
    Dc* d = DcOf(dc);
    if (d && d->display) Paint().dcs.erase(dc);
}

int OsGetDeviceCaps(DeviceContext dc, int index) {
    if (!DcOf(dc)) return 0;
    return index == LOGPIXELSY ? Paint().logPixelsY : 0;
}

Font OsCreateFontIndirect(const OsFontDescription* description) {
    PaintState& p = Paint();
    if (!description || host::detail::CallFails(host::FaultKind::CreateFont)) return nullptr;
    p.fontObjects.push_back(std::make_unique<char>(0));
    Font font = reinterpret_cast<Font>(p.fontObjects.back().get());
    host::FontRecord r;
    r.font = font;
    r.description = *description;
    r.deleted = false;
    p.fonts.push_back(r);
    return font;
}

// SelectObject for fonts: the previous font out (none when the context had none).
void* OsSelectObject(DeviceContext dc, void* object) {
    Dc* d = DcOf(dc);
    if (!d || !object) return nullptr;
    Font previous = d->font;
    d->font = static_cast<Font>(object);
    host::PaintCall c = Call("SelectObject", d);
    Note(c);
    return previous;
}

// DeleteObject: a created font once; the stock font is not deleted but the call succeeds.
bool OsDeleteObject(void* object) {
    if (object == StockFont()) return true;
    for (host::FontRecord& r : Paint().fonts) {
        if (r.font == object && !r.deleted) {
            r.deleted = true;
            host::PaintCall c = Call("DeleteObject", nullptr);
            c.font = r.font;
            Note(c);
            return true;
        }
    }
    return false;
}

uint32_t OsGetSysColor(int index) {
    if (index == COLOR_HIGHLIGHT) return host::kHighlightColor;
    if (index == COLOR_HIGHLIGHTTEXT) return host::kHighlightTextColor;
    return 0x00C0C0C0;
}

// SetBkColor and SetTextColor: records the call, sets the context's colour, returns the old
// one (CLR_INVALID for an unknown context).
static uint32_t SetContextColour(DeviceContext dc, const char* kind, uint32_t Dc::*colour,
                                 uint32_t color) {
    Dc* d = DcOf(dc);
    if (!d) return 0xFFFFFFFF;
    uint32_t previous = d->*colour;
    host::PaintCall c = Call(kind, d);
    c.color = color;
    d->*colour = color;
    Note(c);
    return previous;
}

uint32_t OsSetBkColor(DeviceContext dc, uint32_t color) {
    return SetContextColour(dc, "SetBkColor", &Dc::bk, color);
}

uint32_t OsSetTextColor(DeviceContext dc, uint32_t color) {
    return SetContextColour(dc, "SetTextColor", &Dc::text, color);
}

unsigned OsSetTextAlign(DeviceContext dc, unsigned align) {
    Dc* d = DcOf(dc);
    if (!d) return 0xFFFFFFFF;              // GDI_ERROR
    unsigned previous = d->align;
    d->align = align;
    host::PaintCall c = Call("SetTextAlign", d);
    c.options = align;
    Note(c);
    return previous;
}

bool OsGetTextExtentPoint(DeviceContext dc, const char* text, int length, OsSize* size) {
    Dc* d = DcOf(dc);
    host::PaintCall c = Call("GetTextExtentPoint", d);
    c.text = text && length > 0 ? std::string(text, size_t(length)) : std::string();
    Note(c);
    if (!d || !size || length < 0 || host::detail::CallFails(host::FaultKind::TextExtent)) return false;
    size->cx = host::kCharWidth * length;
    size->cy = host::kCharHeight;
    return true;
}

// The text is recorded in UTF-8.
bool OsExtTextOut(DeviceContext dc, int x, int y, unsigned options, const OsRect* rect,
                  const uint16_t* text, int length) {
    Dc* d = DcOf(dc);
    if (!d) return false;
    host::PaintCall c = Call("ExtTextOut", d);
    c.x = x;
    c.y = y;
    c.options = options;
    c.hasRect = rect != nullptr;
    if (rect) c.rect = *rect;
    c.text = text && length > 0
                 ? host::detail::NarrowOf(std::u16string(reinterpret_cast<const char16_t*>(text), size_t(length)), CP_UTF8)
                 : std::string();
    Note(c);
    return true;
}
