// The document's JSON text and the GLB container around it and the binary buffer.
#include "core/batches.h"
#include "core/json.h"
#include "gltf/glb.h"
#include "gltf/stages.h"

namespace kolvane::gltf {

namespace {

constexpr std::uint32_t GLB_MAGIC = 0x46546C67;  // "glTF"
constexpr std::uint32_t GLB_VERSION = 2;
// As little-endian bytes 4A 53 4F 4E, "JSON" in ASCII.
constexpr std::uint32_t CHUNK_JSON = 0x4E4F534A;
// As bytes 42 49 4E 00, "BIN" and a zero.
constexpr std::uint32_t CHUNK_BIN = 0x004E4942;
// The file header is magic, version and total length; a chunk header is length and type, four
// bytes each.
constexpr std::uint64_t GLB_HEADER_BYTES = 12, CHUNK_HEADER_BYTES = 8;
// OpenGL's enum values, which glTF uses for its samplers.
constexpr int LINEAR = 9729, REPEAT = 10497;

// Low byte first whatever the host's own order, as GLB demands: 2 becomes 02 00 00 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

void write_indices(JsonWriter& json, const char* key, const std::vector<std::size_t>& values) {
    json.key(key).begin_array();
    for (std::size_t v : values) json.value(std::uint64_t(v));
    json.end_array();
}

// Nodes are referred to by their place in this list, so each one is written, in order, even if it
// has nothing to say. The same holds for the other lists below.
void write_nodes(JsonWriter& json, const std::vector<Node>& nodes) {
    json.key("nodes").begin_array();
    for (const Node& node : nodes) {
        json.begin_object();
        if (!node.name.empty()) json.field("name", node.name);
        if (!node.children.empty()) write_indices(json, "children", node.children);
        // A part equal to the default transform is left out, since a reader fills in glTF's
        // identity for it. The comparison is exact, so a value off by a rounding error is written.
        const Trs identity;
        const auto values = [&](const char* key, const auto& array) {
            json.key(key).begin_array();
            for (double v : array) json.value(v);
            json.end_array();
        };
        if (node.transform.translation != identity.translation) values("translation", node.transform.translation);
        if (node.transform.rotation != identity.rotation) values("rotation", node.transform.rotation);
        if (node.transform.scale != identity.scale) values("scale", node.transform.scale);
        // Tests whether an index is present, not its value, so mesh 0 is written.
        if (node.mesh) json.field("mesh", std::uint64_t(*node.mesh));
        if (node.skin) json.field("skin", std::uint64_t(*node.skin));
        if (!node.extras.empty()) {
            json.key("extras").begin_object();
            for (const auto& [key, text] : node.extras) json.field(key, text);
            json.end_object();
        }
        json.end_object();
    }
    json.end_array();
}

// `inverse_bind` is an accessor's index. Its matrices pair with `joints` by position, so the
// joints must keep their order.
void write_skins(JsonWriter& json, const std::vector<DocSkin>& skins) {
    json.key("skins").begin_array();
    for (const DocSkin& skin : skins) {
        json.begin_object();
        json.field("inverseBindMatrices", std::uint64_t(skin.inverse_bind));
        write_indices(json, "joints", skin.joints);
        json.end_object();
    }
    json.end_array();
}

// Each primitive is written with indices and a material, so both must be valid indices. No mode is
// given, which glTF reads as a triangle list.
void write_meshes(JsonWriter& json, const std::vector<Mesh>& meshes) {
    json.key("meshes").begin_array();
    for (const Mesh& mesh : meshes) {
        json.begin_object();
        if (!mesh.name.empty()) json.field("name", mesh.name);
        json.key("primitives").begin_array();
        for (const Primitive& p : mesh.primitives) {
            json.begin_object();
            json.key("attributes").begin_object();
            for (const auto& [name, accessor] : p.attributes) json.field(name, std::uint64_t(accessor));
            json.end_object();
            json.field("indices", std::uint64_t(p.indices));
            json.field("material", std::uint64_t(p.material));
            json.end_object();
        }
        json.end_array();
        json.end_object();
    }
    json.end_array();
}

void write_materials(JsonWriter& json, const std::vector<Material>& materials) {
    json.key("materials").begin_array();
    for (const Material& m : materials) {
        json.begin_object();
        if (!m.name.empty()) json.field("name", m.name);
        json.key("pbrMetallicRoughness").begin_object();
        if (m.texture) {
            json.key("baseColorTexture").begin_object();
            json.field("index", std::uint64_t(*m.texture));
            json.end_object();
        }
        // White is glTF's default factor, so it is left out under a texture; an untextured
        // material always states its colour.
        if (!m.texture || m.colour != std::array<float, 4>{1, 1, 1, 1}) {
            json.key("baseColorFactor").begin_array();
            for (float c : m.colour) json.value(c);
            json.end_array();
        }
        // glTF's default is a rough metal; most of these are painted surfaces, some lacquered.
        json.field("metallicFactor", m.metallic);
        // 1 is glTF's default roughness.
        if (m.roughness != 1) json.field("roughnessFactor", m.roughness);
        json.end_object();
        // A texture decides first: a textured material is masked even if its colour has an alpha
        // below 1. The collision material, untextured with alpha 0.45, is blended, and an
        // untextured opaque one gets no mode, which means OPAQUE.
        if (m.texture) {
            // The viewport discards a textured fragment below the cut-off.
            json.field("alphaMode", "MASK");
            json.field("alphaCutoff", ALPHA_CUTOFF);
        } else if (m.colour[3] < 1.0f) {
            json.field("alphaMode", "BLEND");
        }
        json.field("doubleSided", true);  // the viewport culls nothing
        json.end_object();
    }
    json.end_array();
}

// `images` holds buffer view indices. Texture `i` always shows image `i` through the single
// sampler 0, so a material's texture index is also a place in `images`.
void write_images(JsonWriter& json, const std::vector<std::size_t>& images) {
    json.key("samplers").begin_array().begin_object();
    // Plain linear minification uses no mipmaps.
    json.field("magFilter", LINEAR).field("minFilter", LINEAR).field("wrapS", REPEAT).field("wrapT", REPEAT);
    json.end_object().end_array();
    json.key("images").begin_array();
    for (std::size_t view : images) {
        json.begin_object();
        json.field("bufferView", std::uint64_t(view)).field("mimeType", "image/png");
        json.end_object();
    }
    json.end_array();
    json.key("textures").begin_array();
    for (std::size_t i = 0; i < images.size(); ++i) {
        json.begin_object();
        json.field("sampler", 0).field("source", std::uint64_t(i));
        json.end_object();
    }
    json.end_array();
}

void write_accessors(JsonWriter& json, const std::vector<Accessor>& accessors) {
    json.key("accessors").begin_array();
    for (const Accessor& a : accessors) {
        json.begin_object();
        json.field("bufferView", std::uint64_t(a.view));
        json.field("componentType", a.component);
        json.field("count", std::uint64_t(a.count));
        json.field("type", a.type);
        // `min` decides for both bounds, so `max` must be filled along with it. Index accessors
        // such as the collision node's leave both empty.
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

// All views lie in buffer 0, which is the container's binary chunk.
void write_views(JsonWriter& json, const std::vector<BufferView>& views) {
    json.key("bufferViews").begin_array();
    for (const BufferView& v : views) {
        json.begin_object();
        json.field("buffer", 0);
        json.field("byteOffset", std::uint64_t(v.offset));
        json.field("byteLength", std::uint64_t(v.length));
        // The target is optional in glTF and is left out for data that is neither vertices nor
        // indices.
        if (v.target != TARGET_NONE) json.field("target", v.target);
        json.end_object();
    }
    json.end_array();
}

}  // namespace

// Turns the finished document into JSON text. Indices between its lists are written as they stand,
// so they must be final by now.
std::string write_json(const Document& doc) {
    JsonWriter json;
    json.begin_object();
    json.key("asset").begin_object();
    json.field("version", "2.0");
    if (!doc.generator.empty()) json.field("generator", doc.generator);
    json.end_object();
    // The scene written just below is the only one.
    json.field("scene", 0);
    json.key("scenes").begin_array().begin_object();
    write_indices(json, "nodes", doc.scene);
    json.end_object().end_array();
    // glTF forbids empty arrays at the top level: a part with nothing in it is left out.
    if (!doc.nodes.empty()) write_nodes(json, doc.nodes);
    if (!doc.meshes.empty()) write_meshes(json, doc.meshes);
    if (!doc.skins.empty()) write_skins(json, doc.skins);
    if (!doc.materials.empty()) write_materials(json, doc.materials);
    if (!doc.images.empty()) write_images(json, doc.images);
    if (!doc.accessors.empty()) write_accessors(json, doc.accessors);
    if (!doc.views.empty()) write_views(json, doc.views);
    // The buffer has no URI, which in a GLB means the binary chunk that follows the JSON. Its
    // length must therefore describe the bytes handed to write_container, which may add up to
    // three of padding.
    if (doc.buffer_bytes > 0) {
        json.key("buffers").begin_array().begin_object();
        json.field("byteLength", doc.buffer_bytes);
        json.end_object().end_array();
    }
    json.end_object();
    return json.take();
}

// Takes both parts by value because it pads them in place. Gives nothing when the file would be
// too large.
std::optional<std::vector<std::uint8_t>> write_container(std::string json, std::vector<std::uint8_t> bin,
                                                         std::uint64_t max_bytes) {
    // Chunks must end on a multiple of four: 13 bytes become 16, while 12 stay 12. JSON is padded
    // with spaces so that it still parses, the binary part with zeros.
    json.resize((json.size() + 3) & ~std::size_t(3), ' ');
    bin.resize((bin.size() + 3) & ~std::size_t(3), 0);
    // Counted from the padded sizes: 13 bytes of JSON and 5 of binary give 12 + 8 + 16 + 8 + 8 =
    // 52.
    const std::uint64_t total = GLB_HEADER_BYTES + CHUNK_HEADER_BYTES + json.size() +
                                (bin.empty() ? 0 : CHUNK_HEADER_BYTES + bin.size());
    // Checked before the sizes are narrowed to 32 bits below.
    if (total > max_bytes || total > GLB_MAX_BYTES) return std::nullopt;

    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(total));
    put_u32(out, GLB_MAGIC);
    put_u32(out, GLB_VERSION);
    put_u32(out, std::uint32_t(total));
    // A chunk's length includes its padding but not its own header.
    put_u32(out, std::uint32_t(json.size()));
    put_u32(out, CHUNK_JSON);
    out.insert(out.end(), json.begin(), json.end());
    // An empty binary part gets no chunk at all, just as the total left out its header.
    if (!bin.empty()) {
        put_u32(out, std::uint32_t(bin.size()));
        put_u32(out, CHUNK_BIN);
        out.insert(out.end(), bin.begin(), bin.end());
    }
    return out;
}

}  // namespace kolvane::gltf
