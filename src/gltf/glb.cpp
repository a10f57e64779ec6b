/*
 * Turns a model and its optional dictionary into the bytes of a binary glTF file. Drafting gathers
 * the content, plans the skins and encodes the images, then fills one Document and one Bin with
 * primitives, nodes, collision and images. The result waits in a Draft until finishing sets the
 * root's name and writes the container. A failed draft carries an error string and a null pointer,
 * which finishing passes on as the error.
 */
#include "gltf/glb.h"

#include <chrono>

#include "core/constants.h"
#include "gltf/stages.h"

namespace kolvane {

namespace gltf {

struct Draft {
    Document doc;
    Bin bin;
    PrimitiveCounts counts;
    std::uint64_t max_bytes = GLB_MAX_BYTES;
    double png_seconds = 0;
};

}  // namespace gltf

// Defaulted here, after Draft is complete: the unique_ptr must be able to delete it, and the
// header only declares it.
GlbDraft::GlbDraft() = default;
GlbDraft::GlbDraft(GlbDraft&&) noexcept = default;
GlbDraft& GlbDraft::operator=(GlbDraft&&) noexcept = default;
GlbDraft::~GlbDraft() = default;

namespace {

std::string too_large(std::uint64_t max_bytes) {
    return "the file would pass glTF's limit of " + std::to_string(max_bytes) + " bytes";
}

}  // namespace

GlbDraft draft_glb(const rw::Model& model, const rw::TextureDict* dict, const GlbOptions& options) {
    using namespace gltf;
    GlbDraft out;
    if (!model.error.empty()) {
        out.error = "the model did not read: " + model.error;
        return out;
    }
    const Content content = gather_content(model, dict, options.place);
    const Skeleton skeleton = plan_skins(model, content);

    const auto started = std::chrono::steady_clock::now();
    const std::vector<std::vector<std::uint8_t>> pngs = encode_images(content.textures, options.threads);
    const double png_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A texture that failed to encode leaves its materials untextured; the rest keep their order.
    std::vector<int> texture_slot(pngs.size(), -1);
    // Slots count only encoded images: if the second of three fails, they are 0, -1, 1. The loop
    // that fills doc.images skips the same empty ones, so the numbers agree.
    int next = 0;
    for (std::size_t i = 0; i < pngs.size(); ++i)
        if (!pngs[i].empty()) texture_slot[i] = next++;

    auto draft = std::make_unique<Draft>(Draft{{}, Bin(options.max_bytes), {}, options.max_bytes, png_seconds});
    Document& doc = draft->doc;
    Bin& bin = draft->bin;
    doc.generator = std::string(kolvane::APP_NAME) + " " + kolvane::APP_VERSION;
    std::vector<int> skin_of;
    if (!write_primitives(model, content, skeleton, texture_slot, bin, doc, draft->counts, skin_of)) {
        out.error = too_large(options.max_bytes);
        return out;
    }
    // Must follow write_primitives, which creates the skins and skin_of; the joints are filled in
    // here, once the frames have node indices.
    write_nodes(model, content, skeleton, skin_of, options.name, options.up_axis, doc);
    if (options.collision && !write_collision(*options.collision, bin, doc)) {
        out.error = too_large(options.max_bytes);
        return out;
    }
    // The images are most of the buffer: room for them at once, not copied again as it grows.
    std::uint64_t image_bytes = 0;
    // Three bytes is the most padding Bin::add puts before a view to start it on a multiple of 4.
    for (const auto& png : pngs) image_bytes += png.size() + 3;
    if (image_bytes <= bin.room()) bin.bytes.reserve(bin.bytes.size() + std::size_t(image_bytes));
    for (const auto& png : pngs) {
        if (png.empty()) continue;
        const auto view = bin.add(png.data(), png.size(), TARGET_NONE);
        if (!view) {
            out.error = too_large(options.max_bytes);
            return out;
        }
        doc.images.push_back(*view);
    }
    doc.views = bin.views;
    // Rounded up to a multiple of 4: 10 bytes count as 12.
    doc.buffer_bytes = (bin.bytes.size() + 3) & ~std::uint64_t(3);
    out.draft = std::move(draft);
    return out;
}

Glb finish_glb(GlbDraft draft, const std::string& name) {
    Glb glb;
    if (!draft.draft) {
        glb.error = draft.error;
        return glb;
    }
    gltf::Draft& d = *draft.draft;
    // write_nodes puts the root first in the scene, ahead of skinned meshes. The name must be set
    // before the JSON is written.
    d.doc.nodes.at(d.doc.scene.at(0)).name = name;  // the model's root
    auto bytes = gltf::write_container(gltf::write_json(d.doc), std::move(d.bin.bytes), d.max_bytes);
    if (!bytes) {
        glb.error = too_large(d.max_bytes);
        return glb;
    }
    glb.bytes = std::move(*bytes);
    glb.vertices = d.counts.vertices;
    glb.triangles = d.counts.triangles;
    // Counts embedded images, so textures that failed to encode are left out.
    glb.textures = d.doc.images.size();
    glb.png_seconds = d.png_seconds;
    return glb;
}

Glb build_glb(const rw::Model& model, const rw::TextureDict* dict, const GlbOptions& options) {
    return finish_glb(draft_glb(model, dict, options), options.name);
}

}  // namespace kolvane
