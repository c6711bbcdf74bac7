// Deflate decoder: one raw RFC 1951 stream from NextByte to FlushWindow.
//
// The decoder knows nothing of files or memory blocks. Every input byte comes from
// NextByte(&InByte), one call per byte and only when more bits are needed than BitBuffer holds,
// or, in the middle of a buffer, straight from InCur as NextByte would deliver it (see "the fast
// loop's input" below); every decoded byte goes into the 32 KiB SlideWindow and leaves through FlushWindow: 32,768
// bytes each time the window fills, and once with the remainder (possibly 0) when the final
// block has ended. Bytes decoded since the last full window of a stream that fails are not
// handed over. Checking the output is the caller's business (the member's CRC-32, the
// catalogue's guard bytes).
//
// Each Huffman-coded block builds a two-level lookup table for each of its codes, decodes
// through them and releases them when it ends; nothing is kept from one block to the next.
// Resources: the window (allocated by start-up), one allocation of at most a few kilobytes per
// code of a block, and about 1.5 KiB of stack in DecodeDynamicBlock and BuildDecodeTable.
//
// Two settlements for damaged input:
// - A stream that ends early: NextByte then keeps reporting the end and InByte keeps its last
//   value. The decoder counts those empty reads; a complete stream needs at most one (its last
//   code may be looked up with bits beyond its end), so after FILLER_LIMIT of them the stream
//   is given up with result 1, and a stream whose final block used any filler bit ends with 1.
// - An abort raised inside FlushWindow leaves the block's tables allocated; they live in module
//   state (LitlenTable, DistTable, CodelenTable) and the next Inflate releases them first.

#include "decode/inflate.h"

#include <assert.h>
#include <stddef.h>
#include <string.h>

#include "base/abort.h"
#include "platform/platform.h"

// ---- format numbers (RFC 1951) ------------------------------------------------------------

constexpr uint32_t LITLEN_SYMBOLS_MAX = 286;  // HLIT + 257 may not exceed this
constexpr uint32_t DIST_SYMBOLS_MAX = 30;     // HDIST + 1 may not exceed this
constexpr uint32_t CODELEN_SYMBOLS = 19;
constexpr uint32_t FIXED_LITLEN_SYMBOLS = 288;
constexpr uint32_t FIXED_DIST_SYMBOLS = 32;  // 30 and 31 take part in the code, standing for none
constexpr uint32_t SIMPLE_LITLEN = 257;  // literal/length symbols below this need no list

// First-level table widths, in bits (each lowered to the code's longest length). 10 and 8
// resolve nearly every literal/length and distance code of real data in one lookup with 4 KiB
// and 1 KiB of first level; the fixed codes and the code-length code fit their first level
// whole (9, 5 and 7 bits).
constexpr int LITLEN_LOOKUP_BITS = 10;
constexpr int DIST_LOOKUP_BITS = 8;
constexpr int FIXED_LITLEN_LOOKUP_BITS = 9;
constexpr int FIXED_DIST_LOOKUP_BITS = 5;
constexpr int CODELEN_LOOKUP_BITS = 7;

// A complete stream reads at most one byte past its end; more empty reads than this mean the
// stream was cut short.
constexpr uint32_t FILLER_LIMIT = 4;

static_assert(FIXED_LITLEN_SYMBOLS <= MAX_CODE_SYMBOLS, "fixed code must fit the builder");
static_assert(WINDOW_SIZE == 32768 && (WINDOW_SIZE & (WINDOW_SIZE - 1)) == 0,
              "the window is a power of two no larger than the widest distance");

// clang-format off
// Entry n is 2^n - 1: up to the widest step of a table entry (a 15-bit distance code and its
// 13 extra bits).
static const uint32_t BitMask[29] = {
    0x0000000, 0x0000001, 0x0000003, 0x0000007, 0x000000f, 0x000001f, 0x000003f, 0x000007f,
    0x00000ff, 0x00001ff, 0x00003ff, 0x00007ff, 0x0000fff, 0x0001fff, 0x0003fff, 0x0007fff,
    0x000ffff, 0x001ffff, 0x003ffff, 0x007ffff, 0x00fffff, 0x01fffff, 0x03fffff, 0x07fffff,
    0x0ffffff, 0x1ffffff, 0x3ffffff, 0x7ffffff, 0xfffffff,
};

// Order in which the code-length code lengths arrive (RFC 1951 section 3.2.7).
static const uint8_t CodeLengthOrder[CODELEN_SYMBOLS] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15,
};

// Literal/length symbols 257..287 (section 3.2.5). 286 and 287 carry EXTRA_NO_SYMBOL (99),
// which makes their table entries ENTRY_INVALID.
static const uint16_t LengthBase[31] = {
    3,   4,   5,   6,   7,   8,   9,   10,  11,  13,  15,  17,  19,  23,  27,  31,  //
    35,  43,  51,  59,  67,  83,  99,  115, 131, 163, 195, 227, 258, 0,   0,        //
};
static const uint8_t LengthExtra[31] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,  //
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99,   //
};

// Distance symbols 0..31 (section 3.2.5). 30 and 31, which only the fixed code gives a code,
// carry EXTRA_NO_SYMBOL as 286 and 287 do.
static const uint16_t DistBase[32] = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,   49,   65,    97,    129,  193,
    257,  385,  513,  769,  1025, 1537,  2049,  3073,  4097,  6145,  8193, 12289, 16385, 24577, 0,    0,
};
static const uint8_t DistExtra[32] = {
    0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,   //
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 99, 99, //
};
// clang-format on

static_assert(FIXED_DIST_SYMBOLS == sizeof DistBase / sizeof DistBase[0], "the fixed distance code is complete");

// The bit buffer is a machine word: 32 bits in the stub, 64 on 64-bit builds, where the fast
// loop fills it half as often and takes a literal and the next symbol per fill. The tests
// build the stub's variant on 64-bit hosts too (PARVOK_32BIT_BIT_BUFFER), so that it runs
// wherever they do.
#ifdef PARVOK_32BIT_BIT_BUFFER
typedef uint32_t BitWord;
#else
typedef size_t BitWord;
#endif
constexpr uint32_t WORD_BITS = 8 * sizeof(BitWord);

// ---- module state -------------------------------------------------------------------------

uint8_t* SlideWindow;              // history and output window (start-up allocates it)
static BitWord BitBuffer;          // input bits not yet consumed, next bit in bit 0
static uint32_t BitCount;          // valid bits in BitBuffer, below WORD_BITS
static uint16_t WindowPos;         // where the next decoded byte goes in SlideWindow
static uint16_t InByte;            // NextByte's byte, kept when it has none
static uint32_t FillerReads;       // NextByte calls of this stream that found the end
static DecodeEntry* LitlenTable;   // tables of the block in progress (none between
static DecodeEntry* DistTable;     //   blocks; left behind only by an abort raised
static DecodeEntry* CodelenTable;  //   inside FlushWindow)

const uint8_t* InCur;
int32_t InAvail;
bool MemoryMode;
uint8_t* MemoryOut;
static uint8_t* MemoryOutEnd;  // memory mode: the first byte past the block

// ---- input and output -----------------------------------------------------------------------

// The refill behind NextByte: a memory block has nothing more once it is used up; a member's
// data comes through the caller's FillInBuffer. Reads MemoryMode; writes InAvail at the end of
// a memory block.
uint32_t RefillInput() {
    if (MemoryMode) {
        InAvail = 0;
        return 0;
    }
    return FillInBuffer();
}

uint32_t NextBytes(uint8_t* out, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        if (InAvail > 0) {
            // InAvail bytes can be delivered before the next refill.
            uint32_t run = count - done;
            if (run > static_cast<uint32_t>(InAvail)) run = static_cast<uint32_t>(InAvail);
            memcpy(out + done, InCur, run);
            InCur += run;
            InAvail -= static_cast<int32_t>(run);
            done += run;
        } else {
            uint16_t byte;
            if (!NextByte(&byte)) break;
            out[done++] = static_cast<uint8_t>(byte);
        }
    }
    return done;
}

void SetMemoryInput(const uint8_t* data, uint32_t length) {
    InCur = data;
    InAvail = static_cast<int32_t>(length);
}

void SetMemoryOutput(uint8_t* destination, uint32_t capacity) {
    MemoryOut = destination;
    MemoryOutEnd = destination + capacity;
}

// Hands over the first count bytes of SlideWindow: into the memory block in memory mode
// (bounded by its capacity: a decode that would pass it is HeaderCorrupt before anything of
// the piece is written, and does not return), else through the caller's FlushWindow.
// Reads MemoryMode; writes MemoryOut.
static void HandOver(uint16_t count) {
    if (!MemoryMode) {
        FlushWindow(count);
        return;
    }
    if (count > MemoryOutEnd - MemoryOut) HeaderCorrupt();
    memcpy(MemoryOut, SlideWindow, count);
    MemoryOut += count;
}

// ---- bit access ---------------------------------------------------------------------------

// EnsureBits: pulls bytes until at least n bits are held. The block decoders work on local
// copies of BitBuffer and BitCount, passed here by reference. False once the stream has ended
// more than FILLER_LIMIT bytes ago: the caller gives up with result 1.
static inline bool EnsureBits(BitWord& bitBuffer, uint32_t& bitCount, uint32_t n) {
    while (bitCount < n) {
        if (NextByte(&InByte) == 0 && ++FillerReads > FILLER_LIMIT) return false;
        bitBuffer |= (BitWord)InByte << bitCount;
        bitCount += 8;
    }
    return true;
}

static inline void SkipBits(BitWord& bitBuffer, uint32_t& bitCount, uint32_t n) {
    bitBuffer >>= n;
    bitCount -= n;
}

// Reads an n-bit field into value. False as for EnsureBits.
static inline bool ReadBits(BitWord& bitBuffer, uint32_t& bitCount, uint32_t n, uint32_t* value) {
    if (!EnsureBits(bitBuffer, bitCount, n)) return false;
    *value = (uint32_t)(bitBuffer & BitMask[n]);
    SkipBits(bitBuffer, bitCount, n);
    return true;
}

// ---- decoding tables ----------------------------------------------------------------------

// Releases the table that *table holds and forgets it.
static void ReleaseTable(DecodeEntry** table) {
    FreeDecodeTable(*table);
    *table = nullptr;
}

void ReleaseDecodeTables() {
    ReleaseTable(&LitlenTable);
    ReleaseTable(&DistTable);
    ReleaseTable(&CodelenTable);
}

// ---- block decoders -----------------------------------------------------------------------

// Follows a first-level link to the entry in its sub-table. False for ENTRY_INVALID, at either
// level, or the end of the input.
static inline bool ResolveLink(const DecodeEntry* table, DecodeEntry& entry, BitWord& bitBuffer,
                               uint32_t& bitCount) {
    if (entry & ENTRY_LINK) {
        SkipBits(bitBuffer, bitCount, EntryBits(entry));
        const uint32_t n = EntryCodeBits(entry);
        if (!EnsureBits(bitBuffer, bitCount, n)) return false;
        entry = table[EntryBase(entry) + (uint32_t)(bitBuffer & BitMask[n])];
    }
    return !(entry & ENTRY_INVALID);
}

// ---- the fast loop's input ---------------------------------------------------------------
//
// While enough input is buffered, DecodeCodes takes its bytes from InCur itself instead of
// calling NextByte for each: that is what NextByte would deliver (InAvail counts the bytes it
// can deliver before a refill, all of them in the buffer and decrypted), with the same refills,
// since the fast loop stops short of the buffer's end and leaves the last bytes to NextByte. It
// fills BitBuffer a machine word at a time, so it may hold up to WORD_BITS - 1 bits, and it may
// take up to a word's bytes before they are needed; they are the stream's own bytes, carried in
// BitBuffer to the next block or dropped at the stream's end with the rest of the buffer.

// One pass of the fast loop takes at most three word fills (one where the word has 64 bits),
// each of which reads a word and keeps at most all but one of its bytes: with more than this
// buffered a whole pass runs without NextByte.
constexpr int32_t FAST_INPUT_MARGIN = 3 * (int32_t)sizeof(BitWord);
// The longest match: with this much window left, a pass needs no window-end check.
constexpr uint32_t MAX_MATCH = 258;
// Bits that one step takes at most: a literal/length code with its extra bits (15 + 5), a
// distance code with its (15 + 13), and a first-level literal code.
constexpr uint32_t LITLEN_NEED = 15 + 5;
constexpr uint32_t DIST_NEED = 15 + 13;
constexpr uint32_t FIRST_LEVEL_MAX = LITLEN_LOOKUP_BITS;
// A fill leaves at least WORD_BITS - 8 bits counted, and the whole word holds input bits (those
// above the count are the next fill's again). Literals found in the first level are decoded
// back to back, this many per fill: each takes at most FIRST_LEVEL_MAX counted bits, and the
// lookup after the last still finds FIRST_LEVEL_MAX input bits in the word. Two in 32 bits,
// five in 64.
constexpr uint32_t LITERALS_PER_FILL = (WORD_BITS - 8) / FIRST_LEVEL_MAX;
static_assert(LITERALS_PER_FILL >= 2 && (LITERALS_PER_FILL + 1) * FIRST_LEVEL_MAX <= WORD_BITS,
              "a literal's lookup after the last literal of a fill still sees input bits");
static_assert(FIXED_LITLEN_LOOKUP_BITS <= FIRST_LEVEL_MAX, "the fixed code's first level is no wider");
// After a fill, a length (LITLEN_NEED) and then a distance code's first level with its extra
// bits (8 + 13) fit a 32-bit word only with a fill between them; a 64-bit word holds a whole
// match.
static_assert(LITLEN_NEED <= 32 - 8 && DIST_LOOKUP_BITS + 13 <= 32 - 8 && DIST_NEED - DIST_LOOKUP_BITS <= 32 - 8,
              "in 32 bits, one fill before each code and after a distance link suffices");
static_assert(WORD_BITS < 64 || LITLEN_NEED + DIST_NEED <= WORD_BITS - 8, "one fill per match in 64 bits");

// Fills bitBuffer with whole bytes from in up to WORD_BITS - 8 to WORD_BITS - 1 bits, reading
// one word (little-endian), without a branch. Requires a word's bytes readable at in.
// Afterwards bitBuffer holds the next WORD_BITS bits of the input, the ones above bitCount
// being the start of the byte that the next fill puts there again; DecodeCodes clears them when
// it leaves the fast loop. Always inline, also where the stub is built for size: as a call, the
// three variables it updates would live in memory for the whole loop.
[[gnu::always_inline]] static inline void FillBitsFast(BitWord& bitBuffer, uint32_t& bitCount, const uint8_t*& in) {
    BitWord word;
    memcpy(&word, in, sizeof word);
    bitBuffer |= word << bitCount;
    in += (WORD_BITS - 1 - bitCount) >> 3;
    bitCount |= WORD_BITS - 8;
}

// The extra value of a length or distance entry, from the bits as they stood before the step
// dropped them: the bits below EntryBits, above the code.
static inline uint32_t ExtraValue(BitWord before, DecodeEntry entry) {
    return ((uint32_t)before & BitMask[EntryBits(entry)]) >> EntryCodeBits(entry);
}

// Copies length bytes from `from` to `out` in the forward direction with the result of a byte
// by byte copy: a source less than eight bytes behind the output repeats the bytes just
// written, so only that case goes byte by byte; otherwise eight at a time (a source ahead of
// the output is old history that the copy never overtakes). No library call: most matches are
// short. Requires both ranges inside the window.
static inline void CopyMatch(uint8_t* out, const uint8_t* from, uint32_t length) {
    if (from > out || out - from >= 8) {
        for (; length >= 8; length -= 8, out += 8, from += 8) {
            uint8_t chunk[8];
            memcpy(chunk, from, 8);
            memcpy(out, chunk, 8);
        }
    }
    for (; length > 0; length--) *out++ = *from++;
}

// The fast loop's match copy: length (3 to MAX_MATCH) bytes from distance bytes behind out,
// both inside the window. The result of a byte by byte forward copy, but in words wherever
// that gives the same bytes: with a distance of eight or more, eight bytes a step and a last
// step that ends exactly at the match's end, overlapping the one before (its source has been
// written by then). Nothing is written past the match's end: the bytes there are the window's
// history, which a later match may still read.
static inline void CopyMatchFast(uint8_t* out, uint32_t distance, uint32_t length) {
    const uint8_t* from = out - distance;
    if (distance >= 8) {
        if (length >= 8) {
            uint8_t* const last = out + length - 8;
            for (; out < last; out += 8, from += 8) memcpy(out, from, 8);
            memcpy(last, last - distance, 8);
        } else if (length >= 4) {
            uint32_t head, tail;
            memcpy(&head, from, 4);
            memcpy(&tail, from + length - 4, 4);
            memcpy(out, &head, 4);
            memcpy(out + length - 4, &tail, 4);
        } else {
            out[0] = from[0];
            out[1] = from[1];
            out[2] = from[2];
        }
        return;
    }
    for (; length > 0; length--) *out++ = *from++;
}

// The end-of-block code: the block's bit state and window position are stored back. Returns 0.
static inline int EndOfBlock(BitWord bitBuffer, uint32_t bitCount, uint32_t pos) {
    BitBuffer = bitBuffer;
    BitCount = bitCount;
    WindowPos = (uint16_t)pos;
    return 0;
}

// A distance table for blocks without a distance code: any length symbol meets ENTRY_INVALID.
static const DecodeEntry NoDistanceCode[1] = {MakeEntry(ENTRY_INVALID, 0, 0, 0)};

// DecodeCodes: literals and matches of one Huffman block until its end-of-block code.
// 0 at the end of the block (state stored back), 1 for an invalid code, an empty table or the
// end of the input.
//
// Two loops share the work: the fast one takes whole symbols while more than FAST_INPUT_MARGIN
// input bytes are buffered and at least MAX_MATCH bytes of window are left, and copies a match
// in one piece when its source does not wrap; the careful one takes everything else, one symbol
// at a time, through NextByte and with the window-end checks.
//
// The fast loop is built around its entries, each of which says in one word how many bits the
// step drops (a length or distance code with its extra bits: one shift), what it is and its
// value. Each pass starts just after a fill, with the entry of the next code already looked up;
// literals found in the first level are written back to back, LITERALS_PER_FILL of them
// before the next fill; the next code is looked up before the fill that follows a literal, so
// that the two run side by side: the last fill read a whole word, so the bits at the bottom are
// the input's next ones, whether or not they are counted yet.
//
// Format notes: a match may reach back before the stream's first byte; it then copies whatever
// the window holds there. A match copies in runs that end at the window's end, byte by byte in
// the forward direction, so that a distance shorter than the length repeats the bytes just
// written (memcpy only where the two ranges cannot overlap).
static int DecodeCodes(const DecodeEntry* litlen, const DecodeEntry* dist, int litlenBits, int distBits) {
    BitWord bitBuffer = BitBuffer;
    uint32_t bitCount = BitCount;
    uint32_t pos = WindowPos;
    uint8_t* const window = SlideWindow;
    if (!litlen) return 1;
    if (!dist) dist = NoDistanceCode;
    const uint32_t litlenMask = BitMask[litlenBits];
    const uint32_t distMask = BitMask[distBits];

    for (;;) {
        // ---- the fast loop ----
        if (InAvail > FAST_INPUT_MARGIN && pos <= WINDOW_SIZE - MAX_MATCH) {
            const uint8_t* in = InCur;
            const uint8_t* const inLimit = in + (InAvail - FAST_INPUT_MARGIN);
            uint8_t* out = window + pos;
            uint8_t* const outLimit = window + (WINDOW_SIZE - MAX_MATCH);
            int result = -1;  // how the fast loop ended: -1 to go on carefully, else DecodeCodes' result
            FillBitsFast(bitBuffer, bitCount, in);
            DecodeEntry entry = litlen[bitBuffer & litlenMask];
            do {
                if (entry & ENTRY_LITERAL) {
                    uint32_t taken = 0;
                    do {
                        SkipBits(bitBuffer, bitCount, EntryBits(entry));
                        *out++ = (uint8_t)EntryBase(entry);
                        entry = litlen[bitBuffer & litlenMask];
                    } while (++taken < LITERALS_PER_FILL && (entry & ENTRY_LITERAL));
                    FillBitsFast(bitBuffer, bitCount, in);
                    continue;
                }
                if (entry & ENTRY_LINK) {
                    SkipBits(bitBuffer, bitCount, EntryBits(entry));
                    entry = litlen[EntryBase(entry) + (bitBuffer & BitMask[EntryCodeBits(entry)])];
                    if (entry & ENTRY_LITERAL) {
                        SkipBits(bitBuffer, bitCount, EntryBits(entry));
                        *out++ = (uint8_t)EntryBase(entry);
                        FillBitsFast(bitBuffer, bitCount, in);
                        entry = litlen[bitBuffer & litlenMask];
                        continue;
                    }
                }
                if (entry & (ENTRY_END | ENTRY_INVALID)) {
                    SkipBits(bitBuffer, bitCount, EntryBits(entry));
                    result = entry & ENTRY_END ? 0 : 1;
                    break;
                }
                // A length: its code and extra bits in one step.
                BitWord before = bitBuffer;
                SkipBits(bitBuffer, bitCount, EntryBits(entry));
                uint32_t length = EntryBase(entry) + ExtraValue(before, entry);

                if (WORD_BITS < 64) FillBitsFast(bitBuffer, bitCount, in);
                entry = dist[bitBuffer & distMask];
                if (entry & ENTRY_LINK) {
                    SkipBits(bitBuffer, bitCount, EntryBits(entry));
                    if (WORD_BITS < 64) FillBitsFast(bitBuffer, bitCount, in);
                    entry = dist[EntryBase(entry) + (bitBuffer & BitMask[EntryCodeBits(entry)])];
                }
                if (entry & ENTRY_INVALID) {
                    result = 1;
                    break;
                }
                before = bitBuffer;
                SkipBits(bitBuffer, bitCount, EntryBits(entry));
                const uint32_t distance = EntryBase(entry) + ExtraValue(before, entry);
                FillBitsFast(bitBuffer, bitCount, in);
                entry = litlen[bitBuffer & litlenMask];

                const uint32_t at = (uint32_t)(out - window);
                if (distance > at) {
                    // The source lies before the window's start, at its end: a run up to the end
                    // first, then the rest from the start.
                    const uint32_t source = at - distance + WINDOW_SIZE;
                    uint32_t run = WINDOW_SIZE - source;
                    if (run > length) run = length;
                    CopyMatch(out, window + source, run);
                    out += run;
                    length -= run;
                    CopyMatch(out, window, length);
                } else {
                    CopyMatchFast(out, distance, length);
                }
                out += length;
            } while (in < inLimit && out <= outLimit);
            InAvail -= (int32_t)(in - InCur);
            InCur = in;
            pos = (uint32_t)(out - window);
            // Only the bits counted stay: the next ones come again, from NextByte or a fill.
            bitBuffer &= ((BitWord)1 << bitCount) - 1;
            if (result == 0) return EndOfBlock(bitBuffer, bitCount, pos);
            if (result > 0) return 1;
        }
        // A match may have filled the window to its very end; the careful loop below hands a
        // window over only when it fills it itself, so the full window goes now.
        if (pos == WINDOW_SIZE) {
            HandOver((uint16_t)WINDOW_SIZE);
            pos = 0;
        }

        // ---- the careful loop: one symbol ----
        if (!EnsureBits(bitBuffer, bitCount, (uint32_t)litlenBits)) return 1;
        DecodeEntry entry = litlen[bitBuffer & litlenMask];
        if (!ResolveLink(litlen, entry, bitBuffer, bitCount)) return 1;
        SkipBits(bitBuffer, bitCount, EntryCodeBits(entry));

        if (entry & ENTRY_LITERAL) {
            window[pos++] = (uint8_t)EntryBase(entry);
            if (pos == WINDOW_SIZE) {
                HandOver((uint16_t)WINDOW_SIZE);
                pos = 0;
            }
            continue;
        }
        if (entry & ENTRY_END) return EndOfBlock(bitBuffer, bitCount, pos);

        // A length symbol and its extra bits.
        uint32_t extra = EntryExtraBits(entry);
        if (!EnsureBits(bitBuffer, bitCount, extra)) return 1;
        uint32_t length = EntryBase(entry) + (uint32_t)(bitBuffer & BitMask[extra]);
        SkipBits(bitBuffer, bitCount, extra);

        if (!EnsureBits(bitBuffer, bitCount, (uint32_t)distBits)) return 1;
        entry = dist[bitBuffer & distMask];
        if (!ResolveLink(dist, entry, bitBuffer, bitCount)) return 1;
        SkipBits(bitBuffer, bitCount, EntryCodeBits(entry));
        extra = EntryExtraBits(entry);
        if (!EnsureBits(bitBuffer, bitCount, extra)) return 1;
        uint32_t source = (pos - EntryBase(entry) - (uint32_t)(bitBuffer & BitMask[extra])) & (WINDOW_SIZE - 1);
        SkipBits(bitBuffer, bitCount, extra);

        while (length > 0) {
            uint32_t run = WINDOW_SIZE - (source > pos ? source : pos);
            if (run > length) run = length;
            length -= run;
            CopyMatch(window + pos, window + source, run);
            pos += run;
            source += run;
            if (pos == WINDOW_SIZE) {
                HandOver((uint16_t)WINDOW_SIZE);
                pos = 0;
            }
            source &= WINDOW_SIZE - 1;
        }
    }
}

// DecodeStoredBlock: LEN bytes copied as they stand. 1 when NLEN is not LEN's complement or
// the input ends. The bytes pass through BitBuffer one at a time, so whole bytes that a lookup
// had already pulled in are used first.
static int DecodeStoredBlock() {
    BitWord bitBuffer = BitBuffer;
    uint32_t bitCount = BitCount;
    uint32_t pos = WindowPos;
    uint8_t* const window = SlideWindow;

    SkipBits(bitBuffer, bitCount, bitCount & 7);
    uint32_t length;
    if (!ReadBits(bitBuffer, bitCount, 16, &length)) return 1;
    if (!EnsureBits(bitBuffer, bitCount, 16)) return 1;
    if (length != (~bitBuffer & 0xffff)) return 1;
    SkipBits(bitBuffer, bitCount, 16);

    // Whole bytes already held first; the rest straight from NextByte, which is what
    // EnsureBits(8) and SkipBits(8) per byte would amount to on an empty BitBuffer.
    for (; length > 0 && bitCount >= 8; length--) {
        window[pos++] = (uint8_t)bitBuffer;
        if (pos == WINDOW_SIZE) {
            HandOver((uint16_t)WINDOW_SIZE);
            pos = 0;
        }
        SkipBits(bitBuffer, bitCount, 8);
    }
    while (length > 0) {
        uint32_t run = WINDOW_SIZE - pos;
        if (run > length) run = length;
        length -= run;
        // A block whose bytes the input does not hold was cut short.
        if (NextBytes(window + pos, run) != run) return 1;
        pos += run;
        if (pos == WINDOW_SIZE) {
            HandOver((uint16_t)WINDOW_SIZE);
            pos = 0;
        }
    }
    BitBuffer = bitBuffer;
    BitCount = bitCount;
    WindowPos = (uint16_t)pos;
    return 0;
}

// Decodes the block's symbols through the tables just built, then releases both codes,
// whatever the decode gave: 0 when the block ended, else 1.
static int DecodeWithTables(int litlenBits, int distBits) {
    int result = DecodeCodes(LitlenTable, DistTable, litlenBits, distBits);
    ReleaseTable(&LitlenTable);
    ReleaseTable(&DistTable);
    return result == 0 ? 0 : 1;
}

// DecodeFixedBlock: the fixed codes of RFC 1951 section 3.2.6, built again for every block.
// Distance codes 30 and 31 and literal/length symbols 286 and 287 decode as ENTRY_INVALID: both
// codes are complete, with these symbols' entries standing for none.
static int DecodeFixedBlock() {
    uint16_t lengths[FIXED_LITLEN_SYMBOLS];
    uint32_t symbol = 0;
    for (; symbol < 144; symbol++) lengths[symbol] = 8;
    for (; symbol < 256; symbol++) lengths[symbol] = 9;
    for (; symbol < 280; symbol++) lengths[symbol] = 7;
    for (; symbol < FIXED_LITLEN_SYMBOLS; symbol++) lengths[symbol] = 8;
    int litlenBits = FIXED_LITLEN_LOOKUP_BITS;
    int result = BuildDecodeTable(lengths, FIXED_LITLEN_SYMBOLS, SIMPLE_LITLEN, LengthBase, LengthExtra,
                                  &LitlenTable, &litlenBits);
    if (result != 0) return result;

    for (symbol = 0; symbol < FIXED_DIST_SYMBOLS; symbol++) lengths[symbol] = 5;
    int distBits = FIXED_DIST_LOOKUP_BITS;
    result = BuildDecodeTable(lengths, FIXED_DIST_SYMBOLS, 0, DistBase, DistExtra, &DistTable, &distBits);
    if (result != 0) {
        ReleaseTable(&LitlenTable);
        return result;
    }

    return DecodeWithTables(litlenBits, distBits);
}

// DecodeDynamicBlock: reads the block's code-length code, then the literal/length and distance
// code lengths through it, builds both codes and decodes the block. 1 for too many lengths, a
// repeat past their end, an incomplete code (a distance code of one 1-bit code is allowed), an
// invalid code or the end of the input; 2 for an over-subscribed code. Every way out releases
// the tables built so far (a code that is refused has none).
//
// Format notes: one array holds both codes' lengths, so a repeat may run from the
// literal/length lengths into the distance lengths; a 16 that comes first repeats length 0.
static int DecodeDynamicBlock() {
    BitWord bitBuffer = BitBuffer;
    uint32_t bitCount = BitCount;
    uint16_t lengths[LITLEN_SYMBOLS_MAX + DIST_SYMBOLS_MAX];

    uint32_t litlenCount, distCount, codelenCount;
    if (!ReadBits(bitBuffer, bitCount, 5, &litlenCount)) return 1;
    if (!ReadBits(bitBuffer, bitCount, 5, &distCount)) return 1;
    if (!ReadBits(bitBuffer, bitCount, 4, &codelenCount)) return 1;
    litlenCount += 257;
    distCount += 1;
    codelenCount += 4;
    if (litlenCount > LITLEN_SYMBOLS_MAX || distCount > DIST_SYMBOLS_MAX) return 1;

    uint32_t index = 0;
    for (; index < codelenCount; index++) {
        uint32_t value;
        if (!ReadBits(bitBuffer, bitCount, 3, &value)) return 1;
        lengths[CodeLengthOrder[index]] = (uint16_t)value;
    }
    for (; index < CODELEN_SYMBOLS; index++) lengths[CodeLengthOrder[index]] = 0;

    int codelenBits = CODELEN_LOOKUP_BITS;
    int result = BuildDecodeTable(lengths, CODELEN_SYMBOLS, CODELEN_SYMBOLS, nullptr, nullptr, &CodelenTable,
                                  &codelenBits);
    if (result != 0) return result;

    const uint32_t total = litlenCount + distCount;
    uint32_t previous = 0;
    index = 0;
    while (index < total) {
        if (!CodelenTable || !EnsureBits(bitBuffer, bitCount, (uint32_t)codelenBits)) {
            ReleaseTable(&CodelenTable);
            return 1;
        }
        // Code lengths are at most 7 bits, so the table has no second level.
        const DecodeEntry entry = CodelenTable[bitBuffer & BitMask[codelenBits]];
        if (entry & ENTRY_INVALID) {
            ReleaseTable(&CodelenTable);
            return 1;
        }
        SkipBits(bitBuffer, bitCount, EntryBits(entry));
        const uint32_t symbol = EntryBase(entry);
        if (symbol < 16) {
            lengths[index++] = (uint16_t)symbol;
            previous = symbol;
            continue;
        }
        uint32_t repeat, value;
        bool ok;
        if (symbol == 16) {
            ok = ReadBits(bitBuffer, bitCount, 2, &value);
            repeat = 3 + value;
        } else if (symbol == 17) {
            ok = ReadBits(bitBuffer, bitCount, 3, &value);
            repeat = 3 + value;
            previous = 0;
        } else {
            ok = ReadBits(bitBuffer, bitCount, 7, &value);
            repeat = 11 + value;
            previous = 0;
        }
        if (!ok || repeat > total - index) {
            ReleaseTable(&CodelenTable);
            return 1;
        }
        while (repeat-- > 0) lengths[index++] = (uint16_t)previous;
    }
    ReleaseTable(&CodelenTable);
    BitBuffer = bitBuffer;
    BitCount = bitCount;

    int litlenBits = LITLEN_LOOKUP_BITS;
    result = BuildDecodeTable(lengths, litlenCount, SIMPLE_LITLEN, LengthBase, LengthExtra, &LitlenTable,
                              &litlenBits);
    if (result != 0) return result;
    int distBits = DIST_LOOKUP_BITS;
    result =
        BuildDecodeTable(lengths + litlenCount, distCount, 0, DistBase, DistExtra, &DistTable, &distBits);
    if (result != 0) {
        ReleaseTable(&LitlenTable);
        return result;
    }

    return DecodeWithTables(litlenBits, distBits);
}

// DecodeBlock: the block header, then the block. 2 for block type 3.
static int DecodeBlock(uint32_t* final) {
    BitWord bitBuffer = BitBuffer;
    uint32_t bitCount = BitCount;
    uint32_t type;
    if (!ReadBits(bitBuffer, bitCount, 1, final)) return 1;
    if (!ReadBits(bitBuffer, bitCount, 2, &type)) return 1;
    BitBuffer = bitBuffer;
    BitCount = bitCount;
    switch (type) {
    case 0:
        return DecodeStoredBlock();
    case 1:
        return DecodeFixedBlock();
    case 2:
        return DecodeDynamicBlock();
    default:
        return 2;
    }
}

// Inflate: decodes one complete stream from the current input to the current output. The
// final FlushWindow hands over the rest of the window, also when that is nothing. A stream
// whose last block was completed with bits from beyond the input's end was cut short: result
// 1, and the rest of the window is not handed over.
InflateResult Inflate() {
    ReleaseDecodeTables();
    WindowPos = 0;
    BitCount = 0;
    BitBuffer = 0;
    FillerReads = 0;

    uint32_t final = 0;
    do {
        const int result = DecodeBlock(&final);
        // A failure met after the input had ended is the cut, whatever the filler looked like.
        if (result != 0) return FillerReads > 0 ? INFLATE_DAMAGED : static_cast<InflateResult>(result);
    } while (!final);

    if (FillerReads * 8 > BitCount) return INFLATE_DAMAGED;
    HandOver(WindowPos);
    return INFLATE_DONE;
}

// ---- the module's life ------------------------------------------------------------------

bool InitDecode() {
    SlideWindow = static_cast<uint8_t*>(OsLocalAlloc(SLIDE_WINDOW_ALLOC));
    return SlideWindow != nullptr;
}

void ReleaseDecode() {
    ReleaseDecodeTables();  // left behind when an abort ended a decode
    if (SlideWindow != nullptr) OsLocalFree(SlideWindow);
    SlideWindow = nullptr;
}

void ResetDecodeState() {
    SlideWindow = nullptr;
    LitlenTable = DistTable = CodelenTable = nullptr;
    InCur = nullptr;
    InAvail = 0;
    MemoryMode = false;
    MemoryOut = MemoryOutEnd = nullptr;
}

InflateResult InflateMemory(const uint8_t* stream, uint32_t length, uint8_t* destination, uint32_t capacity) {
    SetMemoryInput(stream, length);
    SetMemoryOutput(destination, capacity);
    MemoryMode = true;
    InflateResult result = Inflate();
    MemoryMode = false;
    SetMemoryInput(nullptr, 0);
    SetMemoryOutput(nullptr, 0);
    return result;
}
