/*
 * Serialises numbers and nested chunks into a growing byte vector. The put functions append to the
 * caller's buffer, low byte first whatever the host's byte order, while header, chunk and
 * string_chunk return new buffers. A tree is therefore built from the inside out: children first,
 * then the chunk whose size field counts them.
 */
#include "support/rw_writer.h"

#include <bit>
#include <fstream>
#include <stdexcept>

namespace rwtest {

void put8(Buf& b, std::uint8_t v) { b.push_back(v); }
void put16(Buf& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(Buf& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void putf(Buf& b, float v) { put32(b, std::bit_cast<std::uint32_t>(v)); }
void append(Buf& b, const Buf& more) { b.insert(b.end(), more.begin(), more.end()); }

Buf cat(std::initializer_list<Buf> parts) {
    Buf out;
    for (const Buf& p : parts) append(out, p);
    return out;
}

Buf header(std::uint32_t type, std::uint32_t size, std::uint32_t library_id) {
    Buf b;
    put32(b, type);
    put32(b, size);
    put32(b, library_id);
    return b;
}

Buf chunk(std::uint32_t type, const Buf& data, std::uint32_t library_id) {
    Buf b = header(type, std::uint32_t(data.size()), library_id);
    append(b, data);
    return b;
}

Buf string_chunk(const std::string& text, std::uint32_t library_id) {
    Buf data(text.begin(), text.end());
    // The zero goes in before the padding, so "abc" gives 4 bytes, "abcd" gives 8 and an empty
    // text gives 4.
    data.push_back(0);
    while (data.size() % 4) data.push_back(0);
    return chunk(2, data, library_id);
}

Buf truncate(const Buf& b, std::size_t n) { return Buf(b.begin(), b.begin() + std::min(n, b.size())); }

void write_file(const std::string& path, const Buf& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

}  // namespace rwtest
