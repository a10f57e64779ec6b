/*
 * Checks the path from a parsed model to drawable data. build_batches groups each geometry's
 * triangles by material id and resolves colour, texture name and shine. pack_vertices then expands
 * one batch into interleaved floats, reading positions, normals and coordinates from the same
 * model, so batch and model must belong together. texture_map supplies the other half of the
 * lookup, from lower-cased texture names to positions in a dictionary.
 */
#include "core/batches.h"

#include <gtest/gtest.h>

namespace kolvane {
namespace {

// The texture name defaults to empty, which stands for an untextured material.
rw::Material material(rw::Rgba8 colour, std::string texture = "") {
    rw::Material m;
    m.colour = colour;
    m.texture = std::move(texture);
    return m;
}

// A unit square in the z = 0 plane, two triangles of material 0.
rw::Geometry square() {
    rw::Geometry g;
    g.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Each entry is three vertex indices followed by a material id.
    g.triangles = {{0, 1, 2, 0}, {0, 2, 3, 0}};
    g.materials = {material({255, 255, 255, 255})};
    return g;
}

// The model's error stays empty, and build_batches depends on that: a model with an error gives no
// batches.
rw::Model model_of(std::vector<rw::Geometry> geometries) {
    rw::Model m;
    m.geometries = std::move(geometries);
    return m;
}

TEST(Batches, GroupByFirstAppearanceOfMaterialIds) {
    rw::Geometry g = square();
    // The material ids run 2, 0, 2, 5, so batches come in the order 2, 0, 5, and the first batch
    // joins the first and third triangles. Sorting by id would put 0 first.
    g.triangles = {{0, 1, 2, 2}, {0, 2, 3, 0}, {0, 1, 3, 2}, {1, 2, 3, 5}};
    // Channels are divided by 255, so 51 becomes 0.2 and 102 becomes 0.4. The name's last byte is
    // a Latin-1 capital, and lower-casing must turn C0 into E0.
    g.materials = {material({255, 0, 0, 255}), material({1, 2, 3, 4}, "x"), material({0, 51, 255, 102}, "Brick\xC0"),
                   material({9, 9, 9, 9})};
    const auto batches = build_batches(model_of({g}));

    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].material_id, 2u);
    EXPECT_EQ(batches[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 3}));
    EXPECT_EQ(batches[0].tex_name, "brick\xE0");
    EXPECT_EQ(batches[0].colour, (std::array<float, 4>{0.0f, 0.2f, 1.0f, 0.4f}));
    EXPECT_EQ(batches[1].material_id, 0u);
    EXPECT_EQ(batches[1].indices, (std::vector<std::uint32_t>{0, 2, 3}));
    EXPECT_EQ(batches[1].tex_name, "");
    EXPECT_EQ(batches[1].colour, (std::array<float, 4>{1, 0, 0, 1}));
    // An id beyond the material list: opaque white, untextured.
    EXPECT_EQ(batches[2].material_id, 5u);
    EXPECT_EQ(batches[2].tex_name, "");
    EXPECT_EQ(batches[2].colour, (std::array<float, 4>{1, 1, 1, 1}));
}

TEST(Batches, CarryTheMaterialsShine) {
    rw::Geometry g = square();
    g.triangles = {{0, 1, 2, 0}, {0, 2, 3, 1}, {0, 1, 3, 2}};
    rw::Material env = material({255, 255, 255, 255}, "paint");
    env.shine.environment = rw::EnvironmentMap{0.5f, false, "VehicleEnvMap128"};
    env.shine.reflection = rw::Reflection{{2, 3}, {0.25f, 0.5f}, 10};
    env.shine.specular = rw::Specular{0.8f, "gloss"};
    rw::Material spec_only = material({255, 255, 255, 255});
    spec_only.shine.specular = rw::Specular{0.3f, ""};
    // A reflection matters only together with an environment map. Without one, the batch keeps the
    // identity transform of scale 1, 1 and offset 0, 0.
    spec_only.shine.reflection = rw::Reflection{{2, 3}, {0.25f, 0.5f}, 10};  // nothing to transform
    g.materials = {env, spec_only, material({1, 1, 1, 255})};
    const auto batches = build_batches(model_of({g}));
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].environment, 0.5f);
    EXPECT_EQ(batches[0].environment_tex, "vehicleenvmap128");
    // The transform is the reflection's first pair followed by its second; the third value, 10, is
    // not part of it.
    EXPECT_EQ(batches[0].environment_transform, (std::array<float, 4>{2, 3, 0.25f, 0.5f}));
    EXPECT_EQ(batches[0].specular, 0.8f);
    EXPECT_EQ(batches[1].environment, 0.0f);
    EXPECT_EQ(batches[1].environment_transform, (std::array<float, 4>{1, 1, 0, 0}));
    EXPECT_EQ(batches[1].specular, 0.3f);
    EXPECT_EQ(batches[2].environment, 0.0f);
    EXPECT_EQ(batches[2].specular, 0.0f);
}

TEST(Batches, TheGamesOwnTexturesLayerOverTheMaterialColour) {
    rw::Geometry g = square();
    g.triangles = {{0, 1, 2, 0}, {0, 2, 3, 1}};
    // Both materials have the same colour, so only the texture name can decide whether a batch is
    // tinted.
    g.materials = {material({20, 20, 20, 255}, "VehicleGrunge256"), material({20, 20, 20, 255}, "lapd1")};
    const auto batches = build_batches(model_of({g}));
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_TRUE(batches[0].tinted);
    EXPECT_FALSE(batches[1].tinted);
}

TEST(Batches, DropWhatCannotBeDrawn) {
    rw::Geometry partly_bad = square();
    // The square has vertices 0 to 3, so any triangle naming 4 or 7 is dropped whole. Only the
    // second one survives, and its id 1 forms a batch even though the material list has a single
    // entry.
    partly_bad.triangles = {{0, 1, 4, 0}, {0, 2, 3, 1}, {7, 2, 3, 2}, {4, 4, 4, 1}};
    rw::Geometry all_bad = square();
    all_bad.triangles = {{0, 1, 4, 0}};
    rw::Geometry no_triangles = square();
    no_triangles.triangles.clear();
    rw::Geometry no_vertices = square();
    // The triangles stay, but without vertices each of their indices is out of range.
    no_vertices.vertices.clear();

    struct Case {
        const char* name;
        std::vector<rw::Geometry> geometries;
        std::string error;
        // (geometry, material id, indices) of each batch.
        std::vector<std::tuple<std::size_t, std::uint32_t, std::vector<std::uint32_t>>> want;
    };
    // Batches record the geometry's position in the model, not a running count: in the third case
    // the two good squares sit at 1 and 4 and must be reported so.
    const Case cases[] = {
        {"out-of-range triangles dropped, ids of dropped ones get no group", {partly_bad}, "", {{0, 1, {0, 2, 3}}}},
        {"every index out of range", {all_bad}, "", {}},
        {"empty geometries beside good ones keep their positions",
         {no_triangles, square(), no_vertices, all_bad, square()},
         "",
         {{1, 0, {0, 1, 2, 0, 2, 3}}, {4, 0, {0, 1, 2, 0, 2, 3}}}},
        {"model with an error", {square()}, "ReadError: cut short", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rw::Model m = model_of(c.geometries);
        // The geometry itself is valid, so the error text alone has to suppress the batches.
        m.error = c.error;
        const auto batches = build_batches(m);
        ASSERT_EQ(batches.size(), c.want.size());
        for (std::size_t i = 0; i < batches.size(); ++i) {
            EXPECT_EQ(batches[i].geometry, std::get<0>(c.want[i]));
            EXPECT_EQ(batches[i].material_id, std::get<1>(c.want[i]));
            EXPECT_EQ(batches[i].indices, std::get<2>(c.want[i]));
        }
    }
}

TEST(Batches, PackedVerticesUseStoredDataOnlyWhenItCoversEveryVertex) {
    using V = std::array<float, 8>;
    rw::Geometry base;
    base.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 0, 3}, {5, 5, 5}};
    // The second triangle repeats vertex 3, so its edges have no length and no flat normal exists.
    // Its corners must come out with a zero normal, not the NaN that dividing by a zero length
    // would give.
    base.triangles = {{0, 1, 2, 0}, {3, 3, 3, 0}};

    rw::Geometry stored = base;
    stored.normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, 0.5f, 0}};
    stored.uvs = {{0.25f, 0.5f}, {1, 0}, {0, 1}, {-2, 3}};
    rw::Geometry short_normals = stored;
    // Three normals for four vertices: the whole geometry switches to flat normals, including the
    // vertices that still have a stored one.
    short_normals.normals.pop_back();
    rw::Geometry long_uvs = stored;
    // Five coordinates for four vertices count as a mismatch too, so a surplus is rejected just
    // like a shortage.
    long_uvs.uvs.push_back({9, 9});

    struct Case {
        const char* name;
        rw::Geometry geometry;
        bool stored_normals, has_uvs;
        std::vector<V> want;
    };
    // (0,0,0) (2,0,0) (0,0,3): the flat normal is (2,0,0) x (0,0,3) normalised, -Y. The last
    // triangle is degenerate.
    const Case cases[] = {
        {"stored normals and coordinates", stored, true, true,
         {{0, 0, 0, 1, 0, 0, 0.25f, 0.5f},
          {2, 0, 0, 0, 1, 0, 1, 0},
          {0, 0, 3, 0, 0, 1, 0, 1},
          {5, 5, 5, 0.5f, 0.5f, 0, -2, 3},
          {5, 5, 5, 0.5f, 0.5f, 0, -2, 3},
          {5, 5, 5, 0.5f, 0.5f, 0, -2, 3}}},
        {"fewer normals than vertices: flat", short_normals, false, true,
         {{0, 0, 0, 0, -1, 0, 0.25f, 0.5f},
          {2, 0, 0, 0, -1, 0, 1, 0},
          {0, 0, 3, 0, -1, 0, 0, 1},
          {5, 5, 5, 0, 0, 0, -2, 3},
          {5, 5, 5, 0, 0, 0, -2, 3},
          {5, 5, 5, 0, 0, 0, -2, 3}}},
        {"more coordinates than vertices: (0, 0)", long_uvs, true, false,
         {{0, 0, 0, 1, 0, 0, 0, 0},
          {2, 0, 0, 0, 1, 0, 0, 0},
          {0, 0, 3, 0, 0, 1, 0, 0},
          {5, 5, 5, 0.5f, 0.5f, 0, 0, 0},
          {5, 5, 5, 0.5f, 0.5f, 0, 0, 0},
          {5, 5, 5, 0.5f, 0.5f, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rw::Model m = model_of({c.geometry});
        const auto batches = build_batches(m);
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(batches[0].stored_normals, c.stored_normals);
        EXPECT_EQ(batches[0].has_uvs, c.has_uvs);
        // The leading 42 must survive, and it shifts all packed floats by one position in the
        // checks below.
        std::vector<float> data{42};  // appended to, not replaced
        pack_vertices(m, batches[0], data);
        // Vertices are written out per triangle corner without sharing, so two triangles give six.
        ASSERT_EQ(data.size(), 1 + c.want.size() * FLOATS_PER_VERTEX);
        EXPECT_EQ(data[0], 42);
        for (std::size_t v = 0; v < c.want.size(); ++v) {
            for (std::size_t f = 0; f < FLOATS_PER_VERTEX; ++f)
                EXPECT_FLOAT_EQ(data[1 + v * FLOATS_PER_VERTEX + f], c.want[v][f]) << "vertex " << v << " float " << f;
        }

        // Packed piece by piece, the same floats in the same order.
        std::vector<float> pieces;
        // The last two arguments are a first triangle and a count. The batch has two triangles, so
        // the third call starts past the end and must add nothing.
        for (std::size_t first = 0; first < 3; ++first) pack_vertices(m, batches[0], pieces, first, 1);
        EXPECT_EQ(pieces, std::vector<float>(data.begin() + 1, data.end()));
    }
}

TEST(Batches, TextureMapKeepsTheLastUsableTextureOfEachName) {
    // The byte count is given apart from the size, so a texture can be built whose pixels do not
    // fill its dimensions.
    auto texture = [](std::string name, int size, std::size_t bytes) {
        rw::Texture t;
        t.name = std::move(name);
        t.width = t.height = size;
        t.rgba.assign(bytes, 0);
        return t;
    };
    rw::TextureDict dict;
    // A 2 by 2 texture needs 16 bytes. "ROAD" at position 2 replaces "road" at 0, "short" lacks
    // one byte and is left out, and the empty "wall" at 5 does not displace the usable one at 1.
    // Names are lower-cased as Latin-1, so C9 becomes E9.
    dict.textures = {texture("road", 2, 16),     texture("Wall", 2, 16),   texture("ROAD", 2, 16),
                     texture("\xC9T\xC9", 1, 4), texture("short", 2, 15), texture("wall", 0, 0)};
    EXPECT_EQ(texture_map(dict), (std::map<std::string, std::size_t>{{"road", 2}, {"wall", 1}, {"\xE9t\xE9", 3}}));

    // The textures are still in place, so this shows that the error alone empties the map.
    dict.error = "ReadError: cut short";
    EXPECT_TRUE(texture_map(dict).empty());
}

}  // namespace
}  // namespace kolvane
