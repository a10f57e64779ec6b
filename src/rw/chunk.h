// The chunk layer of a RenderWare binary stream: headers, one-level walks, string chunks.
// Nothing here fails: a header that does not fit is simply no chunk. The walk is written once,
// over any byte source, so the name scan that reads a file piecemeal walks exactly as the
// readers do over bytes in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rw/byte_reader.h"

namespace rw {

inline constexpr std::uint32_t C_STRUCT = 0x1;
inline constexpr std::uint32_t C_STRING = 0x2;
inline constexpr std::uint32_t C_EXTENSION = 0x3;
inline constexpr std::uint32_t C_TEXTURE = 0x6;
inline constexpr std::uint32_t C_MATERIAL = 0x7;
inline constexpr std::uint32_t C_MATERIALLIST = 0x8;
inline constexpr std::uint32_t C_FRAMELIST = 0xE;
inline constexpr std::uint32_t C_GEOMETRY = 0xF;
inline constexpr std::uint32_t C_CLUMP = 0x10;
inline constexpr std::uint32_t C_ATOMIC = 0x14;
inline constexpr std::uint32_t C_TEXTURENATIVE = 0x15;
inline constexpr std::uint32_t C_TEXDICTIONARY = 0x16;
inline constexpr std::uint32_t C_GEOMETRYLIST = 0x1A;
inline constexpr std::uint32_t C_UVANIMDICT = 0x2B;
inline constexpr std::uint32_t C_SKINPLG = 0x116;
inline constexpr std::uint32_t C_HANIMPLG = 0x11E;
inline constexpr std::uint32_t C_MATERIALEFFECTSPLG = 0x120;
inline constexpr std::uint32_t C_BINMESHPLG = 0x50E;
inline constexpr std::uint32_t C_SPECULARPLG = 0x253F2F6;
inline constexpr std::uint32_t C_NIGHTCOLOURPLG = 0x253F2F9;
inline constexpr std::uint32_t C_REFLECTIONPLG = 0x253F2FC;
inline constexpr std::uint32_t C_NODENAMEPLG = 0x253F2FE;

inline constexpr std::uint64_t CHUNK_HEADER_SIZE = 12;

struct Chunk {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::uint32_t version = 0;
    std::uint64_t start = 0;  // first data byte
    std::uint64_t end = 0;    // one past the last data byte
};

std::uint32_t unpack_version(std::uint32_t library_id);
// The chunk whose 12 header bytes `h` sit at `off` of a stream of `size` bytes; no chunk when its
// data would run past the end. The data may end exactly at the end of the stream.
std::optional<Chunk> decode_chunk_header(const std::uint8_t* h, std::uint64_t off, std::uint64_t size);

// The walk reads any byte source of byte_reader.h (MemorySource, or the model reader's window).
template <class Source>
std::optional<Chunk> read_chunk_in(Source& src, std::uint64_t off) {
    if (off > src.size() || src.size() - off < CHUNK_HEADER_SIZE) return std::nullopt;
    const std::uint8_t* h = src.at(off, CHUNK_HEADER_SIZE);
    if (!h) return std::nullopt;
    return decode_chunk_header(h, off, src.size());
}

// One step of a walk: the child at `cursor` when it fits inside [cursor, end), else nothing.
// The range end is clamped to the source so a caller's range can never move a read outside it.
// Every child costs at least its header, so a walk always moves on and ends.
template <class Source>
std::optional<Chunk> child_in(Source& src, std::uint64_t cursor, std::uint64_t end) {
    if (end > src.size()) end = src.size();
    if (cursor > end || end - cursor < CHUNK_HEADER_SIZE) return std::nullopt;
    std::optional<Chunk> c = read_chunk_in(src, cursor);
    if (!c || c->end > end) return std::nullopt;
    return c;
}

template <class Source>
std::optional<Chunk> find_chunk_in(Source& src, std::uint64_t start, std::uint64_t end, std::uint32_t type) {
    for (auto c = child_in(src, start, end); c; c = child_in(src, c->end, end))
        if (c->type == type) return c;
    return std::nullopt;
}

// A String chunk's text up to its first NUL, cut at the chunk's end and the source's.
template <class Source>
std::string read_string_chunk_in(Source& src, const Chunk& chunk) {
    const std::uint64_t start = std::min<std::uint64_t>(chunk.start, src.size());
    const std::uint64_t end = std::min<std::uint64_t>(std::max(chunk.end, start), src.size());
    std::string out;
    for (std::uint64_t i = start; i < end; ++i) {
        const std::uint8_t* b = src.at(i, 1);
        if (!b || *b == 0) break;
        out.push_back(char(*b));
    }
    return out;
}

std::optional<Chunk> read_chunk(Bytes data, std::uint64_t off);
std::vector<Chunk> iter_chunks(Bytes data, std::uint64_t start, std::uint64_t end);
std::optional<Chunk> find_chunk(Bytes data, std::uint64_t start, std::uint64_t end, std::uint32_t type);
std::string read_string_chunk(Bytes data, const Chunk& chunk);

}  // namespace rw
