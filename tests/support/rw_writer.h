// Builds RenderWare stream bytes in code, so every test and the demo cache make their files
// from a few lines of records. Test support only; the reader never links it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace rwtest {

using Buf = std::vector<std::uint8_t>;

// Library id of San Andreas files (version 0x36003).
inline constexpr std::uint32_t SA_LIBRARY_ID = 0x1803FFFF;

void put8(Buf& b, std::uint8_t v);
void put16(Buf& b, std::uint16_t v);
void put32(Buf& b, std::uint32_t v);
void putf(Buf& b, float v);
void append(Buf& b, const Buf& more);

Buf cat(std::initializer_list<Buf> parts);
// A 12-byte header alone, with whatever size you claim.
Buf header(std::uint32_t type, std::uint32_t size, std::uint32_t library_id = SA_LIBRARY_ID);
// A header followed by its data; size taken from the data.
Buf chunk(std::uint32_t type, const Buf& data, std::uint32_t library_id = SA_LIBRARY_ID);
// A String chunk: the text, a zero byte, padded with zeros to a multiple of 4.
Buf string_chunk(const std::string& text, std::uint32_t library_id = SA_LIBRARY_ID);
// The first n bytes.
Buf truncate(const Buf& b, std::size_t n);
void write_file(const std::string& path, const Buf& b);

}  // namespace rwtest
