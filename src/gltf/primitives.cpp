// Primitives: each planned batch's vertices shared where equal, written with its indices into the
// binary buffer, and the materials the primitives use.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "gltf/stages.h"
#include "rw/text.h"

namespace kolvane::gltf {

namespace {

// Index 65535 is the primitive-restart value of 16-bit indices, so it must never be used.
constexpr std::size_t SHORT_INDEX_VERTICES = 65535;
// Packed a piece at a time, so a huge batch never holds all its corners unshared.
constexpr std::size_t PIECE_TRIANGLES = 1 << 16;

// What a viewer needs of one vertex, bit for bit: equal ones are stored once. The packed
// position, normal and coordinates, the vertex colour, and for a skinned geometry the stored
// vertex (which says its bones and weights).
constexpr std::size_t KEY_WORDS = FLOATS_PER_VERTEX + 2;
using VertexKey = std::array<std::uint32_t, KEY_WORDS>;
struct VertexHash {
    std::size_t operator()(const VertexKey& k) const {
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint32_t v : k) h = (h ^ v) * 1099511628211ull;
        return std::size_t(h ^ (h >> 32));
    }
};

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// glTF asks for unit normals. The viewport lights a zero normal fully and normalises the rest;
// a zero or broken one gets the model's +Z, which only degenerate triangles and odd files hold.
std::array<float, 3> unit_normal(float x, float y, float z) {
    const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (!std::isfinite(length) || length < 1e-12) return {0, 0, 1};
    return {float(x / length), float(y / length), float(z / length)};
}

template <class T>
std::optional<std::size_t> add_values(Bin& bin, const std::vector<T>& values, int target) {
    return bin.add(values.data(), values.size() * sizeof(T), target);
}

struct MaterialKey {
    Pbr pbr;
    int texture;  // glTF texture index, -1: untextured
    std::array<float, 4> colour;
    auto operator<=>(const MaterialKey&) const = default;
};

// The vertex data of one primitive, shared where equal.
struct Shared {
    std::vector<float> positions, normals, uvs, colours, weights;
    std::vector<std::uint8_t> joints;
    std::vector<std::uint32_t> indices;
    std::array<float, 3> low{}, high{};
    std::size_t vertices = 0;
};

}  // namespace

Pbr pbr_of(float environment, float specular) {
    // Values come checked from the reader; anything else counts as none.
    const auto unit = [](float v) { return v > 0 ? std::min(v, 1.0f) : 0.0f; };
    const float e = unit(environment), shine = std::max(e, unit(specular));
    if (shine == 0) return {};
    return {e, 1.0f - 0.9f * std::sqrt(shine)};
}

float linear_colour(std::uint8_t srgb) {
    const double c = srgb / 255.0;
    return float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

std::optional<std::size_t> Bin::add(const void* data, std::size_t length, int target) {
    const std::uint64_t offset = (bytes.size() + 3) & ~std::uint64_t(3);
    if (offset > _max || length > _max - offset) return std::nullopt;
    bytes.resize(offset, 0);
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + length);
    views.push_back({offset, length, target});
    return views.size() - 1;
}

bool write_primitives(const rw::Model& model, const Content& content, const Skeleton& skeleton,
                      const std::vector<int>& texture_slot, Bin& bin, Document& doc, PrimitiveCounts& counts,
                      std::vector<int>& skin_of) {
    skin_of.assign(content.meshes.size(), -1);
    std::array<float, 256> linear{};
    for (std::size_t i = 0; i < linear.size(); ++i) linear[i] = linear_colour(std::uint8_t(i));
    std::map<MaterialKey, std::size_t> material_of;
    Shared shared;
    std::unordered_map<VertexKey, std::uint32_t, VertexHash> index_of;
    std::vector<float> packed;

    const auto accessor = [&](std::size_t view, int component, std::size_t count, const char* type) {
        doc.accessors.push_back({view, component, count, type, {}, {}});
        return doc.accessors.size() - 1;
    };

    for (const MeshPlan& plan : content.meshes) {
        const rw::Geometry& geometry = model.geometries[plan.geometry];
        const bool coloured = geometry.colours.size() == geometry.vertices.size();
        const SkinPlan* skin = nullptr;
        for (const SkinPlan& plan_of_skin : skeleton.skins)
            if (plan_of_skin.geometry == plan.geometry) skin = &plan_of_skin;
        Mesh mesh;
        mesh.name = rw::latin1_to_utf8(geometry.name);
        for (const std::size_t b : plan.batches) {
            const Batch& batch = content.batches[b];
            const int gathered = content.batch_texture[b];
            const int texture = gathered >= 0 ? texture_slot[std::size_t(gathered)] : -1;
            // Coordinates only where a texture samples them: (0, 0) when the geometry has none.
            const bool with_uvs = texture >= 0;
            shared = Shared{};
            index_of.clear();
            // Every corner costs at least a 16-bit index and every new vertex 24 bytes: a batch
            // that cannot fit is refused before its data is gathered.
            const std::size_t corners = batch.indices.size();
            if (corners > bin.room() / 2) return false;
            shared.indices.reserve(corners);
            for (std::size_t first = 0; first * 3 < corners; first += PIECE_TRIANGLES) {
                packed.clear();
                pack_vertices(model, batch, packed, first, PIECE_TRIANGLES);
                for (std::size_t c = 0; c < packed.size() / FLOATS_PER_VERTEX; ++c) {
                    const float* v = packed.data() + c * FLOATS_PER_VERTEX;
                    const std::uint32_t source = batch.indices[first * 3 + c];
                    VertexKey key{};
                    std::memcpy(key.data(), v, FLOATS_PER_VERTEX * sizeof(float));
                    if (coloured) std::memcpy(&key[FLOATS_PER_VERTEX], geometry.colours[source].data(), 4);
                    if (skin) key[FLOATS_PER_VERTEX + 1] = source;
                    auto [slot, added] = index_of.try_emplace(key, std::uint32_t(index_of.size()));
                    shared.indices.push_back(slot->second);
                    if (!added) continue;
                    const std::size_t n = index_of.size();
                    if (2 * corners + (skin ? 44 : 24) * n > bin.room()) return false;
                    for (std::size_t i = 0; i < 3; ++i) {
                        const float p = finite_or_zero(v[i]);
                        shared.positions.push_back(p);
                        shared.low[i] = n == 1 ? p : std::min(shared.low[i], p);
                        shared.high[i] = n == 1 ? p : std::max(shared.high[i], p);
                    }
                    const auto normal = unit_normal(v[3], v[4], v[5]);
                    shared.normals.insert(shared.normals.end(), normal.begin(), normal.end());
                    if (with_uvs) shared.uvs.insert(shared.uvs.end(), {finite_or_zero(v[6]), finite_or_zero(v[7])});
                    if (coloured) {
                        const rw::Rgba8& rgba = geometry.colours[source];
                        shared.colours.insert(shared.colours.end(), {linear[rgba[0]], linear[rgba[1]], linear[rgba[2]]});
                    }
                    if (skin) {
                        shared.joints.insert(shared.joints.end(), skin->joints[source].begin(), skin->joints[source].end());
                        shared.weights.insert(shared.weights.end(), skin->weights[source].begin(),
                                              skin->weights[source].end());
                    }
                }
            }
            const std::size_t vertices = index_of.size();

            Primitive primitive;
            const auto position = add_values(bin, shared.positions, ARRAY_BUFFER);
            if (!position) return false;
            primitive.attributes.emplace_back("POSITION", accessor(*position, FLOAT, vertices, "VEC3"));
            doc.accessors.back().min.assign(shared.low.begin(), shared.low.end());
            doc.accessors.back().max.assign(shared.high.begin(), shared.high.end());
            const auto normal = add_values(bin, shared.normals, ARRAY_BUFFER);
            if (!normal) return false;
            primitive.attributes.emplace_back("NORMAL", accessor(*normal, FLOAT, vertices, "VEC3"));
            if (with_uvs) {
                const auto uv = add_values(bin, shared.uvs, ARRAY_BUFFER);
                if (!uv) return false;
                primitive.attributes.emplace_back("TEXCOORD_0", accessor(*uv, FLOAT, vertices, "VEC2"));
            }
            if (coloured) {
                const auto colour = add_values(bin, shared.colours, ARRAY_BUFFER);
                if (!colour) return false;
                primitive.attributes.emplace_back("COLOR_0", accessor(*colour, FLOAT, vertices, "VEC3"));
            }
            if (skin) {
                const auto joints = add_values(bin, shared.joints, ARRAY_BUFFER);
                if (!joints) return false;
                primitive.attributes.emplace_back("JOINTS_0", accessor(*joints, UNSIGNED_BYTE, vertices, "VEC4"));
                const auto weights = add_values(bin, shared.weights, ARRAY_BUFFER);
                if (!weights) return false;
                primitive.attributes.emplace_back("WEIGHTS_0", accessor(*weights, FLOAT, vertices, "VEC4"));
            }
            const bool short_indices = vertices <= SHORT_INDEX_VERTICES;
            const auto indices = short_indices ? add_values(bin, std::vector<std::uint16_t>(shared.indices.begin(),
                                                                                             shared.indices.end()),
                                                            ELEMENT_ARRAY_BUFFER)
                                               : add_values(bin, shared.indices, ELEMENT_ARRAY_BUFFER);
            if (!indices) return false;
            primitive.indices =
                accessor(*indices, short_indices ? UNSIGNED_SHORT : UNSIGNED_INT, shared.indices.size(), "SCALAR");

            // A textured material shows its texture alone, as the viewport draws it, unless it is a
            // vehicle's paint, which the game multiplies into the texture as glTF does its factor.
            const bool factor = texture < 0 || batch.tinted;
            const MaterialKey key{pbr_of(batch.environment, batch.specular), texture,
                                  factor ? batch.colour : std::array<float, 4>{1, 1, 1, 1}};
            auto [slot, added] = material_of.try_emplace(key, doc.materials.size());
            if (added) {
                Material material;
                material.colour = key.colour;
                material.metallic = key.pbr.metallic;
                material.roughness = key.pbr.roughness;
                if (texture >= 0) {
                    material.texture = std::size_t(texture);
                    material.name = rw::latin1_to_utf8(geometry.materials[batch.material_id].texture);
                }
                doc.materials.push_back(std::move(material));
            }
            primitive.material = slot->second;
            mesh.primitives.push_back(std::move(primitive));

            counts.vertices += vertices;
            counts.triangles += shared.indices.size() / 3;
        }
        doc.meshes.push_back(std::move(mesh));
        if (skin) {
            const auto matrices = add_values(bin, skin->inverse_bind, TARGET_NONE);
            if (!matrices) return false;
            skin_of[doc.meshes.size() - 1] = int(doc.skins.size());
            doc.skins.push_back({accessor(*matrices, FLOAT, skin->inverse_bind.size(), "MAT4"), {}});
        }
    }
    return true;
}

}  // namespace kolvane::gltf
