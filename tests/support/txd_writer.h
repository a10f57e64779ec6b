// Builds TXD texture dictionaries in code: Texture Native chunks from a few fields, simple
// encoders from RGBA pixels, and realistic dictionaries for benchmarks and the demo cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/rw_writer.h"

namespace rwtest {

// The Direct3D format field as four characters in file order, e.g. fourcc("DXT1").
constexpr std::uint32_t fourcc(const char (&c)[5]) {
    return std::uint32_t(std::uint8_t(c[0])) | std::uint32_t(std::uint8_t(c[1])) << 8 |
           std::uint32_t(std::uint8_t(c[2])) << 16 | std::uint32_t(std::uint8_t(c[3])) << 24;
}

// D3D format numbers of uncompressed San Andreas textures.
inline constexpr std::uint32_t D3D_A8R8G8B8 = 21;
inline constexpr std::uint32_t D3D_A1R5G5B5 = 25;
inline constexpr std::uint32_t D3D_P8 = 41;
// Raster format words as the games store them (format bits | mipmap flags).
inline constexpr std::uint32_t RASTER_1555 = 0x0100;
inline constexpr std::uint32_t RASTER_8888 = 0x0500;
inline constexpr std::uint32_t RASTER_888 = 0x0600;
inline constexpr std::uint32_t RASTER_PAL8 = 0x2000;
inline constexpr std::uint8_t FLAG_COMPRESSED = 8;

// One Texture Native chunk's fields, as raw as the file holds them.
struct TextureSpec {
    std::string name;  // bytes of the 32-byte field: longer is cut, shorter padded with zeros
    std::string mask;
    std::uint32_t platform = 9;  // Direct3D 9
    std::uint32_t filter = 0x1106;
    std::uint32_t raster_fmt = RASTER_8888;
    std::uint32_t d3d_fmt = D3D_A8R8G8B8;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t depth = 32;
    std::uint8_t levels = 1;
    std::uint8_t raster_type = 4;
    std::uint8_t flags = 0;
    Buf payload;                          // the first level's pixel data
    std::optional<std::uint32_t> size;    // byte count to claim instead of payload.size()
    std::vector<Buf> more_levels;         // written after the payload, each with its byte count
};

// A Texture Native chunk: its Struct (header and levels) and an empty Extension.
Buf texture_native(const TextureSpec& t);
// A Texture Dictionary: its Struct (texture count, device id) and the textures in order.
Buf build_txd(const std::vector<TextureSpec>& textures);

// Encoders from RGBA8 pixels (w * h * 4 bytes, rows top first). The DXT encoder takes the
// darkest and brightest pixel of each block as end points: plain, but every block decodes to
// something recognisable.
Buf encode_dxt(const Buf& rgba, int w, int h, int kind);
Buf encode_bgra32(const Buf& rgba);
Buf encode_1555(const Buf& rgba);
// 1024 palette bytes (B, G, R, A) and one index per pixel. Up to 256 distinct colours are kept
// exactly; more fall back to a fixed opaque 3-3-2 palette.
Buf encode_palette(const Buf& rgba);

// Ready-made textures: the pixels encoded in the given layout, with the header fields the games
// write for it ("DXT1", "DXT3", "DXT5", "8888", "1555", "PAL8").
TextureSpec make_texture(const std::string& name, const std::string& layout, const Buf& rgba, int w, int h,
                         bool mips = false);

// A side x side DXT1 texture whose header declares its pixels while the file holds none of them:
// a few bytes that ask for up to 64 MiB of decoded image each.
TextureSpec empty_texture(const std::string& name, int side = 4096);

// A w x h test picture: gradients, a checker and, when asked, an alpha ramp; seed varies it.
Buf test_pattern(int w, int h, std::uint32_t seed, bool alpha);

// A dictionary that looks like the ones real caches hold: texture count, side lengths of
// 8..1024 near what the target file size allows, formats drawn about 74 % DXT1, 16 % 32-bit,
// 8 % DXT3, 1 % DXT5 and 1 % paletted, and full mip chains. Same seed, same bytes.
struct DictPlan {
    int textures = 5;
    std::uint64_t target_bytes = 400 * 1024;
    std::uint32_t seed = 1;
    std::string name_prefix = "tex";
};
Buf realistic_txd(const DictPlan& plan);

}  // namespace rwtest
