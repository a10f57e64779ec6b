#include "gltf/png.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <new>

#include "core/files.h"
#include "core/lender.h"

namespace kolvane {

namespace {

constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t FILTER_UP = 2;
constexpr std::uint8_t COLOUR_RGB = 2, COLOUR_RGBA = 6;
// libdeflate's fastest level. Against libpng with zlib at level 3 and the Up filter, measured on
// decoded DXT textures (BM_PngEncode): grainy, photograph-like pictures encode about three times
// as fast into files 4 % smaller; smooth gradients about as fast into files 40 % larger.
constexpr int DEFLATE_LEVEL = 1;
// A chunk's length is 31 bits; the image data is split well below that.
constexpr std::size_t IDAT_BYTES = std::size_t(1) << 30;

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// A compressor holds a few hundred kilobytes of tables: made once for each thread that encodes
// at the same time, then lent again, with the scratch the filtered rows and the compressed data
// are made in. Filling kept scratch again skips the allocation, the clearing and the fresh pages'
// faults that new buffers cost each image, which were a third of an export's processor time.
struct Compressor {
    std::unique_ptr<libdeflate_compressor, CompressorFree> made;
    std::vector<std::uint8_t> raw, deflated;
};
// Scratch larger than this (a texture over about 1024 x 1024) is let go after its image.
constexpr std::size_t SCRATCH_KEEP = std::size_t(8) << 20;

void grow(std::vector<std::uint8_t>& scratch, std::size_t n) {
    if (scratch.size() < n) scratch.resize(n);
}

void trim(std::vector<std::uint8_t>& scratch) {
    if (scratch.capacity() > SCRATCH_KEEP) std::vector<std::uint8_t>().swap(scratch);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t length) {
    put_u32(out, std::uint32_t(length));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + length);
    put_u32(out, std::uint32_t(libdeflate_crc32(0, out.data() + start, length + 4)));
}

bool opaque(const rw::Texture& texture, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i)
        if (texture.rgba[i * 4 + 3] != 255) return false;
    return true;
}

// The scanlines as PNG stores them before compression: each row led by its filter type, its
// bytes less the bytes above (Up: cheap, and it takes most of what a smarter filter would),
// taken straight from the RGBA rows in one pass, into `out`, which holds (width * channels + 1)
// * height bytes at least.
void filtered_rows(const rw::Texture& texture, std::size_t width, std::size_t height, std::size_t channels,
                   std::uint8_t* out) {
    const std::size_t row = width * channels, stride = width * 4;
    const std::vector<std::uint8_t> zeros(stride, 0);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* src = texture.rgba.data() + y * stride;
        const std::uint8_t* above = y > 0 ? src - stride : zeros.data();
        std::uint8_t* dst = out + y * (row + 1);
        *dst++ = FILTER_UP;
        if (channels == 4) {
            for (std::size_t i = 0; i < stride; ++i) dst[i] = std::uint8_t(src[i] - above[i]);
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                dst[3 * x] = std::uint8_t(src[4 * x] - above[4 * x]);
                dst[3 * x + 1] = std::uint8_t(src[4 * x + 1] - above[4 * x + 1]);
                dst[3 * x + 2] = std::uint8_t(src[4 * x + 2] - above[4 * x + 2]);
            }
        }
    }
}

}  // namespace

std::vector<std::uint8_t> encode_png(const rw::Texture& texture, std::string& reason) {
    if (texture.width <= 0 || texture.height <= 0 ||
        texture.rgba.size() / 4 / std::size_t(texture.width) < std::size_t(texture.height)) {
        reason = "texture data does not cover its size";
        return {};
    }
    const std::size_t width = std::size_t(texture.width), height = std::size_t(texture.height);
    const bool rgb = opaque(texture, width * height);
    static Lender<Compressor> compressors;
    try {
        const auto loan = compressors.borrow();
        auto& compressor = loan->made;
        if (!compressor) compressor.reset(libdeflate_alloc_compressor(DEFLATE_LEVEL));
        if (!compressor) {
            reason = "out of memory";
            return {};
        }
        const std::size_t raw_bytes = (width * (rgb ? 3 : 4) + 1) * height;
        std::vector<std::uint8_t>& raw = loan->raw;
        std::vector<std::uint8_t>& deflated = loan->deflated;
        grow(raw, raw_bytes);
        filtered_rows(texture, width, height, rgb ? 3 : 4, raw.data());
        const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), raw_bytes);
        grow(deflated, bound);
        const std::size_t packed =
            libdeflate_zlib_compress(compressor.get(), raw.data(), raw_bytes, deflated.data(), bound);
        trim(raw);
        if (packed == 0) {
            trim(deflated);
            reason = "PNG encoding failed";
            return {};
        }
        std::vector<std::uint8_t> out;
        out.reserve(packed + 64 + 12 * (packed / IDAT_BYTES));
        out.insert(out.end(), std::begin(SIGNATURE), std::end(SIGNATURE));
        std::vector<std::uint8_t> header;
        put_u32(header, std::uint32_t(width));
        put_u32(header, std::uint32_t(height));
        // 8 bits a channel, deflate, adaptive filtering, no interlace.
        header.insert(header.end(), {8, rgb ? COLOUR_RGB : COLOUR_RGBA, 0, 0, 0});
        put_chunk(out, "IHDR", header.data(), header.size());
        for (std::size_t at = 0; at < packed; at += IDAT_BYTES)
            put_chunk(out, "IDAT", deflated.data() + at, std::min(IDAT_BYTES, packed - at));
        put_chunk(out, "IEND", nullptr, 0);
        trim(deflated);
        return out;
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return {};
    }
}

bool write_png_file(const rw::Texture& texture, const std::string& path, std::string& reason) {
    const std::vector<std::uint8_t> bytes = encode_png(texture, reason);
    if (bytes.empty()) return false;
    if (const auto failure = copy_files_preserving({{{}, path, &bytes}})) {
        reason = failure->reason;
        return false;
    }
    return true;
}

}  // namespace kolvane
