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
#include "core/camera.h"
#include "core/placement.h"
#include "rw/collision.h"
#include "rw/model.h"
#include "rw/texture_dict.h"

namespace kolvane::gltf {

inline constexpr int TARGET_NONE = 0, ARRAY_BUFFER = 34962, ELEMENT_ARRAY_BUFFER = 34963;
inline constexpr int FLOAT = 5126, UNSIGNED_BYTE = 5121, UNSIGNED_SHORT = 5123, UNSIGNED_INT = 5125;

// ---- Gathering

// One glTF mesh: the batches of one geometry that still hold triangles, in the geometry's own
// space. Every drawing of the geometry (a vehicle's wheel at each wheel dummy) is a node showing
// this one mesh.
struct MeshPlan {
    std::size_t geometry = 0;
    std::vector<std::size_t> batches;  // into Content::batches, in drawing order
};

struct Content {
    // Where the game draws each part, as the view places it with the same options.
    Placement placement;
    // The viewport's batches of each geometry drawn, unplaced, without the triangles that cover
    // no area; none is empty.
    std::vector<Batch> batches;
    std::vector<int> batch_texture;  // per batch: index into `textures`, or -1 when untextured
    std::vector<const rw::Texture*> textures;  // the textures drawn, in the order batches first use them
    std::vector<MeshPlan> meshes;
    std::vector<int> mesh_of;  // per geometry: index into `meshes`, -1 when nothing of it is drawn
    std::uint64_t degenerate = 0;  // triangles left out because they cover no area
};

// What the file will hold of the model, placed with `place`. The dictionary may be absent; a
// model with an error gives nothing.
Content gather_content(const rw::Model& model, const rw::TextureDict* dict, const PlaceOptions& place = {});

// A triangle covers no area when two corners meet or all three lie on one line; coordinates that
// are not finite count as 0, as they are written.
bool covers_no_area(const rw::Vec3f& a, const rw::Vec3f& b, const rw::Vec3f& c);

// ---- Images

// Each texture as PNG, encoded on up to `threads` threads (0: one per core), in the given order;
// an empty entry for one that failed (its materials are then drawn untextured).
std::vector<std::vector<std::uint8_t>> encode_images(const std::vector<const rw::Texture*>& textures,
                                                     unsigned threads = 0);

// ---- Skins

using Mat4d = std::array<std::array<double, 4>, 4>;  // m[row][column] on column vectors

// A skinned geometry as glTF takes it: one joint per bone of the skeleton, in its order.
struct SkinPlan {
    std::size_t geometry = 0;
    std::vector<std::array<std::uint8_t, 4>> joints;  // per vertex; a weight of 0 has joint 0
    std::vector<std::array<float, 4>> weights;        // per vertex, summing to 1
    std::vector<std::array<float, 16>> inverse_bind;  // per joint, column by column
    std::vector<Mat4d> bind_world;                    // per joint: the inverse of its inverse bind
};

struct Skeleton {
    std::vector<std::size_t> joint_frames;  // per bone of the model's skeleton, its frame
    std::vector<SkinPlan> skins;            // the geometries whose skin holds together
    // Per frame, the matrix in its parent's space that puts the bones in the bind pose of the
    // first skin; empty when no skin holds together.
    std::vector<std::optional<Mat4d>> bind_local;
};

// The skins of the model's drawn geometries that agree with the skeleton: bone counts equal, every
// bone on exactly one frame, invertible matrices, finite non-negative weights, joint indices
// within the count. A geometry whose skin fails any of these is left unskinned.
Skeleton plan_skins(const rw::Model& model, const Content& content);

// ---- Node transforms

struct Trs {
    std::array<double, 3> translation{0, 0, 0};
    std::array<double, 4> rotation{0, 0, 0, 1};  // unit quaternion x, y, z, w
    std::array<double, 3> scale{1, 1, 1};
    bool operator==(const Trs&) const = default;
};

// The affine matrix as translation, rotation and scale: the rotation is its columns made
// orthonormal (Gram-Schmidt from the first), the scale their lengths, negative on x when the
// matrix mirrors; shear is lost. Nothing when it is not finite or collapsed.
std::optional<Trs> decompose(const Mat4d& m);
Mat4d to_double(const Mat4& m);
Mat4d identity_d();
Mat4d multiply_d(const Mat4d& a, const Mat4d& b);
// The inverse of an affine matrix; nothing when it is not finite or collapsed.
std::optional<Mat4d> inverse_affine(const Mat4d& m);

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
    // JOINTS_0 and WEIGHTS_0 come last when the geometry is skinned.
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
    float metallic = 0;
    float roughness = 1;
};

// A material's shine (Batch::environment and Batch::specular, as stored) in glTF's
// metallic-roughness terms: the environment coefficient (at most 1) is the metallic factor, and
// the stronger of it and the specular level (at most 1) makes the surface smoother,
// roughness = 1 - 0.9 * sqrt(shine); without either, a rough dielectric (0, 1).
struct Pbr {
    float metallic = 0;
    float roughness = 1;
    auto operator<=>(const Pbr&) const = default;
};
Pbr pbr_of(float environment, float specular);

struct Node {
    std::string name;  // UTF-8
    std::vector<std::size_t> children;
    std::optional<std::size_t> mesh;
    std::optional<std::size_t> skin;
    Trs transform;  // only what differs from the identity is written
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

struct DocSkin {
    std::size_t inverse_bind = 0;  // the accessor
    std::vector<std::size_t> joints;  // nodes
};

struct Document {
    std::string generator;
    std::vector<DocSkin> skins;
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

// The rotation that stands a model with `up_axis` (as the viewport takes it) on glTF's +Y and turns
// its forward to glTF's front, +Z: the game's forward (+Y once the model is Z-up), or for a
// character whose `left` is known (from its right foot to its left) the way it faces.
Mat3 gltf_axes(UpAxis up_axis, const std::optional<rw::Vec3f>& left = std::nullopt);
// From the bind position of the bone `R Foot` to that of `L Foot`; nothing without both.
std::optional<rw::Vec3f> left_of(const rw::Model& model);

// The node tree: a root named `name`, turned by gltf_axes and saying in its extras which file it
// came from and which axis was up; under it one node per frame, children under their parents,
// bones in the bind pose; each shown part's mesh on its frame's node (a copy at another place, such
// as a wheel at a wheel dummy, as a child node of its own). A skinned mesh's node is a root of the
// scene beside the model's root. Mesh i of `doc` is content.meshes[i]; `skin_of` gives per mesh
// its skin in `doc`, or -1.
void write_nodes(const rw::Model& model, const Content& content, const Skeleton& skeleton,
                 const std::vector<int>& skin_of, const std::string& name, UpAxis up_axis, Document& doc);

// ---- Primitives

struct PrimitiveCounts {
    std::uint64_t vertices = 0, triangles = 0;
};

// Writes the vertex data of every planned mesh into `bin` and the accessors, meshes and materials
// into `doc` (mesh i of `doc` is content.meshes[i]). `texture_slot` gives, per gathered texture,
// its glTF texture index or -1 when it has none (its batches are then untextured). False when
// the file would pass `bin`'s limit.
// Skinned geometries get JOINTS_0 and WEIGHTS_0 and a skin in `doc` each; `skin_of` is filled
// per mesh with that skin, or -1.
bool write_primitives(const rw::Model& model, const Content& content, const Skeleton& skeleton,
                      const std::vector<int>& texture_slot, Bin& bin, Document& doc, PrimitiveCounts& counts,
                      std::vector<int>& skin_of);

// The vertex colour glTF wants for a stored (sRGB) byte: linear, 0..1.
float linear_colour(std::uint8_t srgb);

// ---- Collision

// A node named `collision` under the model's root (the scene's first node): the entry's faces,
// boxes and spheres as one mesh in a translucent material; an entry with nothing to collide
// with gets the node alone. False when the file would pass `bin`'s limit.
bool write_collision(const rw::ColEntry& entry, Bin& bin, Document& doc);

// ---- JSON and container

// The document as glTF 2.0 JSON text, keys in a fixed order.
std::string write_json(const Document& doc);

// The GLB file: header, the JSON chunk (padded with blanks), the binary chunk when there is one
// (padded with zeros). Nothing when it would be longer than `max_bytes` or glTF's 32-bit limit.
std::optional<std::vector<std::uint8_t>> write_container(std::string json, std::vector<std::uint8_t> bin,
                                                         std::uint64_t max_bytes);

}  // namespace kolvane::gltf
