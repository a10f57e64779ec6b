#include "gltf/png.h"

#include <png.h>

#include <csetjmp>
#include <new>

namespace kolvane {

namespace {

struct Sink {
    std::vector<std::uint8_t>* out;
    bool failed = false;
};

// libpng is C and unwinds with longjmp: nothing may throw through it, so a failed allocation is
// turned into libpng's own error.
void append(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    try {
        sink->out->insert(sink->out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        sink->failed = true;
        png_error(png, "out of memory");
    }
}

void flush(png_structp) {}

// libpng's own handlers print to stderr; failures are reported through `reason` instead.
[[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore(png_structp, png_const_charp) {}

bool opaque(const rw::Texture& texture, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i)
        if (texture.rgba[i * 4 + 3] != 255) return false;
    return true;
}

// Everything that may longjmp lives here, with only plain values on its frame.
bool write(png_structp png, png_infop info, const rw::Texture& texture, const std::vector<png_bytep>& rows,
           bool rgb, Sink& sink) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &sink, append, flush);
    png_set_IHDR(png, info, png_uint_32(texture.width), png_uint_32(texture.height), 8,
                 rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // One cheap filter and a low zlib level: measured on decoded DXT textures, a third or less of
    // the time libpng's defaults take, for files about 10 % larger (noisy pictures) to twice as
    // large (smooth gradients).
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    if (rgb) png_set_filler(png, 0, PNG_FILLER_AFTER);  // rows stay RGBA; the alpha byte is dropped
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::vector<std::uint8_t> encode_png(const rw::Texture& texture, std::string& reason) {
    std::vector<std::uint8_t> out;
    if (texture.width <= 0 || texture.height <= 0 ||
        texture.rgba.size() / 4 / std::size_t(texture.width) < std::size_t(texture.height)) {
        reason = "texture data does not cover its size";
        return out;
    }
    const std::size_t width = std::size_t(texture.width), height = std::size_t(texture.height);
    // Taken before libpng holds anything: running out of memory here fails this picture only.
    std::vector<png_bytep> rows;
    try {
        rows.resize(height);
        out.reserve(width * height);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return {};
    }
    for (std::size_t y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(texture.rgba.data() + y * width * 4);
    const bool rgb = opaque(texture, width * height);

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        reason = "out of memory";
        return out;
    }
    Sink sink{&out};
    const bool ok = write(png, info, texture, rows, rgb, sink);
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        reason = sink.failed ? "out of memory" : "PNG encoding failed";
        out.clear();
    }
    return out;
}

}  // namespace kolvane
