// Version resource decoding, editing and encoding.
#include "tools/mksfx/version_info.h"


#include <algorithm>
#include <cstdio>

namespace mksfx {
namespace {

// Each node opens with three 16-bit fields, so DecodeNode rejects any node with fewer bytes than
// this before it reads them.
constexpr size_t kNodeHeader = 6;               // wLength, wValueLength, wType
// The node type sets the unit of wValueLength: bytes for a binary node, UTF-16 units for a text
// node, so DecodeNode doubles it and EncodeNode halves the value size.
constexpr uint16_t kTypeBinary = 0;
constexpr uint16_t kTypeText = 1;
// DecodeVersionInfo rejects a root value of any other size, and the offsets below index into this
// block.
constexpr size_t kFixedInfoSize = 52;           // VS_FIXEDFILEINFO
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructVersion = 0x00010000;
constexpr uint32_t kFileFlagsMask = 0x3F;       // VS_FFI_FILEFLAGSMASK
constexpr uint32_t kFileOsNtWindows32 = 0x40004;
constexpr uint32_t kFileTypeApp = 1;
// Byte offsets into the fixed block; each version is two 32-bit words, most significant first, so
// writers fill field and field + 4.
constexpr int kFixedFileVersion = 8;            // MS, LS
constexpr int kFixedProductVersion = 16;        // MS, LS
constexpr int kFixedFlagsMask = 24;
constexpr int kFixedOs = 32;
constexpr int kFixedType = 36;
// Appended as 32 bits, this gives the language word and then the code page, matching the string
// table key 040904B0 that NewVersionInfo creates.
constexpr uint32_t kTranslationUsEnglishUnicode = 0x04B00409;  // language 0x409, code page 1200
// Depth counts from 1 at the root, so the deepest accepted node lies four levels down, counting
// the root.
constexpr int kMaxDepth = 4;                    // root, StringFileInfo, table, string

const std::u16string kRootKey = u"VS_VERSION_INFO";
const std::u16string kStringFileInfo = u"StringFileInfo";
const std::u16string kVarFileInfo = u"VarFileInfo";

[[noreturn]] void Bad(const std::string& why) { throw BuildError("stub: its version information: " + why); }

// Rounds up to a multiple of 4, e.g. 13 becomes 16 and 16 stays 16; keys, values and children all
// start on such boundaries.
size_t Align4(size_t v) { return (v + 3) & ~size_t{3}; }

// Decodes the node at `at` within its parent's bounds [at, end) and recurses into its children;
// wLength must cover the header and stay inside the parent.
VersionNode DecodeNode(const Bytes& data, size_t at, size_t end, int depth) {
    if (depth > kMaxDepth) Bad("it nests too deep");
    if (end - at < kNodeHeader) Bad("a node is cut short");
    const size_t length = Get16(&data[at]);
    const size_t valueLength = Get16(&data[at + 2]);
    VersionNode node;
    node.type = Get16(&data[at + 4]);
    if (length < kNodeHeader || length > end - at) Bad("a node runs past its parent");
    const size_t nodeEnd = at + length;
    size_t p = at + kNodeHeader;
    // The key is NUL-terminated UTF-16; running out of node bytes before the NUL throws.
    for (;;) {
        if (nodeEnd - p < 2) Bad("a key has no terminator");
        const char16_t c = static_cast<char16_t>(Get16(&data[p]));
        p += 2;
        if (c == 0) break;
        node.key.push_back(c);
    }
    // Padding and the value are clamped to the node's end instead of throwing: a text node with
    // wValueLength 5 asks for 10 bytes, but if only 6 remain the value holds 6.
    p = std::min(Align4(p), nodeEnd);
    const size_t valueBytes = std::min(node.type == kTypeText ? 2 * valueLength : valueLength, nodeEnd - p);
    node.value.assign(data.begin() + p, data.begin() + p + valueBytes);
    p = std::min(Align4(p + valueBytes), nodeEnd);
    // Any bytes left are children; each child's wLength, already checked by the recursive call,
    // plus padding gives the next child's offset.
    while (p < nodeEnd) {
        node.children.push_back(DecodeNode(data, p, nodeEnd, depth + 1));
        p = std::min(Align4(p + Get16(&data[p])), nodeEnd);
    }
    return node;
}

// Appends the node to out; wLength is unknown until the children are written, so a zero is patched
// afterwards. The padding mirrors DecodeNode, so a decoded tree encodes back to the same layout.
void EncodeNode(const VersionNode& node, Bytes& out) {
    const size_t start = out.size();
    Append16(out, 0);  // wLength, filled in below
    // A text value carries its NUL terminator (TextValue adds one), so the unit count includes it.
    Append16(out, static_cast<uint16_t>(node.type == kTypeText ? node.value.size() / 2 : node.value.size()));
    Append16(out, node.type);
    for (char16_t c : node.key) Append16(out, c);
    Append16(out, 0);
    out.resize(Align4(out.size()), 0);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const VersionNode& child : node.children) {
        out.resize(Align4(out.size()), 0);
        EncodeNode(child, out);
    }
    const size_t length = out.size() - start;
    // Checked at every level, so the root check also bounds the whole resource.
    if (length > 0xFFFF) throw BuildError("the version information would be over 65,535 bytes");
    Put16(&out[start], static_cast<uint16_t>(length));
}

// A text node's value: the text's UTF-16 units followed by one NUL unit.
Bytes TextValue(const std::u16string& text) {
    Bytes value;
    for (char16_t c : text) Append16(value, c);
    Append16(value, 0);
    return value;
}

// Returns the first child with that key, or null when none has it.
VersionNode* Child(VersionNode& node, const std::u16string& key) {
    for (VersionNode& c : node.children)
        if (c.key == key) return &c;
    return nullptr;
}

const VersionNode* Child(const VersionNode& node, const std::u16string& key) {
    return Child(const_cast<VersionNode&>(node), key);
}

// The text is converted and checked before the table changes, so bad input leaves it as it was; an
// existing entry is overwritten, otherwise one is appended.
void SetText(VersionNode& table, const std::u16string& key, const std::string& utf8, const char* what) {
    const Bytes value = TextValue(VersionText(utf8, what));
    VersionNode* node = Child(table, key);
    if (node == nullptr) {
        table.children.push_back(VersionNode{key, kTypeText, {}, {}});
        node = &table.children.back();
    }
    node->type = kTypeText;
    node->value = value;
}

// Maps each byte to one unit unchanged, so only ASCII keys match as written.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

// Unwritten parts stay zero: "1.2" gives {1, 2, 0, 0}. Every part must start with a digit, so "",
// "1.", ".1", "1..2" and a fifth part all throw.
void ParseVersionNumbers(const std::string& text, uint16_t numbers[4]) {
    const std::string why = "a version is up to four numbers from 0 to 65535 separated by dots, such as 1.2.3.4; not \"" +
                            text + "\"";
    for (int i = 0; i < 4; ++i) numbers[i] = 0;
    size_t p = 0;
    for (int part = 0;; ++part) {
        if (part == 4 || p >= text.size() || text[p] < '0' || text[p] > '9') throw BuildError(why);
        uint32_t n = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
            n = n * 10 + static_cast<uint32_t>(text[p++] - '0');
            // Checked after every digit, so n never overflows; "65536" throws at its last digit.
            if (n > 0xFFFF) throw BuildError(why);
        }
        numbers[part] = static_cast<uint16_t>(n);
        if (p == text.size()) return;
        if (text[p++] != '.') throw BuildError(why);
    }
}

// Decodes UTF-8 and re-encodes it as UTF-16; lead bytes C0, C1, F5 to FF and a stray continuation
// byte (80 to BF) fall to the final else.
std::u16string VersionText(const std::string& text, const std::string& what) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        uint32_t code;
        size_t more;
        if (b < 0x80) {
            code = b;
            more = 0;
        } else if (b >= 0xC2 && b <= 0xDF) {
            code = b & 0x1F;
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            code = b & 0x0F;
            more = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            code = b & 0x07;
            more = 3;
        } else {
            throw BuildError(what + " is not valid UTF-8");
        }
        // The bytes after the lead must hold all its continuation bytes.
        if (text.size() - i - 1 < more) throw BuildError(what + " is not valid UTF-8");
        for (size_t k = 1; k <= more; ++k) {
            const uint8_t c = static_cast<uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80) throw BuildError(what + " is not valid UTF-8");
            code = (code << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
        if (code < least[more] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            throw BuildError(what + " is not valid UTF-8");
        // A NUL would end the stored text early, since its value is read up to the first NUL.
        if (code == 0) throw BuildError(what + " holds a NUL character");
        // A file's properties show one line per text: a line break, a tab or another control
        // character (C0, DEL or C1) is shown as a box or not at all.
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            char unit[16];
            std::snprintf(unit, sizeof unit, "U+%04X", static_cast<unsigned>(code));
            throw BuildError(what + " holds a control character (" + unit +
                             "), which Windows does not show in a file's properties");
        }
        // Split into a surrogate pair: U+1F600 leaves 0xF600, giving D800 + 0x3D = D83D and DC00 +
        // 0x200 = DE00.
        if (code >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += more + 1;
    }
    // The cap counts UTF-16 units, not characters, and leaves out the terminator.
    if (out.size() > kVersionTextCapacity)
        throw BuildError(what + " is " + std::to_string(out.size()) + " UTF-16 units long; at most " +
                         std::to_string(kVersionTextCapacity) +
                         " fit (a character beyond U+FFFF, such as an emoji, takes two)");
    return out;
}

// Runs the checks ApplyVersionTexts makes and discards the results, so bad input fails without a
// tree to edit.
void CheckVersionTexts(const VersionTexts& texts) {
    if (texts.description) VersionText(*texts.description, "the description");
    if (texts.product) VersionText(*texts.product, "the product name");
    if (texts.copyright) VersionText(*texts.copyright, "the copyright text");
    if (texts.version) {
        uint16_t numbers[4];
        ParseVersionNumbers(*texts.version, numbers);
    }
}

// Only bytes inside the root's wLength are read. Later code reads root.value at fixed offsets,
// relying on the 52-byte block checked here.
VersionNode DecodeVersionInfo(const Bytes& data) {
    VersionNode root = DecodeNode(data, 0, data.size(), 1);
    if (root.key != kRootKey) Bad("its root is not VS_VERSION_INFO");
    if (root.value.size() != kFixedInfoSize || Get32(&root.value[0]) != kFixedSignature)
        Bad("it has no VS_FIXEDFILEINFO");
    return root;
}

Bytes EncodeVersionInfo(const VersionNode& root) {
    Bytes out;
    EncodeNode(root, out);
    return out;
}

// A minimal tree: the fixed block with zeroed versions, an empty string table, and a Translation
// entry matching that table's language and code page.
VersionNode NewVersionInfo() {
    VersionNode root{kRootKey, kTypeBinary, Bytes(kFixedInfoSize, 0), {}};
    Put32(&root.value[0], kFixedSignature);
    Put32(&root.value[4], kFixedStructVersion);
    Put32(&root.value[kFixedFlagsMask], kFileFlagsMask);
    Put32(&root.value[kFixedOs], kFileOsNtWindows32);
    Put32(&root.value[kFixedType], kFileTypeApp);
    VersionNode table{u"040904B0", kTypeText, {}, {}};
    root.children.push_back(VersionNode{kStringFileInfo, kTypeText, {}, {table}});
    VersionNode translation{u"Translation", kTypeBinary, {}, {}};
    Append32(translation.value, kTranslationUsEnglishUnicode);
    root.children.push_back(VersionNode{kVarFileInfo, kTypeText, {}, {translation}});
    return root;
}

// The defaults pass through ApplyVersionTexts, so they are checked like user texts and the fixed
// versions become 1.0.0.0.
VersionNode DefaultVersionInfo() {
    VersionNode root = NewVersionInfo();
    VersionTexts texts;
    texts.description = "Self-extractor";
    texts.product = "Parvok Self-Extractor";
    texts.version = "1.0";
    ApplyVersionTexts(root, texts);
    return root;
}

// Only the texts that are set change anything. A missing StringFileInfo is inserted first, an
// empty one gets a table, and only the first table is edited.
void ApplyVersionTexts(VersionNode& root, const VersionTexts& texts) {
    VersionNode* strings = Child(root, kStringFileInfo);
    if (strings == nullptr) {
        root.children.insert(root.children.begin(), NewVersionInfo().children[0]);
        strings = &root.children[0];
    }
    if (strings->children.empty()) strings->children.push_back(NewVersionInfo().children[0].children[0]);
    VersionNode& table = strings->children[0];
    if (texts.description) SetText(table, u"FileDescription", *texts.description, "the description");
    if (texts.product) SetText(table, u"ProductName", *texts.product, "the product name");
    if (texts.copyright) SetText(table, u"LegalCopyright", *texts.copyright, "the copyright text");
    // Parsed before either version text is written, so a bad version leaves those untouched.
    if (texts.version) {
        uint16_t n[4];
        ParseVersionNumbers(*texts.version, n);
        SetText(table, u"FileVersion", *texts.version, "the version");
        SetText(table, u"ProductVersion", *texts.version, "the version");
        for (int field : {kFixedFileVersion, kFixedProductVersion}) {
            Put32(&root.value[field], static_cast<uint32_t>(n[0]) << 16 | n[1]);
            Put32(&root.value[field + 4], static_cast<uint32_t>(n[2]) << 16 | n[3]);
        }
    }
}

// Reads the key from the first string table only, returning nullopt when the table or the key is
// missing; the value stops at the first NUL and a trailing odd byte is ignored.
std::optional<std::string> VersionString(const VersionNode& root, const std::string& key) {
    const VersionNode* strings = Child(root, kStringFileInfo);
    if (strings == nullptr || strings->children.empty()) return std::nullopt;
    const VersionNode* node = Child(strings->children[0], Ascii(key));
    if (node == nullptr) return std::nullopt;
    std::u16string text;
    for (size_t i = 0; i + 1 < node->value.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(Get16(&node->value[i]));
        if (c == 0) break;
        text.push_back(c);
    }
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // Only a high surrogate followed by a low one is combined; any other surrogate is encoded
        // alone as three bytes.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Unpacks the two words: 0x00010002 and 0x00030004 give {1, 2, 3, 4}; root must hold the 52-byte
// fixed block.
std::vector<uint16_t> FixedFileVersion(const VersionNode& root) {
    const uint32_t ms = Get32(&root.value[kFixedFileVersion]);
    const uint32_t ls = Get32(&root.value[kFixedFileVersion + 4]);
    return {static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms), static_cast<uint16_t>(ls >> 16),
            static_cast<uint16_t>(ls)};
}

}  // namespace mksfx
