// Guards the Deflate decoder: results and output for hand-built streams that hit each format
// rule and each failure (one table), the hand-over of full windows, streams cut short, the
// lookup tables against the canonical codes they stand for, and byte-identical output with zlib
// over a corpus of its levels and strategies.
//
// Streams are decoded memory to memory through the program's own input and output sides
// (SetMemoryInput, SetMemoryOutput, MemoryMode), exactly as the catalogue is.
#include <gtest/gtest.h>

#include <algorithm>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decode/inflate.h"
#include "extract/archive_input.h"
#include "extract/member_output.h"
#include "platform/host/host_machine.h"
#include "base/abort.h"
#include "tests/unit/test_deflate.h"
#include "tests/unit/test_zip.h"

namespace {

using namespace testdeflate;

// ---- decoding through the program's memory mode ---------------------------------------------

constexpr size_t kOutputCapacity = 1 << 21;

struct Decoded {
    int result;                             // Inflate's result; -1 when an abort was raised
    Bytes output;                           // what FlushWindow handed over
    size_t consumed;                        // input bytes taken (at most the stream's length)
};

class InflateTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::Reset();
        ResetAbortState();
        window_.assign(SLIDE_WINDOW_ALLOC, 0);
        SlideWindow = window_.data();
        output_.assign(kOutputCapacity, 0xEE);
    }
    void TearDown() override {
        MemoryMode = false;
        ReleaseDecodeTables();
        SlideWindow = nullptr;
    }

    Decoded Decode(const Bytes& stream) {
        // Keep the stream's end readable for the sanitizers: the decoder must not look past it.
        input_ = stream;
        SetMemoryInput(input_.data(), static_cast<uint32_t>(input_.size()));
        SetMemoryOutput(output_.data(), kOutputCapacity);
        MemoryMode = true;
        Decoded decoded{};
        AbortPoint point;
        ArmAbortPoint(&point);
        if (setjmp(point.jump) == 0) {
            decoded.result = Inflate();
        } else {
            decoded.result = -1;
        }
        DisarmAbortPoint(&point);
        MemoryMode = false;
        decoded.output.assign(output_.data(), MemoryOut);
        decoded.consumed = static_cast<size_t>(InCur - input_.data());
        return decoded;
    }

    std::vector<uint8_t> window_;
    Bytes output_;
    Bytes input_;
};

TEST_F(InflateTest, EdgeCasesGiveTheirResultAndOutput) {
    for (const StreamCase& c : EdgeCases()) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = Decode(c.stream);
        EXPECT_EQ(decoded.result, c.result);
        EXPECT_EQ(decoded.output, c.output);
    }
}

// A match that reaches before the stream's first byte copies what the window holds there:
// what an earlier stream left, or zeros before any stream.
TEST_F(InflateTest, DistanceBeforeTheStreamStartCopiesTheWindow) {
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    FixedSymbol(w, 257);                                         // length 3
    FixedDistance(w, 2);                                         // distance 3
    FixedSymbol(w, 256);
    const Bytes stream = w.Finish();

    EXPECT_EQ(Decode(stream).output, Bytes(3, 0));
    memcpy(SlideWindow + WINDOW_SIZE - 3, "xyz", 3);             // as an earlier stream left it
    const Decoded decoded = Decode(stream);
    EXPECT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.output, Text("xyz"));
}

// A match in the fixed code: the length symbol and the distance code with their extra bits
// (RFC 1951 3.2.5).
void FixedMatch(BitWriter& w, int length, int distance) {
    static const int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int kDistBase[30] = {1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,    49,    65,    97,    129,
                                      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    int l = 28;
    while (kLengthBase[l] > length) l--;
    FixedSymbol(w, 257 + l);
    const int lengthExtra = (l < 8 || l == 28) ? 0 : (l - 4) / 4;
    w.Put(length - kLengthBase[l], lengthExtra);
    int d = 29;
    while (kDistBase[d] > distance) d--;
    FixedDistance(w, d);
    w.Put(distance - kDistBase[d], d < 4 ? 0 : (d - 2) / 2);
}

// Matches of every kind that the copy treats apart, decoded by the fast loop (plenty of input
// follows each): distances under eight, which repeat the bytes just written, and from eight
// on; lengths under four, under eight, and longer with a last step that overlaps; sources
// before the window's start after it has wrapped, running over the window's end or not, up to
// a distance of 32,768, where source and output are the same place. Each must give what a
// byte by byte copy gives.
TEST_F(InflateTest, MatchesCopyAsByteByByteCopiesDo) {
    const int distances[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 100, 1000, 32000, 32767, 32768};
    const int lengths[] = {3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 100, 257, 258};
    std::mt19937 random(1951);
    BitWriter w;
    Bytes expected;
    w.Put(1, 1);
    w.Put(1, 2);                                                 // fixed codes
    for (int i = 0; i < 32770; i++) {                            // past one window: it wraps
        const int literal = static_cast<int>(random() % 256);
        FixedSymbol(w, literal);
        expected.push_back(static_cast<uint8_t>(literal));
    }
    for (int length : {3, 5, 100, 258}) {
        // Just behind the window's start, so that the source runs over the window's end: by 1
        // byte for the first, by half of the length for the others.
        const int behind = length == 3 ? 1 : length / 2;
        const int distance = static_cast<int>(expected.size() % WINDOW_SIZE) + behind;
        FixedMatch(w, length, distance);
        for (int i = 0; i < length; i++) expected.push_back(expected[expected.size() - distance]);
    }
    for (int distance : distances) {
        for (int length : lengths) {
            FixedMatch(w, length, distance);
            for (int i = 0; i < length; i++) expected.push_back(expected[expected.size() - distance]);
            for (int i = 0; i < 24; i++) {                       // fresh bytes for the next match
                const int literal = static_cast<int>(random() % 256);
                FixedSymbol(w, literal);
                expected.push_back(static_cast<uint8_t>(literal));
            }
        }
    }
    for (int i = 0; i < 64; i++) FixedSymbol(w, 'y');            // the careful loop's share
    expected.insert(expected.end(), 64, 'y');
    FixedSymbol(w, 256);
    const Decoded decoded = Decode(w.Finish());
    EXPECT_EQ(decoded.result, 0);
    ASSERT_EQ(decoded.output.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) ASSERT_EQ(decoded.output[i], expected[i]) << "byte " << i;
}

// A final stored block of 65,535 bytes leaves as one full window and 32,767 bytes: the window
// then holds the second part from position 0 and, at 32,767, the last byte of the first.
TEST_F(InflateTest, StoredBlockOf65535BytesIsHandedOverAsTwoPieces) {
    Bytes data(65535);
    std::mt19937 random(7);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    BitWriter w;
    StoredBlock(w, true, data);
    const Decoded decoded = Decode(w.Finish());
    EXPECT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.output, data);
    EXPECT_TRUE(std::equal(data.begin() + 32768, data.end(), SlideWindow));
    EXPECT_EQ(SlideWindow[32767], data[32767]);
}

// Exactly 32,768 bytes: one full window, then a final hand-over of nothing. The window still
// holds the whole stream; nothing more was written.
TEST_F(InflateTest, ExactlyOneWindowEndsWithAnEmptyHandOver) {
    Bytes data(32768);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7 + i / 256);
    BitWriter w;
    StoredBlock(w, false, Bytes(data.begin(), data.begin() + 20000));
    StoredBlock(w, true, Bytes(data.begin() + 20000, data.end()));
    const Decoded decoded = Decode(w.Finish());
    EXPECT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.output, data);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), SlideWindow));
}

// ---- cross-check with zlib ------------------------------------------------------------------

Bytes ZlibDeflate(const Bytes& data, int level, int strategy, int windowBits = 15, int memLevel = 8) {
    Bytes stream = testzip::DeflateBytes(data, level, strategy, windowBits, memLevel);
    EXPECT_FALSE(stream.empty());
    return stream;
}

Bytes ZlibInflate(const Bytes& stream, size_t size) {
    Bytes out(size + 1);
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<uint8_t*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

struct CorpusItem {
    std::string name;
    Bytes data;
};

std::vector<CorpusItem> Corpus() {
    std::vector<CorpusItem> corpus;
    std::mt19937 random(1951);
    std::string text;
    const char* words[] = {"archive", "member", "window", "deflate", "the", "of", "folder", "zip",
                           "Huffman", "code", "length", "distance", "\n", ", ", ". "};
    while (text.size() < 150000) {
        text += words[random() % 15];
        text += ' ';
    }
    corpus.push_back({"text", Text(text)});
    Bytes noise(100000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    corpus.push_back({"random", noise});
    Bytes runs;
    while (runs.size() < 120000) runs.insert(runs.end(), 1 + random() % 600, static_cast<uint8_t>(random() % 4));
    corpus.push_back({"runs", runs});
    corpus.push_back({"zeros", Bytes(200000, 0)});
    Bytes mixed;
    for (int i = 0; i < 40; i++) {
        if (i % 3 == 0) mixed.insert(mixed.end(), noise.begin() + i * 1000, noise.begin() + i * 1000 + 2000);
        else mixed.insert(mixed.end(), text.begin() + i * 3000, text.begin() + i * 3000 + 2500);
    }
    corpus.push_back({"mixed", mixed});
    corpus.push_back({"one byte", Text("Z")});
    corpus.push_back({"empty", {}});
    return corpus;
}

TEST_F(InflateTest, OutputIsByteIdenticalToZlibOverItsLevelsAndStrategies) {
    const struct {
        const char* name;
        int strategy;
    } strategies[] = {{"default", Z_DEFAULT_STRATEGY}, {"filtered", Z_FILTERED},
                      {"huffman only", Z_HUFFMAN_ONLY}, {"rle", Z_RLE}, {"fixed", Z_FIXED}};
    for (const CorpusItem& item : Corpus()) {
        for (int level = 0; level <= 9; level++) {
            for (const auto& strategy : strategies) {
                SCOPED_TRACE(item.name + ", level " + std::to_string(level) + ", " + strategy.name);
                const Bytes stream = ZlibDeflate(item.data, level, strategy.strategy);
                const Decoded decoded = Decode(stream);
                ASSERT_EQ(decoded.result, 0);
                ASSERT_EQ(decoded.output, ZlibInflate(stream, item.data.size()));
                ASSERT_EQ(decoded.output, item.data);
                ASSERT_EQ(decoded.consumed, stream.size());
            }
        }
    }
}

// Small windows and memory levels make zlib emit many short blocks and near matches.
TEST_F(InflateTest, ManyBlocksAndSmallWindowsDecodeLikeZlib) {
    const Bytes text = Corpus()[0].data;
    for (int windowBits : {9, 12, 15}) {
        for (int memLevel : {1, 9}) {
            SCOPED_TRACE("windowBits " + std::to_string(windowBits) + ", memLevel " + std::to_string(memLevel));
            const Bytes stream = ZlibDeflate(text, 6, Z_DEFAULT_STRATEGY, windowBits, memLevel);
            const Decoded decoded = Decode(stream);
            ASSERT_EQ(decoded.result, 0);
            ASSERT_EQ(decoded.output, text);
        }
    }
}

// Every cut of a stream ends with result 1 and hands nothing of the unfinished window over;
// the complete stream, which asks for the byte past its end, decodes.
TEST_F(InflateTest, StreamCutShortEndsWithResultOne) {
    const Bytes text = Corpus()[0].data;
    const Bytes data(text.begin(), text.begin() + 20000);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        for (int level : {0, 1, 9}) {
            const Bytes stream = ZlibDeflate(data, level, strategy);
            for (size_t cut = 0; cut < stream.size(); cut += (cut < 64 || stream.size() - cut < 64) ? 1 : 97) {
                SCOPED_TRACE("level " + std::to_string(level) + ", cut at " + std::to_string(cut));
                const Decoded decoded = Decode(Bytes(stream.begin(), stream.begin() + cut));
                ASSERT_EQ(decoded.result, 1);
                ASSERT_TRUE(decoded.output.empty());
            }
            EXPECT_EQ(Decode(stream).result, 0);
        }
    }
}

// ---- the table builder ------------------------------------------------------------------------

// Looks a code up the way the decoder does; the entry reached and the code bits consumed. A
// link consumes the first level's bits and leads into a sub-table of the same allocation, whose
// entries are never links themselves.
DecodeEntry Lookup(const DecodeEntry* table, int lookupBits, uint32_t reversedCode, int* consumed) {
    DecodeEntry entry = table[reversedCode & ((1u << lookupBits) - 1)];
    *consumed = 0;
    if (entry & ENTRY_LINK) {
        EXPECT_EQ(EntryBits(entry), static_cast<uint32_t>(lookupBits));
        *consumed += EntryBits(entry);
        reversedCode >>= EntryBits(entry);
        const uint32_t n = EntryCodeBits(entry);
        entry = table[EntryBase(entry) + (reversedCode & ((1u << n) - 1))];
        EXPECT_FALSE(entry & ENTRY_LINK) << "a link in a sub-table";
    }
    *consumed += EntryCodeBits(entry);
    return entry;
}

uint32_t Reverse(uint32_t code, int length) {
    uint32_t out = 0;
    for (int i = 0; i < length; i++) out |= ((code >> i) & 1) << (length - 1 - i);
    return out;
}

// Random complete codes of up to 15 bits over 19..288 symbols, with every lookup width the
// decoder uses: every symbol's canonical code, with any bits after it, leads to that symbol's
// entry and consumes exactly its length; every table was released.
TEST_F(InflateTest, TablesResolveEveryCanonicalCode) {
    std::mt19937 random(3);
    const int before = host::LiveAllocations();
    for (int trial = 0; trial < 400; trial++) {
        const size_t count = 19 + random() % 270;
        // A complete code made by splitting leaves, starting from two 1-bit codes.
        std::vector<int> leaves = {1, 1};
        const size_t target = 2 + random() % (count - 1);
        while (leaves.size() < target) {
            const size_t pick = random() % leaves.size();
            if (leaves[pick] >= 15) continue;
            leaves[pick]++;
            leaves.push_back(leaves[pick]);
        }
        std::vector<uint16_t> lengths(count, 0);
        std::vector<size_t> symbols(count);
        for (size_t i = 0; i < count; i++) symbols[i] = i;
        std::shuffle(symbols.begin(), symbols.end(), random);
        for (size_t i = 0; i < leaves.size(); i++) lengths[symbols[i]] = static_cast<uint16_t>(leaves[i]);

        for (int asked : {5, 7, 8, 9, 10}) {
            SCOPED_TRACE("trial " + std::to_string(trial) + ", lookup " + std::to_string(asked));
            const uint32_t simple = static_cast<uint32_t>(count / 2);
            std::vector<uint16_t> base(count - simple);
            std::vector<uint8_t> extra(count - simple);
            for (size_t i = 0; i < base.size(); i++) {
                base[i] = static_cast<uint16_t>(1000 + i);
                extra[i] = static_cast<uint8_t>(i % 14);
            }
            DecodeEntry* table = nullptr;
            int lookupBits = asked;
            ASSERT_EQ(BuildDecodeTable(lengths.data(), static_cast<uint32_t>(count), simple,
                                       base.data(), extra.data(), &table, &lookupBits),
                      0);
            std::vector<int> asInt(lengths.begin(), lengths.end());
            const std::vector<uint32_t> codes = CanonicalCodes(asInt);
            for (size_t s = 0; s < count; s++) {
                if (lengths[s] == 0) continue;
                const uint32_t reversed = Reverse(codes[s], lengths[s]) | (static_cast<uint32_t>(random()) << lengths[s]);
                int consumed = 0;
                const DecodeEntry entry = Lookup(table, lookupBits, reversed, &consumed);
                ASSERT_EQ(consumed, lengths[s]) << "symbol " << s;
                if (s < simple) {
                    ASSERT_EQ(EntryKind(entry), s < 256 ? ENTRY_LITERAL : ENTRY_END);
                    ASSERT_EQ(EntryBits(entry), EntryCodeBits(entry)) << "no extra bits";
                    ASSERT_EQ(EntryBase(entry), s);
                } else {
                    ASSERT_EQ(EntryKind(entry), 0u) << "a length or distance symbol";
                    ASSERT_EQ(EntryExtraBits(entry), extra[s - simple]);
                    ASSERT_EQ(EntryBase(entry), base[s - simple]);
                }
            }
            FreeDecodeTable(table);
        }
    }
    EXPECT_EQ(host::LiveAllocations(), before);
}

// Out of memory while a code's table is built: nothing stays allocated, "not enough memory" is
// shown, and the operation is abandoned.
TEST_F(InflateTest, OutOfMemoryShowsNotEnoughMemory) {
    std::vector<uint16_t> lengths(288, 8);                       // the fixed literal/length code:
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);  // with a 7-bit first level, its
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);  // 8- and 9-bit codes need sub-tables
    const int before = host::LiveAllocations();
    host::InjectFault({host::FaultKind::Allocation, "", 0, true});  // the code's one allocation
    AbortPoint point;
    ArmAbortPoint(&point);
    if (setjmp(point.jump) == 0) {
        DecodeEntry* table = nullptr;
        int lookupBits = 7;
        BuildDecodeTable(lengths.data(), 288, 257, nullptr, nullptr, &table, &lookupBits);
        ADD_FAILURE() << "the builder returned";
    }
    DisarmAbortPoint(&point);
    EXPECT_EQ(point.code, ABORT_FATAL);
    EXPECT_EQ(host::LiveAllocations(), before);
    ASSERT_EQ(host::MessageBoxes().size(), 1u);
    EXPECT_EQ(host::MessageBoxes()[0].text, "not enough memory");
    EXPECT_EQ(host::MessageBoxes()[0].caption, "Parvok Self-Extractor");
}

// Tables of a block are released when it ends, whatever its result; none are left over.
TEST_F(InflateTest, BlocksReleaseTheirTables) {
    const int before = host::LiveAllocations();
    for (const StreamCase& c : EdgeCases()) Decode(c.stream);
    Decode(ZlibDeflate(Corpus()[0].data, 9, Z_DEFAULT_STRATEGY));
    EXPECT_EQ(host::LiveAllocations(), before);
}

// An abort raised inside FlushWindow (here: the memory output is full) leaves the decoder in
// the middle of a block; the next Inflate releases what that block had built and decodes anew.
TEST_F(InflateTest, AbortInsideFlushWindowLeaksNoTables) {
    const Bytes data = Corpus()[0].data;
    const Bytes stream = ZlibDeflate(data, 9, Z_DEFAULT_STRATEGY);
    const int before = host::LiveAllocations();
    input_ = stream;
    SetMemoryInput(input_.data(), static_cast<uint32_t>(input_.size()));
    SetMemoryOutput(output_.data(), 40000);                     // the second window does not fit
    MemoryMode = true;
    AbortPoint point;
    ArmAbortPoint(&point);
    if (setjmp(point.jump) == 0) {
        Inflate();
        ADD_FAILURE() << "the decode ended normally";
    }
    DisarmAbortPoint(&point);
    EXPECT_EQ(point.code, ABORT_FATAL);
    EXPECT_GT(host::LiveAllocations(), before);                 // the block's tables, held
    const Decoded decoded = Decode(stream);
    EXPECT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.output, data);
    EXPECT_EQ(host::LiveAllocations(), before);
}

}  // namespace

// A match that fills the window to its very end, while plenty of input is buffered, leaves the
// fast loop with a full window: it must be handed over before the next symbol, or the literals
// after it are written past the window (and its end is never handed over). Found by fuzzing.
TEST_F(InflateTest, MatchEndingExactlyAtTheWindowsEnd) {
    BitWriter w;
    w.Put(1, 1);                                // final block
    w.Put(1, 2);                                // fixed codes
    FixedSymbol(w, 'a');
    for (int i = 0; i < 126; i++) {             // 1 + 126 * 258 + 1 = 32,510 bytes
        FixedSymbol(w, 285);                    // length 258
        FixedDistance(w, 0);                    // distance 1
    }
    FixedSymbol(w, 'a');
    FixedSymbol(w, 285);                        // 32,510 + 258: the window's end exactly
    FixedDistance(w, 0);
    for (int i = 0; i < 300; i++) FixedSymbol(w, 'b');
    FixedSymbol(w, 256);
    // Guard bytes behind the window show a write past it even where no sanitizer looks.
    window_.assign(SLIDE_WINDOW_ALLOC + 1024, 0);
    std::fill(window_.begin() + WINDOW_SIZE, window_.end(), 0xCD);
    SlideWindow = window_.data();
    const Decoded d = Decode(w.Finish());
    EXPECT_EQ(d.result, 0);
    Bytes expected(WINDOW_SIZE, 'a');
    expected.insert(expected.end(), 300, 'b');
    EXPECT_EQ(d.output, expected);
    EXPECT_TRUE(std::all_of(window_.begin() + SLIDE_WINDOW_ALLOC, window_.end(), [](uint8_t b) { return b == 0xCD; }));
}
