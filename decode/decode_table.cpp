// Building the decoder's lookup tables from code lengths (RFC 1951 section 3.2.2): once per
// Huffman code, not per byte, so the stub builds it for size where the decoding loops are built
// for speed (cmake/stub/CMakeLists.txt).
#include "decode/inflate.h"

#include <assert.h>
#include <string.h>

#include "base/abort.h"
#include "platform/platform.h"

void FreeDecodeTable(DecodeEntry* table) {
    if (table) OsLocalFree(table);
}

// The index width of the sub-table opened for a code of len bits, when remaining[n] codes of
// each length n are still to be placed (this one included): wide enough for the longest code
// that shares the new table's first-level index. Codes are placed in order of length, so that
// is the narrowest width whose space the codes from len on fill, up to maxLen bits in all.
static uint32_t SubTableWidth(const uint32_t* remaining, uint32_t len, uint32_t lookup, uint32_t maxLen) {
    uint32_t width = len - lookup;
    int32_t left = 1 << width;
    while (width + lookup < maxLen) {
        left -= (int32_t)remaining[width + lookup];
        if (left <= 0) break;
        width++;
        left <<= 1;
    }
    return width;
}

// BuildDecodeTable: turns count code lengths (0 = unused, 1..16) into one lookup table.
//
// Symbols below simpleCount stand for themselves (ENTRY_LITERAL below 256, ENTRY_END from
// 256); symbol s from simpleCount on is a length or distance symbol with extraList[s -
// simpleCount] extra bits and base baseList[s - simpleCount] (EXTRA_NO_SYMBOL: ENTRY_INVALID). The first-level table resolves codes of up to L bits in one
// lookup, L being *lookupBits kept between the shortest and the longest code length; each
// longer code goes on through a link to a sub-table indexed by its remaining bits, one
// sub-table for each first-level index that longer codes share, just wide enough for the
// longest of them. The canonical codes are walked in order of length (RFC 1951 section 3.2.2).
//
// Only codes that can be decoded are built: a complete code, or a single code of 1 bit, whose
// other 1-bit pattern becomes a filler entry that decodes as ENTRY_INVALID. Any other incomplete
// code, and an over-subscribed one, is refused before anything is allocated, so a table never
// holds more than the codes of at most 288 symbols need (a few thousand entries).
//
// The first-level table and its sub-tables are one zero-filled allocation, sized beforehand
// by walking the code lengths once without writing; a link holds the index of its sub-table in
// that allocation. The sub-tables of a first level of L bits take at most 2^maxLen entries, so
// for codes of up to 15 bits (all that Deflate data gives) every index fits a link's 16 bits.
// *table is stored as soon as the allocation exists.
//
// Format notes: codes are stored bit-reversed (first bit in bit 0), since the decoder indexes
// with the bits in the order they arrive; an entry for a code shorter than its table's width is
// repeated at every index whose low bits match it.
TableResult BuildDecodeTable(const uint16_t* lengths, uint32_t count, uint32_t simpleCount,
                             const uint16_t* baseList, const uint8_t* extraList, DecodeEntry** table,
                             int* lookupBits) {
    uint32_t lengthCount[MAX_CODE_BITS + 1];
    uint32_t remaining[MAX_CODE_BITS + 1];  // codes of each length not placed yet
    uint32_t offset[MAX_CODE_BITS + 2];
    uint16_t sorted[MAX_CODE_SYMBOLS];

    *table = nullptr;
    memset(lengthCount, 0, sizeof lengthCount);
    for (uint32_t symbol = 0; symbol < count; symbol++) lengthCount[lengths[symbol]]++;
    if (lengthCount[0] == count) {
        *lookupBits = 0;
        return TABLE_COMPLETE;
    }

    uint32_t minLen = 1;
    while (lengthCount[minLen] == 0) minLen++;
    uint32_t maxLen = MAX_CODE_BITS;
    while (lengthCount[maxLen] == 0) maxLen--;
    uint32_t lookup = (uint32_t)*lookupBits;
    if (lookup < minLen) lookup = minLen;
    if (lookup > maxLen) lookup = maxLen;
    *lookupBits = (int)lookup;

    // Check the code space; what maxLen codes are left over become fillers.
    int32_t left = 1;
    for (uint32_t len = 1; len <= maxLen; len++) {
        left = left * 2 - (int32_t)lengthCount[len];
        if (left < 0) return TABLE_OVERSUBSCRIBED;
    }
    if (left != 0 && maxLen != 1) return TABLE_INCOMPLETE;

    // Symbols in canonical order: by length, then by symbol number.
    offset[1] = 0;
    for (uint32_t len = 1; len <= MAX_CODE_BITS; len++) offset[len + 1] = offset[len] + lengthCount[len];
    for (uint32_t symbol = 0; symbol < count; symbol++) {
        if (lengths[symbol] != 0) sorted[offset[lengths[symbol]]++] = (uint16_t)symbol;
    }
    const uint32_t listed = count - lengthCount[0];
    lengthCount[maxLen] += (uint32_t)left;

    // The size: the first-level table, and a sub-table for each first-level index that the
    // longer codes share. The codes of one such index, in order of length, fill exactly its
    // part of the code space (1 << (maxLen - lookup) codes of maxLen bits).
    memcpy(remaining, lengthCount, sizeof remaining);
    uint32_t size = 1u << lookup;
    for (uint32_t len = lookup + 1; len <= maxLen;) {
        if (remaining[len] == 0) {
            len++;
            continue;
        }
        size += 1u << SubTableWidth(remaining, len, lookup, maxLen);
        uint32_t space = 1u << (maxLen - lookup);
        for (uint32_t taking = len; space != 0 && taking <= maxLen; taking++) {
            uint32_t take = space >> (maxLen - taking);
            if (take > remaining[taking]) take = remaining[taking];
            remaining[taking] -= take;
            space -= take << (maxLen - taking);
        }
    }

    DecodeEntry* const block = (DecodeEntry*)OsLocalAlloc(size * (uint32_t)sizeof(DecodeEntry));
    if (!block) ShowError(NotEnoughMemoryText);
    *table = block;

    memcpy(remaining, lengthCount, sizeof remaining);
    const uint32_t rootMask = (1u << lookup) - 1;
    DecodeEntry* current = block;  // the table being filled: first the first-level one
    uint32_t width = lookup;       // its index width
    uint32_t drop = 0;             // code bits consumed before it
    uint32_t linked = ~0u;         // the first-level index that links to it
    uint32_t code = 0;             // current code, bit-reversed
    uint32_t placed = 0;           // listed symbols given a code so far
    uint32_t len = minLen;
    for (;;) {
        DecodeEntry entry = MakeEntry(ENTRY_INVALID, len - drop, 0, 0);
        if (placed < listed) {
            const uint32_t symbol = sorted[placed++];
            if (symbol < simpleCount) {
                entry = MakeEntry(symbol < 256 ? ENTRY_LITERAL : ENTRY_END, len - drop, 0, symbol);
            } else if (extraList[symbol - simpleCount] != EXTRA_NO_SYMBOL) {
                entry = MakeEntry(0, len - drop, extraList[symbol - simpleCount], baseList[symbol - simpleCount]);
            }
        }
        for (uint32_t index = code >> drop; index < (1u << width); index += 1u << (len - drop)) {
            current[index] = entry;
        }

        // Next code in bit-reversed order.
        uint32_t bit = 1u << (len - 1);
        while (code & bit) {
            code ^= bit;
            bit >>= 1;
        }
        code |= bit;

        if (--remaining[len] == 0) {
            if (len == maxLen) break;
            do len++;
            while (remaining[len] == 0);
        }
        // A longer code whose first-level index has no sub-table yet opens the next one.
        if (len > lookup && (code & rootMask) != linked) {
            current += 1u << width;
            width = SubTableWidth(remaining, len, lookup, maxLen);
            drop = lookup;
            linked = code & rootMask;
            // A link consumes the first level's bits and names the sub-table's width.
            block[linked] = (uint32_t)(current - block) << 16 | ENTRY_LINK | width << 8 | lookup;
        }
    }
    assert(current + (1u << width) == block + size);
    return TABLE_COMPLETE;
}
