// The chunk layer of a RenderWare binary stream: headers, one-level walks, string chunks.
// Nothing here fails: a header that does not fit is simply no chunk.
#pragma once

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
inline constexpr std::uint32_t C_BINMESHPLG = 0x50E;
inline constexpr std::uint32_t C_NODENAMEPLG = 0x253F2FE;

struct Chunk {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::uint32_t version = 0;
    std::uint64_t start = 0;  // first data byte
    std::uint64_t end = 0;    // one past the last data byte
};

std::uint32_t unpack_version(std::uint32_t library_id);
std::optional<Chunk> read_chunk(Bytes data, std::uint64_t off);
std::vector<Chunk> iter_chunks(Bytes data, std::uint64_t start, std::uint64_t end);
std::optional<Chunk> find_chunk(Bytes data, std::uint64_t start, std::uint64_t end, std::uint32_t type);
std::string read_string_chunk(Bytes data, const Chunk& chunk);

}  // namespace rw
