// make_catalog: turns the catalogue texts and the two dialog layouts of catalog_source.h into
// the stub's compressed data, written as one C++ source file:
//
//   CatalogOffsets        CATALOG_ENTRIES uint16: offset of each text, and of the main dialog
//                         template (52)
//   CatalogStream         raw Deflate (RFC 1951): the 52 texts, NUL-terminated, then the main
//                         dialog template and 8 zero bytes
//   PasswordTemplateData  raw Deflate: the password dialog template and 8 zero bytes
//
// Each stream is one final block with dynamic Huffman codes, made by zlib at level 9; the tool
// checks that, the template sizes, and that the catalogue fits the block it is inflated into.
// Deterministic: the same sources and zlib give the same bytes.
//
// Usage: make_catalog <output.cpp>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "resources/catalog_source.h"
#include "resources/generator_bytes.h"
#include "base/catalog.h"

namespace {

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "make_catalog: %s\n", why.c_str());
    std::exit(1);
}

// A NUL-terminated UTF-16 string; the sources are ASCII.
void PutText(Bytes& out, const char* text) {
    for (const char* p = text; *p; p++) {
        if (static_cast<unsigned char>(*p) > 0x7F) Fail("dialog texts must be ASCII");
        Put16(out, static_cast<unsigned char>(*p));
    }
    Put16(out, 0);
}

void AlignTo4(Bytes& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

// A standard DLGTEMPLATE: header, no menu, the default class, the caption, the font; then one
// DLGITEMTEMPLATE per control on a 4-byte boundary, with no creation data.
Bytes BuildTemplate(const DialogSource& dialog) {
    Bytes out;
    Put32(out, dialog.style);
    Put32(out, 0);                          // extended style
    Put16(out, static_cast<uint32_t>(dialog.controlCount));
    Put16(out, static_cast<uint16_t>(dialog.x));
    Put16(out, static_cast<uint16_t>(dialog.y));
    Put16(out, static_cast<uint16_t>(dialog.cx));
    Put16(out, static_cast<uint16_t>(dialog.cy));
    Put16(out, 0);                          // no menu
    Put16(out, 0);                          // default dialog class
    PutText(out, dialog.caption);
    Put16(out, dialog.pointSize);
    PutText(out, dialog.faceName);
    for (int i = 0; i < dialog.controlCount; i++) {
        const DialogControlSource& control = dialog.controls[i];
        AlignTo4(out);
        Put32(out, control.style);
        Put32(out, 0);                      // extended style
        Put16(out, static_cast<uint16_t>(control.x));
        Put16(out, static_cast<uint16_t>(control.y));
        Put16(out, static_cast<uint16_t>(control.cx));
        Put16(out, static_cast<uint16_t>(control.cy));
        Put16(out, control.id);
        if (control.classAtom != 0) {
            Put16(out, 0xFFFF);
            Put16(out, control.classAtom);
        } else {
            PutText(out, control.className);
        }
        PutText(out, control.text);
        Put16(out, 0);                      // no creation data
    }
    if (out.size() != dialog.templateSize) {
        Fail("template of " + std::to_string(out.size()) + " bytes, expected " +
             std::to_string(dialog.templateSize));
    }
    out.insert(out.end(), TEMPLATE_ZERO_TAIL, 0);
    return out;
}

// Raw Deflate at level 9, checked to be one final block with dynamic codes, and checked to
// inflate back to the input.
Bytes Compress(const Bytes& input) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) Fail("deflateInit2");
    Bytes out(deflateBound(&stream, input.size()));
    stream.next_in = const_cast<Bytes::value_type*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) Fail("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);

    // First block header: BFINAL = 1 (so it is the only block), BTYPE = 2 (dynamic codes).
    if (out.empty() || (out[0] & 0x07) != 0x05) Fail("stream is not one final dynamic block");

    Bytes back(input.size() + 1);
    z_stream check{};
    inflateInit2(&check, -15);
    check.next_in = out.data();
    check.avail_in = static_cast<uInt>(out.size());
    check.next_out = back.data();
    check.avail_out = static_cast<uInt>(back.size());
    if (inflate(&check, Z_FINISH) != Z_STREAM_END || check.total_out != input.size() ||
        check.avail_in != 0) {
        Fail("stream does not inflate back");
    }
    inflateEnd(&check);
    back.resize(input.size());
    if (back != input) Fail("stream inflates to other bytes");
    return out;
}

void WriteArray(std::ostream& out, const char* declaration, const Bytes& bytes) {
    out << declaration << " = {";
    for (size_t i = 0; i < bytes.size(); i++) {
        out << (i % 16 == 0 ? "\n   " : "") << ' ' << static_cast<unsigned>(bytes[i]) << ',';
    }
    out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) Fail("usage: make_catalog <output.cpp>");

    Bytes catalog;
    uint32_t offsets[CATALOG_ENTRIES];
    for (int i = 0; i < CATALOG_SOURCE_TEXTS; i++) {
        // By index, the template's index left out.
        const int index = i < MSG_MAIN_TEMPLATE ? i : i + 1;
        if (CatalogSourceTexts[i].index != index) Fail("texts must be listed by index");
        offsets[index] = static_cast<uint32_t>(catalog.size());
        for (const char* p = CatalogSourceTexts[i].text; *p; p++) catalog.push_back(static_cast<uint8_t>(*p));
        catalog.push_back(0);
    }
    offsets[MSG_MAIN_TEMPLATE] = static_cast<uint32_t>(catalog.size());
    const Bytes mainTemplate = BuildTemplate(MainDialogSource);
    catalog.insert(catalog.end(), mainTemplate.begin(), mainTemplate.end());
    if (catalog.size() > CATALOG_GUARD_POS) {
        Fail("catalogue of " + std::to_string(catalog.size()) + " bytes does not fit " +
             std::to_string(CATALOG_GUARD_POS));
    }
    const Bytes passwordTemplate = BuildTemplate(PasswordDialogSource);
    if (passwordTemplate.size() > PASSWORD_TEMPLATE_BLOCK) Fail("password template too large");

    const Bytes catalogStream = Compress(catalog);
    const Bytes passwordStream = Compress(passwordTemplate);

    std::ostringstream out;
    out << "// Generated by resources/make_catalog from resources/catalog_source.h. Do not edit.\n"
        << "// Catalogue: " << catalog.size() << " bytes inflated (texts " << offsets[MSG_MAIN_TEMPLATE]
        << ", main dialog template " << mainTemplate.size() << "); password template "
        << passwordTemplate.size() << " bytes inflated.\n"
        << "#include \"base/catalog.h\"\n\n"
        << "const uint16_t CatalogOffsets[CATALOG_ENTRIES] = {";
    for (int i = 0; i < CATALOG_ENTRIES; i++) out << (i % 10 == 0 ? "\n   " : "") << ' ' << offsets[i] << ',';
    out << "\n};\n\n";
    out << "const uint32_t CatalogInflatedLength = " << catalog.size() << ";\n";
    out << "const uint32_t CatalogStreamLength = " << catalogStream.size() << ";\n";
    WriteArray(out, "const uint8_t CatalogStream[]", catalogStream);
    out << "\nconst uint32_t PasswordTemplateInflatedLength = " << passwordTemplate.size() << ";\n";
    out << "const uint32_t PasswordTemplateLength = " << passwordStream.size() << ";\n";
    WriteArray(out, "const uint8_t PasswordTemplateData[]", passwordStream);

    // Leave an unchanged file untouched, so that nothing is rebuilt for nothing.
    const std::string text = out.str();
    std::ifstream existing(argv[1], std::ios::binary);
    std::stringstream old;
    old << existing.rdbuf();
    if (existing && old.str() == text) return 0;
    existing.close();
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) Fail(std::string("cannot write ") + argv[1]);
    return 0;
}
