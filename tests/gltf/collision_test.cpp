// The collision node of a .glb: under the model's root, its faces, boxes and spheres as
// triangles in one translucent material, the model's own meshes untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures/col_writer.h"
#include "fixtures/dff_writer.h"
#include "gltf/glb.h"
#include "gltf_support.h"
#include "rw/collision.h"

namespace kolvane {
namespace {

TEST(GlbCollision, ANodeUnderTheRootInATranslucentMaterial) {
    const rw::Model model("kart.dff", rwtest::build_dff(rwtest::vehicle_model()));
    rwtest::ColDesc d = rwtest::vehicle_collision("kart");
    d.vertices.push_back({1, 1, 1});
    d.faces.push_back({0, 0, 4, 1});  // no area: left out
    const rw::ColEntry entry = rw::read_col_entries(rwtest::col_entry(d)).at(0);

    GlbOptions options;
    options.name = "kart";
    const tinygltf::Model plain = load(build_glb(model, nullptr, options), "kart_plain");
    options.collision = &entry;
    const tinygltf::Model m = load(build_glb(model, nullptr, options), "kart_collision");

    ASSERT_EQ(m.meshes.size(), plain.meshes.size() + 1);
    const int root = m.scenes.at(0).nodes.at(0);
    const auto& children = m.nodes.at(std::size_t(root)).children;
    ASSERT_FALSE(children.empty());
    const tinygltf::Node& node = m.nodes.at(std::size_t(children.back()));
    EXPECT_EQ(node.name, "collision");
    const tinygltf::Primitive& p = m.meshes.at(std::size_t(node.mesh)).primitives.at(0);
    // Two floor faces, one box of 12 triangles, four spheres of 6 x 10 x 2 less the poles' empty ones.
    const std::size_t triangles = read_indices(m, p.indices).size() / 3;
    EXPECT_EQ(triangles, 2u + 12u + 4u * 100u);
    const tinygltf::Material& material = m.materials.at(std::size_t(p.material));
    EXPECT_EQ(material.alphaMode, "BLEND");
    EXPECT_LT(material.pbrMetallicRoughness.baseColorFactor[3], 1.0);
    const auto positions = read_accessor<float>(m, p.attributes.at("POSITION"), 3);
    float lowest_x = 0;
    for (std::size_t i = 0; i < positions.size(); i += 3) lowest_x = std::min(lowest_x, positions[i]);
    EXPECT_FLOAT_EQ(lowest_x, -1.0f);  // a wheel sphere's reach

    // An entry with nothing to collide with is the node alone; a sphere of NaN is left out.
    rwtest::ColDesc empty;
    empty.name = "lamp";
    empty.spheres = {{{0, 0, 0}, std::numeric_limits<float>::quiet_NaN(), 0}};
    const rw::ColEntry none = rw::read_col_entries(rwtest::col_entry(empty)).at(0);
    options.collision = &none;
    const tinygltf::Model bare = load(build_glb(model, nullptr, options), "kart_empty_collision");
    EXPECT_EQ(bare.meshes.size(), plain.meshes.size());
    EXPECT_EQ(bare.nodes.back().name, "collision");
}

}  // namespace
}  // namespace kolvane
