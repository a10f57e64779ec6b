// A model with its dictionary as one glTF 2.0 binary file (.glb): the triangles the viewport
// draws, grouped and shaded as it draws them, hung on the model's frames, skinned to its bones
// where the skin holds together, with the textures they use embedded as PNG.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/placement.h"
#include "rw/collision.h"
#include "rw/model.h"
#include "rw/texture_dict.h"

namespace kolvane {

// glTF's offsets and the container's length field are 32-bit.
inline constexpr std::uint64_t GLB_MAX_BYTES = 0xFFFFFFFFu;

struct GlbOptions {
    std::string name;           // the root node's name, UTF-8: the export name
    UpAxis up_axis = UpAxis::z;  // the model axis that points up, as in the viewport
    PlaceOptions place{};       // which parts are written and the body colours, as the view shows them
    // Larger files are refused; tests lower it to reach the refusal with small models.
    std::uint64_t max_bytes = GLB_MAX_BYTES;
    // Threads that encode the images: 0 for one per core; 1 where files are built side by side.
    unsigned threads = 0;
    // Drawn as a node `collision` under the root, in a translucent material; none when null.
    const rw::ColEntry* collision = nullptr;
};

struct Glb {
    std::vector<std::uint8_t> bytes;
    std::string error;  // set when nothing may be written; `bytes` is then empty
    std::uint64_t vertices = 0;   // as stored in the file, after sharing equal vertices
    std::uint64_t triangles = 0;
    std::uint64_t textures = 0;   // images embedded
    double png_seconds = 0;       // time spent encoding them
};

// Builds the file in memory. The dictionary may be absent or have an error (the model is then
// untextured); a model with an error gives only `error`.
Glb build_glb(const rw::Model& model, const rw::TextureDict* dict, const GlbOptions& options);

namespace gltf {
struct Draft;
}

// build_glb in two steps, for callers that build many files side by side but learn each one's
// name only in order: everything costly first (options.name unused), then the name and the
// container. The two give the bytes build_glb gives.
struct GlbDraft {
    std::unique_ptr<gltf::Draft> draft;  // nothing when `error` is set
    std::string error;
    GlbDraft();
    GlbDraft(GlbDraft&&) noexcept;
    GlbDraft& operator=(GlbDraft&&) noexcept;
    ~GlbDraft();
};
GlbDraft draft_glb(const rw::Model& model, const rw::TextureDict* dict, const GlbOptions& options);
Glb finish_glb(GlbDraft draft, const std::string& name);

}  // namespace kolvane
