// A DFF model: geometries, materials, frame and atomic names. The constructor parses and never
// throws; a failure becomes `error`, one line "kind: message".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rw/byte_reader.h"
#include "rw/chunk.h"
#include "rw/files.h"

namespace rw {

inline constexpr std::uint32_t GF_TRISTRIP = 0x1;
inline constexpr std::uint32_t GF_POSITIONS = 0x2;
inline constexpr std::uint32_t GF_TEXTURED = 0x4;
inline constexpr std::uint32_t GF_PRELIT = 0x8;
inline constexpr std::uint32_t GF_NORMALS = 0x10;
inline constexpr std::uint32_t GF_LIGHT = 0x20;
inline constexpr std::uint32_t GF_MODULATE = 0x40;
inline constexpr std::uint32_t GF_TEXTURED2 = 0x80;
inline constexpr std::uint32_t GF_NATIVE = 0x1000000;

using Vec3f = std::array<float, 3>;
using Vec2f = std::array<float, 2>;
using Rgba8 = std::array<std::uint8_t, 4>;
using Triangle = std::array<std::uint32_t, 4>;  // a, b, c, material id

// The shine a material's Extension stores: an environment map (Material Effects PLG), the
// vehicle reflection's texture-coordinate transform and the specular level (the game's own
// plugins). Each is kept only when its chunk is whole and its numbers are sane (finite, within
// the limits below), so a damaged one leaves the material drawn without that effect.
struct EnvironmentMap {
    float coefficient = 0;  // how much of the reflection is added, 0..ENV_COEFFICIENT_MAX
    bool frame_buffer_alpha = false;
    std::string texture;  // Latin-1, as stored; empty when the effect names none
};
struct Reflection {
    std::array<float, 2> scale{1, 1};
    std::array<float, 2> offset{0, 0};
    float intensity = 0;
};
struct Specular {
    float level = 0;      // 0..SPECULAR_LEVEL_MAX
    std::string texture;  // Latin-1, as stored
};

// Beyond these a stored value is garbage rather than a strong effect (real files hold 0 to 1
// coefficients and levels, reflection values of a few units up to about 10).
inline constexpr float ENV_COEFFICIENT_MAX = 4.0f;
inline constexpr float SPECULAR_LEVEL_MAX = 4.0f;
inline constexpr float REFLECTION_VALUE_MAX = 1000.0f;
// Bytes of the specular PLG's texture name field.
inline constexpr std::uint64_t SPECULAR_NAME_BYTES = 24;

struct Shine {
    std::optional<EnvironmentMap> environment;
    std::optional<Reflection> reflection;
    std::optional<Specular> specular;
    bool any() const { return environment || specular; }
};

struct Material {
    Rgba8 colour{255, 255, 255, 255};
    std::string texture;  // Latin-1, as stored
    std::string mask;
    Shine shine{};  // read only by a full read
};

// What a model read for its names keeps of a geometry's mesh in place of the data.
struct MeshSummary {
    std::uint64_t vertices = 0, triangles = 0;
    std::vector<std::uint8_t> material_used;  // one flag per material: some triangle uses it
    // A read for positions only: one flag per vertex, some triangle uses it (used_vertices).
    std::vector<std::uint8_t> vertex_used;
};

// A skinned geometry's bones (Skin PLG): the game moves its vertices by the skeleton, so the
// vertices are stored in the skeleton's bind space.
struct Skin {
    std::uint32_t bone_count = 0;
    std::vector<std::array<std::uint8_t, 4>> bone_indices;  // one per vertex
    std::vector<std::array<float, 4>> weights;              // one per vertex
    // One per bone in the skeleton's order: rows right, up, at and position, each with a fourth
    // value (0 or 1), as stored. A point p maps to p.x * right + p.y * up + p.z * at + position.
    std::vector<std::array<float, 16>> inverse_bind;
};

struct Geometry {
    std::vector<Vec3f> vertices;
    std::vector<Vec3f> normals;
    std::vector<Vec2f> uvs;
    std::vector<Rgba8> colours;
    std::vector<Triangle> triangles;
    std::vector<Material> materials;
    std::string name;
    // Read only by a full read: the skin when the geometry has a whole Skin PLG, and night
    // colours (Extra Vert Colour PLG), empty or one per vertex.
    std::optional<Skin> skin;
    std::vector<Rgba8> night_colours;
    // Set only by a read for names: the arrays above then stay empty, apart from `materials`.
    std::optional<MeshSummary> summary;
};

// One frame of the Frame List: its matrix in its parent's space and where it hangs.
struct Frame {
    // Rows right, up and at: a point p of the frame maps to p.x * right + p.y * up + p.z * at +
    // position in the parent's space. Stored as read: they may be anything, NaN included.
    std::array<Vec3f, 3> rotation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    Vec3f position{0, 0, 0};
    // An earlier frame; -1 for a root, also when the file names itself, a later frame or none.
    std::int32_t parent = -1;
    std::string name;           // the Node Name PLG, trimmed; empty when it has none
    std::int64_t bone_id = -1;  // the HAnim PLG's bone id; -1 without one
};

// One atomic: a geometry drawn under a frame. Indices as stored, so either may name nothing.
struct Atomic {
    std::uint32_t frame = 0;
    std::uint32_t geometry = 0;
    std::uint32_t flags = 0;
    bool operator==(const Atomic&) const = default;
};

// One bone of the skeleton (the HAnim hierarchy of its root bone), in the skeleton's order: the
// order of a Skin PLG's matrices.
struct Bone {
    std::uint32_t id = 0;
    std::uint32_t index = 0;
    std::uint32_t flags = 0;
    bool operator==(const Bone&) const = default;
};

// Bytes of one frame in the Frame List's Struct.
inline constexpr std::uint64_t FRAME_STRUCT_BYTES = 56;

struct Bounds {
    std::array<double, 3> min{0, 0, 0};
    std::array<double, 3> max{0, 0, 0};
    std::array<double, 3> centre{0, 0, 0};
    double radius = 1.0;
};

// One flag per vertex: some triangle drawn uses it, one whose three corners all lie among the
// vertices. Many files carry vertices no triangle names, with garbage coordinates (far away, or
// not finite) that the game never draws; bounds take only the used ones.
std::vector<std::uint8_t> used_vertices(const Geometry& g);

// The one box over points that bounds are made with, for a model as stored and as placed.
class BoundsBuilder {
public:
    void take(const Vec3f& v);
    // The corners, centre and half the largest extent; the zero box and radius 1 for no points, and
    // radius 1 where every point is the same.
    Bounds bounds() const;

private:
    std::array<double, 3> _lo{1e30, 1e30, 1e30}, _hi{-1e30, -1e30, -1e30};
};

// A Geometry Struct's reads run on past its end, so many small Geometry chunks can each read the
// rest of the file again: a 2 MB file could ask for gigabytes. Sound files hold a few times their
// size at most; a model that would hold more than this many times its file's size (or 1 GiB) of
// Struct data fails with a memory error instead.
inline constexpr std::uint64_t MODEL_DATA_PER_FILE_BYTE = 64;
inline constexpr std::uint64_t MODEL_DATA_MAX = std::uint64_t(1) << 30;

struct Stats {
    std::uint64_t geometries = 0, vertices = 0, triangles = 0, materials = 0;
    bool operator==(const Stats&) const = default;
};

// How much of a model to keep. `names` is for ranking and listing: every check and every
// error is the same as for a full read, but vertex data is only measured, never decoded, and
// each geometry keeps its materials and a MeshSummary. `positions` is a read for names that
// also decodes each geometry's vertex positions, and nothing else of its vertices: what a box
// of the model needs.
enum class ModelRead { full, names, positions };

class Model {
public:
    // An empty model, for code that fills the fields itself.
    Model() = default;
    // Reads the file whole and parses it.
    explicit Model(std::string path, ModelRead read = ModelRead::full);
    // Parses bytes already in memory; `path` only names the model.
    Model(std::string path, Bytes data, ModelRead read = ModelRead::full);

    std::string path;
    std::string name;  // final component of path
    std::vector<Geometry> geometries;
    // One name per frame that the Frame List describes with an Extension child, up to its count;
    // a frame beyond them has no name.
    std::vector<std::string> frame_names;
    std::vector<std::string> atomic_names;
    // The frames whose 56 bytes the Frame List's Struct holds, up to its count, and every atomic
    // with a whole Struct, in file order; the skeleton of the first HAnim PLG that lists bones.
    std::vector<Frame> frames;
    std::vector<Atomic> atomics;
    std::vector<Bone> skeleton;
    // The data of a collision chunk in the Clump's Extension (rw/collision.h reads it), as stored;
    // empty without one. Kept by both reads: it is the model's own collision.
    std::vector<std::uint8_t> collision;
    std::string error;
    ErrorKind error_kind = KIND_NONE;  // what `error` names; KIND_NONE while it is empty

    // Over the used vertices of every geometry, as stored.
    Bounds bounds() const;
    Stats stats() const;
    std::vector<std::string> display_names() const;

private:
    // Over a byte source as the chunk walk takes it: the bytes in memory, or a file read piecemeal.
    template <class Source>
    void _parse(Source& src);
    template <class Source>
    void _frames(Source& src, const Chunk& clump);
    template <class Source>
    void _geometry_plugins(Source& src, const Chunk& geometry, std::uint64_t vertex_count, Geometry& geo);
    template <class Source>
    Geometry _geometry(Source& src, const Chunk& geometry);
    template <class Source>
    std::vector<Material> _materials(Source& src, const Chunk& list);
    template <class Source>
    bool _bin_mesh(Source& src, const Chunk& geometry, std::uint64_t vertex_count, std::vector<Triangle>& out,
                   MeshSummary* summary);
    template <class Source>
    void _collision(Source& src, const Chunk& clump);
    template <class Source>
    void _name_geometries_from_atomics(Source& src, const Chunk& clump);
    void _hold(std::uint64_t bytes, std::uint64_t file_size);

    std::uint64_t _held = 0;  // Struct data stored so far, in bytes
    ModelRead _read = ModelRead::full;
};

}  // namespace rw
