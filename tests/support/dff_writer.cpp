/*
 * Builds RenderWare model files in memory from descriptions, for tests to read back. The bytes are
 * put together from the inside out: each step wraps a Struct and its children in a chunk, and the
 * finished geometries, frames and atomics end up in one clump. Counts and format flags are worked
 * out from the data unless the description sets its own, so a header can be made to disagree with
 * what follows it. A generator supplies a ready description of a cylinder of chosen size. No state
 * is kept between calls.
 */
#include "support/dff_writer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "rw/chunk.h"
#include "rw/model.h"

namespace rwtest {

namespace {

Buf empty_extension(std::uint32_t library_id = SA_LIBRARY_ID) { return chunk(rw::C_EXTENSION, {}, library_id); }

// Without an override the longest array decides: four vertices with six texture coordinates give a
// count of 6. Nothing pads the shorter arrays, so a well-formed file needs them equal in length.
std::uint32_t vertex_count_of(const GeometrySpec& g) {
    if (g.vertex_count) return *g.vertex_count;
    std::size_t n = std::max({g.vertices.size(), g.normals.size(), g.colours.size()});
    for (const auto& set : g.uv_sets) n = std::max(n, set.size());
    return std::uint32_t(n);
}

}  // namespace

std::uint32_t format_of(const GeometrySpec& g) {
    // An override is written exactly as given; no flag is added for the data present.
    if (g.format) return *g.format;
    std::uint32_t f = rw::GF_LIGHT | rw::GF_MODULATE;
    if (!g.vertices.empty()) f |= rw::GF_POSITIONS;
    if (!g.normals.empty()) f |= rw::GF_NORMALS;
    if (!g.colours.empty()) f |= rw::GF_PRELIT;
    if (g.uv_sets.size() == 1) f |= rw::GF_TEXTURED;
    if (g.uv_sets.size() == 2) f |= rw::GF_TEXTURED2;
    // One or two sets have flags of their own; more are counted in bits 16 to 23, so three sets
    // add 0x30000. The mask keeps the count out of the flags above.
    if (g.uv_sets.size() > 2) f |= std::uint32_t(g.uv_sets.size() & 0xFF) << 16;
    if (g.bin_mesh && g.bin_mesh->strip) f |= rw::GF_TRISTRIP;
    if (g.native) f |= rw::GF_NATIVE;
    return f;
}

Buf material_chunk(const MaterialSpec& m) {
    Buf st;
    put32(st, 0);  // flags
    for (std::uint8_t c : m.colour) put8(st, c);
    put32(st, 0);  // unused
    // This word tells a reader whether a Texture chunk follows, so it must come from the same
    // field as the chunk written below.
    put32(st, m.with_texture ? 1 : 0);
    for (int i = 0; i < 3; ++i) putf(st, 1.0f);  // ambient, specular, diffuse
    Buf out = chunk(rw::C_STRUCT, st);
    if (m.with_texture) {
        Buf filter;
        put32(filter, 0x1106);
        // The order tells the two strings apart: texture name first, then mask. The mask is
        // written even when empty, to keep its place.
        append(out, chunk(rw::C_TEXTURE, cat({chunk(rw::C_STRUCT, filter), string_chunk(m.texture),
                                               string_chunk(m.mask), empty_extension()})));
    }
    append(out, empty_extension());
    return chunk(rw::C_MATERIAL, out);
}

Buf material_list_chunk(const std::vector<MaterialSpec>& materials) {
    Buf st;
    put32(st, std::uint32_t(materials.size()));
    // The Struct holds one entry per material after the count, so a reader can find the first
    // Material chunk only if both agree.
    for (std::size_t i = 0; i < materials.size(); ++i) put32(st, 0xFFFFFFFF);  // no instancing
    Buf out = chunk(rw::C_STRUCT, st);
    for (const MaterialSpec& m : materials) append(out, material_chunk(m));
    return chunk(rw::C_MATERIALLIST, out);
}

// The total is the sum over the meshes: 6 and 10 indices give 16. Overriding either count changes
// only the header; the meshes that follow are still written in full.
Buf bin_mesh_chunk(const BinMeshSpec& b) {
    std::uint32_t total = 0;
    for (const MeshSpec& m : b.meshes) total += std::uint32_t(m.indices.size());
    Buf d;
    put32(d, b.strip ? 1 : 0);
    put32(d, b.mesh_count.value_or(std::uint32_t(b.meshes.size())));
    put32(d, b.total.value_or(total));
    for (const MeshSpec& m : b.meshes) {
        put32(d, std::uint32_t(m.indices.size()));
        put32(d, m.material);
        for (std::uint32_t i : m.indices) put32(d, i);
    }
    return chunk(rw::C_BINMESHPLG, d);
}

// The fields have no tags, so their order is the format: header, colours, texture coordinates,
// triangles, sphere, then positions and normals. A reader knows which arrays are there from the
// flags and counts written first.
Buf geometry_struct_chunk(const GeometrySpec& g) {
    Buf d;
    put32(d, format_of(g));
    put32(d, g.triangle_count.value_or(std::uint32_t(g.triangles.size())));
    put32(d, vertex_count_of(g));
    put32(d, 1);  // morph targets
    // Only versions before 3.4 have these three floats. Writing them for a later one would shift
    // everything after them by twelve bytes.
    if (rw::unpack_version(g.library_id) < 0x34000)
        for (int i = 0; i < 3; ++i) putf(d, 1.0f);  // ambient, specular, diffuse
    // This leaves out colours, texture coordinates and triangles only. Positions and normals are
    // written further down whenever the description has them, native or not.
    if (!g.native) {
        for (const Rgba& c : g.colours)
            for (std::uint8_t v : c) put8(d, v);
        for (const auto& set : g.uv_sets)
            for (const V2& uv : set) {
                putf(d, uv[0]);
                putf(d, uv[1]);
            }
        // The file stores a triangle as second vertex, first vertex, material, third vertex, so
        // {0, 1, 2, 5} is written as 1, 0, 5, 2.
        for (const Tri& t : g.triangles) {
            put16(d, t[1]);
            put16(d, t[0]);
            put16(d, t[3]);
            put16(d, t[2]);
        }
    }
    for (int i = 0; i < 4; ++i) putf(d, 0.0f);  // bounding sphere
    // These two words say whether positions and normals follow, and must match the arrays written
    // next.
    put32(d, g.vertices.empty() ? 0 : 1);
    put32(d, g.normals.empty() ? 0 : 1);
    for (const auto* list : {&g.vertices, &g.normals})
        for (const V3& v : *list)
            for (float x : v) putf(d, x);
    return chunk(rw::C_STRUCT, d, g.library_id);
}

Buf geometry_chunk(const GeometrySpec& g) {
    // The Extension is written even without a bin mesh, then with nothing in it. The geometry's
    // own library id goes on the outer chunks; the material list and the bin mesh keep the
    // default.
    Buf ext = g.bin_mesh ? bin_mesh_chunk(*g.bin_mesh) : Buf{};
    return chunk(rw::C_GEOMETRY,
                 cat({geometry_struct_chunk(g), material_list_chunk(g.materials),
                      chunk(rw::C_EXTENSION, ext, g.library_id)}),
                 g.library_id);
}

// Takes finished chunks, not descriptions, so a caller can also pass geometry bytes it has
// altered.
Buf geometry_list_chunk(const std::vector<Buf>& geometry_chunks) {
    Buf st;
    put32(st, std::uint32_t(geometry_chunks.size()));
    Buf out = chunk(rw::C_STRUCT, st);
    for (const Buf& g : geometry_chunks) append(out, g);
    return chunk(rw::C_GEOMETRYLIST, out);
}

Buf frame_list_chunk(const std::vector<std::string>& names, std::optional<std::uint32_t> count) {
    Buf st;
    put32(st, count.value_or(std::uint32_t(names.size())));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (float r : rotation) putf(st, r);
        for (int k = 0; k < 3; ++k) putf(st, 0.0f);  // position
        // The first frame is the root and all others hang directly from it: three names get the
        // parents -1, 0 and 0.
        put32(st, i == 0 ? 0xFFFFFFFF : 0);        // parent
        put32(st, 0);
    }
    // Names are matched to frames by position alone, which is why an unnamed frame still gets an
    // empty Extension.
    Buf out = chunk(rw::C_STRUCT, st);
    // Node names are stored without a terminator.
    for (const std::string& n : names)
        append(out, chunk(rw::C_EXTENSION, n.empty() ? Buf{} : chunk(rw::C_NODENAMEPLG, Buf(n.begin(), n.end()))));
    return chunk(rw::C_FRAMELIST, out);
}

// Both numbers are positions in the frame list and geometry list, counted from 0. They are not
// checked here, so an atomic can point past either list.
Buf atomic_chunk(std::uint32_t frame, std::uint32_t geometry) {
    Buf st;
    put32(st, frame);
    put32(st, geometry);
    put32(st, 5);  // collision test + render
    put32(st, 0);
    return chunk(rw::C_ATOMIC, cat({chunk(rw::C_STRUCT, st), empty_extension()}));
}

// The count is passed apart from the children and is not compared with them.
Buf clump_chunk(const std::vector<Buf>& children, std::uint32_t atomic_count) {
    Buf st;
    put32(st, atomic_count);
    put32(st, 0);  // lights
    put32(st, 0);  // cameras
    Buf out = chunk(rw::C_STRUCT, st);
    for (const Buf& c : children) append(out, c);
    return chunk(rw::C_CLUMP, out);
}

Buf build_dff(const ModelSpec& m) {
    std::vector<Buf> geos;
    for (const GeometrySpec& g : m.geometries) geos.push_back(geometry_chunk(g));
    // The two lists come before the atomics, which refer to them by index.
    std::vector<Buf> children{frame_list_chunk(m.frames, m.frame_count), geometry_list_chunk(geos)};
    for (const auto& [frame, geometry] : m.atomics) children.push_back(atomic_chunk(frame, geometry));
    children.push_back(empty_extension());
    return clump_chunk(children, std::uint32_t(m.atomics.size()));
}

ModelSpec grid_model(std::uint32_t cols, std::uint32_t rows, std::uint32_t materials,
                     const std::string& texture_prefix, const std::string& frame_name) {
    // Both sides are divisors further down, and without a material there would be no mesh to put
    // the rows in.
    if (cols == 0 || rows == 0 || materials == 0) throw std::invalid_argument("grid_model: empty grid");
    // The product is taken in 64 bits: 65535 by 65535 cells need 65536 times 65536 vertices, which
    // would wrap to 0 in 32 bits and pass the check. A grid of 255 by 255 has exactly 65536 and is
    // allowed.
    const std::uint64_t vertex_total = std::uint64_t(cols + 1) * (rows + 1);
    // The Struct's triangle list holds 16-bit indices.
    if (vertex_total > 0x10000) throw std::invalid_argument("grid_model: more than 65536 vertices");

    GeometrySpec g;
    // Vertices are numbered row by row, with one more per row than there are columns: with two
    // columns, column 1 of row 1 is 1 * 3 + 1 = 4.
    const auto vid = [&](std::uint32_t col, std::uint32_t row) { return row * (cols + 1) + col; };
    // The circumference equals the number of columns, so a cell is about as wide as it is high,
    // one unit.
    const float radius = float(cols) / (2 * std::numbers::pi_v<float>);
    g.uv_sets.resize(1);
    for (std::uint32_t row = 0; row <= rows; ++row)
        for (std::uint32_t col = 0; col <= cols; ++col) {
            // The first and last column lie at the same place but stay separate vertices, because
            // the texture coordinate is 0 at one and 1 at the other.
            const float a = 2 * std::numbers::pi_v<float> * float(col) / float(cols);
            g.vertices.push_back({radius * std::cos(a), radius * std::sin(a), float(row)});
            g.normals.push_back({std::cos(a), std::sin(a), 0.0f});
            g.uv_sets[0].push_back({float(col) / float(cols), float(row) / float(rows)});
        }
    for (std::uint32_t row = 0; row < rows; ++row)
        for (std::uint32_t col = 0; col < cols; ++col) {
            const auto v00 = std::uint16_t(vid(col, row)), v10 = std::uint16_t(vid(col + 1, row));
            const auto v01 = std::uint16_t(vid(col, row + 1)), v11 = std::uint16_t(vid(col + 1, row + 1));
            // Both triangles share the diagonal from v00 to v11. The list gives every triangle
            // material 0; the split by material exists only in the bin mesh.
            g.triangles.push_back({v00, v10, v11, 0});
            g.triangles.push_back({v00, v11, v01, 0});
        }

    BinMeshSpec bin;
    bin.strip = true;
    for (std::uint32_t k = 0; k < materials; ++k) {
        g.materials.push_back({{255, 255, 255, 255}, texture_prefix + std::to_string(k), "", true});
        bin.meshes.push_back({k, {}});
    }
    for (std::uint32_t row = 0; row < rows; ++row) {
        // Rows are dealt out in even bands: four rows and two materials give 0, 0, 1, 1. The
        // result stays below the number of materials because row is below rows.
        auto& idx = bin.meshes[std::uint64_t(row) * materials / rows].indices;
        // Rows of one material join through two repeated indices; each row strip has an even
        // length, so the next row starts at an even position and keeps its winding.
        if (!idx.empty()) {
            // The repeats make triangles without area, which draw nothing. With two columns a row
            // takes positions 0 to 5, the join 6 and 7, and the next row starts at 8.
            idx.push_back(idx.back());
            idx.push_back(vid(0, row + 1));
        }
        // Upper vertex first, so the strip winds like the Struct's list (outward on the cylinder).
        for (std::uint32_t col = 0; col <= cols; ++col) {
            idx.push_back(vid(col, row + 1));
            idx.push_back(vid(col, row));
        }
    }
    // With more materials than rows some get no row: two rows and three materials use only 0 and
    // 1. This has to wait until the loop is done, since the loop finds a mesh by its material
    // number. The material list keeps all its entries, so the numbers in the remaining meshes
    // still fit.
    std::erase_if(bin.meshes, [](const MeshSpec& m) { return m.indices.empty(); });
    g.bin_mesh = bin;

    ModelSpec m;
    m.frames = {frame_name};
    m.geometries = {g};
    m.atomics = {{0, 0}};
    return m;
}

}  // namespace rwtest
