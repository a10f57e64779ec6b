// Pixel decoders. Channels widen by v * 255 / 31 and v * 255 / 63 rounded down (not bit
// replication), so the bytes match what the games' own tools produce. Pixels are assembled as
// 32-bit words in memory order and stored a row of a block at a time.
#include "rw/pixels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace std {
template class vector<std::uint8_t, rw::ZeroedAllocator<std::uint8_t>>;
}

namespace rw {

void advise_huge_pages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) {
#ifdef __linux__
    // Only worth a system call for images of several huge pages; smaller ones come from the heap.
    constexpr std::size_t huge = std::size_t(2) << 20;
    // The threshold is 4 MiB: a 1024 x 1024 image, exactly 4 MiB, still gets the hint, and
    // anything smaller returns here.
    if (bytes < 2 * huge) return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start, so the start rounds up and the end rounds down, which
    // also keeps the range inside the block. With 4096-byte pages, a block at 0x1010 is advised
    // from 0x2000. The result is ignored because a refused hint changes no pixel.
    const auto first = (std::uintptr_t(p) + page - 1) & ~(page - 1);
    const auto last = (std::uintptr_t(p) + bytes) & ~(page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

namespace {

// Only the first 1 << bits entries are filled, so callers mask their index to that width. For 5
// bits, 16 gives 16 * 255 / 31 = 131, where bit replication would give 132.
constexpr auto make_expand(int bits) {
    std::array<std::uint8_t, 64> t{};
    const int top = (1 << bits) - 1;
    for (int v = 0; v <= top; ++v) t[std::size_t(v)] = std::uint8_t(v * 255 / top);
    return t;
}
constexpr auto EXPAND5 = make_expand(5);
constexpr auto EXPAND6 = make_expand(6);

constexpr bool LITTLE = std::endian::native == std::endian::little;
// Where the A byte sits inside a pixel word read from memory.
constexpr int ALPHA_SHIFT = LITTLE ? 24 : 0;
constexpr std::uint32_t ALPHA_MASK = std::uint32_t(0xFF) << ALPHA_SHIFT;

// Puts R at the lowest address in either byte order, so a plain memcpy of the word stores R, G, B,
// A. Each argument must fit in 8 bits or it spills into its neighbour.
constexpr std::uint32_t pixel(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    if constexpr (LITTLE) return r | g << 8 | b << 16 | a << 24;
    return r << 24 | g << 16 | b << 8 | a;
}

std::uint64_t le64(const std::uint8_t* b) {
    return std::uint64_t(le32(b)) | std::uint64_t(le32(b + 4)) << 32;
}

bool image_size_ok(int w, int h) { return w >= 1 && h >= 1 && w <= PIXELS_MAX_SIDE && h <= PIXELS_MAX_SIDE; }

// The decoders depend on the empty result for a bad size: their pixel counts are capped by
// img.size() / 4, which is then 0.
RgbaImage blank(int w, int h) {
    if (!image_size_ok(w, h)) return {};
    return RgbaImage(std::size_t(w) * std::size_t(h) * 4);
}

// The 16 pixels of one colour block, row by row, into px.
inline void colour_block(const std::uint8_t* b, bool dxt1, std::uint32_t px[16]) {
    const std::uint16_t c0 = le16(b), c1 = le16(b + 2);
    const std::uint32_t r0 = EXPAND5[c0 >> 11], g0 = EXPAND6[(c0 >> 5) & 63], b0 = EXPAND5[c0 & 31];
    const std::uint32_t r1 = EXPAND5[c1 >> 11], g1 = EXPAND6[(c1 >> 5) & 63], b1 = EXPAND5[c1 & 31];
    std::uint32_t entry[4];
    entry[0] = pixel(r0, g0, b0, 255);
    entry[1] = pixel(r1, g1, b1, 255);
    // The raw 16-bit values are compared, not the widened colours, and equal values take the
    // three-colour branch. With c0 = 0xF800 (red) and c1 = 0x001F (blue), entries 2 and 3 are
    // (170,0,85) and (85,0,170). Swapped in a DXT1 block, they are (127,0,127) and transparent
    // black.
    if (!dxt1 || c0 > c1) {
        entry[2] = pixel((2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3, 255);
        entry[3] = pixel((r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3, 255);
    } else {
        entry[2] = pixel((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 255);
        entry[3] = 0;
    }
    const std::uint32_t idx = le32(b + 4);
    // The lowest two bits select the top-left pixel, and the indices run along each row from
    // there.
    for (int i = 0; i < 16; ++i) px[i] = entry[(idx >> (2 * i)) & 3];
}

// Replaces only the alpha byte, so the colours must already be in px: colour_block writes whole
// words and would overwrite an alpha set earlier.
inline void set_alpha(std::uint32_t& px, std::uint32_t a) { px = (px & ~ALPHA_MASK) | a << ALPHA_SHIFT; }

inline void dxt3_alpha(const std::uint8_t* b, std::uint32_t px[16]) {
    const std::uint64_t bits = le64(b);
    // Multiplying by 17 spreads 0..15 exactly over 0..255: 8 becomes 136 and 15 becomes 255.
    for (int i = 0; i < 16; ++i) set_alpha(px[i], std::uint32_t((bits >> (4 * i)) & 15) * 17);
}

inline void dxt5_alpha(const std::uint8_t* b, std::uint32_t px[16]) {
    const std::uint32_t a0 = b[0], a1 = b[1];
    std::uint32_t table[8] = {a0, a1};
    // The order of the two end values selects the table. 255 then 0 gives six steps between them,
    // from 218 down to 36; 0 then 255 gives four steps, 51 to 204, plus fixed 0 and 255. Equal
    // values take the second form.
    if (a0 > a1) {
        for (std::uint32_t i = 1; i < 7; ++i) table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (std::uint32_t i = 1; i < 5; ++i) table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    // The six bytes after the end values hold sixteen 3-bit indices, 48 bits in all.
    const std::uint64_t bits = std::uint64_t(le32(b + 2)) | std::uint64_t(le16(b + 6)) << 32;
    for (int i = 0; i < 16; ++i) set_alpha(px[i], table[(bits >> (3 * i)) & 7]);
}

// Writes the block at (x0, y0), leaving out what lies beyond the image. Blocks wholly inside
// (all but the last column and row) take whole 16-byte rows.
inline void store_block(const std::uint32_t px[16], std::uint8_t* out, int ow, int x0, int y0, int w, int h) {
    // Here w and h are the clip limits while ow is the row length of the output in pixels, so w
    // must not exceed ow and out must reach h rows.
    if (x0 >= 0 && y0 >= 0 && x0 + 4 <= w && y0 + 4 <= h) {
        std::uint8_t* row = out + (std::size_t(y0) * std::size_t(ow) + std::size_t(x0)) * 4;
        for (int py = 0; py < 4; ++py, row += std::size_t(ow) * 4) std::memcpy(row, px + 4 * py, 16);
        return;
    }
    // Edge blocks are tested pixel by pixel: with w = 6, a block at x0 = 4 writes only its first
    // two columns. Negative origins lose their left columns or top rows the same way.
    for (int py = 0; py < 4; ++py) {
        const int y = y0 + py;
        if (y < 0 || y >= h) continue;
        for (int px_ = 0; px_ < 4; ++px_) {
            const int x = x0 + px_;
            if (x < 0 || x >= w) continue;
            std::memcpy(out + (std::size_t(y) * std::size_t(ow) + std::size_t(x)) * 4, px + 4 * py + px_, 4);
        }
    }
}

}  // namespace

std::array<std::uint8_t, 3> c565(std::uint16_t c) {
    return {EXPAND5[c >> 11], EXPAND6[(c >> 5) & 63], EXPAND5[c & 31]};
}

void dxt_colour_block(Bytes src, std::uint64_t off, std::uint8_t* out, int ow, int x0, int y0, int w, int h,
                       bool dxt1) {
    // The offset is compared with the size first so that the subtraction cannot wrap. When fewer
    // than 8 bytes remain, the output is left untouched.
    if (!out || off > src.size() || src.size() - off < 8) return;
    std::uint32_t px[16];
    colour_block(src.data() + off, dxt1, px);
    store_block(px, out, ow, x0, y0, w, h);
}

RgbaImage decode_dxt(Bytes src, int w, int h, int kind) {
    RgbaImage img = blank(w, h);
    // An unknown kind yields a full-size image of zeros, not an empty one.
    if (img.empty() || (kind != 1 && kind != 3 && kind != 5)) return img;
    const std::size_t block = kind == 1 ? 8 : 16;
    const std::uint8_t* p = src.data();
    std::size_t left = src.size();
    std::uint32_t px[16];
    for (int y = 0; y < h; y += 4) {
        for (int x = 0; x < w; x += 4) {
            // Stops at the first incomplete block; the rest keeps the allocator's zeros. Partial
            // blocks at the edges still take full-size input, so a 5-pixel width reads two blocks
            // per block row.
            if (left < block) return img;
            if (kind == 1) {
                colour_block(p, true, px);
            } else {
                // The alpha half comes first in the 16 bytes and the colour half second. Passing
                // false keeps the four-colour table whatever the order of the end colours.
                colour_block(p + 8, false, px);
                if (kind == 3) dxt3_alpha(p, px);
                else dxt5_alpha(p, px);
            }
            store_block(px, img.data(), w, x, y, w, h);
            p += block;
            left -= block;
        }
    }
    return img;
}

RgbaImage swizzle_bgra(Bytes src, int w, int h) {
    RgbaImage img = blank(w, h);
    const std::size_t n = std::min(src.size() / 4, img.size() / 4);
    const std::uint8_t* s = src.data();
    std::uint8_t* d = img.data();
    for (std::size_t i = 0; i < n; ++i, s += 4, d += 4) {
        if constexpr (LITTLE) {
            std::uint32_t v;
            std::memcpy(&v, s, 4);
            // Green and alpha stay put while red and blue trade places: 0x80112233 becomes
            // 0x80332211.
            v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
            std::memcpy(d, &v, 4);
        } else {
            d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
        }
    }
    return img;
}

void make_opaque(RgbaImage& img, std::uint64_t pixels) {
    const std::uint64_t n = std::min<std::uint64_t>(pixels, img.size() / 4);
    for (std::uint64_t i = 0; i < n; ++i) img[4 * i + 3] = 255;
}

RgbaImage from_1555(Bytes src, int w, int h) {
    // Every 16-bit value's pixel, built on first use: one lookup per pixel, like the palette.
    static const std::vector<std::uint32_t> table = [] {
        std::vector<std::uint32_t> t(65536);
        // Green has 5 bits here, unlike in 565, so all three channels use EXPAND5. The top bit
        // alone decides alpha: 0xFC00 becomes opaque red (255,0,0,255).
        for (std::uint32_t v = 0; v < t.size(); ++v)
            t[v] = pixel(EXPAND5[v >> 10 & 31], EXPAND5[v >> 5 & 31], EXPAND5[v & 31], v & 0x8000 ? 255 : 0);
        return t;
    }();
    RgbaImage img = blank(w, h);
    const std::size_t n = std::min(src.size() / 2, img.size() / 4);
    const std::uint8_t* s = src.data();
    std::uint8_t* d = img.data();
    for (std::size_t i = 0; i < n; ++i, s += 2, d += 4) std::memcpy(d, &table[le16(s)], 4);
    return img;
}

RgbaImage from_palette(Bytes src, int w, int h) {
    RgbaImage img = blank(w, h);
    // Without at least one index byte after the 1024-byte palette there is nothing to draw, so the
    // zeroed image is returned. This also keeps the subtraction below from wrapping.
    if (src.size() <= 1024) return img;
    std::uint32_t palette[256];
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint8_t* e = src.data() + 4 * i;
        // Palette entries are stored B, G, R, A, hence the reversed indices.
        palette[i] = pixel(e[2], e[1], e[0], e[3]);
    }
    const std::size_t n = std::min(src.size() - 1024, img.size() / 4);
    const std::uint8_t* s = src.data() + 1024;
    std::uint8_t* d = img.data();
    for (std::size_t i = 0; i < n; ++i, d += 4) std::memcpy(d, &palette[s[i]], 4);
    return img;
}

}  // namespace rw
