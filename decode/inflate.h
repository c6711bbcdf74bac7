// Deflate decoder (RFC 1951, raw): decodes one stream from NextByte into SlideWindow and hands
// the output over through FlushWindow. Not re-entrant: one state for the process.
//
// The decoder depends on no other part of the engine: as zlib's inflateBack does, it takes its
// input and output through two hooks that its caller implements (for archive members, the
// archive input and the member output in extract/): FillInBuffer refills the input, and
// FlushWindow takes the decoded bytes. Memory mode, for the program's own compressed data,
// belongs to the decoder and uses neither hook.
#pragma once

#include <stdint.h>

// ---- the hooks: declared here, implemented by the caller ----------------------------------

// Refills the input: points InCur at the next bytes and sets InAvail to their number less one.
// Returns that number, 0 at the end of the data (InAvail is then the caller's to settle).
// Called by NextByte outside memory mode only.
uint32_t FillInBuffer();
// Takes the first count bytes of SlideWindow (count <= WINDOW_SIZE). Called outside memory
// mode only, each time the window fills and once at the end of a stream.
void FlushWindow(uint16_t count);

// ---- input --------------------------------------------------------------------------------

extern const uint8_t* InCur;  // next byte NextByte delivers
extern int32_t InAvail;       // bytes left after InCur's byte; refill below 0
extern bool MemoryMode;       // decoding a memory block, not a member
extern uint8_t* MemoryOut;    // memory mode: where the next output byte goes

// NextByte's refill: the end of the data in memory mode, else FillInBuffer.
uint32_t RefillInput();
// Delivers the next byte into out and returns 8; 0 at the end of the data (out unchanged).
// The per-byte path is a decrement, a test and a pointer step.
inline int NextByte(uint16_t* out) {
    if (InAvail-- == 0 && RefillInput() == 0) return 0;
    *out = *InCur++;
    return 8;
}
// Delivers up to count bytes into out exactly as count calls of NextByte would (same refills),
// copying whole runs at once; fewer only at the end of the data. Returns how many.
uint32_t NextBytes(uint8_t* out, uint32_t count);
// Points the input at a memory block of length bytes (memory mode input).
void SetMemoryInput(const uint8_t* data, uint32_t length);
// Points the output at a memory block of capacity bytes (memory mode output). A decode that
// would write past the capacity is reported as HeaderCorrupt, never written: the program's own
// compressed data is the only thing decoded into memory.
void SetMemoryOutput(uint8_t* destination, uint32_t capacity);

// ---- decoding -----------------------------------------------------------------------------

constexpr uint32_t WINDOW_SIZE = 32768;
constexpr uint32_t SLIDE_WINDOW_ALLOC = 32776;

extern uint8_t* SlideWindow;  // SLIDE_WINDOW_ALLOC bytes, allocated by InitDecode

// The module's life: InitDecode allocates the window (false when it cannot be had);
// ReleaseDecode frees it and any tables an abandoned decode left; ResetDecodeState forgets
// everything without freeing (for tests, whose machine has already dropped its heap).
bool InitDecode();
void ReleaseDecode();
void ResetDecodeState();

enum InflateResult {
    INFLATE_DONE = 0,      // the final block has ended
    INFLATE_DAMAGED = 1,   // corrupt or truncated data
    INFLATE_BAD_CODE = 2,  // block type 3 or an over-subscribed code
};
// Decodes one complete stream from the current input to the current output. Reads and writes
// the decoder's state, SlideWindow and the input; hands the output over through FlushWindow
// (or into the memory block). Does not return when an output hook aborts, or when a table
// cannot be allocated ("not enough memory").
InflateResult Inflate();

// Decodes one complete stream of length bytes from memory into destination, which holds
// capacity bytes (memory mode on both sides; a decode that would pass the capacity is reported
// as HeaderCorrupt). The program's own compressed data (catalogue, password template) come
// this way. Returns Inflate's result.
InflateResult InflateMemory(const uint8_t* stream, uint32_t length, uint8_t* destination, uint32_t capacity);

// Releases the decoding tables that a decode abandoned through FlushWindow left behind
// (Inflate does this itself when it starts; start-up's teardown may call it too).
void ReleaseDecodeTables();

// ---- decoding tables (exposed for the tests) ----------------------------------------------

// One entry of a decoding table, packed into 32 bits so that a lookup is one load and the entry
// carries the whole step: how many bits to drop, what kind of symbol, and its value.
//
//    31              16 15    12 11      8 7         0
//   +------------------+--------+---------+-----------+
//   |   base / index   |  kind  |  code   |   bits    |
//   +------------------+--------+---------+-----------+
//
//   kind  one flag, or none:
//         none             a length or distance symbol; base = its base value, and its extra
//                          bits follow the code (bits - code of them)
//         ENTRY_LITERAL    a literal byte, or any symbol of the code-length code; base = symbol
//         ENTRY_END        the end-of-block code (literal/length symbol 256)
//         ENTRY_LINK       first-level tables only: the code goes on in a sub-table of 2^code
//                          entries, indexed by the next code bits, which starts `index` entries
//                          after the first entry of the first-level table
//         ENTRY_INVALID    a code that stands for no symbol
//   code  code bits this table level consumes (a link: its sub-table's index width)
//   bits  bits the step consumes in all: the code bits at this level, and a length or distance
//         symbol's extra bits after them, so that one shift drops both; the extra value is then
//         (the bits before the shift, below `bits`) >> code
typedef uint32_t DecodeEntry;

constexpr uint32_t ENTRY_LITERAL = 0x1000;
constexpr uint32_t ENTRY_END = 0x2000;
constexpr uint32_t ENTRY_LINK = 0x4000;
constexpr uint32_t ENTRY_INVALID = 0x8000;

constexpr DecodeEntry MakeEntry(uint32_t kind, uint32_t code, uint32_t extra, uint32_t base) {
    return base << 16 | kind | code << 8 | (code + extra);
}
constexpr uint32_t EntryBits(DecodeEntry entry) { return entry & 0xff; }
constexpr uint32_t EntryCodeBits(DecodeEntry entry) { return (entry >> 8) & 0xf; }
constexpr uint32_t EntryExtraBits(DecodeEntry entry) { return EntryBits(entry) - EntryCodeBits(entry); }
constexpr uint32_t EntryKind(DecodeEntry entry) { return entry & 0xf000; }
constexpr uint32_t EntryBase(DecodeEntry entry) { return entry >> 16; }

// In the extra-bit lists handed to the builder: a symbol that takes part in the code but stands
// for none (literal/length 286 and 287, distance 30 and 31); its entries are ENTRY_INVALID.
constexpr uint8_t EXTRA_NO_SYMBOL = 99;

constexpr int MAX_CODE_BITS = 16;           // code lengths handed to the builder: 0..16
constexpr uint32_t MAX_CODE_SYMBOLS = 288;  // the fixed literal/length code is the largest

enum TableResult {
    TABLE_COMPLETE = 0,        // complete, incomplete with a longest code of 1 bit,
                               //   or no code at all (*table is then none)
    TABLE_INCOMPLETE = 1,      // incomplete otherwise: nothing allocated, the code is refused
    TABLE_OVERSUBSCRIBED = 2,  // nothing allocated
};
// Builds the lookup table of a code from count code lengths (see inflate.cpp): one allocation
// holding a first-level table and its sub-tables. *lookupBits is the first-level width asked
// for and receives the width used. Out of memory: the error box and the abort. Does not return
// then.
TableResult BuildDecodeTable(const uint16_t* lengths, uint32_t count, uint32_t simpleCount,
                             const uint16_t* baseList, const uint8_t* extraList, DecodeEntry** table,
                             int* lookupBits);
// Releases the table of one code (none: nothing).
void FreeDecodeTable(DecodeEntry* table);
