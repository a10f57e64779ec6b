/*
 * Checks the steps that turn a model into a binary glTF file, each called on its own: dropping
 * triangles without area, gathering batches and textures, encoding images, writing primitives,
 * writing the JSON and packing the container. Inputs are small and built in memory. The primitives
 * test first runs gather_content and passes its result on with the same model, because batches
 * name their geometry by index. The JSON and container tests fill in their inputs by hand and
 * compare against exact text and bytes.
 */
#include "gltf/stages.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gltf/png.h"
#include "gltf_support.h"

namespace kolvane::gltf {
namespace {

// The tiny triangle's cross product is only 1e-8, so a coarse tolerance would lose it. Coordinates
// that are not finite count as 0: {nan, INFINITY, 0} becomes the origin and meets the second
// corner, while {nan, nan, nan} becomes the right-angled corner of a real triangle.
TEST(GltfStages, CoversNoArea) {
    const float nan = std::nanf("");
    const struct {
        const char* name;
        rw::Vec3f a, b, c;
        bool none;
    } cases[] = {
        {"a right triangle", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false},
        {"a tiny one still counts", {0, 0, 0}, {1e-4f, 0, 0}, {0, 1e-4f, 0}, false},
        {"two corners meet", {0, 0, 0}, {1, 2, 3}, {1, 2, 3}, true},
        {"all three on one line", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, true},
        {"one point", {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, true},
        {"a corner not finite sits at 0", {nan, INFINITY, 0}, {0, 0, 0}, {1, 0, 0}, true},
        {"not finite but not on the line", {nan, nan, nan}, {1, 0, 0}, {0, 1, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(covers_no_area(c.a, c.b, c.c), c.none);
    }
}

TEST(GltfStages, GatheringKeepsWhatDrawsAndTheTexturesItUses) {
    rw::Geometry body = square("body");
    body.vertices.push_back({2, 0, 0});  // on the line through vertices 0 and 1
    body.materials = {material({255, 255, 255, 255}, "B"), material({9, 9, 9, 255}, "missing"),
                      material({255, 255, 255, 255}, "a")};
    // The fourth number is the material id. {0, 1, 4, 0} is flat but is the first to name id 0, so
    // id 0 comes before id 1 although its only drawn triangle is the last one.
    body.triangles = {{0, 1, 2, 2}, {0, 1, 4, 0}, {0, 2, 3, 1}, {0, 0, 1, 2}, {1, 2, 3, 0}};
    rw::Geometry flat = square("flat");  // every triangle covers no area
    // 4 - 3 is 1, so the first triangle has two equal corners; the second is a single point.
    flat.triangles = {{0, 1, 4 - 3, 0}, {2, 2, 2, 0}};
    rw::Geometry tail = square("tail");
    tail.materials = {material({255, 255, 255, 255}, "b")};
    rw::Model model;
    model.geometries = {body, flat, tail};
    rw::TextureDict dict;
    dict.textures = {texture("a", 2, 2, 255), texture("b", 2, 2, 255), texture("unused", 2, 2, 255)};

    const Content content = gather_content(model, &dict);
    EXPECT_EQ(content.degenerate, 4u);  // two in the body, both of the flat one
    // The body's ids 2, 0, 1 in first-appearance order; the flat geometry gives nothing.
    ASSERT_EQ(content.batches.size(), 4u);
    EXPECT_EQ(content.batches[0].material_id, 2u);
    EXPECT_EQ(content.batches[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(content.batches[1].material_id, 0u);
    EXPECT_EQ(content.batches[1].indices, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(content.batches[2].material_id, 1u);
    // Still the index in model.geometries: the skipped flat geometry does not move the tail from 2
    // to 1.
    EXPECT_EQ(content.batches[3].geometry, 2u);
    ASSERT_EQ(content.meshes.size(), 2u);
    EXPECT_EQ(content.meshes[0].geometry, 0u);
    // These are positions in content.batches, not material ids.
    EXPECT_EQ(content.meshes[0].batches, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(content.meshes[1].geometry, 2u);
    EXPECT_EQ(content.meshes[1].batches, (std::vector<std::size_t>{3}));
    // "a", then "B" and "b", which share one texture; the missing one is untextured.
    ASSERT_EQ(content.textures.size(), 2u);
    // Compared by address: the content points into the dictionary, which must stay alive and
    // unmoved while the content is used.
    EXPECT_EQ(content.textures[0], &dict.textures[0]);
    EXPECT_EQ(content.textures[1], &dict.textures[1]);
    // One entry per batch, an index into content.textures or -1. Batch 1 uses material 0, "B",
    // which matches "b" whatever its case and gives 1.
    EXPECT_EQ(content.batch_texture, (std::vector<int>{0, 1, -1, 1}));

    const Content without = gather_content(model, nullptr);
    EXPECT_TRUE(without.textures.empty());
    EXPECT_EQ(without.batch_texture, (std::vector<int>{-1, -1, -1, -1}));
}

TEST(GltfStages, ImagesKeepTheirOrderAndFailuresAreEmpty) {
    rw::Texture cut = texture("cut", 4, 4, 255);
    // 48 bytes where 4 x 4 RGBA needs 64, so this image cannot be encoded.
    cut.rgba.resize(4 * 4 * 3);  // short of its size
    const rw::Texture a = texture("a", 3, 5, 255), b = texture("b", 7, 2, 100);
    const std::vector<const rw::Texture*> textures = {&a, &cut, &b};
    for (unsigned threads : {1u, 0u}) {
        SCOPED_TRACE(threads);
        // A failed image keeps its slot as an empty entry. If it were dropped, "b" would move to
        // index 1 and no longer line up with its texture.
        const auto pngs = encode_images(textures, threads);
        ASSERT_EQ(pngs.size(), 3u);
        std::string reason;
        EXPECT_EQ(pngs[0], encode_png(a, reason));
        EXPECT_TRUE(pngs[1].empty());
        EXPECT_EQ(pngs[2], encode_png(b, reason));
    }
    EXPECT_TRUE(encode_images({}).empty());
}

TEST(GltfStages, LinearColour) {
    EXPECT_EQ(linear_colour(0), 0.0f);
    EXPECT_EQ(linear_colour(255), 1.0f);
    EXPECT_NEAR(linear_colour(10), 10 / 255.0 / 12.92, 1e-7);  // the straight part near black
    EXPECT_NEAR(linear_colour(128), 0.21586, 1e-5);
    // Strictly rising, so no two stored values merge, also where the straight part meets the
    // curve. The counter is an int because a byte would wrap before reaching 256.
    for (int c = 1; c < 256; ++c) EXPECT_LT(linear_colour(std::uint8_t(c - 1)), linear_colour(std::uint8_t(c)));
}

// The attributes of one primitive by name.
std::size_t attribute(const Primitive& p, const std::string& name) {
    for (const auto& [n, accessor] : p.attributes)
        if (n == name) return accessor;
    // 0 is a valid accessor index, so absence needs a value no accessor can have.
    return SIZE_MAX;
}

TEST(GltfStages, PrimitivesShareVerticesAndWriteOnlyWhatIsUsed) {
    rw::Geometry lit = square("lit");
    lit.materials = {material({255, 255, 255, 255}, "wall"), material({255, 0, 0, 255}, "gone")};
    // Material 0 draws two triangles that share corners 0 and 2, so six indices need four
    // vertices. Material 1 reuses corners 0, 1 and 2 but gets a primitive of its own with three.
    lit.triangles = {{0, 1, 2, 0}, {0, 2, 3, 0}, {0, 1, 2, 1}};
    lit.colours = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {128, 128, 128, 0}};
    rw::Geometry split = square("split");  // equal corners with different colours stay apart
    // Vertices 0 and 3 agree in position, normal and coordinates; only their colours, 1 and 4,
    // keep them from being merged.
    split.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}};
    split.normals.assign(4, {0, 0, 1});
    split.uvs.assign(4, {0, 0});
    split.triangles = {{0, 1, 2, 0}, {3, 1, 2, 0}};
    split.colours = {{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}, {4, 4, 4, 255}};
    rw::Geometry plain = square("plain");
    plain.colours = {{1, 1, 1, 255}};  // not one per vertex: left out
    rw::Model model;
    model.geometries = {lit, split, plain};
    rw::TextureDict dict;
    dict.textures = {texture("wall", 2, 2, 255), texture("gone", 2, 2, 255)};
    const Content content = gather_content(model, &dict);
    ASSERT_EQ(content.textures.size(), 2u);

    Document doc;
    Bin bin(GLB_MAX_BYTES);
    PrimitiveCounts counts;
    // The second texture failed to encode: its batch is untextured, in its material colour.
    std::vector<int> skin_of;
    // {0, -1} holds one image index per entry of content.textures: "wall" has image 0, "gone" has
    // none.
    ASSERT_TRUE(write_primitives(model, content, {}, {0, -1}, bin, doc, counts, skin_of));
    EXPECT_EQ(skin_of, (std::vector<int>{-1, -1, -1}));
    ASSERT_EQ(doc.meshes.size(), 3u);
    EXPECT_EQ(doc.meshes[0].name, "lit");
    ASSERT_EQ(doc.meshes[0].primitives.size(), 2u);
    // These are references into doc, so doc.meshes and its primitives must not grow while they are
    // in use.
    const Primitive& textured = doc.meshes[0].primitives[0];
    const Primitive& coloured = doc.meshes[0].primitives[1];
    const Primitive& shared = doc.meshes[1].primitives[0];
    const Primitive& bare = doc.meshes[2].primitives[0];

    const struct {
        const char* name;
        const Primitive& p;
        bool uvs, colours;
        std::size_t vertices;
    } cases[] = {
        {"textured: coordinates and colours", textured, true, true, 4},
        {"untextured: no coordinates", coloured, false, true, 3},
        {"equal corners, different colours", shared, false, true, 4},
        {"colours that do not cover the vertices", bare, false, false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An assertion that stops the test, because the next line would otherwise index the
        // accessors with SIZE_MAX.
        ASSERT_NE(attribute(c.p, "POSITION"), SIZE_MAX);
        EXPECT_EQ(doc.accessors[attribute(c.p, "POSITION")].count, c.vertices);
        EXPECT_NE(attribute(c.p, "NORMAL"), SIZE_MAX);
        EXPECT_EQ(attribute(c.p, "TEXCOORD_0") != SIZE_MAX, c.uvs);
        EXPECT_EQ(attribute(c.p, "COLOR_0") != SIZE_MAX, c.colours);
    }
    // Four primitives but three materials: "wall", the red one, and one plain white shared by the
    // last two meshes.
    EXPECT_EQ(doc.materials.size(), 3u);
    EXPECT_EQ(doc.materials[textured.material].texture, std::optional<std::size_t>(0));
    EXPECT_EQ(doc.materials[textured.material].name, "wall");
    EXPECT_FALSE(doc.materials[coloured.material].texture);
    EXPECT_EQ(doc.materials[coloured.material].colour, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(shared.material, bare.material);  // both plain white
    // Counted per primitive after merging: corners 0, 1 and 2 of "lit" count in both of its
    // primitives, giving 15 in all.
    EXPECT_EQ(counts.vertices, 4u + 3 + 4 + 4);
    EXPECT_EQ(counts.triangles, 2u + 1 + 2 + 2);

    // Colours arrive linear, as RGB: the stored alpha is not an opacity glTF could use.
    const Accessor& colours = doc.accessors[attribute(textured, "COLOR_0")];
    EXPECT_EQ(colours.type, "VEC3");
    EXPECT_EQ(colours.component, FLOAT);
    const BufferView& view = bin.views[colours.view];
    // Four vertices of three floats make 48 bytes, exactly what the copy below puts into the 12
    // floats of rgb.
    ASSERT_EQ(view.length, 4 * 3 * sizeof(float));
    std::vector<float> rgb(12);
    std::memcpy(rgb.data(), bin.bytes.data() + view.offset, view.length);
    EXPECT_EQ(rgb, (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, linear_colour(128), linear_colour(128),
                                       linear_colour(128)}));
    // Every view starts 4-byte aligned.
    for (const BufferView& v : bin.views) EXPECT_EQ(v.offset % 4, 0u);

    Document small;
    // The first primitive alone needs more: positions, normals and colours take 4 x 12 bytes each,
    // 144 together. Writing must stop with false and leave the buffer within its limit.
    Bin tight(100);
    EXPECT_FALSE(write_primitives(model, content, {}, {0, -1}, tight, small, counts, skin_of));
    EXPECT_LE(tight.bytes.size(), 100u);
}

TEST(GltfStages, JsonLeavesOutWhatIsEmpty) {
    Document doc;
    doc.generator = "test";
    doc.scene = {0};
    Node root;
    // UTF-8 for an accented e, which must come out as the same two bytes and not as an escape.
    root.name = "r\xC3\xA9";
    root.extras = {{"source", "a.dff"}};
    doc.nodes = {root};
    const std::string bare = write_json(doc);
    EXPECT_EQ(bare,
              "{\"asset\":{\"version\":\"2.0\",\"generator\":\"test\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
              "\"nodes\":[{\"name\":\"r\xC3\xA9\",\"extras\":{\"source\":\"a.dff\"}}]}");

    doc.nodes[0].children = {1};
    Node child;
    child.mesh = 0;
    child.transform.translation = {2, 3, 4};
    child.transform.scale = {-1, 1, 1};
    child.skin = 0;
    doc.nodes.push_back(child);
    doc.meshes = {{"", {{{{"POSITION", 0}}, 1, 0}}}};
    // Accessor 4 is not among the two defined below: write_json writes the indices it is given
    // without needing their targets.
    doc.skins = {{4, {0, 1}}};
    Material translucent;
    // Alpha below 1 selects BLEND; the textured material keeps its opaque default colour and gets
    // MASK with a cut-off.
    translucent.colour = {1, 0, 0, 0.5f};
    Material textured;
    textured.texture = 0;
    textured.name = "wall";
    doc.materials = {translucent, textured};
    doc.images = {2};
    doc.accessors = {{0, FLOAT, 3, "VEC3", {0, 0, 0}, {1, 1, 0}}, {1, UNSIGNED_SHORT, 3, "SCALAR", {}, {}}};
    // Three positions take 36 bytes and three 16-bit indices 6, ending at 42, so the image starts
    // at 44, the next multiple of 4. It ends at 54, and the buffer is padded to 56.
    doc.views = {{0, 36, ARRAY_BUFFER}, {36, 6, ELEMENT_ARRAY_BUFFER}, {44, 10, TARGET_NONE}};
    doc.buffer_bytes = 56;
    const std::string text = write_json(doc);
    // Each part is searched for separately, so their order in the text is not checked. The long
    // alphaCutoff is the float nearest 0.15 written with the digits of a double.
    for (const char* part : {
             "\"children\":[1]",
             "{\"translation\":[2,3,4],\"scale\":[-1,1,1],\"mesh\":0,\"skin\":0}",
             "\"skins\":[{\"inverseBindMatrices\":4,\"joints\":[0,1]}]",
             "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1,\"material\":0}]}]",
             "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0,0,0.5],\"metallicFactor\":0},\"alphaMode\":\"BLEND\","
             "\"doubleSided\":true}",
             "{\"name\":\"wall\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0},\"metallicFactor\":0},"
             "\"alphaMode\":\"MASK\",\"alphaCutoff\":0.15000000596046448,\"doubleSided\":true}",
             "\"images\":[{\"bufferView\":2,\"mimeType\":\"image/png\"}]",
             "\"textures\":[{\"sampler\":0,\"source\":0}]",
             "{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,1,0]}",
             "{\"buffer\":0,\"byteOffset\":44,\"byteLength\":10}",
             "\"buffers\":[{\"byteLength\":56}]",
         }) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\nin " << text;
    }
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Little-endian, as the container requires. The top byte is made unsigned before the shift,
    // since 0x80 or more would reach the sign bit of an int. The caller must make sure four bytes
    // exist at `at`.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

TEST(GltfStages, ContainerPadsItsChunksAndKeepsTheLimit) {
    const struct {
        const char* name;
        std::string json;
        std::size_t bin;
        std::uint64_t json_chunk, bin_chunk;  // 0: no binary chunk
    } cases[] = {
        {"both padded", "{\"a\":1}", 5, 8, 8},
        {"already aligned", "{\"ab\":1}", 8, 8, 8},
        {"no binary data", "{}", 0, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = write_container(c.json, std::vector<std::uint8_t>(c.bin, 0xAB), GLB_MAX_BYTES);
        ASSERT_TRUE(out);
        // 12 bytes of file header, then 8 bytes of header before each chunk. For "both padded", 7
        // bytes of JSON and 5 of data each grow to 8: 12 + 8 + 8 + 8 + 8 = 44.
        const std::uint64_t total = 12 + 8 + c.json_chunk + (c.bin_chunk ? 8 + c.bin_chunk : 0);
        ASSERT_EQ(out->size(), total);
        EXPECT_EQ(u32_at(*out, 0), 0x46546C67u);  // "glTF"
        EXPECT_EQ(u32_at(*out, 4), 2u);
        EXPECT_EQ(u32_at(*out, 8), total);
        EXPECT_EQ(u32_at(*out, 12), c.json_chunk);
        EXPECT_EQ(u32_at(*out, 16), 0x4E4F534Au);  // "JSON"
        const std::string json(out->begin() + 20, out->begin() + 20 + std::ptrdiff_t(c.json_chunk));
        // The JSON is padded with spaces, which keep it valid JSON; the binary chunk is padded
        // with zeros. The length in each chunk header includes the padding.
        EXPECT_EQ(json, c.json + std::string(c.json_chunk - c.json.size(), ' '));
        if (c.bin_chunk == 0) continue;
        const std::size_t at = 20 + c.json_chunk;
        EXPECT_EQ(u32_at(*out, at), c.bin_chunk);
        EXPECT_EQ(u32_at(*out, at + 4), 0x004E4942u);  // "BIN"
        for (std::size_t i = 0; i < c.bin_chunk; ++i) EXPECT_EQ((*out)[at + 8 + i], i < c.bin ? 0xAB : 0);
    }
    // "{}" pads to 4, so the file is 12 + 8 + 4 = 24 bytes: a limit equal to the size is accepted,
    // one byte less is refused.
    EXPECT_TRUE(write_container("{}", {}, 24));
    EXPECT_FALSE(write_container("{}", {}, 23));
}

}  // namespace
}  // namespace kolvane::gltf
