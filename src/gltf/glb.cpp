#include "gltf/glb.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>

#include "gltf/png.h"
#include "rw/text.h"
#include "core/constants.h"
#include "core/batches.h"
#include "core/camera.h"
#include "core/json.h"

namespace kolvane {

namespace {

constexpr std::uint32_t GLB_MAGIC = 0x46546C67;  // "glTF"
constexpr std::uint32_t GLB_VERSION = 2;
constexpr std::uint32_t CHUNK_JSON = 0x4E4F534A;
constexpr std::uint32_t CHUNK_BIN = 0x004E4942;
constexpr std::uint64_t GLB_HEADER_BYTES = 12, CHUNK_HEADER_BYTES = 8;

constexpr int TARGET_NONE = 0, ARRAY_BUFFER = 34962, ELEMENT_ARRAY_BUFFER = 34963;
constexpr int FLOAT = 5126, UNSIGNED_SHORT = 5123, UNSIGNED_INT = 5125;
constexpr int LINEAR = 9729, REPEAT = 10497;
// Index 65535 is the primitive-restart value of 16-bit indices, so it must never be used.
constexpr std::size_t SHORT_INDEX_VERTICES = 65535;

struct View {
    std::uint64_t offset, length;
    int target;
};

struct Accessor {
    std::size_t view;
    int component;
    std::size_t count;
    const char* type;
    std::vector<float> min, max;  // POSITION only
};

struct Primitive {
    std::size_t position, normal, indices;
    std::optional<std::size_t> uv;
    std::size_t material;
};

struct MaterialKey {
    int image;  // -1: untextured
    std::array<float, 4> colour;
    auto operator<=>(const MaterialKey&) const = default;
};

// What a viewer needs of one vertex, bit for bit: equal ones are stored once.
using VertexKey = std::array<std::uint32_t, FLOATS_PER_VERTEX>;
struct VertexHash {
    std::size_t operator()(const VertexKey& k) const {
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint32_t v : k) h = (h ^ v) * 1099511628211ull;
        return std::size_t(h ^ (h >> 32));
    }
};

class Bin {
public:
    explicit Bin(std::uint64_t max_bytes) : _max(max_bytes) {}

    // Appends the bytes as a view of their own, 4-byte aligned as every accessor needs. False
    // when the file would pass the limit; nothing is added then.
    bool add(const void* data, std::size_t length, int target) {
        const std::uint64_t offset = (bytes.size() + 3) & ~std::uint64_t(3);
        if (offset > _max || length > _max - offset) return false;
        bytes.resize(offset, 0);
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + length);
        views.push_back({offset, length, target});
        return true;
    }

    std::vector<std::uint8_t> bytes;
    std::vector<View> views;

private:
    std::uint64_t _max;
};

template <class T>
bool add_values(Bin& bin, const std::vector<T>& values, int target) {
    return bin.add(values.data(), values.size() * sizeof(T), target);
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// glTF asks for unit normals. The viewport lights a zero normal fully and normalises the rest;
// a zero or broken one gets the model's +Z, which only degenerate triangles and odd files hold.
std::array<float, 3> unit_normal(float x, float y, float z) {
    const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (!std::isfinite(length) || length < 1e-12) return {0, 0, 1};
    return {float(x / length), float(y / length), float(z / length)};
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// Encodes each texture on its own thread slot; the results keep their order.
std::vector<std::vector<std::uint8_t>> encode_all(const std::vector<const rw::Texture*>& textures) {
    std::vector<std::vector<std::uint8_t>> pngs(textures.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < textures.size();) {
            std::string reason;
            pngs[i] = encode_png(*textures[i], reason);
        }
    };
    const std::size_t threads = std::min<std::size_t>(textures.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    return pngs;
}

}  // namespace

Glb build_glb(const rw::Model& model, const rw::TextureDict* dict, const GlbOptions& options) {
    Glb glb;
    if (!model.error.empty()) {
        glb.error = "the model did not read: " + model.error;
        return glb;
    }
    const std::vector<Batch> batches = build_batches(model);
    const auto by_name = dict ? texture_map(*dict) : std::map<std::string, std::size_t>{};

    // Images in the order materials first use them; only textures the model draws are embedded.
    std::map<std::size_t, int> image_of;  // dictionary index -> image
    std::vector<const rw::Texture*> used;
    std::vector<int> batch_image(batches.size(), -1);
    for (std::size_t b = 0; b < batches.size(); ++b) {
        if (batches[b].tex_name.empty()) continue;
        const auto found = by_name.find(batches[b].tex_name);
        if (found == by_name.end()) continue;
        auto [slot, added] = image_of.try_emplace(found->second, int(used.size()));
        if (added) used.push_back(&dict->textures[found->second]);
        batch_image[b] = slot->second;
    }
    const auto started = std::chrono::steady_clock::now();
    const std::vector<std::vector<std::uint8_t>> pngs = encode_all(used);
    glb.png_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (int& image : batch_image) {
        if (image >= 0 && pngs[std::size_t(image)].empty()) image = -1;  // drawn untextured instead
    }

    const auto too_large = [&] {
        glb.error = "the file would pass glTF's limit of " + std::to_string(options.max_bytes) + " bytes";
        return std::move(glb);
    };
    Bin bin(options.max_bytes);
    std::vector<Accessor> accessors;
    std::map<MaterialKey, std::size_t> material_of;
    std::vector<std::size_t> material_batch;  // the first batch of each material, for its name
    std::vector<std::vector<Primitive>> meshes(model.geometries.size());

    std::vector<float> packed;
    std::vector<float> positions, normals, uvs;
    std::vector<std::uint32_t> indices;
    std::unordered_map<VertexKey, std::uint32_t, VertexHash> index_of;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        const Batch& batch = batches[b];
        const int image = batch_image[b];
        const bool with_uvs = batch.has_uvs || image >= 0;  // a texture needs coordinates, (0, 0) or not
        positions.clear();
        normals.clear();
        uvs.clear();
        indices.clear();
        index_of.clear();
        // Every corner costs at least a 16-bit index and every new vertex 24 bytes: a batch that
        // cannot fit is refused before its data is gathered.
        const std::size_t corners = batch.indices.size();
        if (corners > (options.max_bytes - std::min<std::uint64_t>(options.max_bytes, bin.bytes.size())) / 2)
            return too_large();
        indices.reserve(corners);
        std::array<float, 3> low{}, high{};
        // Packed a piece at a time, so a huge batch never holds all its corners unshared.
        constexpr std::size_t PIECE_TRIANGLES = 1 << 16;
        for (std::size_t first = 0; first * 3 < corners; first += PIECE_TRIANGLES) {
            packed.clear();
            pack_vertices(model, batch, packed, first, PIECE_TRIANGLES);
            for (std::size_t c = 0; c < packed.size() / FLOATS_PER_VERTEX; ++c) {
                const float* v = packed.data() + c * FLOATS_PER_VERTEX;
                VertexKey key;
                std::memcpy(key.data(), v, sizeof key);
                auto [slot, added] = index_of.try_emplace(key, std::uint32_t(index_of.size()));
                indices.push_back(slot->second);
                if (!added) continue;
                if (bin.bytes.size() + 2 * corners + 24 * index_of.size() > options.max_bytes) return too_large();
                for (std::size_t i = 0; i < 3; ++i) {
                    const float p = finite_or_zero(v[i]);
                    positions.push_back(p);
                    low[i] = index_of.size() == 1 ? p : std::min(low[i], p);
                    high[i] = index_of.size() == 1 ? p : std::max(high[i], p);
                }
                const auto n = unit_normal(v[3], v[4], v[5]);
                normals.insert(normals.end(), n.begin(), n.end());
                uvs.insert(uvs.end(), {finite_or_zero(v[6]), finite_or_zero(v[7])});
            }
        }
        const std::size_t vertex_count = index_of.size();

        Primitive primitive{};
        if (!add_values(bin, positions, ARRAY_BUFFER)) return too_large();
        primitive.position = accessors.size();
        accessors.push_back({bin.views.size() - 1, FLOAT, vertex_count, "VEC3", {low.begin(), low.end()},
                             {high.begin(), high.end()}});
        if (!add_values(bin, normals, ARRAY_BUFFER)) return too_large();
        primitive.normal = accessors.size();
        accessors.push_back({bin.views.size() - 1, FLOAT, vertex_count, "VEC3", {}, {}});
        if (with_uvs) {
            if (!add_values(bin, uvs, ARRAY_BUFFER)) return too_large();
            primitive.uv = accessors.size();
            accessors.push_back({bin.views.size() - 1, FLOAT, vertex_count, "VEC2", {}, {}});
        }
        bool stored;
        if (vertex_count <= SHORT_INDEX_VERTICES) {
            const std::vector<std::uint16_t> shorts(indices.begin(), indices.end());
            stored = add_values(bin, shorts, ELEMENT_ARRAY_BUFFER);
        } else {
            stored = add_values(bin, indices, ELEMENT_ARRAY_BUFFER);
        }
        if (!stored) return too_large();
        primitive.indices = accessors.size();
        accessors.push_back({bin.views.size() - 1, vertex_count <= SHORT_INDEX_VERTICES ? UNSIGNED_SHORT : UNSIGNED_INT,
                             indices.size(), "SCALAR", {}, {}});

        // A textured material shows its texture alone, as the viewport draws it.
        const MaterialKey key{image, image >= 0 ? std::array<float, 4>{1, 1, 1, 1} : batch.colour};
        auto [slot, added] = material_of.try_emplace(key, material_batch.size());
        if (added) material_batch.push_back(b);
        primitive.material = slot->second;
        meshes[batch.geometry].push_back(primitive);

        glb.vertices += vertex_count;
        glb.triangles += indices.size() / 3;
    }
    std::vector<std::size_t> image_view;
    for (const auto& png : pngs) {
        if (png.empty()) continue;
        if (!add_values(bin, png, TARGET_NONE)) return too_large();
        image_view.push_back(bin.views.size() - 1);
    }
    glb.textures = image_view.size();
    // Images that failed to encode left their materials untextured; the rest keep their order.
    std::vector<int> image_slot(pngs.size(), -1);
    for (std::size_t i = 0, next = 0; i < pngs.size(); ++i)
        if (!pngs[i].empty()) image_slot[i] = int(next++);

    JsonWriter json;
    json.begin_object();
    json.key("asset").begin_object();
    json.field("version", "2.0");
    json.field("generator", std::string(theme::APP_NAME) + " " + theme::VERSION);
    json.end_object();
    json.field("scene", 0);
    json.key("scenes").begin_array().begin_object().key("nodes").begin_array().value(0).end_array().end_object().end_array();

    json.key("nodes").begin_array();
    json.begin_object();
    json.field("name", options.name);
    std::vector<std::size_t> mesh_index(meshes.size(), SIZE_MAX);
    std::size_t mesh_count = 0;
    for (std::size_t g = 0; g < meshes.size(); ++g)
        if (!meshes[g].empty()) mesh_index[g] = mesh_count++;
    if (mesh_count > 0) {
        json.key("children").begin_array();
        for (std::size_t n = 1; n <= mesh_count; ++n) json.value(std::uint64_t(n));
        json.end_array();
    }
    // World +Z is up in the viewport; glTF's up is +Y: (x, y, z) goes to (x, z, -y).
    constexpr Mat3 to_y_up{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
    const Mat3 r = up_axis_rotation(options.up_axis);
    Mat3 m{};
    bool identity = true;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            for (std::size_t k = 0; k < 3; ++k) m[i][j] += to_y_up[i][k] * r[k][j];
            identity = identity && m[i][j] == (i == j ? 1.0f : 0.0f);
        }
    }
    if (!identity) {
        json.key("matrix").begin_array();  // column by column
        for (std::size_t c = 0; c < 4; ++c) {
            for (std::size_t row = 0; row < 4; ++row)
                json.value(c < 3 && row < 3 ? double(m[row][c]) + 0.0 : (c == row ? 1.0 : 0.0));
        }
        json.end_array();
    }
    json.end_object();
    for (std::size_t g = 0; g < meshes.size(); ++g) {
        if (meshes[g].empty()) continue;
        json.begin_object();
        if (!model.geometries[g].name.empty()) json.field("name", rw::latin1_to_utf8(model.geometries[g].name));
        json.field("mesh", std::uint64_t(mesh_index[g]));
        json.end_object();
    }
    json.end_array();

    if (mesh_count > 0) {
        json.key("meshes").begin_array();
        for (std::size_t g = 0; g < meshes.size(); ++g) {
            if (meshes[g].empty()) continue;
            json.begin_object();
            if (!model.geometries[g].name.empty()) json.field("name", rw::latin1_to_utf8(model.geometries[g].name));
            json.key("primitives").begin_array();
            for (const Primitive& p : meshes[g]) {
                json.begin_object();
                json.key("attributes").begin_object();
                json.field("POSITION", std::uint64_t(p.position));
                json.field("NORMAL", std::uint64_t(p.normal));
                if (p.uv) json.field("TEXCOORD_0", std::uint64_t(*p.uv));
                json.end_object();
                json.field("indices", std::uint64_t(p.indices));
                json.field("material", std::uint64_t(p.material));
                json.end_object();
            }
            json.end_array();
            json.end_object();
        }
        json.end_array();

        json.key("materials").begin_array();
        std::vector<MaterialKey> keys(material_batch.size());
        for (const auto& [key, index] : material_of) keys[index] = key;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const Batch& batch = batches[material_batch[i]];
            const rw::Geometry& geometry = model.geometries[batch.geometry];
            const bool textured = keys[i].image >= 0;
            json.begin_object();
            if (textured) json.field("name", rw::latin1_to_utf8(geometry.materials[batch.material_id].texture));
            json.key("pbrMetallicRoughness").begin_object();
            if (textured) {
                json.key("baseColorTexture").begin_object();
                json.field("index", image_slot[std::size_t(keys[i].image)]);
                json.end_object();
            } else {
                json.key("baseColorFactor").begin_array();
                for (float c : keys[i].colour) json.value(c);
                json.end_array();
            }
            json.field("metallicFactor", 0);  // glTF's default is a metal; these are painted surfaces
            json.end_object();
            if (textured) {
                json.field("alphaMode", "MASK");
                json.field("alphaCutoff", ALPHA_CUTOFF);
            } else if (keys[i].colour[3] < 1.0f) {
                json.field("alphaMode", "BLEND");
            }
            json.field("doubleSided", true);  // the viewport culls nothing
            json.end_object();
        }
        json.end_array();
    }

    if (!image_view.empty()) {
        json.key("samplers").begin_array().begin_object();
        json.field("magFilter", LINEAR).field("minFilter", LINEAR).field("wrapS", REPEAT).field("wrapT", REPEAT);
        json.end_object().end_array();
        json.key("images").begin_array();
        for (std::size_t view : image_view) {
            json.begin_object();
            json.field("bufferView", std::uint64_t(view)).field("mimeType", "image/png");
            json.end_object();
        }
        json.end_array();
        json.key("textures").begin_array();
        for (std::size_t i = 0; i < image_view.size(); ++i) {
            json.begin_object();
            json.field("sampler", 0).field("source", std::uint64_t(i));
            json.end_object();
        }
        json.end_array();
    }

    if (!accessors.empty()) {
        json.key("accessors").begin_array();
        for (const Accessor& a : accessors) {
            json.begin_object();
            json.field("bufferView", std::uint64_t(a.view));
            json.field("componentType", a.component);
            json.field("count", std::uint64_t(a.count));
            json.field("type", a.type);
            if (!a.min.empty()) {
                json.key("min").begin_array();
                for (float v : a.min) json.value(v);
                json.end_array();
                json.key("max").begin_array();
                for (float v : a.max) json.value(v);
                json.end_array();
            }
            json.end_object();
        }
        json.end_array();
    }
    if (!bin.views.empty()) {
        json.key("bufferViews").begin_array();
        for (const View& v : bin.views) {
            json.begin_object();
            json.field("buffer", 0);
            json.field("byteOffset", std::uint64_t(v.offset));
            json.field("byteLength", std::uint64_t(v.length));
            if (v.target != TARGET_NONE) json.field("target", v.target);
            json.end_object();
        }
        json.end_array();
    }
    bin.bytes.resize((bin.bytes.size() + 3) & ~std::size_t(3), 0);
    if (!bin.bytes.empty()) {
        json.key("buffers").begin_array().begin_object();
        json.field("byteLength", std::uint64_t(bin.bytes.size()));
        json.end_object().end_array();
    }
    json.end_object();

    std::string text = json.take();
    text.resize((text.size() + 3) & ~std::size_t(3), ' ');
    const std::uint64_t total = GLB_HEADER_BYTES + CHUNK_HEADER_BYTES + text.size() +
                                (bin.bytes.empty() ? 0 : CHUNK_HEADER_BYTES + bin.bytes.size());
    if (total > options.max_bytes || total > GLB_MAX_BYTES) return too_large();

    std::vector<std::uint8_t>& out = glb.bytes;
    out.reserve(std::size_t(total));
    put_u32(out, GLB_MAGIC);
    put_u32(out, GLB_VERSION);
    put_u32(out, std::uint32_t(total));
    put_u32(out, std::uint32_t(text.size()));
    put_u32(out, CHUNK_JSON);
    out.insert(out.end(), text.begin(), text.end());
    if (!bin.bytes.empty()) {
        put_u32(out, std::uint32_t(bin.bytes.size()));
        put_u32(out, CHUNK_BIN);
        out.insert(out.end(), bin.bytes.begin(), bin.bytes.end());
    }
    return glb;
}

}  // namespace kolvane
