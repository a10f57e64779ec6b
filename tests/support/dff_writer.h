// Builds DFF bytes from records: a whole model in a few lines, or single chunks that a test can
// splice into a model to damage one piece of it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/rw_writer.h"

namespace rwtest {

using V3 = std::array<float, 3>;
using V2 = std::array<float, 2>;
using Rgba = std::array<std::uint8_t, 4>;
using Tri = std::array<std::uint16_t, 4>;  // a, b, c, material id, as the reader returns them

struct MaterialSpec {
    Rgba colour{255, 255, 255, 255};
    std::string texture;
    std::string mask;
    bool with_texture = true;  // write a Texture chunk (holding both names) at all
};

struct MeshSpec {
    std::uint32_t material = 0;
    std::vector<std::uint32_t> indices;
};

struct BinMeshSpec {
    bool strip = false;  // the Bin Mesh's own flag
    std::vector<MeshSpec> meshes;
    std::optional<std::uint32_t> mesh_count;   // written instead of meshes.size()
    std::optional<std::uint32_t> total;        // written instead of the sum of index counts
};

struct GeometrySpec {
    // Written as is when set; otherwise made from the data below (positions, normals, prelit,
    // texture-coordinate sets, strip and native flags).
    std::optional<std::uint32_t> format;
    std::vector<V3> vertices;
    std::vector<V3> normals;
    std::vector<std::vector<V2>> uv_sets;
    std::vector<Rgba> colours;
    std::vector<Tri> triangles;  // written in the file's word order (b, a, material, c)
    std::vector<MaterialSpec> materials;
    std::optional<BinMeshSpec> bin_mesh;
    std::uint32_t library_id = SA_LIBRARY_ID;  // an old-style id (0x310) gives a version below 0x34000
    bool native = false;                       // no colours, coordinates or triangles in the Struct
    std::optional<std::uint32_t> vertex_count;    // V written instead of the data's
    std::optional<std::uint32_t> triangle_count;  // T written instead of triangles.size()
};

struct ModelSpec {
    std::vector<std::string> frames;              // one per frame; empty: no Node Name PLG
    std::optional<std::uint32_t> frame_count;     // written instead of frames.size()
    std::vector<GeometrySpec> geometries;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> atomics;  // (frame, geometry)
};

std::uint32_t format_of(const GeometrySpec& g);
Buf material_chunk(const MaterialSpec& m);
Buf material_list_chunk(const std::vector<MaterialSpec>& materials);
Buf bin_mesh_chunk(const BinMeshSpec& b);
// The Geometry's Struct alone, for tests that cut or grow it.
Buf geometry_struct_chunk(const GeometrySpec& g);
Buf geometry_chunk(const GeometrySpec& g);
Buf geometry_list_chunk(const std::vector<Buf>& geometry_chunks);
Buf frame_list_chunk(const std::vector<std::string>& names, std::optional<std::uint32_t> count = {});
Buf atomic_chunk(std::uint32_t frame, std::uint32_t geometry);
// A Clump: its Struct (atomic count) and then the children as given.
Buf clump_chunk(const std::vector<Buf>& children, std::uint32_t atomic_count = 0);
Buf build_dff(const ModelSpec& m);

// A realistic textured model: a grid of cols x rows cells (two triangles each) wrapped round a
// cylinder, its rows shared out between `materials` textures named texture_prefix + index, with
// the triangles in Bin Mesh strips (one strip per material, rows joined by degenerate triangles)
// and the Struct's list tagging everything material 0, as San Andreas files do.
ModelSpec grid_model(std::uint32_t cols, std::uint32_t rows, std::uint32_t materials,
                     const std::string& texture_prefix = "tex", const std::string& frame_name = "grid");

}  // namespace rwtest
