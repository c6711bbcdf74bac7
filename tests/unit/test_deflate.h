// Test fixture: Deflate streams built field by field (RFC 1951), least significant bit first,
// and the table of hand-built edge-case streams with the result and output each must give.
// Shared by the decoder's tests and by the extraction tests, which run every stream the
// decoder refuses through a whole member.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace testdeflate {

using Bytes = std::vector<uint8_t>;

// ---- stream writer ------------------------------------------------------------------------

// Writes fields least significant bit first and Huffman codes first bit first (RFC 1951 3.1.1).
class BitWriter {
public:
    void Put(uint32_t value, int count) {
        for (int i = 0; i < count; i++) PutBit((value >> i) & 1);
    }
    void PutCode(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; i--) PutBit((code >> i) & 1);
    }
    void AlignToByte() {
        while (bitPos_ != 0) PutBit(0);
    }
    void PutByte(uint8_t byte) { Put(byte, 8); }
    Bytes Finish() {
        AlignToByte();
        return bytes_;
    }

private:
    void PutBit(uint32_t bit) {
        if (bitPos_ == 0) bytes_.push_back(0);
        bytes_.back() |= static_cast<uint8_t>(bit << bitPos_);
        bitPos_ = (bitPos_ + 1) % 8;
    }
    Bytes bytes_;
    int bitPos_ = 0;
};

// Canonical codes for the given lengths (RFC 1951 3.2.2); 0 for unused symbols.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
    int count[17] = {};
    for (int len : lengths) count[len]++;
    count[0] = 0;
    uint32_t next[17] = {};
    uint32_t code = 0;
    for (int bits = 1; bits <= 16; bits++) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); s++) {
        if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
    }
    return codes;
}

// A Huffman code of our own, for writing symbols with it.
struct Code {
    std::vector<int> lengths;
    std::vector<uint32_t> codes;
    explicit Code(std::vector<int> l) : lengths(std::move(l)), codes(CanonicalCodes(lengths)) {}
    void Write(BitWriter& w, int symbol) const { w.PutCode(codes[symbol], lengths[symbol]); }
};

// Fixed literal/length code (RFC 1951 3.2.6).
inline void FixedSymbol(BitWriter& w, int symbol) {
    if (symbol < 144) w.PutCode(0x30 + symbol, 8);
    else if (symbol < 256) w.PutCode(0x190 + symbol - 144, 9);
    else if (symbol < 280) w.PutCode(symbol - 256, 7);
    else w.PutCode(0xC0 + symbol - 280, 8);
}
inline void FixedDistance(BitWriter& w, int code) { w.PutCode(code, 5); }

inline void StoredBlock(BitWriter& w, bool final, const Bytes& data, uint16_t nlenXor = 0) {
    w.Put(final, 1);
    w.Put(0, 2);
    w.AlignToByte();
    const uint16_t len = static_cast<uint16_t>(data.size());
    w.Put(len, 16);
    w.Put(static_cast<uint16_t>(~len ^ nlenXor), 16);
    for (uint8_t b : data) w.PutByte(b);
}

// The code-length code of our dynamic headers: 13 symbols (0..12) of 4 bits and 6 (13..18) of
// 5 bits, a complete code.
inline const Code& CodeLengthCode() {
    static const Code code({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5});
    return code;
}
constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// One code-length instruction: a symbol 0..18 and, for 16..18, the value of its extra bits.
struct LengthOp {
    int symbol;
    int extra;
};

// A dynamic block header: HLIT, HDIST, HCLEN (always 19 lengths), the code-length code, then the
// code-length instructions as given.
inline void DynamicHeader(BitWriter& w, bool final, int litlenCount, int distCount,
                   const std::vector<LengthOp>& ops) {
    w.Put(final, 1);
    w.Put(2, 2);
    w.Put(litlenCount - 257, 5);                                  // HLIT
    w.Put(distCount - 1, 5);                                      // HDIST
    w.Put(19 - 4, 4);                                             // HCLEN
    for (int i = 0; i < 19; i++) w.Put(CodeLengthCode().lengths[kCodeLengthOrder[i]], 3);
    for (const LengthOp& op : ops) {
        CodeLengthCode().Write(w, op.symbol);
        if (op.symbol == 16) w.Put(op.extra, 2);
        if (op.symbol == 17) w.Put(op.extra, 3);
        if (op.symbol == 18) w.Put(op.extra, 7);
    }
}

// Plain instructions for given literal/length and distance lengths (no repeats).
inline std::vector<LengthOp> PlainLengths(const std::vector<int>& litlen, const std::vector<int>& dist) {
    std::vector<LengthOp> ops;
    for (int len : litlen) ops.push_back({len, 0});
    for (int len : dist) ops.push_back({len, 0});
    return ops;
}

// Literal/length lengths over 257 symbols: the given symbols get the given lengths.
inline std::vector<int> Lengths(size_t count, std::initializer_list<std::pair<int, int>> symbols) {
    std::vector<int> lengths(count, 0);
    for (auto [symbol, len] : symbols) lengths[symbol] = len;
    return lengths;
}


inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- edge cases, one table --------------------------------------------------------------------

struct StreamCase {
    const char* name;
    Bytes stream;
    int result;
    Bytes output;
};

inline std::vector<StreamCase> EdgeCases() {
    std::vector<StreamCase> cases;
    {
        BitWriter w;
        StoredBlock(w, false, {});                               // LEN 0: copies nothing
        StoredBlock(w, true, Text("ab"));
        cases.push_back({"stored LEN 0 then a final stored block", w.Finish(), 0, Text("ab")});
    }
    {
        BitWriter w;
        StoredBlock(w, true, Text("abc"), 0x0100);               // NLEN with one bit wrong
        cases.push_back({"stored NLEN not the complement of LEN", w.Finish(), 1, {}});
    }
    {
        BitWriter w;
        StoredBlock(w, false, Text("lost"));                     // decoded, never handed over
        w.Put(1, 1);                                             // BFINAL
        w.Put(3, 2);                                             // BTYPE 3: reserved
        cases.push_back({"block type 3 after a stored block", w.Finish(), 2, {}});
    }
    {
        BitWriter w;
        w.Put(1, 1);
        w.Put(1, 2);                                             // fixed codes
        FixedSymbol(w, 'a');
        FixedSymbol(w, 285);                                     // length 258, no extra bits
        FixedDistance(w, 0);                                     // distance 1
        FixedSymbol(w, 256);
        cases.push_back({"length 258 at distance 1", w.Finish(), 0, Bytes(259, 'a')});
    }
    for (int symbol : {286, 287}) {
        BitWriter w;
        w.Put(1, 1);
        w.Put(1, 2);
        FixedSymbol(w, 'a');
        FixedSymbol(w, symbol);                                  // no length stands for it
        FixedDistance(w, 0);
        FixedSymbol(w, 256);
        cases.push_back({symbol == 286 ? "fixed symbol 286" : "fixed symbol 287", w.Finish(), 1, {}});
    }
    for (int dist : {30, 31}) {
        BitWriter w;
        w.Put(1, 1);
        w.Put(1, 2);
        FixedSymbol(w, 'a');
        FixedSymbol(w, 257);                                     // length 3
        FixedDistance(w, dist);                                  // no distance stands for it
        FixedSymbol(w, 256);
        cases.push_back({dist == 30 ? "fixed distance code 30" : "fixed distance code 31", w.Finish(), 1, {}});
    }
    for (int hlit : {30, 31}) {
        BitWriter w;
        w.Put(1, 1);
        w.Put(2, 2);
        w.Put(hlit, 5);                                          // 287 or 288 lengths
        w.Put(0, 5);
        w.Put(15, 4);
        for (int i = 0; i < 19 * 3 + 64; i++) w.Put(0, 1);
        cases.push_back({hlit == 30 ? "HLIT 30" : "HLIT 31", w.Finish(), 1, {}});
    }
    for (int hdist : {30, 31}) {
        BitWriter w;
        w.Put(1, 1);
        w.Put(2, 2);
        w.Put(0, 5);
        w.Put(hdist, 5);                                         // 31 or 32 distance lengths
        w.Put(15, 4);
        for (int i = 0; i < 19 * 3 + 64; i++) w.Put(0, 1);
        cases.push_back({hdist == 30 ? "HDIST 30" : "HDIST 31", w.Finish(), 1, {}});
    }
    {
        // Literal/length code: 'a' and end-of-block with 2 bits each, half the code space.
        BitWriter w;
        const auto litlen = Lengths(257, {{'a', 2}, {256, 2}});
        DynamicHeader(w, true, 257, 1, PlainLengths(litlen, {1}));
        Code(litlen).Write(w, 'a');
        Code(litlen).Write(w, 256);
        cases.push_back({"incomplete literal/length code", w.Finish(), 1, {}});
    }
    {
        // Three 1-bit codes: more than the code space holds.
        BitWriter w;
        const auto litlen = Lengths(257, {{'a', 1}, {'b', 1}, {256, 1}});
        DynamicHeader(w, true, 257, 1, PlainLengths(litlen, {1}));
        cases.push_back({"over-subscribed literal/length code", w.Finish(), 2, {}});
    }
    {
        // 257 + 1 lengths announced; an 18 of 138 zeros after 200 lengths runs past them.
        BitWriter w;
        std::vector<LengthOp> ops(200, LengthOp{0, 0});
        ops.push_back({18, 127});
        DynamicHeader(w, true, 257, 1, ops);
        cases.push_back({"code-length repeat past the announced count", w.Finish(), 1, {}});
    }
    {
        // A 16 first repeats length 0: 'a' (symbol 97) then comes after 3 + 94 zeros.
        BitWriter w;
        const auto litlen = Lengths(257, {{'a', 1}, {256, 1}});
        std::vector<LengthOp> ops = {{16, 0}, {18, 94 - 11}};   // 3 zeros, then 94 zeros
        ops.push_back({1, 0});                                   // 'a'
        ops.push_back({18, 138 - 11});                           // 98..235
        ops.push_back({18, 20 - 11});                            // 236..255
        ops.push_back({1, 0});                                   // 256
        ops.push_back({1, 0});                                   // distance 0
        DynamicHeader(w, true, 257, 1, ops);
        Code(litlen).Write(w, 'a');
        Code(litlen).Write(w, 'a');
        Code(litlen).Write(w, 256);
        cases.push_back({"leading 16 repeats length 0", w.Finish(), 0, Text("aa")});
    }
    {
        // Distance lengths all 0: literals alone decode.
        BitWriter w;
        const auto litlen = Lengths(257, {{'x', 1}, {256, 1}});
        DynamicHeader(w, true, 257, 1, PlainLengths(litlen, {0}));
        Code(litlen).Write(w, 'x');
        Code(litlen).Write(w, 256);
        cases.push_back({"no distance code, literals only", w.Finish(), 0, Text("x")});
    }
    {
        // Distance lengths all 0, and a length symbol occurs.
        BitWriter w;
        const auto litlen = Lengths(258, {{'x', 1}, {256, 2}, {257, 2}});
        DynamicHeader(w, true, 258, 1, PlainLengths(litlen, {0}));
        Code(litlen).Write(w, 'x');
        Code(litlen).Write(w, 257);
        Code(litlen).Write(w, 256);
        cases.push_back({"no distance code, a length symbol", w.Finish(), 1, {}});
    }
    {
        // One distance code of 1 bit (code 0, distance 1): allowed, and used.
        BitWriter w;
        const auto litlen = Lengths(258, {{'x', 1}, {256, 2}, {257, 2}});
        DynamicHeader(w, true, 258, 1, PlainLengths(litlen, {1}));
        Code(litlen).Write(w, 'x');
        Code(litlen).Write(w, 257);                              // length 3
        w.PutCode(0, 1);                                         // distance symbol 0
        Code(litlen).Write(w, 256);
        cases.push_back({"single 1-bit distance code", w.Finish(), 0, Text("xxxx")});
    }
    {
        // The same code, but the other 1-bit pattern, which no distance takes.
        BitWriter w;
        const auto litlen = Lengths(258, {{'x', 1}, {256, 2}, {257, 2}});
        DynamicHeader(w, true, 258, 1, PlainLengths(litlen, {1}));
        Code(litlen).Write(w, 'x');
        Code(litlen).Write(w, 257);
        w.PutCode(1, 1);
        Code(litlen).Write(w, 256);
        cases.push_back({"unused 1-bit distance code", w.Finish(), 1, {}});
    }
    {
        // Two distance codes of 2 bits: incomplete with a longest code above 1 bit.
        BitWriter w;
        const auto litlen = Lengths(258, {{'x', 1}, {256, 2}, {257, 2}});
        DynamicHeader(w, true, 258, 2, PlainLengths(litlen, {2, 2}));
        Code(litlen).Write(w, 'x');
        Code(litlen).Write(w, 256);
        cases.push_back({"incomplete 2-bit distance code", w.Finish(), 1, {}});
    }
    {
        // A 16 that runs from the literal/length lengths into the distance lengths: length 2
        // for symbols 256 and 257 and for distance symbols 0..3.
        BitWriter w;
        const auto litlen = Lengths(258, {{'a', 1}, {256, 2}, {257, 2}});
        const Code dist({2, 2, 2, 2});
        std::vector<LengthOp> ops = {
            {18, 'a' - 11},                                      // 0..96: 0
            {1, 0},                                              // 'a'
            {18, 138 - 11},                                      // 98..235: 0
            {18, 20 - 11},                                       // 236..255: 0
            {2, 0},                                              // 256
            {16, 0},                                             // 257, distance 0 and 1
            {2, 0},                                              // distance 2
            {2, 0},                                              // distance 3
        };
        DynamicHeader(w, true, 258, 4, ops);
        Code(litlen).Write(w, 'a');
        Code(litlen).Write(w, 257);                              // length 3
        dist.Write(w, 0);                                        // distance 1
        Code(litlen).Write(w, 256);
        cases.push_back({"repeat from literal/length into distance lengths", w.Finish(), 0, Text("aaaa")});
    }
    {
        BitWriter w;
        w.Put(1, 1);
        w.Put(1, 2);
        FixedSymbol(w, 'z');                                     // the end-of-block code is missing
        cases.push_back({"stream without its end-of-block code", w.Finish(), 1, {}});
    }
    cases.push_back({"empty input", {}, 1, {}});
    return cases;
}


}  // namespace testdeflate
