// PNG encoding when memory runs out: the picture fails with a reason, nothing is thrown, and the
// next picture encodes as usual.
#include "gltf/png.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

// Allocations of at least this many bytes fail while it is not zero: running out of memory in
// the middle of an encoding, on this thread only.
thread_local std::size_t fail_from = 0;

}  // namespace

void* operator new(std::size_t n) {
    if (fail_from != 0 && n >= fail_from) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// Every form that pairs with the replaced delete is replaced too: the library's temporary
// buffers (std::stable_sort's among them) take the nothrow form and give it back through the
// plain delete, so a sanitizer's own nothrow new would meet this delete.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (fail_from != 0 && n >= fail_from) return nullptr;
    return std::malloc(n == 0 ? 1 : n);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

TEST(Png, RunningOutOfMemoryFailsThatPictureOnly) {
    rw::Texture texture;
    texture.name = "big";
    texture.width = texture.height = 256;
    // Noise, so even the finished file is larger than both limits: the encoder's scratch may be
    // kept from an earlier picture, the file it hands back never is.
    std::uint32_t seed = 1;
    texture.rgba.resize(256 * 256 * 4);
    for (auto& b : texture.rgba) b = std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    for (const std::size_t limit : {std::size_t(256), std::size_t(256 * 256)}) {
        SCOPED_TRACE(limit);
        std::string reason;
        std::vector<std::uint8_t> png;
        fail_from = limit;
        EXPECT_NO_THROW(png = kolvane::encode_png(texture, reason));
        fail_from = 0;
        EXPECT_TRUE(png.empty());
        EXPECT_EQ(reason, "out of memory");
    }
    std::string reason;
    const std::vector<std::uint8_t> png = kolvane::encode_png(texture, reason);
    EXPECT_GT(png.size(), 8u);
    EXPECT_TRUE(reason.empty());
}

}  // namespace
