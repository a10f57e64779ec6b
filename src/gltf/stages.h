// The stages a .glb is built in, each a plain function over plain values so that each can be
// tested alone: gathering (what the model shows, as batches and the textures they draw), images
// (PNG), primitives (vertex data into the binary buffer, materials), JSON (the document's text)
// and container (the GLB bytes). `build_glb` runs them in that order.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/batches.h"
#include "rw/model.h"
#include "rw/texture_dict.h"

namespace kolvane::gltf {

inline constexpr int TARGET_NONE = 0, ARRAY_BUFFER = 34962, ELEMENT_ARRAY_BUFFER = 34963;
inline constexpr int FLOAT = 5126, UNSIGNED_SHORT = 5123, UNSIGNED_INT = 5125;

// ---- Gathering

// One glTF mesh: the batches of one geometry that still hold triangles.
struct MeshPlan {
    std::size_t geometry = 0;
    std::vector<std::size_t> batches;  // into Content::batches, in drawing order
};

struct Content {
    // The viewport's batches without the triangles that cover no area; none is empty.
    std::vector<Batch> batches;
    std::vector<int> batch_texture;  // per batch: index into `textures`, or -1 when untextured
    std::vector<const rw::Texture*> textures;  // the textures drawn, in the order batches first use them
    std::vector<MeshPlan> meshes;
    std::uint64_t degenerate = 0;  // triangles left out because they cover no area
};

// What the file will hold of the model. The dictionary may be absent; a model with an error
// gives nothing.
Content gather_content(const rw::Model& model, const rw::TextureDict* dict);

// A triangle covers no area when two corners meet or all three lie on one line; coordinates that
// are not finite count as 0, as they are written.
bool covers_no_area(const rw::Vec3f& a, const rw::Vec3f& b, const rw::Vec3f& c);

// ---- Images

// Each texture as PNG, encoded on up to `threads` threads (0: one per core), in the given order;
// an empty entry for one that failed (its materials are then drawn untextured).
std::vector<std::vector<std::uint8_t>> encode_images(const std::vector<const rw::Texture*>& textures,
                                                     unsigned threads = 0);

// ---- The document

struct BufferView {
    std::uint64_t offset = 0, length = 0;
    int target = TARGET_NONE;
};

struct Accessor {
    std::size_t view = 0;
    int component = FLOAT;
    std::size_t count = 0;
    std::string type;             // "SCALAR", "VEC2" ...
    std::vector<float> min, max;  // POSITION only
};

struct Primitive {
    std::vector<std::pair<std::string, std::size_t>> attributes;  // name, accessor; in this order
    std::size_t indices = 0;
    std::size_t material = 0;
};

struct Mesh {
    std::string name;  // UTF-8; empty: none written
    std::vector<Primitive> primitives;
};

struct Material {
    std::string name;                // UTF-8; empty: none written
    std::optional<std::size_t> texture;  // glTF texture index; the colour is then white
    std::array<float, 4> colour{1, 1, 1, 1};
};

struct Node {
    std::string name;  // UTF-8
    std::vector<std::size_t> children;
    std::optional<std::size_t> mesh;
    // Column by column, as glTF stores it; absent: the identity.
    std::optional<std::array<double, 16>> matrix;
    std::vector<std::pair<std::string, std::string>> extras;  // key, UTF-8 text; shown as custom properties
};

// The binary buffer: every view 4-byte aligned, as every accessor needs.
class Bin {
public:
    explicit Bin(std::uint64_t max_bytes) : _max(max_bytes) {}
    // Appends the bytes as a view of their own and returns its index; nothing when the buffer
    // would pass the limit (nothing is added then).
    std::optional<std::size_t> add(const void* data, std::size_t length, int target);
    std::uint64_t room() const { return _max - std::min<std::uint64_t>(_max, bytes.size()); }

    std::vector<std::uint8_t> bytes;
    std::vector<BufferView> views;

private:
    std::uint64_t _max;
};

struct Document {
    std::string generator;
    std::vector<std::size_t> scene;  // the scene's root nodes
    std::vector<Node> nodes;
    std::vector<Mesh> meshes;
    std::vector<Material> materials;
    std::vector<std::size_t> images;  // the view of each PNG; texture i shows image i
    std::vector<Accessor> accessors;
    std::vector<BufferView> views;
    std::uint64_t buffer_bytes = 0;
};

// ---- Nodes

// The node tree: a root named `name` that turns the model's `up_axis` (as the viewport takes it)
// into glTF's +Y and says in its extras which file it came from and which axis was up, over one
// node per planned mesh (mesh i of `doc`).
void write_nodes(const rw::Model& model, const Content& content, const std::string& name, std::string_view up_axis,
                 Document& doc);

// ---- Primitives

struct PrimitiveCounts {
    std::uint64_t vertices = 0, triangles = 0;
};

// Writes the vertex data of every planned mesh into `bin` and the accessors, meshes and materials
// into `doc` (mesh i of `doc` is content.meshes[i]). `texture_slot` gives, per gathered texture,
// its glTF texture index or -1 when it has none (its batches are then untextured). False when
// the file would pass `bin`'s limit.
bool write_primitives(const rw::Model& model, const Content& content, const std::vector<int>& texture_slot, Bin& bin,
                      Document& doc, PrimitiveCounts& counts);

// The vertex colour glTF wants for a stored (sRGB) byte: linear, 0..1.
float linear_colour(std::uint8_t srgb);

// ---- JSON and container

// The document as glTF 2.0 JSON text, keys in a fixed order.
std::string write_json(const Document& doc);

// The GLB file: header, the JSON chunk (padded with blanks), the binary chunk when there is one
// (padded with zeros). Nothing when it would be longer than `max_bytes` or glTF's 32-bit limit.
std::optional<std::vector<std::uint8_t>> write_container(std::string json, std::vector<std::uint8_t> bin,
                                                         std::uint64_t max_bytes);

}  // namespace kolvane::gltf
