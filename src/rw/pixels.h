// Pixel decoders: DXT1/3/5, 32-bit BGRA, 16-bit 1555 and 8-bit paletted data to RGBA8.
// They never fail: input that is too short leaves pixels (0,0,0,0), surplus input is ignored.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "rw/byte_reader.h"

namespace rw {

// Asks the kernel to back a large, still untouched block with huge pages, so a 64 MiB image costs
// a few dozen page faults instead of sixteen thousand. A hint only; does nothing elsewhere.
void advise_huge_pages(void* p, std::size_t bytes);

// Zero-filled storage that skips value-initialisation: calloc hands large images fresh zero
// pages, so a 64 MiB image is not written twice.
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(std::size_t n) {
        void* p = std::calloc(n ? n : 1, sizeof(T));
        if (!p) throw std::bad_alloc();
        advise_huge_pages(p, n * sizeof(T));
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) > 0) ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const ZeroedAllocator<U>&) const { return true; }
};

using RgbaImage = std::vector<std::uint8_t, ZeroedAllocator<std::uint8_t>>;

// Every routine returns exactly w * h * 4 bytes for w and h in 1..4096 (the only sizes a
// texture may have) and an empty image for any other size, so none can be talked into a
// larger allocation.
inline constexpr int PIXELS_MAX_SIDE = 4096;

std::array<std::uint8_t, 3> c565(std::uint16_t c);
void dxt_colour_block(Bytes src, std::uint64_t off, std::uint8_t* out, int ow, int x0, int y0, int w, int h,
                       bool dxt1);
RgbaImage decode_dxt(Bytes src, int w, int h, int kind);
RgbaImage swizzle_bgra(Bytes src, int w, int h);
// Alpha 255 for the first `pixels` pixels of the image (no further than its end).
void make_opaque(RgbaImage& img, std::uint64_t pixels);
RgbaImage from_1555(Bytes src, int w, int h);
RgbaImage from_palette(Bytes src, int w, int h);

}  // namespace rw

// Instantiated once, in pixels.cpp, which is optimised in every build: unoptimised, the sized
// constructor calls the allocator's empty construct() once per byte, over a second for a
// 4096 x 4096 image under the sanitizers.
namespace std {
extern template class vector<std::uint8_t, rw::ZeroedAllocator<std::uint8_t>>;
}
