// The simulated desktop's reader of dialog templates: the DLGTEMPLATE and DLGITEMTEMPLATE bytes
// that the program hands to OsDialogBoxIndirectParam, parsed as the system's dialog manager
// reads them (header, menu, class, caption, font, then each item on a 4-byte boundary).
// Extended templates are refused. Every field is bounded by the given size.
#include <cstring>
#include <string>

#include "platform/host/host_internal.h"
#include "platform/host/host_machine.h"

namespace {

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Dword(const uint8_t* p) { return uint32_t(Word(p)) | (uint32_t(Word(p + 2)) << 16); }

// Reads a UTF-16 string (narrowed); false when it runs past the end.
bool ReadText(const uint8_t* base, size_t size, size_t& at, std::string& out) {
    out.clear();
    for (;;) {
        if (at + 2 > size) return false;
        uint16_t unit = Word(base + at);
        at += 2;
        if (unit == 0) return true;
        out += unit <= 0xFF ? char(unit) : '?';
    }
}

// A menu, class or title field: 0x0000 none, 0xFFFF and an ordinal, or a string.
bool ReadField(const uint8_t* base, size_t size, size_t& at, std::string& text, uint16_t& ordinal) {
    ordinal = 0;
    text.clear();
    if (at + 2 > size) return false;
    uint16_t first = Word(base + at);
    if (first == 0x0000) {
        at += 2;
        return true;
    }
    if (first == 0xFFFF) {
        if (at + 4 > size) return false;
        ordinal = Word(base + at + 2);
        at += 4;
        return true;
    }
    return ReadText(base, size, at, text);
}

}  // namespace

namespace host {
namespace detail {

const char* AtomClassName(uint16_t atom) {
    switch (atom) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case 0x83: return "ListBox";
    case 0x84: return "ScrollBar";
    case 0x85: return "ComboBox";
    default: return "";
    }
}

}  // namespace detail

DialogTemplate ParseDialogTemplate(const void* bytes, size_t size) {
    DialogTemplate t{};
    t.valid = false;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    if (!b || size < 18) {
        t.error = "template shorter than its header";
        return t;
    }
    if (Word(b) == 1 && Word(b + 2) == 0xFFFF) {
        t.error = "extended template";
        return t;
    }
    t.style = Dword(b);
    t.exStyle = Dword(b + 4);
    uint16_t count = Word(b + 8);
    t.x = int16_t(Word(b + 10));
    t.y = int16_t(Word(b + 12));
    t.cx = int16_t(Word(b + 14));
    t.cy = int16_t(Word(b + 16));
    size_t at = 18;
    uint16_t ordinal;
    if (!ReadField(b, size, at, t.menu, ordinal) || !ReadField(b, size, at, t.className, ordinal) ||
        !ReadText(b, size, at, t.caption)) {
        t.error = "header texts run past the end";
        return t;
    }
    t.pointSize = 0;
    if (t.style & DS_SETFONT) {
        if (at + 2 > size) {
            t.error = "font runs past the end";
            return t;
        }
        t.pointSize = Word(b + at);
        at += 2;
        if (!ReadText(b, size, at, t.faceName)) {
            t.error = "face name runs past the end";
            return t;
        }
    }
    for (unsigned i = 0; i < count; ++i) {
        at = (at + 3) & ~size_t(3);
        TemplateItem item{};
        if (at + 18 > size) {
            t.error = "item " + std::to_string(i) + " runs past the end";
            return t;
        }
        item.style = Dword(b + at);
        item.exStyle = Dword(b + at + 4);
        item.x = int16_t(Word(b + at + 8));
        item.y = int16_t(Word(b + at + 10));
        item.cx = int16_t(Word(b + at + 12));
        item.cy = int16_t(Word(b + at + 14));
        item.id = Word(b + at + 16);
        at += 18;
        uint16_t titleOrdinal;
        if (!ReadField(b, size, at, item.className, item.classAtom) ||
            !ReadField(b, size, at, item.title, titleOrdinal) || at + 2 > size) {
            t.error = "item " + std::to_string(i) + " texts run past the end";
            return t;
        }
        if (item.classAtom) item.className = detail::AtomClassName(item.classAtom);
        item.creationDataSize = Word(b + at);
        at += 2 + item.creationDataSize;
        if (at > size) {
            t.error = "item " + std::to_string(i) + " creation data runs past the end";
            return t;
        }
        t.items.push_back(item);
    }
    t.size = at;
    t.valid = true;
    return t;
}

}  // namespace host
