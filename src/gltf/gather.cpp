// Gathering: what of the model goes into the file, and where it hangs.
#include <cmath>
#include <map>

#include "gltf/stages.h"
#include "rw/text.h"

namespace kolvane::gltf {

namespace {

// Each broken coordinate becomes 0 on its own, as write_primitives does when it stores positions,
// so the area test judges the triangle that would reach the file.
std::array<double, 3> finite_point(const rw::Vec3f& p) {
    return {std::isfinite(p[0]) ? p[0] : 0.0, std::isfinite(p[1]) ? p[1] : 0.0, std::isfinite(p[2]) ? p[2] : 0.0};
}

}  // namespace

// The cross product of two edges is zero in every component when the corners coincide or lie on
// one line: (0,0,0), (1,0,0), (3,0,0) gives three zeros. The comparison is exact, so a very thin
// triangle stays.
bool covers_no_area(const rw::Vec3f& a, const rw::Vec3f& b, const rw::Vec3f& c) {
    const auto p = finite_point(a), q = finite_point(b), r = finite_point(c);
    const double ux = q[0] - p[0], uy = q[1] - p[1], uz = q[2] - p[2];
    const double vx = r[0] - p[0], vy = r[1] - p[1], vz = r[2] - p[2];
    return uy * vz - uz * vy == 0 && uz * vx - ux * vz == 0 && ux * vy - uy * vx == 0;
}

// The gathered textures are pointers into `dict`, so the dictionary must outlive the returned
// content.
Content gather_content(const rw::Model& model, const rw::TextureDict* dict, const PlaceOptions& place) {
    Content content;
    content.placement = place_model(model, place);
    content.mesh_of.assign(model.geometries.size(), -1);
    // Each geometry drawn at all once, in its own space: its drawings are nodes over one mesh.
    Placement unplaced = content.placement;
    unplaced.parts.clear();
    std::vector<bool> drawn(model.geometries.size(), false);
    for (const Part& part : content.placement.parts)
        if (part.shown && part.geometry < drawn.size()) drawn[part.geometry] = true;
    for (std::size_t g = 0; g < drawn.size(); ++g) {
        if (!drawn[g]) continue;
        Part part;
        part.geometry = g;
        unplaced.parts.push_back(part);
    }
    const auto by_name = dict ? texture_map(*dict) : std::map<std::string, std::size_t>{};
    std::map<std::size_t, int> texture_of;  // dictionary index -> gathered texture
    for (Batch& batch : build_batches(model, unplaced)) {
        // A triangle without area draws nothing, and glTF's validator counts it as a fault.
        const auto& vertices = model.geometries[batch.geometry].vertices;
        // The indices are compacted in place: `kept` never passes `i`, and a triangle is read
        // whole before it is written back. With the second of three triangles dropped, the third
        // moves from 6..8 to 3..5.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < batch.indices.size(); i += 3) {
            const std::uint32_t a = batch.indices[i], b = batch.indices[i + 1], c = batch.indices[i + 2];
            if (covers_no_area(vertices[a], vertices[b], vertices[c])) {
                ++content.degenerate;
                continue;
            }
            batch.indices[kept++] = a;
            batch.indices[kept++] = b;
            batch.indices[kept++] = c;
        }
        batch.indices.resize(kept);
        // A geometry whose batches all end up empty gets no mesh: its mesh_of stays -1, and
        // write_nodes skips its parts.
        if (kept == 0) continue;

        int texture = -1;
        if (!batch.tex_name.empty()) {
            if (const auto found = by_name.find(batch.tex_name); found != by_name.end()) {
                // The size is read before the push, so it is the new texture's index; a dictionary
                // entry met again reuses its first slot.
                auto [slot, added] = texture_of.try_emplace(found->second, int(content.textures.size()));
                if (added) content.textures.push_back(&dict->textures[found->second]);
                texture = slot->second;
            }
        }
        // Only the last mesh is compared, so a geometry's batches must come one after another; a
        // later return to it would open a second mesh and overwrite mesh_of.
        if (content.meshes.empty() || content.meshes.back().geometry != batch.geometry) {
            content.mesh_of[batch.geometry] = int(content.meshes.size());
            content.meshes.push_back({batch.geometry, {}});
        }
        content.meshes.back().batches.push_back(content.batches.size());
        content.batches.push_back(std::move(batch));
        content.batch_texture.push_back(texture);
    }
    return content;
}

}  // namespace kolvane::gltf
