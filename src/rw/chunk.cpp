/*
 * Decodes chunk headers, and runs the header's templated walks over bytes held whole by wrapping
 * them in a MemorySource; those walks call back into decode_chunk_header.
 */
#include "rw/chunk.h"

#include <algorithm>

namespace rw {

std::uint32_t unpack_version(std::uint32_t library_id) {
    // With high bits set, 0x1803FFFF gives 0x36000 | 0x03 = 0x36003; without them, 0x0310 gives
    // 0x31000.
    if (library_id & 0xFFFF0000u)
        return (((library_id >> 14) & 0x3FF00u) + 0x30000u) | ((library_id >> 16) & 0x3Fu);
    // Old-style ids are the version without its last byte.
    return library_id << 8;
}

std::optional<Chunk> decode_chunk_header(const std::uint8_t* h, std::uint64_t off, std::uint64_t size) {
    Chunk c;
    // These reads come before the bounds check, so `h` must already point at 12 readable bytes.
    c.type = le32(h);
    c.size = le32(h + 4);
    // Compared with what is left after the header, so a size of 0xFFFFFFFF cannot wrap.
    if (off > size || size - off < CHUNK_HEADER_SIZE || c.size > size - off - CHUNK_HEADER_SIZE) return std::nullopt;
    c.version = unpack_version(le32(h + 8));
    c.start = off + CHUNK_HEADER_SIZE;
    c.end = c.start + c.size;
    return c;
}

std::optional<Chunk> read_chunk(Bytes data, std::uint64_t off) {
    MemorySource src{data};
    return read_chunk_in(src, off);
}

std::vector<Chunk> iter_chunks(Bytes data, std::uint64_t start, std::uint64_t end) {
    MemorySource src{data};
    std::vector<Chunk> out;
    // Resuming at c->end skips nested chunks; the first child that does not fit ends the list,
    // keeping those before it.
    for (auto c = child_in(src, start, end); c; c = child_in(src, c->end, end)) out.push_back(*c);
    return out;
}

std::optional<Chunk> find_chunk(Bytes data, std::uint64_t start, std::uint64_t end, std::uint32_t type) {
    MemorySource src{data};
    return find_chunk_in(src, start, end, type);
}

std::string read_string_chunk(Bytes data, const Chunk& chunk) {
    MemorySource src{data};
    return read_string_chunk_in(src, chunk);
}

}  // namespace rw
