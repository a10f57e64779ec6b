// Arbitrary bytes into the dictionary reader, the name scan and the pixel decoders: every input
// must end in textures or one error line, with the sanitizers quiet and memory bounded by the
// pixel budget.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rw/pixels.h"
#include "rw/texture_dict.h"

namespace {

void check_image(const rw::RgbaImage& img, int w, int h) {
    if (img.size() != std::size_t(w) * std::size_t(h) * 4) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const rw::Bytes bytes(data, size);
    const rw::TextureDict d("fuzz.txd", bytes);
    const std::vector<std::string> names = rw::texture_names(bytes);
    if (!d.error.empty()) {
        // The bytes are already in memory, so the root check is the only failure left.
        if (d.error_kind != rw::KIND_FORMAT || d.error != "format: not a TXD" || !d.textures.empty() || !names.empty())
            __builtin_trap();
    }
    // Both walk the same chunks with the same name rule: the kept textures are a subsequence
    // of the names.
    std::size_t next = 0;
    for (const rw::Texture& t : d.textures) {
        if (t.width < 1 || t.width > 4096 || t.height < 1 || t.height > 4096) __builtin_trap();
        check_image(t.rgba, t.width, t.height);
        while (next < names.size() && names[next] != t.name) ++next;
        if (next == names.size()) __builtin_trap();
        ++next;
    }

    // The decoders straight from the input: two bytes of size, the rest payload.
    if (size >= 2) {
        const int w = 1 + data[0] % 67, h = 1 + data[1] % 67;
        const rw::Bytes payload = bytes.subspan(2);
        for (int kind : {1, 3, 5}) check_image(rw::decode_dxt(payload, w, h, kind), w, h);
        check_image(rw::swizzle_bgra(payload, w, h), w, h);
        check_image(rw::from_1555(payload, w, h), w, h);
        check_image(rw::from_palette(payload, w, h), w, h);
    }
    return 0;
}
