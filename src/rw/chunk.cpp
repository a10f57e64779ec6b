#include "rw/chunk.h"

#include <algorithm>

namespace rw {

namespace {

constexpr std::uint64_t HEADER_SIZE = 12;

// One step of a walk: the child at `cursor` when it fits inside [cursor, end), else nothing.
// The range end is clamped to the buffer so a caller's range can never move a read outside it.
std::optional<Chunk> child_at(Bytes data, std::uint64_t cursor, std::uint64_t end) {
    if (end > data.size()) end = data.size();
    if (cursor > end || end - cursor < HEADER_SIZE) return std::nullopt;
    std::optional<Chunk> c = read_chunk(data, cursor);
    if (!c || c->end > end) return std::nullopt;
    return c;
}

}  // namespace

std::uint32_t unpack_version(std::uint32_t library_id) {
    if (library_id & 0xFFFF0000u)
        return (((library_id >> 14) & 0x3FF00u) + 0x30000u) | ((library_id >> 16) & 0x3Fu);
    // Old-style ids are the version without its last byte.
    return library_id << 8;
}

std::optional<Chunk> read_chunk(Bytes data, std::uint64_t off) {
    const std::uint64_t n = data.size();
    if (off > n || n - off < HEADER_SIZE) return std::nullopt;
    const std::uint8_t* h = data.data() + off;
    Chunk c;
    c.type = le32(h);
    c.size = le32(h + 4);
    // The data may end exactly at the end of the buffer, not one byte later.
    if (c.size > n - off - HEADER_SIZE) return std::nullopt;
    c.version = unpack_version(le32(h + 8));
    c.start = off + HEADER_SIZE;
    c.end = c.start + c.size;
    return c;
}

std::vector<Chunk> iter_chunks(Bytes data, std::uint64_t start, std::uint64_t end) {
    std::vector<Chunk> out;
    // Every child costs at least its header, so the walk always moves on and ends.
    for (auto c = child_at(data, start, end); c; c = child_at(data, c->end, end)) out.push_back(*c);
    return out;
}

std::optional<Chunk> find_chunk(Bytes data, std::uint64_t start, std::uint64_t end, std::uint32_t type) {
    for (auto c = child_at(data, start, end); c; c = child_at(data, c->end, end))
        if (c->type == type) return c;
    return std::nullopt;
}

std::string read_string_chunk(Bytes data, const Chunk& chunk) {
    std::uint64_t start = std::min<std::uint64_t>(chunk.start, data.size());
    std::uint64_t end = std::min<std::uint64_t>(std::max(chunk.end, start), data.size());
    std::string out;
    for (std::uint64_t i = start; i < end && data[i] != 0; ++i) out.push_back(char(data[i]));
    return out;
}

}  // namespace rw
