// Test fixture: a small ZIP writer that builds archives field by field, so a test can make
// exactly the record it needs (stored or deflated members, folder entries, data descriptors,
// odd names, damaged fields). Deflate comes from zlib (raw streams).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testzip {

inline void Put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
inline void Put32(std::string& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

// size bytes that do not compress, the same for the same seed.
inline std::string Noise(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    for (char& c : s) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

inline uint32_t Crc(const std::string& data) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                       static_cast<uInt>(data.size())));
}

// Raw Deflate (no zlib wrapper) of data, as zlib writes it with these parameters; empty when
// zlib refuses them or does not finish.
inline std::vector<uint8_t> DeflateBytes(const std::vector<uint8_t>& data, int level = 6,
                                         int strategy = Z_DEFAULT_STRATEGY, int windowBits = 15,
                                         int memLevel = 8) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -windowBits, memLevel, strategy) != Z_OK) return {};
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    bool finished = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(finished ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

inline std::string Deflate(const std::string& data, int level = 6, int strategy = Z_DEFAULT_STRATEGY) {
    std::vector<uint8_t> out = DeflateBytes(std::vector<uint8_t>(data.begin(), data.end()), level, strategy);
    return std::string(out.begin(), out.end());
}

constexpr uint16_t kTime = (13 << 11) | (45 << 5) | (30 / 2);  // 13:45:30
constexpr uint16_t kDate = ((2024 - 1980) << 9) | (7 << 5) | 14;  // 2024-07-14

struct Member {
    std::string name;
    std::string data;                       // uncompressed
    uint16_t method = 0;                    // 0 stored, 8 deflated, anything else as given
    uint16_t flags = 0;
    uint16_t time = kTime;
    uint16_t date = kDate;
    std::string extra;                      // in both headers, as zip tools write the fields
                                            //   the stub reads
    bool ownCentralExtra = false;           // the directory entry's extra is centralExtra instead
    std::string centralExtra;
    // Overrides for damaged or special records; used as stored when set.
    bool overrideCrc = false;
    uint32_t crc = 0;
    bool rawPayload = false;                // payload written as given (e.g. encrypted)
    std::string payload;
    uint32_t uncompressedOverride = 0xFFFFFFFF;
    uint32_t compressedOverride = 0xFFFFFFFF;   // the compressed size both headers declare
};

// A stored member with the general-purpose flags given (bit 11: a UTF-8 name).
inline Member Named(const std::string& name, const std::string& data, uint16_t flags) {
    Member m;
    m.name = name;
    m.data = data;
    m.flags = flags;
    return m;
}

class Builder {
  public:
    Builder& Add(Member m) { members_.push_back(std::move(m)); return *this; }
    Builder& Stored(const std::string& name, const std::string& data) {
        Member m; m.name = name; m.data = data; return Add(m);
    }
    Builder& Deflated(const std::string& name, const std::string& data) {
        Member m; m.name = name; m.data = data; m.method = 8; return Add(m);
    }
    Builder& Folder(const std::string& name) {
        Member m; m.name = name; return Add(m);
    }
    Builder& Comment(const std::string& c) { comment_ = c; return *this; }

    // The archive, offsets counted from its own start.
    std::string Build() const {
        std::string out, central;
        for (const Member& m : members_) {
            std::string payload = m.rawPayload ? m.payload
                                  : m.method == 8 ? Deflate(m.data) : m.data;
            uint32_t crc = m.overrideCrc ? m.crc : Crc(m.data);
            uint32_t usize = m.uncompressedOverride != 0xFFFFFFFF ? m.uncompressedOverride
                                                                  : static_cast<uint32_t>(m.data.size());
            uint32_t csize = m.compressedOverride != 0xFFFFFFFF ? m.compressedOverride
                                                                : static_cast<uint32_t>(payload.size());
            uint32_t offset = static_cast<uint32_t>(out.size());
            out += "PK\x03\x04";
            Put16(out, 20);                 // version needed
            Put16(out, m.flags);
            Put16(out, m.method);
            Put16(out, m.time);
            Put16(out, m.date);
            Put32(out, crc);
            Put32(out, csize);
            Put32(out, usize);
            Put16(out, static_cast<uint16_t>(m.name.size()));
            Put16(out, static_cast<uint16_t>(m.extra.size()));
            out += m.name + m.extra + payload;
            if (m.flags & 8) {              // signed data descriptor
                out += "PK\x07\x08";
                Put32(out, crc);
                Put32(out, static_cast<uint32_t>(payload.size()));
                Put32(out, usize);
            }
            central += "PK\x01\x02";
            Put16(central, 20);             // version made by
            Put16(central, 20);             // version needed
            Put16(central, m.flags);
            Put16(central, m.method);
            Put16(central, m.time);
            Put16(central, m.date);
            Put32(central, crc);
            Put32(central, csize);
            Put32(central, usize);
            Put16(central, static_cast<uint16_t>(m.name.size()));
            const std::string& centralExtra = m.ownCentralExtra ? m.centralExtra : m.extra;
            Put16(central, static_cast<uint16_t>(centralExtra.size()));
            Put16(central, 0);              // comment
            Put16(central, 0);              // disk
            Put16(central, 0);              // internal attributes
            Put32(central, 0);              // external attributes
            Put32(central, offset);
            central += m.name + centralExtra;
        }
        uint32_t centralOffset = static_cast<uint32_t>(out.size());
        out += central;
        out += "PK\x05\x06";
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, static_cast<uint16_t>(members_.size()));
        Put16(out, static_cast<uint16_t>(members_.size()));
        Put32(out, static_cast<uint32_t>(central.size()));
        Put32(out, centralOffset);
        Put16(out, static_cast<uint16_t>(comment_.size()));
        out += comment_;
        return out;
    }

  private:
    std::vector<Member> members_;
    std::string comment_;
};

}  // namespace testzip
