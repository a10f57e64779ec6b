// Images: the textures a model draws, as PNG files, encoded side by side.
#include <algorithm>
#include <atomic>
#include <thread>

#include "gltf/png.h"
#include "gltf/stages.h"

namespace kolvane::gltf {

std::vector<std::vector<std::uint8_t>> encode_images(const std::vector<const rw::Texture*>& textures, unsigned threads) {
    std::vector<std::vector<std::uint8_t>> pngs(textures.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic counter gives each index to one thread, and `pngs` already has its full size,
        // so threads write separate elements without a lock and the order of `textures` is kept.
        for (std::size_t i; (i = next++) < textures.size();) {
            std::string reason;
            pngs[i] = encode_png(*textures[i], reason);
        }
    };
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too: three textures and eight threads start two
    // more.
    for (std::size_t t = 1; t < std::min<std::size_t>(textures.size(), threads); ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    return pngs;
}

}  // namespace kolvane::gltf
