/*
 * Builds .glb files from models and dictionaries, loads them back through tinygltf and compares
 * the result with what the viewport would draw. The reference for geometry is the viewport's own
 * batching: expect_same_corners rebuilds the batches and checks the file against them corner by
 * corner. Some models are filled in by hand to reach odd values and limits, while others pass
 * through the real DFF and TXD readers first. Each build is checked for an error before its file
 * is examined in detail, since a failed build has no bytes to load.
 */
#include "gltf/glb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/batches.h"
#include "fixtures/dff_writer.h"
#include "fixtures/txd_writer.h"
#include "gltf_support.h"

namespace kolvane {
namespace {

// Every primitive drawn back as triangles must give the batches' corners: same position, same
// (unit) normal direction and same coordinates, in the same order.
void expect_same_corners(const rw::Model& model, const tinygltf::Model& file) {
    // Primitives carry nothing that names their batch, so they are paired by position: the first
    // primitive of the first mesh with batch 0, and so on across meshes. Writing the same batches
    // in another order would fail here.
    const auto batches = build_batches(model);
    std::size_t b = 0;
    for (const tinygltf::Mesh& mesh : file.meshes) {
        for (const tinygltf::Primitive& p : mesh.primitives) {
            // A failed ASSERT leaves this helper but not the test that called it, which goes on
            // with its own checks.
            ASSERT_LT(b, batches.size());
            std::vector<float> packed;
            pack_vertices(model, batches[b], packed);
            const auto indices = read_indices(file, p.indices);
            const auto positions = read_accessor<float>(file, p.attributes.at("POSITION"), 3);
            const auto normals = read_accessor<float>(file, p.attributes.at("NORMAL"), 3);
            const bool has_uv = p.attributes.count("TEXCOORD_0") > 0;
            const auto uvs = has_uv ? read_accessor<float>(file, p.attributes.at("TEXCOORD_0"), 2) : std::vector<float>{};
            // The packed batch repeats a vertex for each corner, while the file shares vertices
            // through indices. So it is the index count, not the vertex count, that must equal the
            // number of packed corners.
            ASSERT_EQ(indices.size() * FLOATS_PER_VERTEX, packed.size()) << "batch " << b;
            // Counted, not asserted one by one: a large model has a quarter of a million corners.
            std::size_t wrong = 0, first_wrong = 0;
            for (std::size_t i = 0; i < indices.size(); ++i) {
                // Within a packed vertex, floats 0 to 2 are the position, 3 to 5 the normal and 6
                // to 7 the texture coordinates.
                const float* want = packed.data() + i * FLOATS_PER_VERTEX;
                const std::size_t v = indices[i];
                ASSERT_LT(v * 3, positions.size());
                // Positions are compared exactly because they should be copied without arithmetic.
                // A NaN equals nothing, not even itself, so this helper suits models with finite
                // positions.
                bool same = positions[v * 3] == want[0] && positions[v * 3 + 1] == want[1] && positions[v * 3 + 2] == want[2];
                const float* n = &normals[v * 3];
                // The file's normal must have unit length whatever the stored one was; the
                // tolerance covers the rounding of the division.
                same = same && std::abs(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) - 1.0f) < 1e-6f;
                const float length = std::sqrt(want[3] * want[3] + want[4] * want[4] + want[5] * want[5]);
                // A stored normal of length zero has no direction to compare, so the loop is
                // skipped and the unit length above is all that is asked. Otherwise the stored
                // normal is scaled first: {0, 3, 0} is compared as {0, 1, 0}.
                for (std::size_t k = 0; k < 3 && length > 0; ++k) same = same && std::abs(n[k] - want[3 + k] / length) < 1e-6f;
                if (has_uv) same = same && uvs[v * 2] == want[6] && uvs[v * 2 + 1] == want[7];
                // The count goes up at each mismatch, but the index is kept for the first one,
                // when the old count was still 0.
                if (!same && wrong++ == 0) first_wrong = i;
            }
            EXPECT_EQ(wrong, 0u) << "batch " << b << ", first at corner " << first_wrong;
            ++b;
        }
    }
    // The loop catches a primitive too many; this catches a batch that got none.
    EXPECT_EQ(b, batches.size());
}

// One model with several cases at once: shared and missing textures, a material id past the list,
// a triangle past the vertices, a geometry without triangles and one without normals or
// coordinates. The node, mesh and material numbers below depend on the order in which these are
// set up.
TEST(Glb, HoldsWhatTheViewportDraws) {
    rw::Geometry body = square("body");
    body.materials = {material({10, 20, 30, 255}, "Wall"), material({255, 0, 0, 128}), material({1, 2, 3, 4}, "gone"),
                      material({0, 255, 0, 255})};
    body.vertices.push_back({5, 5, 5});
    body.normals.push_back({0, 3, 0});  // stored normals need not be unit length
    body.uvs.push_back({2, -1});
    // Material 0 is used by the first and the last triangle and must still give one primitive.
    // Index 9 is past the vertices, so that triangle goes and takes material 3 with it. Id 7 is
    // past the four materials, yet its triangle stays and is drawn white.
    body.triangles = {{0, 1, 2, 0}, {0, 2, 4, 1}, {1, 2, 3, 2}, {0, 3, 9, 3}, {2, 3, 4, 7}, {0, 2, 3, 0}};
    // The literal is split because a hex escape takes as many hex digits as follow: unsplit, the
    // "e" of "el" would become part of it. The file must hold UTF-8, where E9 becomes the two
    // bytes C3 A9.
    rw::Geometry flat = square("w\xE9" "el");  // Latin-1 name
    flat.normals.clear();
    flat.uvs.clear();
    flat.materials = {material({255, 255, 255, 255}, "WALL")};
    rw::Geometry empty = square("nothing");
    // Without triangles this geometry gets neither mesh nor node, so "flat" becomes mesh 1 and
    // node 2 although it is the third geometry.
    empty.triangles.clear();

    rw::Model model;
    model.geometries = {body, empty, flat};
    rw::TextureDict dict;
    // The two walls differ in shape, 3 x 2 against 2 x 3, so the size of the embedded image
    // already tells which one was taken.
    dict.textures = {texture("wall", 3, 2, 200), texture("unused", 2, 2, 255), texture("WALL", 2, 3, 255)};

    // The quotes in the name have to be escaped in the file's JSON, or it would not load.
    const Glb glb = build_glb(model, &dict, {"Big \"Crane\"", UpAxis::z});
    ASSERT_EQ(glb.error, "");
    const tinygltf::Model file = load(glb, "viewport_look");

    // Nodes: the export name over one node per drawable geometry, named as the geometry.
    ASSERT_EQ(file.scenes.size(), 1u);
    ASSERT_EQ(file.scenes[0].nodes, std::vector<int>{0});
    ASSERT_EQ(file.nodes.size(), 3u);
    EXPECT_EQ(file.nodes[0].name, "Big \"Crane\"");
    EXPECT_EQ(file.nodes[0].children, (std::vector<int>{1, 2}));
    EXPECT_EQ(file.nodes[1].name, "body");
    EXPECT_EQ(file.nodes[2].name, "w\xC3\xA9" "el");
    ASSERT_EQ(file.meshes.size(), 2u);
    EXPECT_EQ(file.nodes[1].mesh, 0);
    EXPECT_EQ(file.nodes[2].mesh, 1);
    // Material ids 0, 1, 2, 7 in first-appearance order; id 3's triangle is out of range.
    ASSERT_EQ(file.meshes[0].primitives.size(), 4u);
    ASSERT_EQ(file.meshes[1].primitives.size(), 1u);
    expect_same_corners(model, file);

    // Only the texture drawn is embedded, and the later of two names that differ in case wins.
    ASSERT_EQ(file.images.size(), 1u);
    EXPECT_EQ(glb.textures, 1u);
    const rw::Texture& drawn = dict.textures[2];
    EXPECT_EQ(file.images[0].mimeType, "image/png");
    EXPECT_EQ(file.images[0].width, drawn.width);
    EXPECT_EQ(file.images[0].height, drawn.height);
    ASSERT_EQ(file.images[0].image.size(), drawn.rgba.size());  // the loader widens to RGBA
    // PNG is lossless, so the pixels must come back byte for byte.
    EXPECT_TRUE(std::equal(drawn.rgba.begin(), drawn.rgba.end(), file.images[0].image.begin()));
    ASSERT_EQ(file.samplers.size(), 1u);
    EXPECT_EQ(file.samplers[0].wrapS, TINYGLTF_TEXTURE_WRAP_REPEAT);
    EXPECT_EQ(file.samplers[0].wrapT, TINYGLTF_TEXTURE_WRAP_REPEAT);
    EXPECT_EQ(file.samplers[0].minFilter, TINYGLTF_TEXTURE_FILTER_LINEAR);
    EXPECT_EQ(file.samplers[0].magFilter, TINYGLTF_TEXTURE_FILTER_LINEAR);

    struct Want {
        const char* name;
        int primitive;  // in mesh 0, or -1 for mesh 1's only one
        bool textured;
        std::vector<double> colour;
        std::string alpha_mode;
    };
    // A texture replaces the material's colour instead of being tinted by it: the first material
    // is {10, 20, 30} but its factor is 1. A colour that is used is written as byte / 255, so an
    // alpha of 128 becomes about 0.502, and anything below 1 selects blending.
    const Want wants[] = {
        {"textured: the texture alone, cut at the viewport's alpha", 0, true, {1, 1, 1, 1}, "MASK"},
        {"translucent colour: blended", 1, false, {1, 0, 0, 128 / 255.0}, "BLEND"},
        {"texture missing from the dictionary: its colour", 2, false, {1 / 255.0, 2 / 255.0, 3 / 255.0, 4 / 255.0}, "BLEND"},
        {"id beyond the material list: opaque white", 3, false, {1, 1, 1, 1}, "OPAQUE"},
        {"textured without coordinates", -1, true, {1, 1, 1, 1}, "MASK"},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        const tinygltf::Primitive& p = w.primitive >= 0 ? file.meshes[0].primitives[std::size_t(w.primitive)]
                                                        : file.meshes[1].primitives[0];
        const tinygltf::Material& m = file.materials.at(std::size_t(p.material));
        EXPECT_TRUE(m.doubleSided);
        EXPECT_EQ(m.pbrMetallicRoughness.metallicFactor, 0);
        EXPECT_EQ(m.alphaMode, w.alpha_mode);
        // There is one embedded texture, so a textured material must point at index 0; tinygltf
        // gives -1 where there is none.
        EXPECT_EQ(m.pbrMetallicRoughness.baseColorTexture.index, w.textured ? 0 : -1);
        if (w.textured) {
            EXPECT_NEAR(m.alphaCutoff, 0.15, 1e-6);
            // Sampled at (0, 0) without stored coordinates, as the viewport does.
            EXPECT_EQ(p.attributes.count("TEXCOORD_0"), 1u);
        } else {
            EXPECT_EQ(p.attributes.count("TEXCOORD_0"), 0u);  // nothing samples them
        }
        ASSERT_EQ(m.pbrMetallicRoughness.baseColorFactor.size(), 4u);
        for (std::size_t c = 0; c < 4; ++c) EXPECT_NEAR(m.pbrMetallicRoughness.baseColorFactor[c], w.colour[c], 1e-6);
    }
    // Both textured primitives share one material.
    EXPECT_EQ(file.meshes[0].primitives[0].material, file.meshes[1].primitives[0].material);

    // The totals that build_glb reports must be those of the file, so they are summed again from
    // the accessors. A vertex shared inside a primitive counts once, while one used by two
    // primitives counts in both.
    std::uint64_t vertices = 0, triangles = 0;
    for (const auto& mesh : file.meshes) {
        for (const auto& p : mesh.primitives) {
            vertices += file.accessors.at(std::size_t(p.attributes.at("POSITION"))).count;
            triangles += file.accessors.at(std::size_t(p.indices)).count / 3;
        }
    }
    EXPECT_EQ(glb.vertices, vertices);
    EXPECT_EQ(glb.triangles, triangles);
    EXPECT_EQ(triangles, 7u);  // five of six in the body, two in the flat one
}

TEST(Glb, ShineBecomesMetallicAndSmooth) {
    struct Case {
        const char* name;
        std::optional<float> environment, specular;
        double metallic, roughness;
    };
    const Case cases[] = {
        {"no shine: rough, not metal", {}, {}, 0, 1},
        {"paint's environment map", 0.5f, {}, 0.5, 1 - 0.9 * std::sqrt(0.5)},
        {"specular alone", {}, 0.25f, 0, 1 - 0.9 * 0.5},
        {"both: the stronger smooths", 0.25f, 1.0f, 0.25, 0.1},
        {"coefficient above 1 counts as 1", 3.0f, {}, 1, 0.1},
    };
    rw::Model model;
    // All cases go into one model, one geometry each, so mesh i of the file belongs to case i.
    for (const Case& c : cases) {
        rw::Geometry g = square(c.name);
        g.materials[0].colour = {200, 30, 30, 255};
        // Left unset when the case has no value: an absent effect is a different input from a
        // coefficient of 0.
        if (c.environment) g.materials[0].shine.environment = rw::EnvironmentMap{*c.environment, false, ""};
        if (c.specular) g.materials[0].shine.specular = rw::Specular{*c.specular, ""};
        model.geometries.push_back(g);
    }
    const tinygltf::Model file = load(build_glb(model, nullptr, {"shine", UpAxis::z}), "shine");
    ASSERT_EQ(file.meshes.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const tinygltf::Material& m = file.materials.at(std::size_t(file.meshes[i].primitives.at(0).material));
        EXPECT_NEAR(m.pbrMetallicRoughness.metallicFactor, cases[i].metallic, 1e-6);
        EXPECT_NEAR(m.pbrMetallicRoughness.roughnessFactor, cases[i].roughness, 1e-6);
    }
}

TEST(Glb, OddValuesStillMakeAValidFile) {
    rw::Geometry g = square();
    // NaN and infinity can't be written as JSON numbers, and a position's bounds are stored in the
    // JSON, so one such vertex could spoil the whole file. Its z is finite and must survive.
    g.vertices[3] = {std::nanf(""), INFINITY, 1};
    // Neither a zero normal nor a NaN one can be scaled to unit length, so a plain division would
    // write NaN. Each must be replaced by some unit vector; which one is left open here.
    g.normals[0] = {0, 0, 0};
    g.normals[1] = {std::nanf(""), 0, 0};
    g.uvs[2] = {-INFINITY, 0.5f};
    g.materials = {material({255, 255, 255, 255}, "wall")};  // coordinates are written for a texture only
    rw::Model model;
    model.geometries = {g};
    rw::TextureDict dict;
    dict.textures = {texture("wall", 2, 2, 255)};
    const Glb glb = build_glb(model, &dict, {"odd", UpAxis::z});
    ASSERT_EQ(glb.error, "");
    const tinygltf::Model file = load(glb, "odd_values");
    const auto& p = file.meshes.at(0).primitives.at(0);
    for (float v : read_accessor<float>(file, p.attributes.at("POSITION"), 3)) EXPECT_TRUE(std::isfinite(v));
    for (float v : read_accessor<float>(file, p.attributes.at("TEXCOORD_0"), 2)) EXPECT_TRUE(std::isfinite(v));
    const auto normals = read_accessor<float>(file, p.attributes.at("NORMAL"), 3);
    for (std::size_t i = 0; i < normals.size(); i += 3)
        EXPECT_NEAR(std::sqrt(normals[i] * normals[i] + normals[i + 1] * normals[i + 1] + normals[i + 2] * normals[i + 2]),
                    1.0f, 1e-6f);
    const auto& positions = file.accessors.at(std::size_t(p.attributes.at("POSITION")));
    // The replaced coordinates stay within the square, so they don't stretch the bounds. The upper
    // z of 1 comes from the odd vertex, whose finite part was kept: the plain square is flat at z
    // 0.
    EXPECT_EQ(positions.minValues, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(positions.maxValues, (std::vector<double>{1, 1, 1}));
}

// Vertices no triangle uses, far away or not finite, stay out of the file and its bounds.
TEST(Glb, UnusedVerticesAreLeftOut) {
    rw::Geometry g = square();
    // Taken before the extra vertices are added, as it is the count the file should end up with.
    const std::size_t used = g.vertices.size();
    g.vertices.push_back({1e26f, -1e26f, 0});
    g.vertices.push_back({std::nanf(""), 0, 0});
    // The other per-vertex arrays grow along with the positions, so the new vertices are complete
    // and differ from the rest just in that no triangle names them.
    g.normals.resize(g.vertices.size(), {0, 0, 1});
    g.uvs.resize(g.vertices.size());
    g.colours.resize(g.vertices.size(), {255, 255, 255, 255});
    rw::Model model;
    model.geometries = {g};
    const Glb glb = build_glb(model, nullptr, {"unused", UpAxis::z});
    ASSERT_EQ(glb.error, "");
    EXPECT_EQ(glb.vertices, used);
    const tinygltf::Model file = load(glb, "unused_vertices");
    const auto& positions = file.accessors.at(std::size_t(file.meshes.at(0).primitives.at(0).attributes.at("POSITION")));
    EXPECT_EQ(positions.count, used);
    // Bounds taken over all stored vertices would reach 1e26 here, and a viewer that frames a
    // model by its bounds would show the square as a speck.
    EXPECT_EQ(positions.minValues, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(positions.maxValues, (std::vector<double>{1, 1, 0}));
}

TEST(Glb, BadInputs) {
    rw::Model good;
    good.geometries = {square()};
    good.geometries[0].materials = {material({255, 255, 255, 255}, "wall")};
    rw::TextureDict dict;
    dict.textures = {texture("wall", 2, 2, 255)};
    // Still holds a usable "wall" texture, so the untextured result below shows that the error
    // alone rules the dictionary out.
    rw::TextureDict broken = dict;
    broken.error = "ReadError: cut short";
    rw::Model failed = good;
    failed.error = "ReadError: not a DFF";
    rw::Model nothing_drawable = good;
    nothing_drawable.geometries[0].triangles = {{0, 1, 9, 0}};
    // The exact size of the good file, used as the limit in two cases. The name and axis must stay
    // the same as in the loop's options, because the name is stored in the file and a longer one
    // would change the size.
    const std::size_t whole = build_glb(good, &dict, {"x", UpAxis::z}).bytes.size();

    struct Case {
        const char* name;
        const rw::Model& model;
        const rw::TextureDict* dict;
        std::uint64_t max_bytes;
        std::string error_part;  // empty: a file is made
        std::uint64_t textures, meshes;
    };
    // The limit is inclusive: a file of exactly that size is made, and one byte less gives an
    // error. A limit of 64 is already too small for the geometry. A model with nothing to draw is
    // not an error and gives a valid file with just the root node.
    const Case cases[] = {
        {"model that failed to read", failed, &dict, GLB_MAX_BYTES, "ReadError: not a DFF", 0, 0},
        {"dictionary with an error: untextured", good, &broken, GLB_MAX_BYTES, "", 0, 1},
        {"no dictionary", good, nullptr, GLB_MAX_BYTES, "", 0, 1},
        {"nothing drawable: the root alone", nothing_drawable, &dict, GLB_MAX_BYTES, "", 0, 0},
        {"exactly at the limit", good, &dict, whole, "", 1, 1},
        {"one byte over the limit", good, &dict, whole - 1, "limit", 0, 0},
        {"limit below the geometry", good, &dict, 64, "limit", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlbOptions options{"x", UpAxis::z};
        options.max_bytes = c.max_bytes;
        const Glb glb = build_glb(c.model, c.dict, options);
        // An error has to come with no bytes at all, so a caller can't save half a file by
        // mistake.
        if (!c.error_part.empty()) {
            EXPECT_NE(glb.error.find(c.error_part), std::string::npos) << glb.error;
            EXPECT_TRUE(glb.bytes.empty());
            continue;
        }
        ASSERT_EQ(glb.error, "");
        EXPECT_LE(glb.bytes.size(), c.max_bytes);
        // The position of the case in the table gives each loaded file a name of its own.
        const tinygltf::Model file = load(glb, std::string("bad_input_") + std::to_string(&c - cases));
        EXPECT_EQ(file.images.size(), c.textures);
        EXPECT_EQ(file.meshes.size(), c.meshes);
        // One node for the root and one for each mesh.
        EXPECT_EQ(file.nodes.size(), 1 + c.meshes);
    }
}

// Prelit colours and a list with triangles that cover no area, through the real reader.
TEST(Glb, PrelitColoursArriveLinearAndEmptyTrianglesStayOut) {
    rwtest::GeometryDesc g;
    g.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
    g.colours = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 255}, {188, 188, 188, 255}, {0, 0, 0, 255}};
    // Two of the four triangles cover no area: {0, 2, 2} repeats a corner, and {0, 1, 4} has its
    // corners on one line at x 0, 1 and 2. The second has three different indices, so comparing
    // indices alone would not find it. That leaves two triangles and six indices.
    g.triangles = {{0, 1, 2, 0}, {0, 2, 2, 0}, {0, 2, 3, 0}, {0, 1, 4, 0}};
    g.materials = {rwtest::MaterialDesc{}};
    g.materials[0].with_texture = false;
    rwtest::ModelDesc desc;
    desc.frames = {"building"};
    desc.geometries = {g};
    desc.atomics = {{0, 0}};
    const rw::Model model("lit.dff", rwtest::build_dff(desc));
    ASSERT_EQ(model.error, "");
    ASSERT_EQ(model.geometries.at(0).colours.size(), 5u);

    const Glb glb = build_glb(model, nullptr, {"lit", UpAxis::z});
    ASSERT_EQ(glb.error, "");
    EXPECT_EQ(glb.triangles, 2u);
    const tinygltf::Model file = load(glb, "prelit");
    const tinygltf::Primitive& p = file.meshes.at(0).primitives.at(0);
    EXPECT_EQ(read_indices(file, p.indices).size(), 6u);
    EXPECT_EQ(p.attributes.count("TEXCOORD_0"), 0u);
    ASSERT_EQ(p.attributes.count("COLOR_0"), 1u);
    const tinygltf::Accessor& colours = file.accessors.at(std::size_t(p.attributes.at("COLOR_0")));
    // Three components, so the stored alpha is not written, not even the 128 of the second colour.
    EXPECT_EQ(colours.type, TINYGLTF_TYPE_VEC3);
    const auto rgb = read_accessor<float>(file, p.attributes.at("COLOR_0"), 3);
    const auto positions = read_accessor<float>(file, p.attributes.at("POSITION"), 3);
    ASSERT_EQ(rgb.size(), positions.size());
    // Each written vertex keeps its own colour, made linear: 188 is about half the light.
    for (std::size_t v = 0; v < positions.size() / 3; ++v) {
        // Vertices may be written in another order than they were stored, so each is traced back
        // to its source by position. All of them lie at z 0 and no two share both x and y, so
        // those two are enough.
        std::size_t source = 0;
        while (source < g.vertices.size() && (g.vertices[source][0] != positions[v * 3] ||
                                              g.vertices[source][1] != positions[v * 3 + 1]))
            ++source;
        ASSERT_LT(source, 4u) << "vertex " << v;  // the one only a thin triangle used is gone
        // One entry per source vertex that survives. For 188 the sRGB curve gives ((188 / 255 +
        // 0.055) / 1.055) ^ 2.4, about 0.5029, while 0 and 255 map to 0 and 1. The fourth float of
        // each array is unused.
        const std::array<float, 4> want[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5029f, 0.5029f, 0.5029f}};
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(rgb[v * 3 + k], want[source][k], 1e-4) << "vertex " << v;
    }
}

// A cache-like pair through the real readers: every triangle and every texture it uses arrives,
// with 16-bit indices while they fit and 32-bit ones beyond.
TEST(Glb, RealisticPairKeepsEveryTriangleAndTexture) {
    rwtest::DictPlan plan;
    plan.textures = 4;
    const rw::TextureDict dict("pair.txd", rwtest::realistic_txd(plan));
    ASSERT_EQ(dict.error, "");
    const rw::Model stored("pair.dff", rwtest::build_dff(rwtest::grid_model(200, 100, 3, "tex")));
    ASSERT_EQ(stored.error, "");
    // A flat normal per face splits the vertices along every column: more than 16 bits index.
    rw::Model flat("wide.dff", rwtest::build_dff(rwtest::grid_model(400, 100, 1, "tex")));
    ASSERT_EQ(flat.error, "");
    // Cleared after reading, so the exporter has to work out a normal for each face. Corners that
    // meet at a point but belong to faces with different normals can then no longer share a
    // vertex.
    flat.geometries[0].normals.clear();

    // Of the four textures in the dictionary, each model must embed just the ones its materials
    // use: three for the first and one for the second.
    const struct {
        const char* name;
        const rw::Model& model;
        int index_type;
        std::size_t images;  // tex0.. of the dictionary's four
    } cases[] = {{"stored normals", stored, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, 3},
                 {"flat normals", flat, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Glb glb = build_glb(c.model, &dict, {"pair", UpAxis::z});
        ASSERT_EQ(glb.error, "");
        const tinygltf::Model file = load(glb, std::string("realistic_") + (&c == cases ? "stored" : "flat"));
        std::uint64_t triangles = 0, vertices = 0;
        bool wide = false;
        for (const auto& mesh : file.meshes) {
            for (const auto& p : mesh.primitives) {
                triangles += file.accessors.at(std::size_t(p.indices)).count / 3;
                // Indices count from the start of their own primitive, so the largest primitive
                // decides whether 16 bits are enough. The figure is there for the failure message;
                // the check itself looks at the index type.
                vertices = std::max<std::uint64_t>(vertices, file.accessors.at(std::size_t(p.attributes.at("POSITION"))).count);
                wide = wide || file.accessors.at(std::size_t(p.indices)).componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
            }
        }
        // The reader's own count is the reference, so a triangle lost anywhere in batching or
        // writing shows up here.
        EXPECT_EQ(triangles, c.model.stats().triangles);
        EXPECT_EQ(file.images.size(), c.images);
        EXPECT_EQ(wide, c.index_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) << vertices << " vertices";
        expect_same_corners(c.model, file);
    }
}

}  // namespace
}  // namespace kolvane
