// Gathering: what of the model goes into the file, and where it hangs.
#include <cmath>
#include <map>

#include "core/camera.h"
#include "gltf/stages.h"
#include "rw/text.h"

namespace kolvane::gltf {

namespace {

std::array<double, 3> finite_point(const rw::Vec3f& p) {
    return {std::isfinite(p[0]) ? p[0] : 0.0, std::isfinite(p[1]) ? p[1] : 0.0, std::isfinite(p[2]) ? p[2] : 0.0};
}

}  // namespace

bool covers_no_area(const rw::Vec3f& a, const rw::Vec3f& b, const rw::Vec3f& c) {
    const auto p = finite_point(a), q = finite_point(b), r = finite_point(c);
    const double ux = q[0] - p[0], uy = q[1] - p[1], uz = q[2] - p[2];
    const double vx = r[0] - p[0], vy = r[1] - p[1], vz = r[2] - p[2];
    return uy * vz - uz * vy == 0 && uz * vx - ux * vz == 0 && ux * vy - uy * vx == 0;
}

Content gather_content(const rw::Model& model, const rw::TextureDict* dict) {
    Content content;
    const auto by_name = dict ? texture_map(*dict) : std::map<std::string, std::size_t>{};
    std::map<std::size_t, int> texture_of;  // dictionary index -> gathered texture
    for (Batch& batch : build_batches(model)) {
        // A triangle without area draws nothing, and glTF's validator counts it as a fault.
        const auto& vertices = model.geometries[batch.geometry].vertices;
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
        if (kept == 0) continue;

        int texture = -1;
        if (!batch.tex_name.empty()) {
            if (const auto found = by_name.find(batch.tex_name); found != by_name.end()) {
                auto [slot, added] = texture_of.try_emplace(found->second, int(content.textures.size()));
                if (added) content.textures.push_back(&dict->textures[found->second]);
                texture = slot->second;
            }
        }
        if (content.meshes.empty() || content.meshes.back().geometry != batch.geometry)
            content.meshes.push_back({batch.geometry, {}});
        content.meshes.back().batches.push_back(content.batches.size());
        content.batches.push_back(std::move(batch));
        content.batch_texture.push_back(texture);
    }
    return content;
}

void write_nodes(const rw::Model& model, const Content& content, const std::string& name, std::string_view up_axis,
                 Document& doc) {
    doc.scene = {doc.nodes.size()};
    Node root;
    root.name = name;
    if (!model.name.empty()) root.extras.emplace_back("source", model.name);  // a file name: UTF-8 already
    root.extras.emplace_back("up_axis", std::string(up_axis));
    // World +Z is up in the viewport; glTF's up is +Y: (x, y, z) goes to (x, z, -y).
    constexpr Mat3 to_y_up{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
    const Mat3 r = up_axis_rotation(up_axis);
    Mat3 m{};
    bool identity = true;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            for (std::size_t k = 0; k < 3; ++k) m[i][j] += to_y_up[i][k] * r[k][j];
            identity = identity && m[i][j] == (i == j ? 1.0f : 0.0f);
        }
    }
    if (!identity) {
        std::array<double, 16> columns{};
        for (std::size_t c = 0; c < 4; ++c)
            for (std::size_t row = 0; row < 4; ++row)
                columns[c * 4 + row] = c < 3 && row < 3 ? double(m[row][c]) + 0.0 : (c == row ? 1.0 : 0.0);
        root.matrix = columns;
    }
    const std::size_t first = doc.nodes.size() + 1;
    for (std::size_t i = 0; i < content.meshes.size(); ++i) root.children.push_back(first + i);
    doc.nodes.push_back(std::move(root));
    for (std::size_t i = 0; i < content.meshes.size(); ++i) {
        Node node;
        node.name = rw::latin1_to_utf8(model.geometries[content.meshes[i].geometry].name);
        node.mesh = i;
        doc.nodes.push_back(std::move(node));
    }
}

}  // namespace kolvane::gltf
