// The encoding every kept store shares: little-endian fields whatever the machine, texts with
// their length, file stamps, and a header of magic, version and the payload's checksum, so a
// store damaged anywhere is found out before one entry of it is trusted.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/name_store.h"
#include "digest/sha256.h"
#include "rw/byte_reader.h"

namespace kolvane::store_codec {

// The payload's SHA-256 as hex, right after the version.
inline constexpr std::size_t CHECKSUM_BYTES = 64;
// A stamp's eight u64 fields.
inline constexpr std::size_t STAMP_BYTES = 8 * 8;

inline std::string checksum_of(std::string_view payload) {
    return sha256_hex(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
}

template <class T>
void put(std::string& out, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
inline void put_text(std::string& out, const std::string& text) {
    put(out, std::uint32_t(text.size()));
    out += text;
}
inline void put_stamp(std::string& out, const FileStamp& s) {
    for (std::uint64_t v : {s.size, s.device, s.index, std::uint64_t(s.modified_s), std::uint64_t(s.modified_ns),
                            std::uint64_t(s.changed_s), std::uint64_t(s.changed_ns), s.offset})
        put(out, v);
}

inline rw::Bytes bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every field through the reader's one cursor: a short or oversized field throws, and the decoding
// ends with nothing trusted.
inline std::string read_text(rw::ByteReader& r) {
    const std::uint32_t n = r.u32();
    const rw::Bytes b = r.bytes(n);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

inline FileStamp read_stamp(rw::ByteReader& r) {
    FileStamp s;
    s.size = r.u64();
    s.device = r.u64();
    s.index = r.u64();
    s.modified_s = std::int64_t(r.u64());
    s.modified_ns = std::int64_t(r.u64());
    s.changed_s = std::int64_t(r.u64());
    s.changed_ns = std::int64_t(r.u64());
    s.offset = r.u64();
    return s;
}

// Magic, version, the payload's checksum, the payload.
inline std::string framed(const char (&magic)[8], std::uint32_t version, const std::string& payload) {
    std::string head(magic, sizeof magic);
    put(head, version);
    return head + checksum_of(payload) + payload;
}

// The payload of a store with this magic and version whose checksum holds; nothing otherwise.
inline std::optional<std::string_view> unframed(std::string_view bytes, const char (&magic)[8], std::uint32_t version) {
    try {
        rw::ByteReader head(bytes_of(bytes));
        const rw::Bytes m = head.bytes(sizeof magic);
        if (std::memcmp(m.data(), magic, sizeof magic) != 0 || head.u32() != version) return std::nullopt;
        const rw::Bytes checksum = head.bytes(CHECKSUM_BYTES);
        const std::string_view payload = bytes.substr(std::size_t(head.pos()));
        if (checksum_of(payload) != std::string_view(reinterpret_cast<const char*>(checksum.data()), checksum.size()))
            return std::nullopt;
        return payload;
    } catch (const rw::ReadError&) {
        return std::nullopt;
    }
}

}  // namespace kolvane::store_codec
