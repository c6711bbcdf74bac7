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
// Each Huffman-coded block builds multi-level lookup tables from its code lengths, decodes
// through them and releases them when it ends; nothing is kept from one block to the next.
// Resources: the window (allocated by start-up), at most a few kilobytes of tables per block,
// and about 1 KiB of stack in DecodeDynamicBlock and BuildDecodeTable.
//
// Two settlements for damaged input:
// - A stream that ends early: NextByte then keeps reporting the end and InByte keeps its last
//   value. The decoder counts those empty reads; a complete stream needs at most one (its last
//   code may be looked up with bits beyond its end), so after FILLER_LIMIT of them the stream
//   is given up with result 1, and a stream whose final block used any filler bit ends with 1.
// - An abort raised inside FlushWindow leaves the block's tables allocated; they live in module
//   state (LitlenTable, DistTable, CodelenTable) and the next Inflate releases them first.

#include "decode/inflate.h"

#include <string.h>

#include "base/abort.h"
#include "platform/platform.h"

// ---- format numbers (RFC 1951) ------------------------------------------------------------

constexpr uint32_t LITLEN_SYMBOLS_MAX = 286;  // HLIT + 257 may not exceed this
constexpr uint32_t DIST_SYMBOLS_MAX = 30;     // HDIST + 1 may not exceed this
constexpr uint32_t CODELEN_SYMBOLS = 19;
constexpr uint32_t FIXED_LITLEN_SYMBOLS = 288;
constexpr uint32_t FIXED_DIST_SYMBOLS = 30;
constexpr uint32_t SIMPLE_LITLEN = 257;  // literal/length symbols below this need no list

constexpr int LITLEN_LOOKUP_BITS = 9;
constexpr int DIST_LOOKUP_BITS = 6;
constexpr int FIXED_LITLEN_LOOKUP_BITS = 7;
constexpr int FIXED_DIST_LOOKUP_BITS = 5;
constexpr int CODELEN_LOOKUP_BITS = 7;

// A complete stream reads at most one byte past its end; more empty reads than this mean the
// stream was cut short.
constexpr uint32_t FILLER_LIMIT = 4;

static_assert(FIXED_LITLEN_SYMBOLS <= MAX_CODE_SYMBOLS, "fixed code must fit the builder");
static_assert(WINDOW_SIZE == 32768 && (WINDOW_SIZE & (WINDOW_SIZE - 1)) == 0,
              "the window is a power of two no larger than the widest distance");

// clang-format off
// Entry n is 2^n - 1.
static const uint16_t BitMask[17] = {
    0x0000, 0x0001, 0x0003, 0x0007, 0x000f, 0x001f, 0x003f, 0x007f, 0x00ff,
    0x01ff, 0x03ff, 0x07ff, 0x0fff, 0x1fff, 0x3fff, 0x7fff, 0xffff,
};

// Order in which the code-length code lengths arrive (RFC 1951 section 3.2.7).
static const uint16_t CodeLengthOrder[CODELEN_SYMBOLS] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15,
};

// Literal/length symbols 257..287 (section 3.2.5). 286 and 287 carry extra count 99, which
// becomes OP_INVALID in their table entries.
static const uint16_t LengthBase[31] = {
    3,   4,   5,   6,   7,   8,   9,   10,  11,  13,  15,  17,  19,  23,  27,  31,  //
    35,  43,  51,  59,  67,  83,  99,  115, 131, 163, 195, 227, 258, 0,   0,        //
};
static const uint16_t LengthExtra[31] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,  //
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99,   //
};

// Distance symbols 0..29 (section 3.2.5).
static const uint16_t DistBase[30] = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,   49,   65,    97,    129,
    193,  257,  385,  513,  769,  1025,  1537,  2049,  3073,  4097,  6145, 8193, 12289, 16385, 24577,
};
static const uint16_t DistExtra[30] = {
    0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  //
    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13,  //
};
// clang-format on

static_assert(OP_LITERAL == 16 && OP_END_OF_BLOCK < OP_LITERAL,
              "ops above OP_LITERAL are links or OP_INVALID");

// ---- module state -------------------------------------------------------------------------

uint8_t* SlideWindow;              // history and output window (start-up allocates it)
static uint32_t BitBuffer;         // input bits not yet consumed, next bit in bit 0
static uint16_t BitCount;          // valid bits in BitBuffer, never above 31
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
static inline bool EnsureBits(uint32_t& bitBuffer, uint32_t& bitCount, uint32_t n) {
    while (bitCount < n) {
        if (NextByte(&InByte) == 0 && ++FillerReads > FILLER_LIMIT) return false;
        bitBuffer |= (uint32_t)InByte << bitCount;
        bitCount += 8;
    }
    return true;
}

static inline void SkipBits(uint32_t& bitBuffer, uint32_t& bitCount, uint32_t n) {
    bitBuffer >>= n;
    bitCount -= n;
}

// Reads an n-bit field into value. False as for EnsureBits.
static inline bool ReadBits(uint32_t& bitBuffer, uint32_t& bitCount, uint32_t n, uint32_t* value) {
    if (!EnsureBits(bitBuffer, bitCount, n)) return false;
    *value = bitBuffer & BitMask[n];
    SkipBits(bitBuffer, bitCount, n);
    return true;
}

// ---- decoding tables ----------------------------------------------------------------------

// Releases a code's tables: the entry in front of each table links to the table allocated
// after it.
void FreeDecodeTable(DecodeEntry* table) {
    while (table) {
        DecodeEntry* block = table - 1;
        table = block->next;
        OsLocalFree(block);
    }
}

// Releases the table that *table heads and forgets it.
static void ReleaseTable(DecodeEntry** table) {
    FreeDecodeTable(*table);
    *table = nullptr;
}

void ReleaseDecodeTables() {
    ReleaseTable(&LitlenTable);
    ReleaseTable(&DistTable);
    ReleaseTable(&CodelenTable);
}

// BuildDecodeTable: turns count code lengths (0 = unused, 1..16) into chained lookup tables.
//
// Symbols below simpleCount stand for themselves (OP_LITERAL below 256, OP_END_OF_BLOCK from
// 256); symbol s from simpleCount on takes op = extraList[s - simpleCount] and base =
// baseList[s - simpleCount]. The first-level table resolves codes of up to L bits in one
// lookup, L being *lookupBits kept between the shortest and the longest code length; longer
// codes go on through sub-tables of at most L index bits, opened as the canonical codes are
// walked in order of length (RFC 1951 section 3.2.2). An incomplete code is completed with
// filler codes of the longest length, which decode as OP_INVALID, so that every table entry
// means something.
//
// Each table is one zero-filled allocation of 2^j + 1 entries; the entry in front links to the
// table allocated next, so *table (the first-level table) heads the chain that FreeDecodeTable
// walks. *table is stored as soon as it exists, so that an abort cannot lose it.
//
// Format notes: codes are stored bit-reversed (first bit in bit 0), since the decoder indexes
// with the bits in the order they arrive; an entry for a code shorter than its table's width is
// repeated at every index whose low bits match it.
TableResult BuildDecodeTable(const uint16_t* lengths, uint32_t count, uint32_t simpleCount,
                             const uint16_t* baseList, const uint16_t* extraList, DecodeEntry** table,
                             int* lookupBits) {
    uint32_t lengthCount[MAX_CODE_BITS + 1];
    uint32_t offset[MAX_CODE_BITS + 2];
    uint16_t sorted[MAX_CODE_SYMBOLS];
    DecodeEntry* levelTable[MAX_CODE_BITS];  // current table of each level
    uint32_t levelCode[MAX_CODE_BITS];       // low w bits of the code that opened each level
    uint32_t levelWidth[MAX_CODE_BITS];      // index width of each level's current table

    *table = nullptr;
    memset(lengthCount, 0, sizeof lengthCount);
    for (uint32_t symbol = 0; symbol < count; symbol++) lengthCount[lengths[symbol]]++;
    if (lengthCount[0] == count) {
        *lookupBits = 0;
        return TABLE_COMPLETE;
    }

    int minLen = 1;
    while (lengthCount[minLen] == 0) minLen++;
    int maxLen = MAX_CODE_BITS;
    while (lengthCount[maxLen] == 0) maxLen--;
    int lookup = *lookupBits;
    if (lookup < minLen) lookup = minLen;
    if (lookup > maxLen) lookup = maxLen;
    *lookupBits = lookup;

    // Check the code space; what maxLen codes are left over become fillers.
    int32_t left = 1 << minLen;
    for (int len = minLen; len < maxLen; len++) {
        left -= (int32_t)lengthCount[len];
        if (left < 0) return TABLE_OVERSUBSCRIBED;
        left <<= 1;
    }
    left -= (int32_t)lengthCount[maxLen];
    if (left < 0) return TABLE_OVERSUBSCRIBED;

    // Symbols in canonical order: by length, then by symbol number.
    offset[1] = 0;
    for (int len = 1; len <= MAX_CODE_BITS; len++) offset[len + 1] = offset[len] + lengthCount[len];
    for (uint32_t symbol = 0; symbol < count; symbol++) {
        if (lengths[symbol] != 0) sorted[offset[lengths[symbol]]++] = (uint16_t)symbol;
    }
    const uint32_t listed = count - lengthCount[0];
    lengthCount[maxLen] += (uint32_t)left;

    uint32_t placed = 0;  // listed symbols given a code so far
    uint32_t code = 0;    // current code, bit-reversed
    int level = -1;
    int w = -lookup;  // code bits consumed by the levels above
    DecodeEntry* current = nullptr;
    DecodeEntry* chainTail = nullptr;
    for (int len = minLen; len <= maxLen; len++) {
        for (uint32_t toPlace = lengthCount[len]; toPlace > 0; toPlace--) {
            while (len > w + lookup) {
                level++;
                w += lookup;
                const int limit = maxLen - w < lookup ? maxLen - w : lookup;
                // Start with a table just wide enough for this code; widen it (never beyond
                // limit) while the codes of the next lengths would leave parts of a narrower
                // one unused. A code that starts more than L bits below the level (possible
                // only with lookups narrower than the decoder's) passes through tables of L bits.
                int j = len - w;
                if (j > limit) j = limit;
                uint32_t f = 1u << j;
                if (f > toPlace && j < limit) {
                    f -= toPlace;
                    while (++j < limit) {
                        f <<= 1;
                        if (f <= lengthCount[w + j]) break;
                        f -= lengthCount[w + j];
                    }
                }
                const uint32_t entries = 1u << j;
                DecodeEntry* block =
                    (DecodeEntry*)OsLocalAlloc((entries + 1) * (uint32_t)sizeof(DecodeEntry));
                if (!block) {
                    ReleaseTable(table);
                    ShowError(NotEnoughMemoryText);
                }
                DecodeEntry* fresh = block + 1;
                if (chainTail) {
                    chainTail[-1].next = fresh;
                } else {
                    *table = fresh;
                }
                chainTail = fresh;
                levelTable[level] = fresh;
                levelWidth[level] = (uint32_t)j;
                levelCode[level] = code & BitMask[w];
                if (level > 0) {
                    DecodeEntry* upper = levelTable[level - 1];
                    DecodeEntry* link = &upper[(code >> (w - lookup)) & BitMask[levelWidth[level - 1]]];
                    link->op = (uint8_t)(OP_LITERAL + j);
                    link->bits = (uint8_t)lookup;
                    link->next = fresh;
                }
                current = fresh;
            }

            DecodeEntry entry;
            entry.bits = (uint8_t)(len - w);
            entry.next = nullptr;
            if (placed >= listed) {
                entry.op = OP_INVALID;
                entry.base = 0;
            } else {
                const uint32_t symbol = sorted[placed++];
                if (symbol < simpleCount) {
                    entry.op = symbol < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
                    entry.base = (uint16_t)symbol;
                } else {
                    entry.op = (uint8_t)extraList[symbol - simpleCount];
                    entry.base = baseList[symbol - simpleCount];
                }
            }
            const uint32_t width = levelWidth[level];
            for (uint32_t index = code >> w; index < (1u << width); index += 1u << (len - w)) {
                current[index] = entry;
            }

            // Next code in bit-reversed order.
            uint32_t bit = 1u << (len - 1);
            while (code & bit) {
                code ^= bit;
                bit >>= 1;
            }
            code |= bit;

            // Back to the level whose prefix the new code still shares.
            while (level > 0 && (code & BitMask[w]) != levelCode[level]) {
                level--;
                w -= lookup;
                current = levelTable[level];
            }
        }
    }
    return left != 0 && maxLen != 1 ? TABLE_INCOMPLETE : TABLE_COMPLETE;
}

// ---- block decoders -----------------------------------------------------------------------

// Follows links from entry until a symbol's entry; none for OP_INVALID or the end of input.
static inline const DecodeEntry* ResolveLinks(const DecodeEntry* entry, uint32_t& bitBuffer,
                                              uint32_t& bitCount) {
    while (entry->op > OP_LITERAL) {
        if (entry->op == OP_INVALID) return nullptr;
        SkipBits(bitBuffer, bitCount, entry->bits);
        const uint32_t n = entry->op - OP_LITERAL;
        if (!EnsureBits(bitBuffer, bitCount, n)) return nullptr;
        entry = entry->next + (bitBuffer & BitMask[n]);
    }
    return entry;
}

// ---- the fast loop's input ---------------------------------------------------------------
//
// While enough input is buffered, DecodeCodes takes its bytes from InCur itself instead of
// calling NextByte for each: that is what NextByte would deliver (InAvail counts the bytes it
// can deliver before a refill), with the same refills, since the fast loop stops short of the
// buffer's end and leaves the last bytes to NextByte. It fills BitBuffer a word at a time, so
// it may hold up to 31 bits, and it may take up to three bytes before they are needed; they are
// the stream's own bytes, carried in BitBuffer to the next block or dropped at the stream's end
// with the rest of the buffer.

// One symbol of the fast loop takes at most three word fills of at most three bytes each, and a
// fill reads four bytes: with more than this buffered a whole symbol is decoded without
// NextByte.
constexpr int32_t FAST_INPUT_MARGIN = 12;
// The longest match: with at least this much window left, a symbol needs no window-end check.
constexpr uint32_t MAX_MATCH = 258;
// The widest literal/length code with its extra bits, and the widest distance code: a word fill
// leaves at least 24 bits, enough for either.
static_assert(15 + 5 <= 24 && 15 <= 24, "one fill before each of the two codes suffices");

// Fills bitBuffer with whole bytes from InCur up to 24 to 31 bits. Requires at least four bytes
// buffered (InAvail >= 4).
static inline void FillBitsFast(uint32_t& bitBuffer, uint32_t& bitCount) {
    uint32_t word;
    memcpy(&word, InCur, sizeof word);
    bitBuffer |= word << bitCount;
    const uint32_t taken = (31 - bitCount) >> 3;
    InCur += taken;
    InAvail -= static_cast<int32_t>(taken);
    bitCount += taken * 8;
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

// ResolveLinks for the fast loop, where enough bits are held for any code: no EnsureBits.
static inline const DecodeEntry* FollowLinksFast(const DecodeEntry* entry, uint32_t& bitBuffer,
                                                 uint32_t& bitCount) {
    while (entry->op > OP_LITERAL) {
        if (entry->op == OP_INVALID) return nullptr;
        SkipBits(bitBuffer, bitCount, entry->bits);
        entry = entry->next + (bitBuffer & ((1u << (entry->op - OP_LITERAL)) - 1));
    }
    return entry;
}

// The end-of-block code: the block's bit state and window position are stored back. Returns 0.
static inline int EndOfBlock(uint32_t bitBuffer, uint32_t bitCount, uint32_t pos) {
    BitBuffer = bitBuffer;
    BitCount = (uint16_t)bitCount;
    WindowPos = (uint16_t)pos;
    return 0;
}

// DecodeCodes: literals and matches of one Huffman block until its end-of-block code.
// 0 at the end of the block (state stored back), 1 for an invalid code, an empty table or the
// end of the input.
//
// Two loops share the work: the fast one takes whole symbols while more than FAST_INPUT_MARGIN
// input bytes are buffered and at least MAX_MATCH bytes of window are left, and copies a match
// in one piece when its source does not wrap; the careful one takes everything else, one
// symbol at a time, through NextByte and with the window-end checks.
//
// Format notes: a match may reach back before the stream's first byte; it then copies whatever
// the window holds there. A match copies in runs that end at the window's end, byte by byte in
// the forward direction, so that a distance shorter than the length repeats the bytes just
// written (memcpy only where the two ranges cannot overlap).
static int DecodeCodes(const DecodeEntry* litlen, const DecodeEntry* dist, int litlenBits, int distBits) {
    uint32_t bitBuffer = BitBuffer;
    uint32_t bitCount = BitCount;
    uint32_t pos = WindowPos;
    uint8_t* const window = SlideWindow;
    if (!litlen) return 1;
    const uint32_t litlenMask = BitMask[litlenBits];
    const uint32_t distMask = BitMask[distBits];

    for (;;) {
        // ---- the fast loop ----
        while (InAvail > FAST_INPUT_MARGIN && pos <= WINDOW_SIZE - MAX_MATCH) {
            FillBitsFast(bitBuffer, bitCount);
            const DecodeEntry* entry = FollowLinksFast(litlen + (bitBuffer & litlenMask), bitBuffer, bitCount);
            if (!entry) return 1;
            SkipBits(bitBuffer, bitCount, entry->bits);
            if (entry->op == OP_LITERAL) {
                window[pos++] = (uint8_t)entry->base;
                continue;
            }
            if (entry->op == OP_END_OF_BLOCK) return EndOfBlock(bitBuffer, bitCount, pos);
            uint32_t length = entry->base + (bitBuffer & ((1u << entry->op) - 1));
            SkipBits(bitBuffer, bitCount, entry->op);

            if (!dist) return 1;
            FillBitsFast(bitBuffer, bitCount);
            entry = FollowLinksFast(dist + (bitBuffer & distMask), bitBuffer, bitCount);
            if (!entry) return 1;
            SkipBits(bitBuffer, bitCount, entry->bits);
            const uint32_t extra = entry->op;
            if (bitCount < extra) FillBitsFast(bitBuffer, bitCount);
            const uint32_t distance = entry->base + (bitBuffer & ((1u << extra) - 1));
            SkipBits(bitBuffer, bitCount, extra);
            uint32_t source = (pos - distance) & (WINDOW_SIZE - 1);
            if (distance > pos) {
                // The source lies before the window's start, at its end: a run up to the end
                // first, then the rest from the start.
                uint32_t run = WINDOW_SIZE - source;
                if (run > length) run = length;
                CopyMatch(window + pos, window + source, run);
                pos += run;
                length -= run;
                source = 0;
            }
            CopyMatch(window + pos, window + source, length);
            pos += length;
        }

        // ---- the careful loop: one symbol ----
        if (!EnsureBits(bitBuffer, bitCount, (uint32_t)litlenBits)) return 1;
        const DecodeEntry* entry = ResolveLinks(litlen + (bitBuffer & litlenMask), bitBuffer, bitCount);
        if (!entry) return 1;
        SkipBits(bitBuffer, bitCount, entry->bits);

        if (entry->op == OP_LITERAL) {
            window[pos++] = (uint8_t)entry->base;
            if (pos == WINDOW_SIZE) {
                HandOver((uint16_t)WINDOW_SIZE);
                pos = 0;
            }
            continue;
        }
        if (entry->op == OP_END_OF_BLOCK) return EndOfBlock(bitBuffer, bitCount, pos);

        // A length symbol with op extra bits.
        uint32_t extra = entry->op;
        if (!EnsureBits(bitBuffer, bitCount, extra)) return 1;
        uint32_t length = entry->base + (bitBuffer & BitMask[extra]);
        SkipBits(bitBuffer, bitCount, extra);

        if (!dist || !EnsureBits(bitBuffer, bitCount, (uint32_t)distBits)) return 1;
        entry = ResolveLinks(dist + (bitBuffer & distMask), bitBuffer, bitCount);
        if (!entry) return 1;
        SkipBits(bitBuffer, bitCount, entry->bits);
        extra = entry->op;
        if (!EnsureBits(bitBuffer, bitCount, extra)) return 1;
        uint32_t source = (pos - entry->base - (bitBuffer & BitMask[extra])) & (WINDOW_SIZE - 1);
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
    uint32_t bitBuffer = BitBuffer;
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
    BitCount = (uint16_t)bitCount;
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
// Distance codes 30 and 31 and literal/length symbols 286 and 287 decode as OP_INVALID.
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
    if (result > 1) {
        ReleaseTable(&LitlenTable);
        return result;
    }

    return DecodeWithTables(litlenBits, distBits);
}

// DecodeDynamicBlock: reads the block's code-length code, then the literal/length and distance
// code lengths through it, builds both codes and decodes the block. 1 for too many lengths, a
// repeat past their end, an incomplete code (a distance code of one 1-bit code is allowed), an
// invalid code or the end of the input; 2 for an over-subscribed code. Every way out releases
// the tables built so far.
//
// Format notes: one array holds both codes' lengths, so a repeat may run from the
// literal/length lengths into the distance lengths; a 16 that comes first repeats length 0.
static int DecodeDynamicBlock() {
    uint32_t bitBuffer = BitBuffer;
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
    if (result != 0) {
        ReleaseTable(&CodelenTable);
        return result;
    }

    const uint32_t total = litlenCount + distCount;
    uint32_t previous = 0;
    index = 0;
    while (index < total) {
        if (!CodelenTable || !EnsureBits(bitBuffer, bitCount, (uint32_t)codelenBits)) {
            ReleaseTable(&CodelenTable);
            return 1;
        }
        const DecodeEntry* entry = CodelenTable + (bitBuffer & BitMask[codelenBits]);
        if (entry->op == OP_INVALID) {
            ReleaseTable(&CodelenTable);
            return 1;
        }
        SkipBits(bitBuffer, bitCount, entry->bits);
        const uint32_t symbol = entry->base;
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
    BitCount = (uint16_t)bitCount;

    int litlenBits = LITLEN_LOOKUP_BITS;
    result = BuildDecodeTable(lengths, litlenCount, SIMPLE_LITLEN, LengthBase, LengthExtra, &LitlenTable,
                              &litlenBits);
    if (result != 0) {
        ReleaseTable(&LitlenTable);
        return result;
    }
    int distBits = DIST_LOOKUP_BITS;
    result =
        BuildDecodeTable(lengths + litlenCount, distCount, 0, DistBase, DistExtra, &DistTable, &distBits);
    if (result != 0) {
        ReleaseTable(&DistTable);
        ReleaseTable(&LitlenTable);
        return result;
    }

    return DecodeWithTables(litlenBits, distBits);
}

// DecodeBlock: the block header, then the block. 2 for block type 3.
static int DecodeBlock(uint32_t* final) {
    uint32_t bitBuffer = BitBuffer;
    uint32_t bitCount = BitCount;
    uint32_t type;
    if (!ReadBits(bitBuffer, bitCount, 1, final)) return 1;
    if (!ReadBits(bitBuffer, bitCount, 2, &type)) return 1;
    BitBuffer = bitBuffer;
    BitCount = (uint16_t)bitCount;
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
