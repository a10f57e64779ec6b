// A TXD texture dictionary: the cheap name scan used for indexing, and the full parse that
// decodes every usable texture. Neither throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "rw/byte_reader.h"
#include "rw/chunk.h"
#include "rw/files.h"
#include "rw/pixels.h"

namespace rw {

struct Texture {
    std::string name;  // Latin-1, case and spaces as stored
    std::string mask;
    int width = 0;
    int height = 0;
    RgbaImage rgba;  // width * height * 4 bytes, rows in stored order
    std::string format;  // how it was stored: "DXT1", "DXT3", "DXT5", "8888", "888", "1555" or "PAL8"
};

// A texture the full parse could not make: its name as far as it was read, and the error line
// of why ("format: unsupported pixel format (depth 24)").
struct SkippedTexture {
    std::string name;
    std::string reason;
    ErrorKind kind = KIND_NONE;  // what `reason` names
};

// Decoded pixels one dictionary may hold. A real texture decodes to at most 8 times its stored
// bytes (DXT1: 8 bytes make 16 pixels), so a sound file never reaches this; a texture that would
// pass it is skipped, and a small file declaring huge textures without their data costs little.
inline constexpr std::uint64_t TXD_PIXELS_PER_FILE_BYTE = 8;
inline constexpr std::uint64_t TXD_PIXEL_BUDGET = std::uint64_t(1) << 30;  // whatever the file's size
// However small the file: a dictionary whose last texture is cut short by the end of the file
// still decodes what it holds, and the rest stays zero.
inline constexpr std::uint64_t TXD_PIXEL_FLOOR = std::uint64_t(16) << 20;
std::uint64_t pixel_budget(std::uint64_t file_bytes);

class TextureDict {
public:
    // An empty dictionary, for code that fills the fields itself.
    TextureDict() = default;
    explicit TextureDict(std::string path);
    TextureDict(std::string path, Bytes data);

    std::string path;
    std::string name;
    std::vector<Texture> textures;
    // In file order. A skipped texture is no error of the dictionary: the others still apply.
    std::vector<SkippedTexture> skipped;
    std::string error;
    ErrorKind error_kind = KIND_NONE;  // what `error` names; KIND_NONE while it is empty

private:
    void _parse(Bytes data);
    // Fills `t`; false when the chunk holds no texture header at all, a throw when the texture
    // cannot be made.
    bool _native(Bytes data, const Chunk& chunk, Texture& t);
    std::uint64_t _budget = 0;  // pixel bytes this file may make
    std::uint64_t _decoded = 0;
};

// A Texture Native chunk as stored, its header included, with the texture's name.
struct StoredTexture {
    std::string name;  // Latin-1, as stored
    Bytes chunk;
};
// The textures of a dictionary that can be copied into another one byte for byte: those whose
// chunk lies whole inside the dictionary, whose header reads and names a known format, and whose
// Struct holds every byte of pixel data it declares, at least a whole first level.
std::vector<StoredTexture> whole_textures(Bytes data);
// The dictionary `data` with `chunks` (Texture Native chunks, header included) after its last
// texture and its count and size raised; what follows the dictionary in the file stays. Nothing
// when `data` is no dictionary that can take them (not one, no count, more than 65,535 textures).
std::optional<std::vector<std::uint8_t>> append_textures(Bytes data, const std::vector<Bytes>& chunks);

// Texture names in file order without decoding pixels; empty for anything unreadable. With
// `opened`, what the file was when it was opened (its kind stays `other` when it could not be).
std::vector<std::string> texture_names(const std::string& path, Opened* opened = nullptr);
std::vector<std::string> texture_names(Bytes data);

}  // namespace rw
