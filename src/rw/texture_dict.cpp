// TXD texture dictionaries: the full parse with decoded pixels, and the name scan that indexes
// a whole folder. The scan reads only chunk headers and name fields from the file.
#include "rw/texture_dict.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "rw/files.h"


namespace rw {

namespace {

constexpr std::uint64_t NAME_OFFSET = 8;
constexpr std::uint64_t NAME_BYTES = 32;
constexpr std::uint32_t COMPRESSED = 8;
constexpr std::uint32_t RASTER_FORMAT_BITS = 0x0F00;
constexpr std::uint32_t RASTER_888 = 0x0600;
constexpr std::uint32_t D3D_X8R8G8B8 = 22;
const char* const NOT_A_TXD = "not a TXD";

// Up to the first zero byte, all of them when there is none; one Latin-1 character per byte.
std::string name_field(const std::uint8_t* b, std::size_t n) {
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(b, 0, n));
    return std::string(reinterpret_cast<const char*>(b), zero ? std::size_t(zero - b) : n);
}

std::string name_field(Bytes b) { return name_field(b.data(), b.size()); }

enum class Decoder { none, dxt1, dxt3, dxt5, bgra, a1555, palette };

// The first rule that holds: a DXT code (or the compressed bit with the number 1, 3 or 5),
// then the depth.
Decoder choose_decoder(Bytes code, std::uint32_t flags, std::uint32_t depth) {
    const std::uint32_t number = le32(code.data());
    const bool compressed = flags & COMPRESSED;
    const auto dxt = [&](char digit, std::uint32_t n) {
        const char want[4] = {'D', 'X', 'T', digit};
        return std::memcmp(code.data(), want, 4) == 0 || (compressed && number == n);
    };
    if (dxt('1', 1)) return Decoder::dxt1;
    if (dxt('3', 3)) return Decoder::dxt3;
    if (dxt('5', 5)) return Decoder::dxt5;
    if (depth == 32) return Decoder::bgra;
    if (depth == 16) return Decoder::a1555;
    if (depth == 8) return Decoder::palette;
    return Decoder::none;
}

// The layout a texture was stored in, as texture tools name it.
const char* format_name(Decoder d) {
    switch (d) {
        case Decoder::dxt1: return "DXT1";
        case Decoder::dxt3: return "DXT3";
        case Decoder::dxt5: return "DXT5";
        case Decoder::bgra: return "8888";
        case Decoder::a1555: return "1555";
        case Decoder::palette: return "PAL8";
        case Decoder::none: break;
    }
    return "";
}

RgbaImage decode(Decoder d, Bytes payload, int w, int h) {
    switch (d) {
        case Decoder::dxt1: return decode_dxt(payload, w, h, 1);
        case Decoder::dxt3: return decode_dxt(payload, w, h, 3);
        case Decoder::dxt5: return decode_dxt(payload, w, h, 5);
        case Decoder::bgra: return swizzle_bgra(payload, w, h);
        case Decoder::a1555: return from_1555(payload, w, h);
        case Decoder::palette: return from_palette(payload, w, h);
        case Decoder::none: break;
    }
    return {};
}

}  // namespace

TextureDict::TextureDict(std::string path_) : path(std::move(path_)), name(file_name_of(path)) {
    run_parse(error, error_kind, [&] {
        const std::optional<FileBytes> bytes = read_file_bytes(path, {C_TEXDICTIONARY});
        if (!bytes) throw FormatError(NOT_A_TXD);
        _parse(*bytes);
    });
    if (!error.empty()) textures.clear();
}

TextureDict::TextureDict(std::string path_, Bytes data) : path(std::move(path_)), name(file_name_of(path)) {
    run_parse(error, error_kind, [&] { _parse(data); });
    if (!error.empty()) textures.clear();
}

std::uint64_t pixel_budget(std::uint64_t file_bytes) {
    if (file_bytes > TXD_PIXEL_BUDGET / TXD_PIXELS_PER_FILE_BYTE) return TXD_PIXEL_BUDGET;
    return std::max(TXD_PIXEL_FLOOR, file_bytes * TXD_PIXELS_PER_FILE_BYTE);
}

void TextureDict::_parse(Bytes data) {
    _budget = pixel_budget(data.size());
    const std::optional<Chunk> root = read_chunk(data, 0);
    if (!root || root->type != C_TEXDICTIONARY) throw FormatError(NOT_A_TXD);
    for (const Chunk& child : iter_chunks(data, root->start, root->end)) {
        if (child.type != C_TEXTURENATIVE) continue;
        // One bad texture (short header, no memory for its pixels) costs only itself; it is kept
        // aside with the reason, so a viewer can say why it is not there.
        Texture t;
        bool made = false;
        std::string why;
        ErrorKind kind = KIND_NONE;
        run_parse(why, kind, [&] { made = _native(data, child, t); });
        if (kind != KIND_NONE)
            skipped.push_back({std::move(t.name), std::move(why), kind});
        else if (made)
            textures.push_back(std::move(t));
    }
}

namespace {

// A Texture Native's header as stored, and its first level's pixel data as far as the reader
// holds it (a size past the end of the reader's bytes is cut there).
struct NativeHeader {
    std::string name, mask;
    std::uint32_t raster = 0;
    Bytes code;
    int w = 0, h = 0;
    std::uint32_t depth = 0, flags = 0, size = 0;
    Bytes payload;
    Decoder decoder = Decoder::none;
};

// Fills `n` as far as it reads, so a failure still knows the name.
void read_native_header(ByteReader& r, NativeHeader& n) {
    r.skip(8);  // platform id, filter flags
    n.name = name_field(r.bytes(NAME_BYTES));
    n.mask = name_field(r.bytes(NAME_BYTES));
    n.raster = r.u32();
    n.code = r.bytes(4);
    n.w = r.u16();
    n.h = r.u16();
    n.depth = r.u8();
    r.skip(2);  // mip level count, raster type
    n.flags = r.u8();
    if (n.w < 1 || n.h < 1 || n.w > PIXELS_MAX_SIDE || n.h > PIXELS_MAX_SIDE)
        throw FormatError("size " + std::to_string(n.w) + " x " + std::to_string(n.h) + " out of range");
    n.size = r.u32();
    n.payload = r.bytes(std::min<std::uint64_t>(n.size, r.remaining()));
    n.decoder = choose_decoder(n.code, n.flags, n.depth);
    if (n.decoder == Decoder::none)
        throw FormatError("unsupported pixel format (depth " + std::to_string(n.depth) + ")");
}

// Stored bytes the first level of a w x h texture takes.
std::uint64_t level_bytes(Decoder d, int w, int h) {
    const std::uint64_t pixels = std::uint64_t(w) * std::uint64_t(h);
    const std::uint64_t blocks = std::uint64_t((w + 3) / 4) * std::uint64_t((h + 3) / 4);
    switch (d) {
        case Decoder::dxt1: return blocks * 8;
        case Decoder::dxt3:
        case Decoder::dxt5: return blocks * 16;
        case Decoder::bgra: return pixels * 4;
        case Decoder::a1555: return pixels * 2;
        case Decoder::palette: return 1024 + pixels;
        case Decoder::none: break;
    }
    return 0;
}

}  // namespace

bool TextureDict::_native(Bytes data, const Chunk& chunk, Texture& t) {
    const std::optional<Chunk> st = find_chunk(data, chunk.start, chunk.end, C_STRUCT);
    if (!st) return false;
    // The header and payload are bounded by the file, not by the Struct's own size.
    ByteReader r(data, st->start);
    NativeHeader n;
    try {
        read_native_header(r, n);
    } catch (const ReadError&) {
        t.name = std::move(n.name);
        throw;
    }
    t.name = n.name;
    t.mask = n.mask;
    // A file of a few kilobytes can declare hundreds of 64 MiB images.
    const std::uint64_t bytes = std::uint64_t(n.w) * std::uint64_t(n.h) * 4;
    if (bytes > _budget - _decoded) throw ReadError(KIND_MEMORY, "over the dictionary's pixel budget");
    t.rgba = decode(n.decoder, n.payload, n.w, n.h);
    _decoded += bytes;
    t.width = n.w;
    t.height = n.h;
    t.format = format_name(n.decoder);
    // 32 bits without alpha: the fourth byte is padding, often zero, and would cut the picture away.
    if (n.decoder == Decoder::bgra &&
        ((n.raster & RASTER_FORMAT_BITS) == RASTER_888 || le32(n.code.data()) == D3D_X8R8G8B8)) {
        make_opaque(t.rgba, std::min<std::uint64_t>(n.payload.size() / 4, std::uint64_t(n.w) * std::uint64_t(n.h)));
        t.format = "888";
    }
    return true;
}

std::vector<StoredTexture> whole_textures(Bytes data) {
    std::vector<StoredTexture> out;
    const std::optional<Chunk> root = read_chunk(data, 0);
    if (!root || root->type != C_TEXDICTIONARY) return out;
    for (const Chunk& child : iter_chunks(data, root->start, root->end)) {
        if (child.type != C_TEXTURENATIVE) continue;
        const std::optional<Chunk> st = find_chunk(data, child.start, child.end, C_STRUCT);
        if (!st) continue;
        try {
            // Bounded by the Struct this time: all the data it declares must be inside it.
            ByteReader r(data, st->start, st->end);
            NativeHeader n;
            read_native_header(r, n);
            if (n.payload.size() != n.size || n.size < level_bytes(n.decoder, n.w, n.h)) continue;
            out.push_back({n.name, data.subspan(std::size_t(child.start - CHUNK_HEADER_SIZE),
                                                std::size_t(child.end - child.start + CHUNK_HEADER_SIZE))});
        } catch (const ReadError&) {
            // Not whole: left out.
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> append_textures(Bytes data, const std::vector<Bytes>& chunks) {
    const std::optional<Chunk> root = read_chunk(data, 0);
    if (!root || root->type != C_TEXDICTIONARY) return std::nullopt;
    const std::vector<Chunk> children = iter_chunks(data, root->start, root->end);
    if (children.empty() || children.front().type != C_STRUCT || children.front().size < 2) return std::nullopt;
    // After the last texture (before the dictionary's Extension), or after the Struct.
    std::uint64_t at = children.front().end;
    for (const Chunk& c : children)
        if (c.type == C_TEXTURENATIVE) at = c.end;
    std::uint64_t added = 0;
    for (const Bytes& c : chunks) added += c.size();
    const std::uint64_t count = le16(data.data() + children.front().start) + chunks.size();
    if (count > 0xFFFF || added > 0xFFFFFFFFu - root->size) return std::nullopt;

    std::vector<std::uint8_t> out(data.begin(), data.begin() + std::ptrdiff_t(at));
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    out.insert(out.end(), data.begin() + std::ptrdiff_t(at), data.end());
    const auto put = [&](std::uint64_t off, std::uint64_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) out[std::size_t(off) + std::size_t(k)] = std::uint8_t(v >> (8 * k));
    };
    put(4, root->size + added, 4);
    put(children.front().start, count, 2);
    return out;
}

namespace {

// The name scan over either source: walks the root's children as the full parse does and takes
// each texture's 32 name bytes from its first Struct, cut only by the end of the file (a Struct
// shorter than its header lends its name bytes from whatever follows it).
template <class Source>
std::vector<std::string> scan_names(Source& src) {
    std::vector<std::string> names;
    const std::optional<Chunk> root = read_chunk_in(src, 0);
    if (!root || root->type != C_TEXDICTIONARY) return names;
    for (auto child = child_in(src, root->start, root->end); child; child = child_in(src, child->end, root->end)) {
        if (child->type != C_TEXTURENATIVE) continue;
        const std::optional<Chunk> st = find_chunk_in(src, child->start, child->end, C_STRUCT);
        if (!st) continue;
        const std::uint64_t off = std::min<std::uint64_t>(st->start + NAME_OFFSET, src.size());
        const std::size_t n = std::size_t(std::min<std::uint64_t>(NAME_BYTES, src.size() - off));
        const std::uint8_t* b = n ? src.at(off, n) : nullptr;
        names.push_back(b ? name_field(b, n) : std::string());
    }
    return names;
}

}  // namespace

std::vector<std::string> texture_names(Bytes data) {
    try {
        MemorySource src{data};
        return scan_names(src);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::vector<std::string> texture_names(const std::string& path, Opened* opened) {
    try {
        OpenFile file(path);
        if (opened) *opened = {file.info(), file.offset()};
        // The first window covers the root header and usually the first texture; each later
        // texture costs one read of its headers and name, however large its pixel data.
        FileWindow f(file, 4096, 256);
        std::vector<std::string> names = scan_names(f);
        // A read that failed part-way means the file could not be read: nothing, as for any
        // unreadable file.
        if (!f.ok()) return {};
        return names;
    } catch (const ReadError&) {
        return {};  // cannot be opened, or not a regular file
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace rw
