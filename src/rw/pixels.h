// Pixel decoders: DXT1/3/5, 32-bit BGRA, 16-bit 1555 and 8-bit paletted data to RGBA8.
// They never fail: input that is too short leaves pixels (0,0,0,0), surplus input is ignored.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "rw/byte_reader.h"

namespace rw {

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

std::array<std::uint8_t, 3> _c565(std::uint16_t c);
void _dxt_colour_block(Bytes src, std::uint64_t off, std::uint8_t* out, int ow, int x0, int y0, int w, int h,
                       bool dxt1);
RgbaImage decode_dxt(Bytes src, int w, int h, int kind);
RgbaImage _swizzle_bgra(Bytes src, int w, int h);
RgbaImage _from_1555(Bytes src, int w, int h);
RgbaImage _from_palette(Bytes src, int w, int h);

}  // namespace rw
