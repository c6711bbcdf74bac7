// Guards the message catalogue: the generated data inflate into the 5,619-byte block with the
// texts at their indices and the main dialog template after them; both dialog templates hold
// exactly the controls of the two layouts; the texts (not the template) are converted from the
// OEM code page; a catalogue that would reach the guard bytes, or a block that cannot be had,
// ends in the header-corrupt message.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "decode/inflate.h"
#include "extract/archive_input.h"
#include "extract/member_output.h"
#include "platform/host/host_machine.h"
#include "base/abort.h"
#include "startup/catalog.h"
#include "tests/unit/test_zip.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kDialogStyle = 0x90C800C4;  // WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU
                                               // | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK

// ---- a DLGTEMPLATE reader of the test's own -------------------------------------------------

struct Control {
    uint32_t style, exStyle;
    int x, y, cx, cy;
    int id;
    std::string className;                  // "button", "edit", "static" for the atoms
    std::string text;
    bool operator==(const Control& o) const {
        return style == o.style && exStyle == o.exStyle && x == o.x && y == o.y && cx == o.cx &&
               cy == o.cy && id == o.id && className == o.className && text == o.text;
    }
};

std::ostream& operator<<(std::ostream& out, const Control& c) {
    return out << "{id " << c.id << ", " << c.className << ", style 0x" << std::hex << c.style << std::dec
               << ", " << c.x << "," << c.y << " " << c.cx << "x" << c.cy << ", \"" << c.text << "\"}";
}

struct Dialog {
    uint32_t style = 0, exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    uint16_t menu = 0xFFFF, windowClass = 0xFFFF;
    std::string caption, faceName;
    int pointSize = 0;
    std::vector<Control> controls;
    size_t size = 0;                        // bytes up to the end of the last item
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint16_t Word() {
        EXPECT_LE(pos_ + 2, size_);
        if (pos_ + 2 > size_) return 0;
        uint16_t value = static_cast<uint16_t>(data_[pos_] | data_[pos_ + 1] << 8);
        pos_ += 2;
        return value;
    }
    uint32_t Dword() {
        uint32_t low = Word();
        return low | static_cast<uint32_t>(Word()) << 16;
    }
    int Short() { return static_cast<int16_t>(Word()); }
    std::string Text() {                    // UTF-16 up to its NUL; the texts are ASCII
        std::string text;
        for (uint16_t unit = Word(); unit != 0; unit = Word()) {
            EXPECT_LT(unit, 0x80);
            text += static_cast<char>(unit);
        }
        return text;
    }
    void Align4() { pos_ = (pos_ + 3) & ~size_t{3}; }
    size_t pos() const { return pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

Dialog ParseTemplate(const uint8_t* data, size_t size) {
    Reader r(data, size);
    Dialog d;
    d.style = r.Dword();
    d.exStyle = r.Dword();
    const int count = r.Word();
    d.x = r.Short();
    d.y = r.Short();
    d.cx = r.Short();
    d.cy = r.Short();
    d.menu = r.Word();                      // 0: no menu
    d.windowClass = r.Word();               // 0: the default dialog class
    d.caption = r.Text();
    d.pointSize = r.Word();
    d.faceName = r.Text();
    for (int i = 0; i < count; i++) {
        r.Align4();
        Control c;
        c.style = r.Dword();
        c.exStyle = r.Dword();
        c.x = r.Short();
        c.y = r.Short();
        c.cx = r.Short();
        c.cy = r.Short();
        c.id = r.Word();
        const uint16_t first = r.Word();
        if (first == 0xFFFF) {
            const uint16_t atom = r.Word();
            c.className = atom == 0x80 ? "button" : atom == 0x81 ? "edit" : atom == 0x82 ? "static" : "atom?";
        } else {
            c.className = static_cast<char>(first) + r.Text();
        }
        c.text = r.Text();
        EXPECT_EQ(r.Word(), 0) << "creation data of control " << c.id;
        d.controls.push_back(c);
    }
    d.size = r.pos();
    return d;
}

// ---- the layouts as they must come out --------------------------------------------------------

constexpr uint32_t CHILD = 0x40000000 | 0x10000000;              // WS_CHILD | WS_VISIBLE
constexpr uint32_t GROUP = 0x00020000, TABSTOP = 0x00010000, BORDER = 0x00800000;
constexpr uint32_t NOPREFIX = 0x0080, CENTER = 0x0001, AUTOHSCROLL = 0x0080, PASSWORD = 0x0020;
constexpr uint32_t DEFPUSH = 0x0001, AUTOCHECK = 0x0003;

// clang-format off
const std::vector<Control> kMainControls = {
    // style                                        ex  x    y    cx   cy  id   class     text
    {CHILD | GROUP | NOPREFIX,                      0,  6,   6,   162, 24, 101, "static", ""},
    {CHILD | GROUP,                                 0,  6,   32,  74,  8,  105, "static", "Unzip to &folder: "},
    {CHILD | BORDER | TABSTOP | AUTOHSCROLL,        0,  6,   40,  108, 12, 106, "edit",   ""},
    {CHILD | TABSTOP,                               0,  118, 39,  50,  14, 115, "button", "&Browse..."},
    {CHILD | TABSTOP | AUTOCHECK,                   0,  6,   56,  161, 10, 102, "button", "&Overwrite files without prompting"},
    {CHILD | TABSTOP | AUTOCHECK,                   0,  6,   70,  166, 10, 111, "button", ""},
    {CHILD | TABSTOP | DEFPUSH,                     0,  174, 6,   50,  14, 1,   "button", "&Unzip"},
    {CHILD | TABSTOP,                               0,  174, 24,  50,  14, 113, "button", "Run &Parvok"},
    {CHILD | TABSTOP,                               0,  174, 42,  50,  14, 2,   "button", "&Close"},
    {CHILD | TABSTOP,                               0,  174, 60,  50,  14, 112, "button", "&About"},
    {CHILD | TABSTOP,                               0,  174, 78,  50,  14, 104, "button", "&Help"},
    {CHILD | GROUP | NOPREFIX,                      0,  17,  82,  153, 8,  103, "static", ""},
    {CHILD | GROUP | CENTER | NOPREFIX,             0,  0,   101, 230, 8,  109, "static", ""},
    {CHILD | BORDER,                                0,  6,   98,  218, 12, 201, "meter",  ""},
};

const std::vector<Control> kPasswordControls = {
    {CHILD | GROUP,                                 0,  6,   6,   174, 24, 401, "static",
        "This self-extracting Zip file is password protected.\n\nPlease type the &password:"},
    {CHILD | BORDER | TABSTOP | PASSWORD | AUTOHSCROLL, 0, 6, 38,  174, 12, 402, "edit",   ""},
    {CHILD | TABSTOP | DEFPUSH,                     0,  35,  56,  50,  14, 1,   "button", "OK"},
    {CHILD | TABSTOP,                               0,  101, 56,  50,  14, 2,   "button", "Cancel"},
};
// clang-format on

// ---- fixture --------------------------------------------------------------------------------

// The catalogue's own settings: level 9, a raw stream.
Bytes RawDeflate(const Bytes& data) {
    Bytes stream = testzip::DeflateBytes(data, 9);
    EXPECT_FALSE(stream.empty());
    return stream;
}

class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::Reset();
        ResetAbortState();
        window_.assign(SLIDE_WINDOW_ALLOC, 0);
        SlideWindow = window_.data();
        liveBefore_ = host::LiveAllocations();
    }
    void TearDown() override {
        MemoryMode = false;
        FreeCatalog();
        SlideWindow = nullptr;
        EXPECT_EQ(host::LiveAllocations(), liveBefore_);
    }

    // Runs load (LoadCatalog or LoadCatalogStream) under a catch point; the abort code.
    template <typename Load>
    int Catch(Load load) {
        AbortPoint point;
        ArmAbortPoint(&point);
        if (setjmp(point.jump) == 0) load();
        DisarmAbortPoint(&point);
        return point.code;
    }

    // The catalogue as it comes from the generated stream, inflated by zlib.
    static Bytes InflatedCatalog() {
        Bytes out(CATALOG_BLOCK_SIZE);
        uLongf size = static_cast<uLongf>(out.size());
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<uint8_t*>(CatalogStream);
        z.avail_in = CatalogStreamLength;
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(size);
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
        out.resize(z.total_out);
        inflateEnd(&z);
        return out;
    }

    std::vector<uint8_t> window_;
    int liveBefore_ = 0;
};

// ---- tests ----------------------------------------------------------------------------------

TEST_F(CatalogTest, TextsAreFoundByIndex) {
    ASSERT_EQ(Catch([] { LoadCatalog(); }), ABORT_NONE);
    const struct {
        int index;
        const char* text;
    } cases[] = {
        {0, "This is an incomplete self-extractor;\nplease re-create the file and try again."},
        {1, "Please insert disk %d in drive %s."},
        {4, "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number %d."},
        {7, "NOAUTO"},
        {8, "Setup"},
        {9, "AUTO"},
        {11, "Abort unzip operation?"},
        {13, "Unzip Aborted"},
        {16, "File %s already exists.  Overwrite file?"},
        {18, "\\TEMP"},
        {21, "%d file(s) unzipped successfully"},
        {22, "To unzip all files in %s to the specified folder press the Unzip button."},
        {26, "Member %s would be written outside the target folder; unzip operation cancelled."},
        {28, "Can't create output file: %s"},
        {30, "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer error."},
        {32, "Could not create \"%s\" - unzip operation cancelled."},
        {33, "Error in folder name specfied on the command line."},
        {34, "Unzipping %s"},
        {36, "Error reading %s.  Possible cause: bad disk or file transfer error."},
        {38, "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the folder "
             "specified in the \"Unzip To Folder\" field. This folder will be created if it does not "
             "exist.\n\nYou can also unzip this file with a standard zip utility like Parvok or PKUNZIP."},
        {39, "Zip file is damaged, truncated, or has been changed since it was created.   If you "
             "downloaded this file, try downloading again."},
        {41, "This self-extractor spans several disks, which this version cannot read."},
        {42, "The output path for %s is too long; unzip operation cancelled."},
        {45, "Drive %s is not a valid drive, unzip operation cancelled."},
        {48, "Unzip to Folder:"},
        {49, "TEMP"},
        {50, "Zip contains filenames longer than are allowed by\nWindows. Parvok Self-Extractor cannot "
             "process this\nZip file."},
        {51, "this self-extractor file"},
    };
    for (const auto& c : cases) EXPECT_STREQ(CatalogText(c.index), c.text) << "index " << c.index;
    // The credit and not-found texts open as the program expects them to.
    EXPECT_EQ(std::string(CatalogText(MSG_ARCHIVER_NOT_FOUND)).rfind("Parvok not found on your system.\n\n", 0), 0u);
    EXPECT_EQ(std::string(CatalogText(MSG_ABOUT)).rfind("This self-extracting Zip file was created by\n", 0), 0u);
    EXPECT_STREQ(CatalogText(44), CatalogText(MSG_ABOUT));
}

// The block: the texts back to back by index, the template right after them (650 bytes, the
// last 8 zero), zeros after the inflated data, and room for the 1,024-byte template copy.
TEST_F(CatalogTest, BlockLayout) {
    ASSERT_EQ(Catch([] { LoadCatalog(); }), ABORT_NONE);
    ASSERT_NE(MessageCatalog, nullptr);
    EXPECT_EQ(CatalogOffsets[0], 0);
    // The texts lie end to end by index, those after the template's index included; then the
    // template.
    std::vector<int> order;
    for (int i = 0; i < CATALOG_ENTRIES; i++)
        if (i != MSG_MAIN_TEMPLATE) order.push_back(i);
    order.push_back(MSG_MAIN_TEMPLATE);
    for (size_t k = 0; k + 1 < order.size(); k++) {
        const int i = order[k];
        ASSERT_EQ(CatalogOffsets[i] + static_cast<int32_t>(strlen(CatalogText(i))) + 1, CatalogOffsets[order[k + 1]])
            << "index " << i;
    }
    const uint32_t templateStart = static_cast<uint32_t>(CatalogOffsets[MSG_MAIN_TEMPLATE]);
    EXPECT_EQ(CatalogInflatedLength, templateStart + 650);
    EXPECT_LE(CatalogInflatedLength, CATALOG_GUARD_POS);
    uint32_t firstWord;
    memcpy(&firstWord, CatalogText(MSG_MAIN_TEMPLATE), 4);
    EXPECT_EQ(firstWord, kDialogStyle);
    for (uint32_t i = templateStart + 642; i < CATALOG_GUARD_POS; i++) {
        ASSERT_EQ(MessageCatalog[i], 0) << "byte " << i;
    }
    EXPECT_LE(templateStart + MAIN_TEMPLATE_COPY, CATALOG_BLOCK_SIZE);
    // The block matches what zlib makes of the stream, byte for byte.
    const Bytes reference = InflatedCatalog();
    EXPECT_EQ(Bytes(MessageCatalog, MessageCatalog + reference.size()), reference);
}

TEST_F(CatalogTest, MainTemplateHoldsTheMainDialogLayout) {
    ASSERT_EQ(Catch([] { LoadCatalog(); }), ABORT_NONE);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(CatalogText(MSG_MAIN_TEMPLATE));
    const Dialog d = ParseTemplate(bytes, 650);
    EXPECT_EQ(d.size, 642u);
    EXPECT_EQ(d.style, kDialogStyle);
    EXPECT_EQ(d.exStyle, 0u);
    EXPECT_EQ(d.x, 94);
    EXPECT_EQ(d.y, 23);
    EXPECT_EQ(d.cx, 230);
    EXPECT_EQ(d.cy, 114);
    EXPECT_EQ(d.menu, 0);
    EXPECT_EQ(d.windowClass, 0);
    EXPECT_EQ(d.caption, "");
    EXPECT_EQ(d.pointSize, 8);
    EXPECT_EQ(d.faceName, "MS Sans Serif");
    EXPECT_EQ(d.controls, kMainControls);
}

// The password template inflates, as AskPassword does it, into 414 bytes of a 600-byte block.
TEST_F(CatalogTest, PasswordTemplateHoldsThePasswordDialogLayout) {
    std::vector<uint8_t> block(600, 0);
    SetMemoryInput(PasswordTemplateData, PasswordTemplateLength);
    SetMemoryOutput(block.data(), static_cast<uint32_t>(block.size()));
    MemoryMode = true;
    EXPECT_EQ(Inflate(), 0);
    MemoryMode = false;
    EXPECT_EQ(MemoryOut - block.data(), 414);
    EXPECT_EQ(PasswordTemplateInflatedLength, 414u);
    const Dialog d = ParseTemplate(block.data(), 414);
    EXPECT_EQ(d.size, 406u);
    EXPECT_EQ(d.style, kDialogStyle);
    EXPECT_EQ(d.x, 71);
    EXPECT_EQ(d.y, 71);
    EXPECT_EQ(d.cx, 186);
    EXPECT_EQ(d.cy, 76);
    EXPECT_EQ(d.caption, "Parvok Self-Extractor - Password");
    EXPECT_EQ(d.pointSize, 8);
    EXPECT_EQ(d.faceName, "MS Sans Serif");
    EXPECT_EQ(d.controls, kPasswordControls);
    EXPECT_TRUE(std::all_of(block.begin() + 406, block.end(), [](uint8_t b) { return b == 0; }));
}

// Both streams are one final block with dynamic codes (first three bits 1, then 2).
TEST_F(CatalogTest, StreamsAreOneFinalDynamicBlock) {
    EXPECT_EQ(CatalogStream[0] & 7, 5);
    EXPECT_EQ(PasswordTemplateData[0] & 7, 5);
}

// A text holding an OEM character shows it as the ANSI one; template bytes stay as they are.
TEST_F(CatalogTest, TextsAreConvertedFromOemButTheTemplateIsNot) {
    Bytes catalog = InflatedCatalog();
    const size_t text51 = static_cast<size_t>(CatalogOffsets[MSG_THIS_FILE]);
    const size_t tail = static_cast<size_t>(CatalogOffsets[MSG_MAIN_TEMPLATE]) + 645;
    catalog[text51] = 0x82;                 // OEM 437: e with acute
    catalog[tail] = 0x82;                   // in the template's zero tail
    const Bytes stream = RawDeflate(catalog);
    ASSERT_EQ(Catch([&] { LoadCatalogStream(stream.data(), static_cast<uint32_t>(stream.size())); }), ABORT_NONE);
    EXPECT_EQ(static_cast<uint8_t>(CatalogText(MSG_THIS_FILE)[0]), 0xE9);
    EXPECT_STREQ(CatalogText(MSG_THIS_FILE) + 1, "his self-extractor file");
    EXPECT_EQ(MessageCatalog[tail], 0x82);
}

// A catalogue may fill the block up to the guard bytes; one byte more is reported as a
// corrupt header, and nothing of it is written.
TEST_F(CatalogTest, CatalogueReachingTheGuardBytesIsHeaderCorrupt) {
    const Bytes fits(CATALOG_GUARD_POS, 'x');
    const Bytes fitsStream = RawDeflate(fits);
    ASSERT_EQ(Catch([&] { LoadCatalogStream(fitsStream.data(), static_cast<uint32_t>(fitsStream.size())); }),
              ABORT_NONE);
    EXPECT_EQ(Bytes(MessageCatalog, MessageCatalog + CATALOG_GUARD_POS), fits);
    EXPECT_EQ(MessageCatalog[CATALOG_GUARD_POS], 0xDE);
    EXPECT_EQ(MessageCatalog[CATALOG_GUARD_POS + 1], 0xAD);
    EXPECT_TRUE(host::MessageBoxes().empty());
    FreeCatalog();

    for (uint32_t size : {CATALOG_GUARD_POS + 1, CATALOG_BLOCK_SIZE + 100, uint32_t{40000}}) {
        SCOPED_TRACE(size);
        const Bytes stream = RawDeflate(Bytes(size, 'y'));
        host::Reset();
        ResetAbortState();
        liveBefore_ = host::LiveAllocations();
        EXPECT_EQ(Catch([&] { LoadCatalogStream(stream.data(), static_cast<uint32_t>(stream.size())); }),
                  ABORT_FATAL);
        EXPECT_EQ(MessageCatalog, nullptr);
        ASSERT_EQ(host::MessageBoxes().size(), 1u);
        EXPECT_EQ(host::MessageBoxes()[0].text, HeaderCorruptText);
        EXPECT_EQ(host::MessageBoxes()[0].caption, "Parvok Self-Extractor");
        MemoryMode = false;
        FreeCatalog();                      // releases the block the load was filling
        ReleaseDecodeTables();              // and what the abandoned block had built
        EXPECT_EQ(host::LiveAllocations(), liveBefore_);
    }
}

TEST_F(CatalogTest, NoBlockForTheCatalogueIsHeaderCorrupt) {
    host::InjectFault({host::FaultKind::Allocation, "", 0, true});
    EXPECT_EQ(Catch([] { LoadCatalog(); }), ABORT_FATAL);
    EXPECT_EQ(MessageCatalog, nullptr);
    ASSERT_EQ(host::MessageBoxes().size(), 1u);
    EXPECT_EQ(host::MessageBoxes()[0].text, HeaderCorruptText);
}

// Loading again replaces the block; freeing twice is harmless.
TEST_F(CatalogTest, LoadAgainAndFreeLeaveNothingBehind) {
    ASSERT_EQ(Catch([] { LoadCatalog(); }), ABORT_NONE);
    ASSERT_EQ(Catch([] { LoadCatalog(); }), ABORT_NONE);
    EXPECT_STREQ(CatalogText(MSG_AUTO), "AUTO");
    FreeCatalog();
    FreeCatalog();
    EXPECT_EQ(MessageCatalog, nullptr);
}

}  // namespace
