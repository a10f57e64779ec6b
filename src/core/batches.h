// What a model looks like as drawable batches: triangles grouped by material, vertex data packed
// for drawing, and the dictionary's textures by the name materials look them up by. The viewport,
// off-screen renderers and the file exporters all take the model from here, so they agree on every
// triangle, normal and texture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/placement.h"
#include "rw/model.h"
#include "rw/texture_dict.h"

namespace kolvane {

// Position (3), normal (3), texture coordinates (2).
inline constexpr std::size_t FLOATS_PER_VERTEX = 8;
// Which vertex colours the view multiplies into the lit colour.
enum class VertexColours { off = 0, day = 1, night = 2 };
// The next setting of the view's toggle: off, day, night, off again.
VertexColours next_vertex_colours(VertexColours now);
// "off", "day" or "night".
const char* vertex_colours_name(VertexColours mode);

// A textured fragment whose sampled alpha is below this is discarded.
inline constexpr float ALPHA_CUTOFF = 0.15f;

// The triangles of one drawing of a geometry (one part of a Placement) that share a material id.
struct Batch {
    std::size_t geometry = 0;  // index into the model's geometries
    std::size_t part = 0;      // index into the placement's parts
    std::uint32_t material_id = 0;
    // Three vertex indices per kept triangle, in the geometry's order; all in range.
    std::vector<std::uint32_t> indices;
    bool stored_normals = false;  // the geometry's own normals; flat ones otherwise
    bool has_uvs = false;         // the geometry's texture coordinates; (0, 0) otherwise
    std::string tex_name;         // the material's texture lower-cased; empty when untextured
    std::array<float, 4> colour{1, 1, 1, 1};  // the material colour, 0..1; white without a material
    // A vehicle's placeholder paint, or a texture the game makes itself (stand_ins.h): `colour`
    // is multiplied into the texture rather than replaced by it, as the game draws them.
    bool tinted = false;
    bool has_colours = false;  // the geometry's prelit colours, one per vertex
    // The material's shine, as stored (rw::Shine, kept only when sane): how much environment
    // reflection is added (0: none), the environment texture's lower-cased name (empty: the
    // built-in sky), the vehicle reflection's scale and offset of its coordinates, and the
    // specular level (0: none).
    float environment = 0;
    std::string environment_tex;
    std::array<float, 4> environment_transform{1, 1, 0, 0};
    float specular = 0;
    // The part's transform, carried into the vertices when `placed` (see Part).
    Mat4 transform = IDENTITY4;
    bool placed = false;
    bool mirrored = false;

    std::size_t vertex_count() const { return indices.size(); }
};

// Batches in drawing order: the placement's shown parts in order, and within one part its
// geometry's material ids in the order they first appear among the kept triangles. A triangle
// with an index at or beyond the vertex count is dropped; a geometry without vertices or
// triangles gives nothing; a model with an error gives nothing. A vehicle's placeholder colours
// come painted (painted_colour).
std::vector<Batch> build_batches(const rw::Model& model, const Placement& placement);
// The same, placed with the default options.
std::vector<Batch> build_batches(const rw::Model& model);

// The vertices of a batch that `build_batches` made from `model`, one per index in index order,
// FLOATS_PER_VERTEX floats each, appended to `out`. Without stored normals each triangle gets its
// flat normal, (0, 0, 0) when degenerate. `first` and `count` (in triangles) pack a part, so a
// huge batch can be handled piece by piece.
// A placed batch's positions and normals are carried by its transform (normals renormalised), and
// a mirrored one's triangles wound the other way, so they still face out.
void pack_vertices(const rw::Model& model, const Batch& batch, std::vector<float>& out, std::size_t first = 0,
                   std::size_t count = SIZE_MAX);

// Vertex colours of a batch, in pack_vertices' order: COLOUR_BYTES_PER_VERTEX bytes a vertex, the
// prelit (day) R, G, B, A and the night R, G, B, A (the day colour again without night colours;
// opaque white without prelit colours).
inline constexpr std::size_t COLOUR_BYTES_PER_VERTEX = 8;
void pack_colours(const rw::Model& model, const Batch& batch, std::vector<std::uint8_t>& out);

// The normal of the triangle p0, p1, p2 by the right-hand rule; (0, 0, 0) when its area is nil.
rw::Vec3f flat_normal(const rw::Vec3f& p0, const rw::Vec3f& p1, const rw::Vec3f& p2);

// Lower-cased texture name to the index in `dict.textures` of the texture drawn for it: the last
// of those that share the name, skipping records whose bytes do not cover their size. Empty for
// a dictionary with an error.
std::map<std::string, std::size_t> texture_map(const rw::TextureDict& dict);

}  // namespace kolvane
