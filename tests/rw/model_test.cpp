/*
 * Builds models as bytes with the writer fixtures, parses them and compares the result with what
 * was written. Nearly all go through parse(), which also reads the same bytes for names, from
 * memory and from a file, and demands the same answer, so each fixture tests both kinds of read.
 * The order of reading shows in the failures: the geometry list is looked for first, then frames,
 * geometries and atomics are read, and what came before an error is kept. Damage ends in a model
 * or one error line, never in an exception.
 */
#include "rw/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>

#include "fixtures/dff_writer.h"
#include "fixtures/temp_files.h"

using namespace rw;
using namespace rwtest;

namespace {

using Tris = std::vector<Triangle>;

// The one error for a root that is no readable Clump, whether the type is wrong, the header is
// short or the size runs past the end.
const std::string NOT_A_DFF = "format: not a DFF (first chunk is not a Clump)";

// The same bytes read for names piecemeal from a file, as ranking reads them.
Model names_from_file(const Buf& b) {
    // The path is made once per run and the file is rewritten on each call, so two calls must not
    // overlap. The clock keeps separate runs apart.
    static const std::string path =
        (std::filesystem::temp_directory_path() /
         ("kolvane-model-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".dff"))
            .string();
    rwtest::write_file(path, b);
    Model m(path, ModelRead::names);
    // The file goes away before the model is compared, so whatever the checks look at must have
    // been read by the constructor.
    std::filesystem::remove(path);
    return m;
}

// A read for names must say what a full read says: the same error, names, counts and materials
// in use. Every parse in this file checks that, so each fixture here, sound or damaged, is also a
// case for it.
void expect_names_read_agrees(const Model& full, const Buf& b) {
    Model from_file = names_from_file(b);
    // The temporary file's path is replaced so that both names reads carry the full model's path.
    from_file.path = full.path;
    for (const Model& names : {Model(full.path, b, ModelRead::names), from_file}) {
        EXPECT_EQ(names.error, full.error);
        EXPECT_EQ(names.error_kind, full.error_kind);
        EXPECT_EQ(names.frame_names, full.frame_names);
        EXPECT_EQ(names.atomic_names, full.atomic_names);
        EXPECT_EQ(names.stats(), full.stats());
        EXPECT_EQ(names.atomics, full.atomics);
        EXPECT_EQ(names.skeleton, full.skeleton);
        // The sizes are asserted because the loops index both lists by the full model's length. An
        // ASSERT leaves this helper alone; the calling test goes on.
        ASSERT_EQ(names.frames.size(), full.frames.size());
        for (std::size_t i = 0; i < full.frames.size(); ++i) {
            EXPECT_EQ(names.frames[i].name, full.frames[i].name);
            EXPECT_EQ(names.frames[i].parent, full.frames[i].parent);
            EXPECT_EQ(names.frames[i].bone_id, full.frames[i].bone_id);
        }
        ASSERT_EQ(names.geometries.size(), full.geometries.size());
        for (std::size_t i = 0; i < full.geometries.size(); ++i) {
            const Geometry& n = names.geometries[i];
            const Geometry& f = full.geometries[i];
            // A full read has its arrays and no summary. A read for names has a summary and empty
            // arrays, and stats() must still come out the same for both.
            EXPECT_FALSE(f.summary);
            ASSERT_TRUE(n.summary);
            EXPECT_TRUE(n.vertices.empty() && n.normals.empty() && n.uvs.empty() && n.colours.empty() &&
                        n.triangles.empty());
            EXPECT_EQ(n.name, f.name);
            ASSERT_EQ(n.materials.size(), f.materials.size());
            // Works out from the full read's triangles which materials are used; t[3] is the
            // material index. An index beyond the list marks nothing, as with 99 in a list of one,
            // and the names read must treat it the same way.
            std::vector<std::uint8_t> used(f.materials.size(), 0);
            for (const Triangle& t : f.triangles)
                if (t[3] < used.size()) used[t[3]] = 1;
            EXPECT_EQ(n.summary->material_used, used) << "geometry " << i;
            for (std::size_t k = 0; k < f.materials.size(); ++k) {
                EXPECT_EQ(n.materials[k].texture, f.materials[k].texture);
                EXPECT_EQ(n.materials[k].mask, f.materials[k].mask);
                EXPECT_EQ(n.materials[k].colour, f.materials[k].colour);
            }
        }
    }
}

Model parse(const Buf& b) {
    // The bytes are passed in, so this path is a label and no such file is opened.
    Model m("cache/3f9a07c2.dff", b);
    expect_names_read_agrees(m, b);
    return m;
}

// The failure's kind, and the error line that names it by its word.
void expect_failure(const Model& m, ErrorKind kind) {
    EXPECT_EQ(m.error_kind, kind) << m.error;
    // Checks that the line starts with the kind's word, a colon and a space, which ties the text
    // to error_kind.
    EXPECT_EQ(m.error.rfind(std::string(kind_word(kind)) + ": ", 0), 0u) << m.error;
}

// Three vertices, one triangle, one textured material: the smallest useful geometry.
GeometryDesc triangle_geometry() {
    GeometryDesc g;
    g.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}};
    g.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    g.uv_sets = {{{0, 0}, {1, 0}, {0, 1}}};
    g.colours = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    // Each triangle is three vertex indices and then a material index. The corners run
    // counter-clockwise seen from +Z, in line with the normals.
    g.triangles = {{0, 1, 2, 0}};
    g.materials = {{{10, 20, 30, 40}, "Brick_Wall", "brick_a", true}};
    return g;
}

Buf dff_of(const std::vector<Buf>& geometry_chunks, const std::vector<FrameDesc>& frames = {},
           const std::vector<std::pair<std::uint32_t, std::uint32_t>>& atomics = {}) {
    // Takes finished geometry chunks, so a test can slip a damaged or strange one into a sound
    // model. Each atomic pair is a frame index and a geometry index, and the Clump declares as
    // many atomics as there are pairs.
    std::vector<Buf> children{frame_list_chunk(frames), geometry_list_chunk(geometry_chunks)};
    for (const auto& [f, g] : atomics) children.push_back(atomic_chunk(f, g));
    return clump_chunk(children, std::uint32_t(atomics.size()));
}

// A Geometry chunk with a Struct built from `g` and whatever other children a test wants.
Buf geometry_with(const GeometryDesc& g, const std::vector<Buf>& children) {
    // The caller gives all the children after the Struct: without a material list or Extension
    // among them the chunk has none, even when `g` describes materials.
    Buf body = geometry_struct_chunk(g);
    for (const Buf& c : children) append(body, c);
    return chunk(C_GEOMETRY, body, g.library_id);
}

TEST(Model, ReadsEveryPartOfASimpleModel) {
    ModelDesc recipe;
    recipe.frames = {"root", "body_hi"};
    recipe.geometries = {triangle_geometry()};
    // The atomic joins frame 1 to geometry 0, and that is where the geometry gets the name
    // "body_hi" from; the geometry stores no name itself.
    recipe.atomics = {{1, 0}};
    const Model m = parse(build_dff(recipe));

    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.path, "cache/3f9a07c2.dff");
    EXPECT_EQ(m.name, "3f9a07c2.dff");
    EXPECT_EQ(m.frame_names, (std::vector<std::string>{"root", "body_hi"}));
    EXPECT_EQ(m.atomic_names, std::vector<std::string>{"body_hi"});
    ASSERT_EQ(m.geometries.size(), 1u);
    const Geometry& g = m.geometries[0];
    EXPECT_EQ(g.name, "body_hi");
    EXPECT_EQ(g.vertices, (std::vector<Vec3f>{{0, 0, 0}, {1, 0, 0}, {0, 2, 0}}));
    EXPECT_EQ(g.normals, (std::vector<Vec3f>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}));
    EXPECT_EQ(g.uvs, (std::vector<Vec2f>{{0, 0}, {1, 0}, {0, 1}}));
    EXPECT_EQ(g.colours, (std::vector<Rgba8>{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}));
    EXPECT_EQ(g.triangles, (Tris{{0, 1, 2, 0}}));
    ASSERT_EQ(g.materials.size(), 1u);
    EXPECT_EQ(g.materials[0].colour, (Rgba8{10, 20, 30, 40}));
    EXPECT_EQ(g.materials[0].texture, "Brick_Wall");  // neither trimmed nor lower-cased
    EXPECT_EQ(g.materials[0].mask, "brick_a");
    EXPECT_EQ(m.stats(), (Stats{1, 3, 1, 1}));
}

TEST(Model, RootMustBeAReadableClump) {
    // The second item is the frame count to claim; left empty, the writer uses the real number.
    const Buf good = build_dff({{"f"}, {}, {triangle_geometry()}, {{0, 0}}});
    const Buf uv_dict = chunk(C_UVANIMDICT, cat({chunk(C_STRUCT, Buf(4))}));
    const struct {
        const char* name;
        Buf in;
        std::string error;
    } cases[] = {
        {"empty file", Buf{}, NOT_A_DFF},
        {"11 bytes", Buf(11), NOT_A_DFF},
        {"a texture dictionary", chunk(C_TEXDICTIONARY, chunk(C_STRUCT, Buf(4))), NOT_A_DFF},
        {"Clump cut short", truncate(good, good.size() - 1), NOT_A_DFF},
        {"Clump after some other chunk", cat({chunk(C_STRUCT, Buf(4)), good}), NOT_A_DFF},
        // UV Animation Dictionaries may precede the Clump; they are stepped over.
        {"UV animation dictionary then Clump", cat({uv_dict, good}), ""},
        {"two UV animation dictionaries then Clump", cat({uv_dict, uv_dict, good}), ""},
        {"UV animation dictionary alone", uv_dict, NOT_A_DFF},
        {"UV animation dictionary then a cut Clump", cat({uv_dict, truncate(good, 40)}), NOT_A_DFF},
        {"UV animation dictionary then a dictionary",
         cat({uv_dict, chunk(C_TEXDICTIONARY, chunk(C_STRUCT, Buf(4)))}), NOT_A_DFF},
        {"UV animation dictionary running past the end", cat({header(C_UVANIMDICT, 1000), good}), NOT_A_DFF},
        {"Clump then trailing bytes", cat({good, Buf(7, 0xEE)}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Model m = parse(c.in);
        EXPECT_EQ(m.error, c.error);
        EXPECT_EQ(m.error_kind, c.error.empty() ? KIND_NONE : KIND_FORMAT);
        // A root failure must leave no geometry behind, not even in the cases where a sound Clump
        // follows the chunk that was refused.
        EXPECT_EQ(m.geometries.size(), c.error.empty() ? 1u : 0u);
        if (c.error.empty()) {
            EXPECT_EQ(m.atomic_names, std::vector<std::string>{"f"});
        }
    }
}

TEST(Model, EveryCutOfAModelIsNotADff) {
    const Buf good = build_dff({{"f"}, {}, {triangle_geometry()}, {{0, 0}}});
    // The loop stops one byte short of the whole file, so in each round either the 12-byte header
    // is incomplete or the Clump's size passes the end. Both are settled before anything inside is
    // read, which is why the model must be empty.
    for (std::size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        const Model m = parse(truncate(good, n));
        EXPECT_EQ(m.error, NOT_A_DFF);
        EXPECT_TRUE(m.geometries.empty() && m.frame_names.empty() && m.atomic_names.empty());
    }
}

// A cut whose Clump header is mended to end at the cut: the inner chunks are then damaged in
// every possible place, and the reader must come back with a model or one error line.
TEST(Model, CutsInsideAMendedClumpNeverCrash) {
    // Two geometries, two frames and two atomics, so that cuts also fall between one item of a
    // list and the next.
    ModelDesc recipe = grid_model(3, 2, 2);
    recipe.geometries.push_back(triangle_geometry());
    recipe.frames.push_back("second");
    recipe.atomics.push_back({1, 1});
    const Buf good = build_dff(recipe);
    for (std::size_t n = 12; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        Buf cut = truncate(good, n);
        const std::uint32_t size = std::uint32_t(n - 12);
        // Bytes 4 to 7 hold the Clump's size, low byte first. Setting them to n - 12 makes the
        // Clump end at the cut, so the root check passes and the damage is met further in.
        for (int i = 0; i < 4; ++i) cut[4 + i] = std::uint8_t(size >> (8 * i));
        Model m;
        ASSERT_NO_THROW(m = parse(cut));
        if (!m.error.empty()) {
            // Passes KIND_FORMAT through and turns any other kind into a demand for
            // KIND_TRUNCATED, so an io or memory error would fail here.
            expect_failure(m, m.error_kind == KIND_FORMAT ? KIND_FORMAT : KIND_TRUNCATED);
            EXPECT_EQ(m.error.find('\n'), std::string::npos);
            // Atomics are read after frames and geometries, so a parse that failed earlier cannot
            // have recorded any names.
            EXPECT_TRUE(m.atomic_names.empty());
        }
    }
}

TEST(Model, RandomDamageNeverCrashes) {
    const Buf good = build_dff(grid_model(4, 3, 2));
    // A fixed seed makes the 3000 rounds the same on each run, so a reported round can be
    // repeated. parse() also checks that the names read agrees on the damaged bytes.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        Buf b = good;
        const int flips = 1 + int(rng() % 8);
        for (int i = 0; i < flips; ++i) {
            const std::size_t at = rng() % b.size();
            // Mostly small changes, sometimes a whole word of 0xFF, the classic huge count.
            if (rng() % 4 == 0 && at + 4 <= b.size())
                for (int k = 0; k < 4; ++k) b[at + k] = 0xFF;
            else
                b[at] = std::uint8_t(rng());
        }
        Model m;
        ASSERT_NO_THROW(m = parse(b)) << "round " << round;
    }
    std::vector<std::uint8_t> noise(512);
    for (int round = 0; round < 500; ++round) {
        for (auto& v : noise) v = std::uint8_t(rng());
        // The first word is set to the Clump's type, low byte first, so the noise is not refused
        // for its type. The size and all that follows stay random.
        noise[0] = std::uint8_t(C_CLUMP);
        noise[1] = noise[2] = noise[3] = 0;
        ASSERT_NO_THROW(parse(noise));
    }
}

TEST(Model, NoGeometryListFailsBeforeTheFrames) {
    const Model m = parse(clump_chunk({frame_list_chunk({"a", "b"})}));
    EXPECT_EQ(m.error, "format: no GeometryList");
    // The frame list is sound, yet no names are kept, because the missing geometry list ends the
    // parse before the frames are read.
    EXPECT_TRUE(m.frame_names.empty());
}

TEST(Model, GeometryWithoutStructKeepsWhatCameBefore) {
    const Buf no_struct = chunk(C_GEOMETRY, material_list_chunk({{}}));
    // The sound third geometry is not reached: the parse stops at the second one and does not skip
    // it, as the single geometry below shows.
    const Buf b = dff_of({geometry_chunk(triangle_geometry()), no_struct, geometry_chunk(triangle_geometry())},
                         {"a", "b"}, {{0, 0}, {1, 2}});
    const Model m = parse(b);
    EXPECT_EQ(m.error, "format: geometry without a Struct");
    ASSERT_EQ(m.geometries.size(), 1u);
    // Geometries are named when the atomics are read, and that step comes after all of them.
    EXPECT_EQ(m.geometries[0].name, "");  // naming never ran
    EXPECT_EQ(m.frame_names, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(m.atomic_names.empty());
}

TEST(Model, ShortReadInALaterGeometryKeepsTheEarlierOnes) {
    GeometryDesc big = triangle_geometry();
    // A thousand vertices would need 4000 bytes for their colours alone, more than this whole file
    // has. The geometry being read is dropped and the finished one stays.
    big.vertex_count = 1000;  // the data hold three
    const Model m = parse(dff_of({geometry_chunk(triangle_geometry()), geometry_chunk(big)}, {"a"}, {{0, 0}}));
    expect_failure(m, KIND_TRUNCATED);
    EXPECT_EQ(m.geometries.size(), 1u);
    EXPECT_EQ(m.frame_names, std::vector<std::string>{"a"});
    EXPECT_TRUE(m.atomic_names.empty());
}

TEST(Model, OtherGeometryListChildrenArePassedOver) {
    // The list's Struct claims 9 geometries, but the Geometry chunks found are what counts. The
    // Clump has no frame list either, and that is no error.
    const Buf list = chunk(C_GEOMETRYLIST, cat({chunk(C_STRUCT, Buf{9, 0, 0, 0}), chunk(0x1234, Buf(8)),
                                                geometry_chunk(triangle_geometry())}));
    const Model m = parse(clump_chunk({list}));
    EXPECT_EQ(m.error, "");
    EXPECT_EQ(m.geometries.size(), 1u);
}

// Lighting floats (12 bytes) follow the 16-byte header only below version 0x34000.
TEST(Geometry, LightingBlockFollowsTheGeometrysVersion) {
    // The five ids lie on both sides of the limit. 0x33F becomes 0x33F00 and has the block, 0x340
    // becomes 0x34000 and has not, and the packed 0x1000FFFF also unpacks to 0x34000.
    const struct {
        const char* name;
        std::uint32_t library_id;
    } cases[] = {
        {"old-style 0x310 (0x31000)", 0x310},
        {"old-style 0x33F (0x33F00)", 0x33F},
        {"old-style 0x340 (exactly 0x34000)", 0x340},
        {"packed 0x34000", 0x1000FFFF},
        {"San Andreas", SA_LIBRARY_ID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryDesc g = triangle_geometry();
        g.library_id = c.library_id;
        const Model m = parse(dff_of({geometry_chunk(g)}));
        ASSERT_EQ(m.error, "");
        // A wrong decision would shift what follows by 12 bytes, so comparing the vertices and
        // triangles is enough to show it.
        EXPECT_EQ(m.geometries[0].vertices, triangle_geometry().vertices);
        EXPECT_EQ(m.geometries[0].triangles, (Tris{{0, 1, 2, 0}}));
    }
}

TEST(Geometry, TheGeometryChunksVersionDecidesNotTheStructs) {
    GeometryDesc g = triangle_geometry();
    g.library_id = 0x310;  // Struct with the lighting block, Geometry header old-style
    // Bytes 0 to 11 are the Geometry header and 12 to 23 the Struct header, whose version word is
    // at 20. The loops below change that word and leave the Geometry's own at 8.
    Buf geo = geometry_chunk(g);
    // Give the Struct (at offset 12 of the Geometry chunk) a San Andreas id: still skipped.
    for (int i = 0; i < 4; ++i) geo[20 + i] = std::uint8_t(SA_LIBRARY_ID >> (8 * i));
    // If the Struct's new id were followed, the 12 lighting bytes would be read as colours and all
    // later fields would be off.
    Model m = parse(dff_of({geo}));
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.geometries[0].vertices, g.vertices);

    // And the other way round: an old Struct id under a San Andreas Geometry is not skipped.
    g.library_id = SA_LIBRARY_ID;
    geo = geometry_chunk(g);
    for (int i = 0; i < 4; ++i) geo[20 + i] = std::uint8_t(0x310 >> (8 * i));
    m = parse(dff_of({geo}));
    ASSERT_EQ(m.error, "");
    // Here the writer put no lighting block in, so skipping one would lose 12 bytes of real data.
    EXPECT_EQ(m.geometries[0].vertices, g.vertices);
}

TEST(Geometry, TextureCoordinateSets) {
    const std::vector<V2> set0{{0.5f, 0.25f}, {1, 1}, {2, 3}};
    const std::vector<V2> other{{9, 9}, {9, 9}, {9, 9}};
    // The number in bits 16 to 23 wins when it is not zero; otherwise GF_TEXTURED2 means two sets
    // and GF_TEXTURED one. The last case sets both kinds and expects one set.
    const struct {
        const char* name;
        std::uint32_t format;
        std::size_t sets_written;
    } cases[] = {
        {"none", GF_POSITIONS, 0},
        {"GF_TEXTURED", GF_TEXTURED, 1},
        {"GF_TEXTURED2", GF_TEXTURED2, 2},
        {"both flags: two sets", GF_TEXTURED | GF_TEXTURED2, 2},
        {"bits 16-23 = 3", 3u << 16, 3},
        {"bits 16-23 = 1 beat GF_TEXTURED2", (1u << 16) | GF_TEXTURED2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryDesc g = triangle_geometry();
        g.colours.clear();
        g.format = c.format;
        g.uv_sets.clear();
        // Sets after the first are filled with nines, so a reader that kept the wrong set would
        // show it.
        for (std::size_t s = 0; s < c.sets_written; ++s) g.uv_sets.push_back(s == 0 ? set0 : other);
        const Model m = parse(dff_of({geometry_chunk(g)}));
        ASSERT_EQ(m.error, "");
        EXPECT_EQ(m.geometries[0].uvs, c.sets_written ? (std::vector<Vec2f>{{0.5f, 0.25f}, {1, 1}, {2, 3}})
                                                      : std::vector<Vec2f>{});
        // The triangles follow the texture coordinates, and each set takes 3 * 8 = 24 bytes. A
        // wrong number of sets would therefore garble the triangles and vertices as well.
        EXPECT_EQ(m.geometries[0].triangles, (Tris{{0, 1, 2, 0}}));
        EXPECT_EQ(m.geometries[0].vertices, g.vertices);
    }
}

TEST(Geometry, PrelitColoursOnlyWithTheFlag) {
    GeometryDesc g = triangle_geometry();
    // Without the prelit flag no colours are stored. A reader that expected them would take the
    // first 12 bytes of the texture coordinates.
    g.format = GF_POSITIONS | GF_TEXTURED;
    g.colours.clear();
    const Model m = parse(dff_of({geometry_chunk(g)}));
    ASSERT_EQ(m.error, "");
    EXPECT_TRUE(m.geometries[0].colours.empty());
    EXPECT_EQ(m.geometries[0].uvs, (std::vector<Vec2f>{{0, 0}, {1, 0}, {0, 1}}));
    EXPECT_EQ(m.geometries[0].triangles, (Tris{{0, 1, 2, 0}}));
}

TEST(Geometry, TriangleWordsAreStoredAsBAMaterialC) {
    Buf st;
    for (std::uint32_t v : {0u, 1u, 10u, 1u}) put32(st, v);  // format, T, V, morph targets
    // The file order is b, a, material, c, so 5, 7, 2, 9 must come out as corners 7, 5, 9 with
    // material 2.
    for (std::uint16_t w : {5, 7, 2, 9}) put16(st, w);
    append(st, Buf(16));  // bounding sphere
    put32(st, 0);
    put32(st, 0);
    const Model m = parse(dff_of({chunk(C_GEOMETRY, chunk(C_STRUCT, st))}));
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.geometries[0].triangles, (Tris{{7, 5, 9, 2}}));
    // V is 10, but the two zero words after the sphere say that neither positions nor normals
    // follow, so the list stays empty.
    EXPECT_TRUE(m.geometries[0].vertices.empty());
    EXPECT_TRUE(m.geometries[0].materials.empty());
}

TEST(Geometry, PositionsAndNormalsFollowTheirOwnWords) {
    for (int mask = 0; mask < 4; ++mask) {
        SCOPED_TRACE(mask);
        GeometryDesc g = triangle_geometry();
        // Bit 0 of the mask keeps the positions and bit 1 the normals. With normals alone, the
        // reader must not take them for positions.
        if (!(mask & 1)) g.vertices.clear();
        if (!(mask & 2)) g.normals.clear();
        // The count is set by hand because with the positions gone there may be no list left to
        // take it from.
        g.vertex_count = 3;
        const Model m = parse(dff_of({geometry_chunk(g)}));
        ASSERT_EQ(m.error, "");
        EXPECT_EQ(m.geometries[0].vertices.size(), (mask & 1) ? 3u : 0u);
        EXPECT_EQ(m.geometries[0].normals, g.normals);
    }
}

TEST(Geometry, NativeStructHoldsOnlyPositionsAndNormals) {
    GeometryDesc g = triangle_geometry();
    g.native = true;
    Model m = parse(dff_of({geometry_chunk(g)}));
    ASSERT_EQ(m.error, "");
    // This reference points into the current m and must not be used once m is assigned again
    // below.
    const Geometry& geo = m.geometries[0];
    EXPECT_EQ(geo.vertices, g.vertices);
    EXPECT_EQ(geo.normals, g.normals);
    EXPECT_TRUE(geo.colours.empty() && geo.uvs.empty() && geo.triangles.empty());

    // A readable Bin Mesh still supplies the triangles.
    g.bin_mesh = BinMeshDesc{false, {{0, {2, 1, 0}}}, {}, {}};
    m = parse(dff_of({geometry_chunk(g)}));
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.geometries[0].triangles, (Tris{{2, 1, 0, 0}}));
}

TEST(Geometry, StructShorterThanItsCountsReadsOnIntoTheFollowingBytes) {
    // The counts, not the Struct's size, drive the reads: a Struct cut after its header is read
    // on into the Material List that follows, and the rest of the model is still there.
    GeometryDesc g;
    g.format = 0;
    g.vertex_count = 0;
    Buf st;
    for (std::uint32_t v : {0u, 0u, 0u, 1u}) put32(st, v);
    const Buf tail = cat({Buf(16), Buf(8)});  // sphere and both has-words, outside the Struct
    // The reader needs 24 bytes more than the Struct has. The sphere takes the next chunk's
    // 12-byte header and 4 zeros, then the two has-words take 8 more zeros, so no vertex data is
    // expected and the read ends inside the tail.
    const Buf geo = chunk(C_GEOMETRY, cat({chunk(C_STRUCT, st), chunk(0x77, tail)}));
    const Model m = parse(dff_of({geo}));
    EXPECT_EQ(m.error, "");
    EXPECT_EQ(m.geometries.size(), 1u);
}

struct BinCase {
    const char* name;
    std::uint32_t format_flags;  // GF_TRISTRIP or 0
    // The mesh list comes first, each mesh being a material and its indices. The two optional
    // numbers behind it replace the mesh count and the index total that are written.
    BinMeshDesc bin;
    Tris want;  // empty: the Struct's list stays
};

TEST(BinMesh, SplitRules) {
    const Tris struct_list{{0, 1, 2, 0}};
    // In a strip each index from the third on ends a triangle, and at odd positions the last two
    // corners are swapped to keep the winding: 0 to 4 gives 0 1 2, then 1 3 2, then 2 3 4.
    // Degenerate triples are dropped but still counted, so in 0 1 1 2 3 the third triple, 1 2 3,
    // is at an even position and is not swapped.
    const BinCase cases[] = {
        {"strip 0..4", 0, {true, {{1, {0, 1, 2, 3, 4}}}, {}, {}}, {{0, 1, 2, 1}, {1, 3, 2, 1}, {2, 3, 4, 1}}},
        {"strip with degenerate triples keeps parity", 0, {true, {{1, {0, 1, 1, 2, 3}}}, {}, {}}, {{1, 2, 3, 1}}},
        // The Bin Mesh's own flag alone decides: tool chains set the geometry's strip flag on lists.
        {"a list under the geometry's strip flag stays a list", GF_TRISTRIP, {false, {{1, {0, 1, 2, 3, 4, 5}}}, {}, {}},
         {{0, 1, 2, 1}, {3, 4, 5, 1}}},
        {"a strip without the geometry's strip flag", 0, {true, {{1, {0, 1, 2, 3}}}, {}, {}},
         {{0, 1, 2, 1}, {1, 3, 2, 1}}},
        {"list of 7 indices", 0, {false, {{2, {0, 1, 2, 3, 4, 5, 6}}}, {}, {}}, {{0, 1, 2, 2}, {3, 4, 5, 2}}},
        {"meshes in file order", 0, {false, {{3, {4, 5, 6}}, {1, {0, 1, 2}}}, {}, {}}, {{4, 5, 6, 3}, {0, 1, 2, 1}}},
        {"short mesh emits nothing, others count", 0, {true, {{0, {1, 2}}, {1, {0, 1, 2}}}, {}, {}},
         {{0, 1, 2, 1}}},
        {"material index beyond the list is kept", 0, {false, {{99, {0, 1, 2}}}, {}, {}}, {{0, 1, 2, 99}}},
        {"second mesh holds an index equal to V", 0, {false, {{1, {0, 1, 2}}, {2, {3, 4, 8}}}, {}, {}}, {}},
        {"every mesh shorter than three", 0, {false, {{1, {0, 1}}, {2, {3, 4}}}, {}, {}}, {}},
        {"every strip triple degenerate", 0, {true, {{1, {0, 0, 1, 1}}}, {}, {}}, {}},
        {"mesh count 0", 0, {false, {{1, {0, 1, 2}}}, 0u, {}}, {}},
        {"total 0", 0, {false, {{1, {0, 1, 2}}}, {}, 0u}, {}},
        {"mesh header past the chunk", 0, {false, {{1, {0, 1, 2}}}, 2u, {}}, {}},
        {"mesh count 0xFFFFFFFF", 0, {false, {{1, {0, 1, 2}}}, 0xFFFFFFFFu, {}}, {}},
        {"no meshes at all", 0, {false, {}, 1u, 3u}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryDesc g = triangle_geometry();
        // Eight vertices make 7 the highest index allowed. The 8 in one case spoils the whole
        // split, and the sound mesh ahead of it is given up too.
        g.vertices.resize(8);  // V = 8
        g.normals.clear();
        g.uv_sets.clear();
        g.colours.clear();
        g.format = GF_POSITIONS | c.format_flags;
        g.bin_mesh = c.bin;
        const Model m = parse(dff_of({geometry_chunk(g)}));
        ASSERT_EQ(m.error, "");
        // An empty expectation means the split was given up or came to nothing, and then the
        // triangles of the Struct must stand. The split never leaves the geometry without them.
        EXPECT_EQ(m.geometries[0].triangles, c.want.empty() ? struct_list : c.want);
    }
}

TEST(BinMesh, DamagedPiecesAbandonTheSplit) {
    GeometryDesc g = triangle_geometry();
    const Buf st = geometry_struct_chunk(g);
    const Buf good_plg = bin_mesh_chunk({false, {{1, {2, 1, 0}}}, {}, {}});
    Buf long_list = good_plg;  // first mesh claims 0xFFFFFFFF indices
    // Past the 12-byte chunk header come three words, flags, mesh count and index total, so the
    // first mesh's index count is at byte 24.
    for (int i = 0; i < 4; ++i) long_list[12 + 12 + i] = 0xFF;
    Buf just_over = good_plg;  // one index more than the chunk holds
    // The chunk holds 3 indices. Claiming 4 shows that the bound is the chunk's own end, even if
    // further bytes follow in the file.
    just_over[24] = 4;
    const struct {
        const char* name;
        std::vector<Buf> children;
        Tris want;
    } cases[] = {
        {"readable", {chunk(C_EXTENSION, good_plg)}, {{2, 1, 0, 1}}},
        {"no Extension", {}, {{0, 1, 2, 0}}},
        {"Extension without a Bin Mesh", {chunk(C_EXTENSION, chunk(0x253F2F3, Buf(8)))}, {{0, 1, 2, 0}}},
        {"Bin Mesh in a second Extension", {chunk(C_EXTENSION, {}), chunk(C_EXTENSION, good_plg)}, {{0, 1, 2, 0}}},
        {"Bin Mesh after another plug-in", {chunk(C_EXTENSION, cat({chunk(0x116, Buf(4)), good_plg}))}, {{2, 1, 0, 1}}},
        {"index count 0xFFFFFFFF", {chunk(C_EXTENSION, long_list)}, {{0, 1, 2, 0}}},
        {"index list one past the chunk", {chunk(C_EXTENSION, just_over)}, {{0, 1, 2, 0}}},
    };
    for (const auto& c : cases) {
        // The Bin Mesh is looked for in the geometry's first Extension alone, at any place among
        // its plug-ins. All cases share one Struct, so a fallback always shows as 0, 1, 2 with
        // material 0.
        SCOPED_TRACE(c.name);
        const Model m = parse(dff_of({geometry_with(g, c.children)}));
        ASSERT_EQ(m.error, "");
        EXPECT_EQ(m.geometries[0].triangles, c.want);
    }
}

TEST(BinMesh, VertexCountComesFromTheHeaderEvenWithoutPositions) {
    GeometryDesc g;
    g.format = 0;
    g.vertex_count = 3;  // no positions stored, but V is 3
    g.bin_mesh = BinMeshDesc{false, {{0, {0, 1, 2}}}, {}, {}};
    Model m = parse(dff_of({geometry_chunk(g)}));
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.geometries[0].triangles, (Tris{{0, 1, 2, 0}}));

    // Now index 2 equals V and the split is dropped. The Struct's own list is empty here, so no
    // triangles are left.
    g.vertex_count = 2;
    m = parse(dff_of({geometry_chunk(g)}));
    ASSERT_EQ(m.error, "");
    EXPECT_TRUE(m.geometries[0].triangles.empty());
}

TEST(BinMesh, HeaderAtTheEndOfTheFileIsAShortRead) {
    // The Bin Mesh is the last thing in the file and holds only 4 bytes.
    GeometryDesc g = triangle_geometry();
    const Buf geo = geometry_with(g, {chunk(C_EXTENSION, chunk(C_BINMESHPLG, Buf(4, 1)))});
    // There are no atomics behind the geometry list, so nothing follows the 4 bytes. The
    // three-word header then runs past the file itself, which is an error, unlike damage that
    // stays inside the file and merely costs the split.
    const Buf b = clump_chunk({geometry_list_chunk({geo})});
    const Model m = parse(b);
    expect_failure(m, KIND_TRUNCATED);
    EXPECT_TRUE(m.geometries.empty());
}

TEST(Materials, ChunksPresentInOrder) {
    // A material without a Struct is kept and gets opaque white, because dropping it would shift
    // the material indices the triangles use.
    const Buf no_struct = chunk(C_MATERIAL, chunk(C_TEXTURE, string_chunk("lonely")));
    // The first String is the texture and the second the mask; a third is ignored. The unknown
    // chunk between them must not be counted as a String.
    const Buf three_strings =
        chunk(C_MATERIAL, chunk(C_TEXTURE, cat({string_chunk("one"), chunk(0x99, {}), string_chunk("two"),
                                                 string_chunk("three")})));
    const Buf one_string = chunk(C_MATERIAL, chunk(C_TEXTURE, string_chunk(" Spaced \xC9")));
    // The list's Struct claims 7 materials and an unknown chunk sits between them.
    Buf list_struct;
    put32(list_struct, 7);
    const Buf list = chunk(C_MATERIALLIST, cat({chunk(C_STRUCT, list_struct), material_chunk({{1, 2, 3, 4}, "", "", false}),
                                                no_struct, chunk(0x1234, Buf(4)), three_strings, one_string}));
    const Model m = parse(dff_of({geometry_with(triangle_geometry(), {list})}));
    ASSERT_EQ(m.error, "");
    const auto& mats = m.geometries[0].materials;
    // Four Material chunks are there, and that number stands against the 7 the Struct claims. The
    // unknown chunk takes no place in the list.
    ASSERT_EQ(mats.size(), 4u);
    EXPECT_EQ(mats[0].colour, (Rgba8{1, 2, 3, 4}));
    EXPECT_EQ(mats[0].texture, "");
    EXPECT_EQ(mats[1].colour, (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(mats[1].texture, "lonely");
    EXPECT_EQ(mats[1].mask, "");
    EXPECT_EQ(mats[2].texture, "one");
    EXPECT_EQ(mats[2].mask, "two");
    EXPECT_EQ(mats[3].texture, " Spaced \xC9");
}

// Shine plugins in a material's Extension: kept when whole and sane, otherwise left out while the
// material and the model still read.
TEST(Materials, ShineIsKeptOnlyWhenWholeAndSane) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Builds a plugin from raw words, for contents that the sound-plugin writers are not used for:
    // missing fields, unknown types and names without an end.
    const auto raw = [](std::uint32_t type, const std::vector<std::uint32_t>& words, const Buf& tail = {}) {
        Buf d;
        for (std::uint32_t w : words) put32(d, w);
        append(d, tail);
        return chunk(type, d);
    };
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    // A String chunk of exactly 16 characters with no zero behind them. A plugin's texture name
    // needs the zero, unlike the plain string chunks elsewhere.
    Buf no_nul_texture;
    {
        Buf s;
        for (char c : std::string("vehicleenvmap128")) s.push_back(std::uint8_t(c));
        no_nul_texture = chunk(C_TEXTURE, chunk(C_STRING, s));
    }
    // Fills the whole 24-byte name field of the specular plugin, so there is no zero byte to end
    // the name.
    Buf long_name(24, 'a');
    Buf bump_then_env;
    // The first word is the effect type, then come the two slots, each starting with its own type.
    // The bump slot has to be stepped over by its exact length, or the 0.25 of the second slot is
    // not found.
    put32(bump_then_env, 4);
    put32(bump_then_env, 1);  // bump slot: bumpiness, no texture, no second texture
    putf(bump_then_env, 0.3f);
    put32(bump_then_env, 0);
    put32(bump_then_env, 0);
    put32(bump_then_env, 2);
    putf(bump_then_env, 0.25f);
    put32(bump_then_env, 0);
    put32(bump_then_env, 0);

    struct Case {
        const char* name;
        std::vector<Buf> plugins;
        std::optional<float> coefficient;  // environment map kept, with this coefficient
        std::string env_texture;
        bool reflection, specular;
    };
    // In the raw words 2, 2, coefficient, 0, 1 the first is the effect, the second the slot type,
    // and the last two say whether frame-buffer alpha is used and whether a texture chunk follows.
    // With that last word set, a missing or unended texture costs the whole environment map, not
    // just its name.
    const Case cases[] = {
        {"all three whole", {environment_map_plugin(0.5f, true, "vehicleenvmap128"), reflection_plugin(), specular_plugin(0.8f)},
         0.5f, "vehicleenvmap128", true, true},
        {"environment map without texture", {environment_map_plugin(1.0f)}, 1.0f, "", false, false},
        {"bump ahead of the environment map", {chunk(C_MATERIALEFFECTSPLG, bump_then_env)}, 0.25f, "", false, false},
        {"NaN coefficient", {environment_map_plugin(nan)}, {}, "", false, false},
        {"huge coefficient", {environment_map_plugin(1e30f)}, {}, "", false, false},
        {"negative coefficient", {environment_map_plugin(-0.5f)}, {}, "", false, false},
        {"texture flag set, no chunk", {raw(C_MATERIALEFFECTSPLG, {2, 2, bits(0.5f), 0, 1})}, {}, "", false, false},
        {"texture name without NUL", {raw(C_MATERIALEFFECTSPLG, {2, 2, bits(0.5f), 0, 1}, no_nul_texture)}, {}, "", false, false},
        {"slot cut short", {raw(C_MATERIALEFFECTSPLG, {2, 2, bits(0.5f)})}, {}, "", false, false},
        {"unknown slot type", {raw(C_MATERIALEFFECTSPLG, {5, 5, bits(0.5f), 0, 0})}, {}, "", false, false},
        {"reflection of 16 bytes", {raw(C_REFLECTIONPLG, {bits(1), bits(1), 0, 0})}, {}, "", false, false},
        {"reflection with NaN", {reflection_plugin({0.9f, nan, 0.9f, 1.0f, 10.1f})}, {}, "", false, false},
        {"reflection with negative intensity", {reflection_plugin({0.9f, 0.9f, 0.9f, 1.0f, -1})}, {}, "", false, false},
        {"specular NaN level", {specular_plugin(nan)}, {}, "", false, false},
        {"specular huge level", {specular_plugin(1e9f)}, {}, "", false, false},
        {"specular name without NUL", {raw(C_SPECULARPLG, {bits(0.5f)}, long_name)}, {}, "", false, false},
        {"specular cut short", {raw(C_SPECULARPLG, {bits(0.5f)}, Buf(10, 'a'))}, {}, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryDesc g = triangle_geometry();
        // The outer list has one entry per material, and this geometry has one material.
        g.material_plugins = {c.plugins};
        const Model m = parse(dff_of({geometry_chunk(g)}));
        ASSERT_EQ(m.error, "");
        const rw::Material& mat = m.geometries.at(0).materials.at(0);
        // The plain texture is checked in each case, so a bad plugin must not harm the material it
        // belongs to.
        EXPECT_EQ(mat.texture, "Brick_Wall");
        // Asserted, because the lines below look inside the optional as soon as a value is
        // expected.
        ASSERT_EQ(mat.shine.environment.has_value(), c.coefficient.has_value());
        if (c.coefficient) {
            EXPECT_EQ(mat.shine.environment->coefficient, *c.coefficient);
            EXPECT_EQ(mat.shine.environment->texture, c.env_texture);
        }
        ASSERT_EQ(mat.shine.reflection.has_value(), c.reflection);
        if (c.reflection) {
            // The plugin's five numbers are scale x and y, offset x and y, and intensity. These
            // are the ones reflection_plugin() writes when it is called without arguments.
            EXPECT_EQ(mat.shine.reflection->scale, (std::array<float, 2>{0.9f, 0.9f}));
            EXPECT_EQ(mat.shine.reflection->offset, (std::array<float, 2>{0.9f, 1.0f}));
            EXPECT_EQ(mat.shine.reflection->intensity, 10.1f);
        }
        ASSERT_EQ(mat.shine.specular.has_value(), c.specular);
        if (c.specular) {
            EXPECT_EQ(mat.shine.specular->level, 0.8f);
            EXPECT_EQ(mat.shine.specular->texture, "vehiclespecdot64");
        }
        if (c.coefficient) {
            // The one case with a texture is also the one that asked for frame-buffer alpha, so
            // the texture name can stand for the flag here.
            EXPECT_EQ(mat.shine.environment->frame_buffer_alpha, c.env_texture == "vehicleenvmap128");
        }
    }

    // A plugin whose size runs past its Extension's data is no plugin; the file still reads.
    GeometryDesc g = triangle_geometry();
    g.material_plugins = {{specular_plugin(0.5f)}};
    Buf b = dff_of({geometry_chunk(g)});
    const Buf plugin = specular_plugin(0.5f);
    // The type and size words, the first 8 bytes, are enough to find the plugin in the finished
    // file. Patching it there leaves the sizes of all the chunks around it as they were.
    const auto at = std::search(b.begin(), b.end(), plugin.begin(), plugin.begin() + 8);
    ASSERT_NE(at, b.end());
    at[4] = 0xFF;  // size 0xFF + 28
    const Model m = parse(b);
    ASSERT_EQ(m.error, "");
    EXPECT_FALSE(m.geometries.at(0).materials.at(0).shine.specular.has_value());
}

TEST(Materials, ColourAtTheEndOfTheFileIsAShortRead) {
    // The colour is the second word of a material's Struct, bytes 4 to 7. Five bytes hold just one
    // of its four, and the file ends there.
    const Buf list = chunk(C_MATERIALLIST, chunk(C_MATERIAL, chunk(C_STRUCT, Buf(5))));
    const Buf b = clump_chunk({geometry_list_chunk({geometry_with(triangle_geometry(), {list})})});
    const Model m = parse(b);
    expect_failure(m, KIND_TRUNCATED);
}

TEST(FrameNames, CountsExtensionsAndTrims) {
    // The name is written without a zero at its end, so the chunk's size is what ends it.
    const auto ext = [](const std::string& name) {
        return chunk(C_EXTENSION, chunk(C_NODENAMEPLG, Buf(name.begin(), name.end())));
    };
    // The Struct has the count and no frame records. Names come from the Extensions and are
    // limited by the count, so they can be tested without any matrices.
    const auto frame_list = [](std::uint32_t count, const std::vector<Buf>& children) {
        Buf st;
        put32(st, count);
        Buf body = chunk(C_STRUCT, st);
        for (const Buf& c : children) append(body, c);
        return chunk(C_FRAMELIST, body);
    };
    using Names = std::vector<std::string>;
    // The n-th Extension names the n-th frame, up to the count. An Extension without a name
    // therefore has to hold its place with an empty one, or later names would move to the wrong
    // frame and the atomics would pick them up.
    const struct {
        const char* name;
        Buf list;
        Names want;
    } cases[] = {
        {"3 frames, 5 Extensions", frame_list(3, {ext("a"), ext("b"), ext("c"), ext("d"), ext("e")}), {"a", "b", "c"}},
        // Frames without an Extension have no name, and none is held for them.
        {"5 frames, 2 Extensions", frame_list(5, {ext("a"), ext("b")}), {"a", "b"}},
        {"64 Mi frames claimed, 1 Extension", frame_list(64u << 20, {ext("a")}), {"a"}},
        {"count 0xFFFFFFFF", frame_list(0xFFFFFFFFu, {ext("a"), chunk(C_EXTENSION, {})}), {"a", ""}},
        {"blanks and tab trimmed, blanks only empty", frame_list(2, {ext("  wheel_lf\t"), ext("   ")}), {"wheel_lf", ""}},
        {"unnamed Extension still takes its frame", frame_list(2, {chunk(C_EXTENSION, {}), ext("b")}), {"", "b"}},
        {"other children do not count", frame_list(2, {chunk(0x99, Buf(4)), ext("a"), chunk(C_STRUCT, {}), ext("b")}),
         {"a", "b"}},
        {"name cut at a zero byte", frame_list(1, {chunk(C_EXTENSION, chunk(C_NODENAMEPLG, Buf{'x', 0, 'y'}))}), {"x"}},
        {"damaged Extension ends the walk", frame_list(3, {ext("a"), header(C_EXTENSION, 999)}), {"a"}},
        {"Struct shorter than 4 bytes", chunk(C_FRAMELIST, cat({chunk(C_STRUCT, Buf(3)), ext("a")})), {}},
        {"no Struct", chunk(C_FRAMELIST, ext("a")), {}},
        {"count 0", frame_list(0, {ext("a")}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Model m = parse(clump_chunk({c.list, geometry_list_chunk({})}));
        EXPECT_EQ(m.error, "");
        // The list is no longer than the number of Extensions, so a count of 64 Mi or 0xFFFFFFFF
        // gives one or two names and no memory is taken for the rest.
        EXPECT_EQ(m.frame_names, c.want);
    }
    const Model none = parse(clump_chunk({geometry_list_chunk({})}));
    EXPECT_EQ(none.error, "");
    EXPECT_TRUE(none.frame_names.empty());
}

TEST(Frames, MatricesAndParents) {
    ModelDesc recipe;
    FrameDesc odd;
    // Nine different values, so a matrix read with rows and columns exchanged would not match.
    odd.rotation = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    odd.position = {-1, -2, -3};
    recipe.frames = {
        frame_at("car", -1, {0, 0, 0}),
        frame_at("door_lf_dummy", 0, {-1.1f, 0.5f, 0}, 90),
        frame_at("door_lf_ok", 1, {0, 0.25f, 0}),
        frame_at("self", 3, {0, 0, 0}),     // itself
        frame_at("forward", 9, {0, 0, 0}),  // a later frame
        frame_at("negative", -7, {0, 0, 0}),
        odd,
    };
    // Frame 6 is given no name and must still be in the list, with an empty one.
    recipe.frames[6].parent = 2;
    recipe.geometries = {triangle_geometry()};
    recipe.atomics = {{2, 0}};
    const Model m = parse(build_dff(recipe));
    ASSERT_EQ(m.error, "");
    ASSERT_EQ(m.frames.size(), 7u);
    std::vector<std::int32_t> parents;
    std::vector<std::string> names;
    for (const Frame& f : m.frames) {
        parents.push_back(f.parent);
        names.push_back(f.name);
    }
    // A parent must come before its child. Frame 3 names itself, frame 4 names 9 and frame 5 names
    // -7, and all three become roots with -1. With that, a walk from parent to parent goes down in
    // index and cannot loop.
    EXPECT_EQ(parents, (std::vector<std::int32_t>{-1, 0, 1, -1, -1, -1, 2}));
    EXPECT_EQ(names, (std::vector<std::string>{"car", "door_lf_dummy", "door_lf_ok", "self", "forward", "negative", ""}));
    EXPECT_EQ(m.frames[1].position, (Vec3f{-1.1f, 0.5f, 0}));
    EXPECT_NEAR(m.frames[1].rotation[0][1], 1.0f, 1e-6);  // right turned onto +Y
    EXPECT_NEAR(m.frames[1].rotation[1][0], -1.0f, 1e-6);
    EXPECT_EQ(m.frames[6].rotation, (std::array<Vec3f, 3>{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}));
    EXPECT_EQ(m.frames[6].position, (Vec3f{-1, -2, -3}));
    // The atomic keeps its frame and geometry index; the 5 is a value the recipe does not set and
    // the writer fills in.
    EXPECT_EQ(m.atomics, (std::vector<Atomic>{{2, 0, 5}}));
}

// Only the frames the Struct holds are read, whatever the count says; names go on as before.
TEST(Frames, CountAndStructDisagree) {
    const std::vector<FrameDesc> three = {frame_at("a", -1, {1, 0, 0}), frame_at("b", 0, {2, 0, 0}), frame_at("c", 1, {3, 0, 0})};
    const auto read = [](const Buf& list) { return parse(clump_chunk({list, geometry_list_chunk({})})); };
    // The three frames have the x positions 1, 2 and 3, so a frame read from the wrong place would
    // be noticed.
    const Model claims_more = read(frame_list_chunk(three, 0xFFFFFFFFu));
    EXPECT_EQ(claims_more.frames.size(), 3u);
    EXPECT_EQ(claims_more.frame_names, (std::vector<std::string>{"a", "b", "c"}));
    const Model claims_fewer = read(frame_list_chunk(three, 1u));
    ASSERT_EQ(claims_fewer.frames.size(), 1u);
    EXPECT_EQ(claims_fewer.frames[0].position, (Vec3f{1, 0, 0}));
    // A count that is too low holds for both lists: one frame and one name, although all three
    // Extensions are there.
    EXPECT_EQ(claims_fewer.frame_names, std::vector<std::string>{"a"});

    // A Struct cut inside its second frame: one frame, yet both Extensions name frames.
    Buf cut = frame_list_chunk(three, 3u);
    const std::size_t struct_size = 4 + 3 * FRAME_STRUCT_BYTES;
    // The Struct's data begins at 24, after the FrameList header and the Struct's own. The copy
    // takes the count, one whole frame and 20 bytes of the second.
    Buf st(cut.begin() + 24, cut.begin() + 24 + std::ptrdiff_t(4 + FRAME_STRUCT_BYTES + 20));
    Buf body = chunk(C_STRUCT, st);
    // What stood after the old Struct, the three Extensions, is put behind the shorter one.
    // chunk() writes new sizes, so the list is sound apart from the missing frames.
    body.insert(body.end(), cut.begin() + 24 + std::ptrdiff_t(struct_size), cut.end());
    const Model m = read(chunk(C_FRAMELIST, body));
    EXPECT_EQ(m.error, "");
    EXPECT_EQ(m.frames.size(), 1u);
    // The count still says 3, and the names follow the count and the Extensions, not the frames
    // that could be read. Code that uses both lists must not expect equal lengths.
    EXPECT_EQ(m.frame_names, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Frames, HAnimBoneIdsAndSkeleton) {
    // Gives a frame a bone id, and for the root of the skeleton the list of all bones too. In the
    // test each bone is an id, an index and flags.
    const auto bone = [](const std::string& name, std::int32_t parent, std::uint32_t id, HAnimBones bones = {}) {
        FrameDesc f = frame_at(name, parent, {0, 0, 0});
        f.bone_id = id;
        f.bones = std::move(bones);
        return f;
    };
    ModelDesc recipe;
    recipe.frames = {frame_at("skin", -1, {0, 0, 0}), bone("Root", 0, 0, {{0, 0, 0}, {2, 1, 0}, {5, 2, 3}}),
                          bone("Pelvis", 1, 2), bone("Head", 2, 5), frame_at("plain", 0, {0, 0, 0})};
    const Model m = parse(build_dff(recipe));
    ASSERT_EQ(m.error, "");
    std::vector<std::int64_t> ids;
    for (const Frame& f : m.frames) ids.push_back(f.bone_id);
    // -1 marks a frame without a bone. Zero cannot do that, because the root's id is 0.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{-1, 0, 2, 5, -1}));
    EXPECT_EQ(m.skeleton, (std::vector<Bone>{{0, 0, 0}, {2, 1, 0}, {5, 2, 3}}));

    // A bone list that claims more than its chunk holds is no skeleton; the ids stay.
    Buf b = build_dff(recipe);
    const Buf count = {3, 0, 0, 0, 0, 0, 0, 0, 36, 0, 0, 0};  // bone count 3, flags, key-frame size
    // The pattern is found by its content, so the offset need not be known. The assertion below
    // matters because the byte at this position is changed next.
    auto at = std::search(b.begin(), b.end(), count.begin(), count.end());
    ASSERT_NE(at, b.end());
    *at = 200;
    const Model claims = parse(b);
    EXPECT_EQ(claims.error, "");
    EXPECT_TRUE(claims.skeleton.empty());
    EXPECT_EQ(claims.frames[3].bone_id, 5);
}

SkinDesc two_bone_skin(bool older_layout) {
    SkinDesc s;
    s.bone_count = 2;
    // The older layout has no list of used bones; an empty list makes the writer leave it out.
    if (!older_layout) s.used_bones = {0, 1};
    s.bone_indices = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
    // Four weights per vertex that add up to 1, each belonging to the bone index in the same
    // place. The first vertex is shared half and half by both bones.
    s.weights = {{0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    s.inverse_bind = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                      {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1.5f, 0, 0, 1}};
    return s;
}

TEST(Skin, BonesWeightsAndInverseBindMatrices) {
    for (bool older : {false, true}) {
        SCOPED_TRACE(older ? "older layout" : "used-bone list");
        GeometryDesc g = triangle_geometry();
        g.skin = two_bone_skin(older);
        // The night colours are checked along with the skin, in both layouts, since both are data
        // kept per vertex outside the Struct.
        g.night_colours = {{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}};
        const Model m = parse(dff_of({geometry_chunk(g)}, {"f"}, {{0, 0}}));
        ASSERT_EQ(m.error, "");
        const Geometry& geo = m.geometries[0];
        ASSERT_TRUE(geo.skin);
        EXPECT_EQ(geo.skin->bone_count, 2u);
        // Both layouts must give the same skin, so users of the model need not know which one the
        // file had.
        EXPECT_EQ(geo.skin->bone_indices, g.skin->bone_indices);
        EXPECT_EQ(geo.skin->weights, g.skin->weights);
        EXPECT_EQ(geo.skin->inverse_bind, g.skin->inverse_bind);
        EXPECT_EQ(geo.night_colours, (std::vector<Rgba8>{{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}}));
    }
}

TEST(Skin, CutShortIsLeftOutAndTheModelStillReads) {
    GeometryDesc g = triangle_geometry();
    g.night_colours = {{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}};
    const Buf skin = skin_chunk(two_bone_skin(false));
    Buf night;
    put32(night, 1);
    // The first word says that colours follow; 8 bytes then hold two of the three that the vertex
    // count calls for.
    night.resize(4 + 8);  // two of three colours
    // The cuts leave no data, 4 bytes, 20 bytes, and all but the last 76. A matrix takes 64 bytes,
    // so after the last cut the final matrix cannot be whole.
    for (std::size_t cut : {std::size_t(12), std::size_t(12 + 4), std::size_t(12 + 20), skin.size() - 12 - 64}) {
        SCOPED_TRACE(cut);
        // The shortened data gets a new header with a fitting size. The chunk itself is sound, and
        // the skin reader has to notice on its own that the contents are too short.
        const Buf plugins = cat({truncate(skin, 0), chunk(C_SKINPLG, Buf(skin.begin() + 12, skin.begin() + std::ptrdiff_t(cut))),
                                 chunk(C_NIGHTCOLOURPLG, night)});
        const Model m = parse(dff_of({geometry_with(g, {material_list_chunk(g.materials), chunk(C_EXTENSION, plugins)})}));
        ASSERT_EQ(m.error, "");
        EXPECT_FALSE(m.geometries[0].skin);
        EXPECT_TRUE(m.geometries[0].night_colours.empty());
        EXPECT_EQ(m.geometries[0].triangles.size(), 1u);
    }
}

TEST(Atomics, NameGeometriesFromTheirFrames) {
    ModelDesc recipe;
    // Two frames share a name and one has none, so the cases below can tell a repeated name from a
    // missing one.
    recipe.frames = {"body", "", "wheel", "wheel"};
    recipe.geometries = {triangle_geometry(), triangle_geometry(), triangle_geometry(), triangle_geometry()};
    recipe.atomics = {
        {0, 0},   // body
        {9, 2},   // frame beyond the names: "Geometry 2", nothing recorded
        {1, 1},   // frame with an empty name: "Geometry 1"
        {2, 3},   // wheel
        {3, 3},   // wheel again, same geometry: overwrites with the same name, recorded twice
        {0, 7},   // geometry beyond the list: passed over
    };
    Buf b = build_dff(recipe);
    const Model m = parse(b);
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.geometries[0].name, "body");
    EXPECT_EQ(m.geometries[1].name, "Geometry 1");
    EXPECT_EQ(m.geometries[2].name, "Geometry 2");
    EXPECT_EQ(m.geometries[3].name, "wheel");
    // One name per atomic that leads to a named frame and an existing geometry, repeats included.
    // The display names below list each once.
    EXPECT_EQ(m.atomic_names, (std::vector<std::string>{"body", "wheel", "wheel"}));
    EXPECT_EQ(m.display_names(), (std::vector<std::string>{"body", "wheel"}));
}

TEST(Atomics, LaterAtomicOverwritesAndShortStructsArePassedOver) {
    Buf short_st;
    put32(short_st, 0);
    put32(short_st, 0);
    // An atomic's Struct needs a fourth word. These 12 bytes would point to frame 0 and geometry
    // 0, so accepting them would add "first" a second time.
    put32(short_st, 0);  // 12 bytes: too short
    const Buf short_atomic = chunk(C_ATOMIC, chunk(C_STRUCT, short_st));
    const Buf no_struct = chunk(C_ATOMIC, chunk(C_EXTENSION, {}));
    const Buf b = clump_chunk({frame_list_chunk({"first", "second"}),
                               geometry_list_chunk({geometry_chunk(triangle_geometry())}), atomic_chunk(0, 0),
                               short_atomic, no_struct, atomic_chunk(1, 0)});
    const Model m = parse(b);
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.geometries[0].name, "second");
    // The geometry keeps the last name it was given, while the list keeps both in file order.
    EXPECT_EQ(m.atomic_names, (std::vector<std::string>{"first", "second"}));
}

// Counts near 0xFFFFFFFF in a file of a few hundred bytes: a model or one error line, promptly,
// without reserving memory for the count.
TEST(HugeCounts, EndInAModelOrAnErrorLine) {
    // `g` is a copy, so each change starts from a sound geometry. The change sets the count that
    // is written, while the stored data stays small.
    const auto patched = [](GeometryDesc g, auto change) {
        change(g);
        return dff_of({geometry_chunk(g)}, {"f"}, {{0, 0}});
    };
    // Counts that drive reads of the Struct end as truncated: 255 texture sets for 3 vertices,
    // say, want 255 * 3 * 8 = 6120 bytes. A wrong mesh count or frame count costs only the split
    // or nothing at all, so those cases must succeed.
    const struct {
        const char* name;
        Buf in;
        ErrorKind kind;  // KIND_NONE for success
    } cases[] = {
        {"vertex count", patched(triangle_geometry(), [](GeometryDesc& g) { g.vertex_count = 0xFFFFFFFF; }),
         KIND_TRUNCATED},
        {"vertex count, positions only",
         patched(triangle_geometry(), [](GeometryDesc& g) {
             g.vertex_count = 0xFFFFFFFF;
             // With the colours and texture coordinates gone, the count first matters at the
             // positions. It asks for 0xFFFFFFFF * 12 bytes, a product that does not fit in 32
             // bits.
             g.format = GF_POSITIONS;
             g.colours.clear();
             g.uv_sets.clear();
         }),
         KIND_TRUNCATED},
        {"triangle count", patched(triangle_geometry(), [](GeometryDesc& g) { g.triangle_count = 0xFFFFFFFF; }),
         KIND_TRUNCATED},
        {"255 texture-coordinate sets",
         patched(triangle_geometry(), [](GeometryDesc& g) { g.format = GF_POSITIONS | (255u << 16); }), KIND_TRUNCATED},
        {"mesh count",
         patched(triangle_geometry(),
                 [](GeometryDesc& g) { g.bin_mesh = BinMeshDesc{true, {{0, {0, 1, 2}}}, 0xFFFFFFFFu, 0xFFFFFFFFu}; }),
         KIND_NONE},
        // Nothing is stored for V, and every index of the split lies below it.
        {"vertex count of a native geometry without positions",
         patched(triangle_geometry(), [](GeometryDesc& g) {
             g.native = true;
             g.vertices.clear();
             g.normals.clear();
             g.vertex_count = 0xFFFFFFFF;
             // 0xFFFFFFFE is the highest index below V. The first triple is kept; the second has
             // that index twice and is dropped.
             g.bin_mesh = BinMeshDesc{true, {{0, {0, 0xFFFFFFFEu, 7, 0xFFFFFFFEu}}}, {}, {}};
         }),
         KIND_NONE},
        {"frame count", build_dff({{"f"}, 0xFFFFFFFFu, {triangle_geometry()}, {{0, 0}}}), KIND_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Model m = parse(c.in);
        if (c.kind == KIND_NONE) {
            EXPECT_EQ(m.error, "");
            EXPECT_EQ(m.error_kind, KIND_NONE);
        } else {
            expect_failure(m, c.kind);
        }
    }
}

TEST(HugeCounts, FrameCountBeyondTheFileCostsNothingAndNamesAsBefore) {
    // The count claims more frames than the file has bytes; the atomics still find their names.
    const Buf b = build_dff({{"body", "", "wheel"}, 0xFFFFFFFFu, {triangle_geometry(), triangle_geometry()},
                             {{0, 0}, {2, 1}, {7, 1}}});
    const Model m = parse(b);
    ASSERT_EQ(m.error, "");
    // The names are those of the three Extensions, the empty one included, so the wheel keeps
    // index 2 for the atomics.
    EXPECT_EQ(m.frame_names, (std::vector<std::string>{"body", "", "wheel"}));
    EXPECT_EQ(m.geometries[0].name, "body");
    EXPECT_EQ(m.geometries[1].name, "Geometry 1");  // the last atomic's frame 7 has no name
    // The atomic with frame 7 adds nothing here, although it does change the name of its geometry.
    EXPECT_EQ(m.atomic_names, (std::vector<std::string>{"body", "wheel"}));
}

// n Geometry chunks whose tiny Structs each claim every vertex that the bytes after them hold, so
// each one reads the rest of the file (the later geometries and a pad of `pad` bytes) again.
Buf overlapping_geometries(std::uint32_t n, std::uint32_t pad) {
    // The Geometry header, the Struct header and ten words of Struct data: 64 bytes for each
    // geometry.
    constexpr std::uint32_t geometry_bytes = 12 + 12 + 40;
    std::vector<Buf> geos;
    for (std::uint32_t i = 0; i < n; ++i) {
        // All that follows this geometry: the later ones, the pad chunk's header and the pad. For
        // n = 4 and a pad of 4000 the first gets 3 * 64 + 12 + 4000 = 4204 bytes, which is 350
        // vertices of 12.
        const std::uint32_t after = (n - 1 - i) * geometry_bytes + 12 + pad;
        Buf st;
        // The words are format, triangles, V, morph targets, four for the sphere, then "positions
        // follow" and "no normals". The Struct ends there, so the positions are taken from the
        // bytes after it.
        for (std::uint32_t v : {0u, 0u, after / 12, 1u, 0u, 0u, 0u, 0u, 1u, 0u}) put32(st, v);
        geos.push_back(chunk(C_GEOMETRY, chunk(C_STRUCT, st)));
    }
    // Four bytes of 0x3F read as a float of about 0.75, so the positions taken from the pad are
    // ordinary finite numbers.
    geos.push_back(chunk(0x77, Buf(pad, 0x3F)));
    return dff_of(geos);
}

TEST(HugeCounts, OverlappingStructReadsCannotMultiplyTheFile) {
    // A few overlapping reads are the format's own business and still give a model.
    const Buf few = overlapping_geometries(4, 4000);
    const Model small = parse(few);
    EXPECT_EQ(small.error, "");
    ASSERT_EQ(small.geometries.size(), 4u);
    EXPECT_EQ(small.geometries[0].vertices.size(), (3 * 64 + 12 + 4000) / 12);

    // Hundreds of them would hold the file hundreds of times over: the model stops with a memory
    // error and keeps the geometries read before that point.
    const Buf many = overlapping_geometries(400, 40000);
    const Model m = parse(many);
    expect_failure(m, KIND_MEMORY);
    EXPECT_GT(m.geometries.size(), 10u);
    EXPECT_LT(m.geometries.size(), 400u);
    // Adds up the vertex bytes that were kept. The limit grows with the file's size, so large
    // models are not refused for being large.
    std::uint64_t held = 0;
    for (const Geometry& g : m.geometries) held += 12 * g.vertices.size();
    EXPECT_LE(held, MODEL_DATA_PER_FILE_BYTE * many.size());
}

TEST(Bounds, CornersCentreAndRadius) {
    // Each geometry's triangles use its first `used` vertices (all of them when -1).
    const auto model_of = [](std::vector<std::vector<Vec3f>> geos, int used = -1) {
        Model m;
        for (auto& v : geos) {
            Geometry g;
            g.vertices = std::move(v);
            const std::uint32_t n = used < 0 ? std::uint32_t(g.vertices.size()) : std::uint32_t(used);
            // The triangle has no area; it is there to mark vertex i as used, because bounds()
            // counts just the vertices that triangles use.
            for (std::uint32_t i = 0; i < n; ++i) g.triangles.push_back({0, i, i, 0});
            m.geometries.push_back(std::move(g));
        }
        return m;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Model past_end = model_of({{{1, 1, 1}, {2, 2, 2}, {9e25f, 0, 0}}}, 2);
    // Index 2 is valid and points to the vertex at 9e25, index 3 equals the vertex count. The
    // triangle is dropped as a whole, so its valid corner must not stretch the box.
    past_end.geometries[0].triangles.push_back({0, 2, 3, 0});  // one corner past the end: not drawn
    // The radius is half the longest side: 4 x 2 x 0 gives 2. A box without any extent gets 1, so
    // that users never have a radius of zero. A NaN is passed over for its own axis alone: {NaN,
    // 1, 1} still counts in y and z.
    const struct {
        const char* name;
        Model m;
        Bounds want;
    } cases[] = {
        {"no vertices", model_of({{}}), {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0}},
        {"no geometries", model_of({}), {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0}},
        {"single vertex", model_of({{{1, -2, 3}}}), {{1, -2, 3}, {1, -2, 3}, {1, -2, 3}, 1.0}},
        {"flat 4 x 2 x 0", model_of({{{0, 0, 5}, {4, 2, 5}}}), {{0, 0, 5}, {4, 2, 5}, {2, 1, 5}, 2.0}},
        {"over two geometries", model_of({{{-1, 0, 0}}, {{1, 6, 2}}}), {{-1, 0, 0}, {1, 6, 2}, {0, 3, 1}, 3.0}},
        {"NaN coordinate moves nothing", model_of({{{nan, 1, 1}, {2, nan, 3}}}), {{2, 1, 1}, {2, 1, 3}, {2, 1, 2}, 1.0}},
        {"vertices no triangle uses", model_of({{{0, 0, 0}, {2, 2, 2}, {1e26f, -1e26f, 0}, {nan, inf, 0}}}, 2),
         {{0, 0, 0}, {2, 2, 2}, {1, 1, 1}, 1.0}},
        {"a triangle past the vertices uses none", std::move(past_end), {{1, 1, 1}, {2, 2, 2}, {1.5, 1.5, 1.5}, 0.5}},
        {"no triangles", model_of({{{1, 2, 3}}}, 0), {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bounds b = c.m.bounds();
        EXPECT_EQ(b.min, c.want.min);
        EXPECT_EQ(b.max, c.want.max);
        // Compared exactly, because the inputs were chosen so that halves and centres come out
        // without rounding.
        EXPECT_EQ(b.centre, c.want.centre);
        EXPECT_EQ(b.radius, c.want.radius);
    }
}

TEST(Stats, CountsOverGeometries) {
    Model m;
    // The two geometries have different numbers throughout, so a sum, a last value and a mixed-up
    // column each give a different result.
    const int positions[] = {10, 20}, triangles[] = {5, 7}, materials[] = {1, 3};
    for (int i = 0; i < 2; ++i) {
        Geometry g;
        g.vertices.resize(std::size_t(positions[i]));
        g.normals.resize(99);  // not counted
        g.triangles.resize(std::size_t(triangles[i]));
        g.materials.resize(std::size_t(materials[i]));
        m.geometries.push_back(g);
    }
    EXPECT_EQ(m.stats(), (Stats{2, 30, 12, 4}));
    EXPECT_EQ(Model().stats(), (Stats{0, 0, 0, 0}));
}

TEST(Stats, BinMeshTrianglesAreCounted) {
    const Model m = parse(build_dff(grid_model(10, 4, 3)));
    ASSERT_EQ(m.error, "");
    // 10 x 4 cells have 11 * 5 = 55 corners and 10 * 4 * 2 = 80 triangles.
    EXPECT_EQ(m.stats(), (Stats{1, 55, 80, 3}));
    // Rows go to materials in bands: 4 rows over 3 materials.
    std::array<int, 3> per_material{};
    for (const Triangle& t : m.geometries[0].triangles) ++per_material.at(t[3]);
    // A row is 20 triangles, and the first material gets two of the four rows. The sum is 80, so
    // the strips' triangles are counted once and not added to those of the Struct.
    EXPECT_EQ(per_material, (std::array<int, 3>{40, 20, 20}));

    // The strips wind like the Struct's list: the same triangles up to a rotation of corners.
    ModelDesc no_split = grid_model(10, 4, 3);
    // Without the Bin Mesh the reader keeps the Struct's list, which serves as the reference for
    // the strips.
    no_split.geometries[0].bin_mesh.reset();
    const Model plain = parse(build_dff(no_split));
    const auto canonical = [](const Triangle& t) {
        std::array<std::uint32_t, 3> c{t[0], t[1], t[2]};
        // Turns the smallest index to the front and keeps the cyclic order: 3, 2, 1 becomes 1, 3,
        // 2 and stays different from 1, 2, 3. Sorting the corners would hide a triangle that faces
        // the wrong way.
        std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
        return c;
    };
    std::vector<std::array<std::uint32_t, 3>> a, b;
    for (const Triangle& t : m.geometries[0].triangles) a.push_back(canonical(t));
    for (const Triangle& t : plain.geometries[0].triangles) b.push_back(canonical(t));
    // The strips give the triangles in another order than the list does, so both are sorted before
    // they are compared.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}

TEST(FileNameOf, LastComponent) {
    const struct {
        std::string path, name;
    } cases[] = {
        {"a/b/c.dff", "c.dff"}, {"plain.dff", "plain.dff"}, {"dir/", ""}, {"", ""},
#ifdef _WIN32
        {"C:\\cache\\x.dff", "x.dff"}, {"mixed\\a/b.dff", "b.dff"}, {"a/b\\", ""},
#else
        // A backslash belongs to the name of a file here.
        {"cache/a\\b.dff", "a\\b.dff"}, {"mixed\\a/b.dff", "b.dff"}, {"x\\", "x\\"},
#endif
    };
    // A path that ends in a separator has an empty file name, not the name of its last directory.
    for (const auto& c : cases) EXPECT_EQ(file_name_of(c.path), c.name);
}

TEST(ModelFromPath, ReadsTheFileOrSaysWhyNot) {
    // The folder is removed by hand on the last line. The test uses EXPECT throughout, so a failed
    // check does not return before that.
    const auto dir = std::filesystem::temp_directory_path() / ("kolvane_model_test_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "0a1b.dff").string();
    write_file(file, build_dff({{"body"}, {}, {triangle_geometry()}, {{0, 0}}}));

    // The constructor reads the file itself and puts any failure into the model, so nothing needs
    // to be caught here.
    const Model ok(file);
    EXPECT_EQ(ok.error, "");
    EXPECT_EQ(ok.path, file);
    EXPECT_EQ(ok.name, "0a1b.dff");
    EXPECT_EQ(ok.atomic_names, std::vector<std::string>{"body"});

    const std::string missing = (dir / "missing.dff").string();
    const Model gone(missing);
    EXPECT_EQ(gone.error, "io: cannot open " + missing + ": No such file or directory");
    // Path and name are set even if the file cannot be opened, so an error can still be shown
    // under the file's name.
    EXPECT_EQ(gone.name, "missing.dff");
    EXPECT_TRUE(gone.geometries.empty());

    const Model folder(dir.string());
    // The kind is checked and not the text, so this holds whatever words describe a directory.
    expect_failure(folder, KIND_IO);
    EXPECT_EQ(gone.error_kind, KIND_IO);

    const std::string empty = (dir / "empty.dff").string();
    // An empty file can be opened and read, so its failure is one of format and not of io.
    write_file(empty, {});
    EXPECT_EQ(Model(empty).error, NOT_A_DFF);

    // A pipe named like a model has no writer: reading it must not wait for one.
    const std::string pipe = make_waiting_file(dir, "pipe.dff");
    EXPECT_EQ(Model(pipe).error, "io: cannot read " + pipe + ": not a regular file");
    std::filesystem::remove_all(dir);
}

}  // namespace

TEST(ModelFromPath, AReadForPositionsKeepsThePositionsAlone) {
    rwtest::TempFolder tmp("kolvane-model-positions");
    const std::string file = (tmp.path / "big.dff").string();
    // 40,000 vertices: many times what one window of the piecemeal read holds.
    write_file(file, build_dff(grid_model(199, 199, 3)));
    // A grid of 199 x 199 cells has 200 * 200 vertices, or 480,000 bytes of positions. The full
    // read is the reference for the read that goes through the file in pieces.
    const Model full(file), positions(file, ModelRead::positions);
    ASSERT_EQ(positions.error, "");
    ASSERT_EQ(positions.geometries.size(), 1u);
    EXPECT_EQ(positions.geometries[0].vertices, full.geometries[0].vertices);
    EXPECT_TRUE(positions.geometries[0].normals.empty());
    EXPECT_TRUE(positions.geometries[0].uvs.empty());
    EXPECT_TRUE(positions.geometries[0].triangles.empty());
    // The triangles were not kept, yet counts, used vertices and bounds must be the same. They
    // have to be worked out while the triangles pass by, since the empty list can no longer give
    // them.
    EXPECT_EQ(positions.stats(), full.stats());
    EXPECT_EQ(used_vertices(positions.geometries[0]), used_vertices(full.geometries[0]));
    EXPECT_EQ(positions.bounds().max, full.bounds().max);
}
