#include "gltf/glb.h"

#include <chrono>

#include "core/constants.h"
#include "gltf/stages.h"

namespace kolvane {

Glb build_glb(const rw::Model& model, const rw::TextureDict* dict, const GlbOptions& options) {
    using namespace gltf;
    Glb glb;
    if (!model.error.empty()) {
        glb.error = "the model did not read: " + model.error;
        return glb;
    }
    const auto too_large = [&] {
        Glb refused;
        refused.error = "the file would pass glTF's limit of " + std::to_string(options.max_bytes) + " bytes";
        return refused;
    };

    const Content content = gather_content(model, dict);

    const auto started = std::chrono::steady_clock::now();
    const std::vector<std::vector<std::uint8_t>> pngs = encode_images(content.textures, options.threads);
    glb.png_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A texture that failed to encode leaves its materials untextured; the rest keep their order.
    std::vector<int> texture_slot(pngs.size(), -1);
    int next = 0;
    for (std::size_t i = 0; i < pngs.size(); ++i)
        if (!pngs[i].empty()) texture_slot[i] = next++;

    Document doc;
    doc.generator = std::string(theme::APP_NAME) + " " + theme::VERSION;
    write_nodes(model, content, options.name, options.up_axis, doc);
    Bin bin(options.max_bytes);
    PrimitiveCounts counts;
    if (!write_primitives(model, content, texture_slot, bin, doc, counts)) return too_large();
    for (const auto& png : pngs) {
        if (png.empty()) continue;
        const auto view = bin.add(png.data(), png.size(), TARGET_NONE);
        if (!view) return too_large();
        doc.images.push_back(*view);
    }
    doc.views = bin.views;
    doc.buffer_bytes = (bin.bytes.size() + 3) & ~std::uint64_t(3);

    auto bytes = write_container(write_json(doc), std::move(bin.bytes), options.max_bytes);
    if (!bytes) return too_large();
    glb.bytes = std::move(*bytes);
    glb.vertices = counts.vertices;
    glb.triangles = counts.triangles;
    glb.textures = doc.images.size();
    return glb;
}

}  // namespace kolvane
