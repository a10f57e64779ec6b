// Frames as nodes, parts on them, skins on the bones: read back with tinygltf and checked in
// glTF's world space against where the view draws the model.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "core/batches.h"
#include "core/placement.h"
#include "fixtures/dff_writer.h"
#include "gltf/stages.h"
#include "gltf_support.h"

namespace kolvane {
namespace {

using gltf::Mat4d;

// Gives the node's own transform as m[row][column] for column vectors, the layout multiply_d and
// apply are used with here. A glTF node carries either a whole matrix or separate translation,
// rotation and scale; both forms end up the same here, so callers need not know which one the
// writer chose.
Mat4d local_of(const tinygltf::Node& n) {
    Mat4d m = gltf::identity_d();
    // tinygltf leaves these vectors empty when the JSON lacks the property, so empty means "use
    // glTF's default", not an error.
    if (!n.matrix.empty()) {
        // glTF stores matrices column by column, so element c * 4 + r goes to row r, column c. The
        // translation, at 12 to 14, lands in m[0][3] to m[2][3].
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) m[r][c] = n.matrix[std::size_t(c * 4 + r)];
        return m;
    }
    // Absent properties take the identity values: quaternion 0, 0, 0, 1 and scale 1, 1, 1.
    const std::vector<double> q = n.rotation.empty() ? std::vector<double>{0, 0, 0, 1} : n.rotation;
    const std::vector<double> s = n.scale.empty() ? std::vector<double>{1, 1, 1} : n.scale;
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // The matrix of a unit quaternion in glTF's order x, y, z, w; no normalising is done here. A
    // 30 degree turn about Y is (0, sin 15, 0, cos 15), which gives r[0][0] = 1 - 2 sin² 15 = cos
    // 30 and r[0][2] = 2 sin 15 cos 15 = sin 30.
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    for (int i = 0; i < 3; ++i) {
        // Scaling column j by s[j] makes rotation times scale: a point is scaled along the node's
        // own axes first, then turned, then moved. Scaling the rows would give a different matrix
        // as soon as the scale is uneven.
        for (int j = 0; j < 3; ++j) m[i][j] = r[i][j] * s[std::size_t(j)];
        if (!n.translation.empty()) m[i][3] = n.translation[std::size_t(i)];
    }
    return m;
}

// Both vectors are indexed by the file's node number; a parent of -1 marks a root.
struct Tree {
    std::vector<int> parent;
    std::vector<Mat4d> world;
};

// Every node's parent and world matrix; fails the test when the nodes are no forest.
Tree tree_of(const tinygltf::Model& file) {
    Tree t;
    // Nodes in glTF list their children and not their parent, so the links are turned round here.
    // A second claim on a child shows up as a parent that is no longer -1.
    t.parent.assign(file.nodes.size(), -1);
    for (std::size_t i = 0; i < file.nodes.size(); ++i)
        for (int c : file.nodes[i].children) {
            // EXPECT and not ASSERT, because gtest's fatal checks can't be used in a function that
            // returns a value. The later parent then replaces the earlier one and the walk below
            // goes on.
            EXPECT_EQ(t.parent.at(std::size_t(c)), -1) << "node " << c << " has two parents";
            t.parent[std::size_t(c)] = int(i);
        }
    t.world.resize(file.nodes.size());
    // Climbs from each node to its root, putting each ancestor's matrix on the left, so the result
    // is root * ... * parent * node.
    for (std::size_t i = 0; i < file.nodes.size(); ++i) {
        Mat4d m = local_of(file.nodes[i]);
        // Counts the ancestors. Among N nodes a proper chain has at most N - 1 of them, so
        // reaching N proves a loop; the bound in the loop condition is what lets the test fail
        // there instead of hanging.
        std::size_t steps = 0;
        for (int p = t.parent[i]; p >= 0 && steps++ < file.nodes.size(); p = t.parent[std::size_t(p)])
            m = gltf::multiply_d(local_of(file.nodes[std::size_t(p)]), m);
        EXPECT_LT(steps, file.nodes.size()) << "a loop above node " << i;
        t.world[i] = m;
    }
    return t;
}

// Treats p as a point with w = 1, so the translation counts. The bottom row is not read, which
// suits the affine matrices used here.
std::array<double, 3> apply(const Mat4d& m, const std::array<double, 3>& p) {
    std::array<double, 3> out{};
    for (int r = 0; r < 3; ++r) out[std::size_t(r)] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
    return out;
}

// Determinant of the upper 3x3 part. The tests use its sign: below zero means the transform
// mirrors.
double det3(const Mat4d& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Gives the first match, so a lookup means something only for names that are unique in the file.
// On no match the result is -1, which becomes a huge index once cast to size_t and makes the
// callers' at() throw.
int node_named(const tinygltf::Model& file, const std::string& name) {
    for (std::size_t i = 0; i < file.nodes.size(); ++i)
        if (file.nodes[i].name == name) return int(i);
    return -1;
}

// The turn the tests expect between the model's space and glTF's, widened to 4x4 with no
// translation. It passes left_of(model) along, so the facing is derived from the model itself as
// well as from the up axis.
Mat4d axes_of(const rw::Model& model, UpAxis up) {
    const Mat3 a = gltf::gltf_axes(up, gltf::left_of(model));
    Mat4d m = gltf::identity_d();
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) m[r][c] = a[r][c];
    return m;
}

// Filled by drawn_corners: three points per triangle, with repeats kept, so that the count can be
// compared with the view's as well as the places.
struct Corners {
    std::vector<std::array<double, 3>> points;  // every triangle's corners, in world space
    std::size_t inward = 0;                     // triangles whose front faces against their normals
};

// The corners of every triangle the file draws, placed by its node (unskinned meshes only); the
// front face follows glTF's rule: counter-clockwise, or clockwise under a mirroring node.
Corners drawn_corners(const tinygltf::Model& file) {
    const Tree tree = tree_of(file);
    Corners out;
    for (std::size_t n = 0; n < file.nodes.size(); ++n) {
        // tinygltf gives -1 to a node without a mesh. A mesh shared by several nodes is visited
        // once per node, each time with that node's world matrix.
        if (file.nodes[n].mesh < 0) continue;
        const Mat4d& w = tree.world[n];
        for (const auto& p : file.meshes.at(std::size_t(file.nodes[n].mesh)).primitives) {
            const auto positions = read_accessor<float>(file, p.attributes.at("POSITION"), 3);
            const auto normals = read_accessor<float>(file, p.attributes.at("NORMAL"), 3);
            const auto indices = read_indices(file, p.indices);
            // Steps over the index list as separate triangles, three indices at a time; a leftover
            // of one or two indices is not read.
            for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
                std::array<std::array<double, 3>, 3> c{};
                // Sum of the three corner normals. It is not normalised, since only the sign of
                // its product with the face is used.
                std::array<double, 3> normal{};
                for (std::size_t k = 0; k < 3; ++k) {
                    const std::size_t v = indices[i + k];
                    c[k] = apply(w, {positions[v * 3], positions[v * 3 + 1], positions[v * 3 + 2]});
                    // Normals by the cofactors: the inverse transpose times the determinant, whose
                    // sign is taken out below.
                    const Mat3 inv_t = normal_matrix(Mat4{{{float(w[0][0]), float(w[0][1]), float(w[0][2]), 0},
                                                           {float(w[1][0]), float(w[1][1]), float(w[1][2]), 0},
                                                           {float(w[2][0]), float(w[2][1]), float(w[2][2]), 0},
                                                           {0, 0, 0, 1}}});
                    for (std::size_t r = 0; r < 3; ++r)
                        normal[r] += inv_t[r][0] * normals[v * 3] + inv_t[r][1] * normals[v * 3 + 1] +
                                     inv_t[r][2] * normals[v * 3 + 2];
                    out.points.push_back(c[k]);
                }
                // Two edges from the first corner, after placing. Their cross product points to
                // the side from which the placed corners run counter-clockwise.
                const std::array<double, 3> u{c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
                const std::array<double, 3> v{c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
                const std::array<double, 3> face{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                                 u[0] * v[1] - u[1] * v[0]};
                // The cross product of two transformed edges is the cofactor matrix times the
                // original cross product, so a mirror turns face and normal together. With x
                // negated, edges (1,0,0) and (0,1,0) give face (0,0,-1), and the cofactors
                // diag(1,-1,-1) take the normal (0,0,1) to (0,0,-1): the product stays 1, and no
                // separate case for mirrored nodes is needed.
                const double along = face[0] * normal[0] + face[1] * normal[1] + face[2] * normal[2];
                // Under a mirror the cofactors turn the normal round and glTF's front is clockwise.
                if (along < 0) ++out.inward;
            }
        }
    }
    return out;
}

// The view's corners of the same model, turned into glTF's axes.
std::vector<std::array<double, 3>> view_corners(const rw::Model& model, const Placement& placement, const Mat4d& axes) {
    // Gathers the expected points for drawn_corners by a route that doesn't touch the glTF writer:
    // the batches are packed and the first three floats of each vertex are taken as its placed
    // position.
    std::vector<std::array<double, 3>> out;
    for (const Batch& b : build_batches(model, placement)) {
        // A fresh buffer per batch, so no vertex of an earlier batch is counted again.
        std::vector<float> packed;
        pack_vertices(model, b, packed);
        for (std::size_t i = 0; i < packed.size(); i += FLOATS_PER_VERTEX)
            out.push_back(apply(axes, {packed[i], packed[i + 1], packed[i + 2]}));
    }
    return out;
}

// Equal as multisets, within rounding.
void expect_same_points(std::vector<std::array<double, 3>> a, std::vector<std::array<double, 3>> b) {
    // A fatal failure returns from this helper only; the calling test carries on.
    ASSERT_EQ(a.size(), b.size());
    // Rounds to thousandths so that points which went through different arithmetic share a key:
    // 1.20004 and 1.19996 both become 1200. Integer keys also make -0.0 and 0.0 equal.
    const auto key = [](const std::array<double, 3>& p) {
        return std::array<long long, 3>{std::llround(p[0] * 1e3), std::llround(p[1] * 1e3), std::llround(p[2] * 1e3)};
    };
    // One list counts up and the other down, so matching points cancel whatever their order, and a
    // point held twice on one side but once on the other leaves 1.
    std::map<std::array<long long, 3>, int> count;
    for (const auto& p : a) ++count[key(p)];
    for (const auto& p : b) --count[key(p)];
    std::size_t wrong = 0;
    // Adds up what didn't cancel. A single displaced point counts twice, once where it is and once
    // where it should have been.
    for (const auto& [k, n] : count) wrong += std::size_t(std::abs(n));
    EXPECT_EQ(wrong, 0u);
}

// Writes the description out as DFF bytes and parses them again, so the tests start from a model
// that went through the real reader.
rw::Model read_desc(const rwtest::ModelDesc& desc, const std::string& name) {
    rw::Model model(name, rwtest::build_dff(desc));
    EXPECT_EQ(model.error, "");
    return model;
}

TEST(GltfNodes, DecomposeGivesBackTheMatrixWithoutShear) {
    // Builds turn about Y times scale, plus a translation, in the same order as local_of, so a
    // correct decomposition can reproduce it to rounding.
    const auto turned = [](double degrees, std::array<double, 3> scale, std::array<double, 3> at) {
        const double a = degrees * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
        Mat4d m = gltf::identity_d();
        const double r[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};  // about Y
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i][j] = r[i][j] * scale[std::size_t(j)];
            m[i][3] = at[std::size_t(i)];
        }
        return m;
    };
    // The second column becomes (0.5, 1, 0), no longer at right angles to the first. No rotation
    // followed by axis scales can express that.
    Mat4d sheared = gltf::identity_d();
    sheared[0][1] = 0.5;
    Mat4d nan = gltf::identity_d();
    nan[1][2] = std::nan("");
    // A zero column: the determinant is 0 and the direction of that axis is lost, so no rotation
    // can be recovered.
    Mat4d flat = gltf::identity_d();
    flat[2][2] = 0;
    // `decomposes` says whether a result is expected at all, `exact` whether putting it together
    // again must give the input. The half turn is here because its quaternion has w = 0, where a
    // formula that divides by w breaks down.
    const struct {
        const char* name;
        Mat4d m;
        bool decomposes, exact;
    } cases[] = {
        {"identity", gltf::identity_d(), true, true},
        {"turn, scale and move", turned(30, {2, 3, 0.5}, {1, -2, 3}), true, true},
        {"half turn", turned(180, {1, 1, 1}, {0, 0, 0}), true, true},
        {"mirrored on x", turned(0, {-1, 1, 1}, {0.95, 1.2, -0.3}), true, true},
        {"mirrored on z, turned", turned(75, {1, 1, -2}, {0, 0, 0}), true, true},
        {"shear: dropped", sheared, true, false},
        {"NaN", nan, false, false},
        {"collapsed", flat, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto trs = gltf::decompose(c.m);
        ASSERT_EQ(trs.has_value(), c.decomposes);
        if (!trs) continue;
        const auto& q = trs->rotation;
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-12);
        // The parts go through a tinygltf node and local_of, so they are judged by how a glTF
        // reader would combine them.
        tinygltf::Node n;
        n.translation = {trs->translation.begin(), trs->translation.end()};
        n.rotation = {q.begin(), q.end()};
        n.scale = {trs->scale.begin(), trs->scale.end()};
        const Mat4d back = local_of(n);
        // A rotation can't mirror, so the mirroring has to survive in the signs of the scale;
        // losing it would turn surfaces inside out.
        EXPECT_EQ(det3(back) < 0, det3(c.m) < 0);
        double worst = 0;
        // Compares the three rows that carry data; local_of leaves the bottom row as in the
        // identity.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) worst = std::max(worst, std::fabs(back[r][k] - c.m[r][k]));
        if (c.exact) {
            EXPECT_LT(worst, 1e-9);
        } else {
            // The shear of 0.5 must really be missing from the result, which proves that the case
            // exercises the lossy path.
            EXPECT_GT(worst, 0.1);
        }
    }
}

TEST(GltfNodes, UpAndForwardBecomeGltfsUpAndFront) {
    // The forward direction differs with the up axis: +Y for a Z-up model, but -Z once +Y is up.
    // Each row states both directions so that up and front are checked together.
    const struct {
        const char* axis;
        Vec3 up, forward;  // in the model's space
    } cases[] = {{"Z", {0, 0, 1}, {0, 1, 0}},  {"X", {1, 0, 0}, {0, 1, 0}},  {"Y", {0, 1, 0}, {0, 0, -1}},
                 {"-X", {-1, 0, 0}, {0, 1, 0}}, {"-Y", {0, -1, 0}, {0, 0, 1}}, {"-Z", {0, 0, -1}, {0, -1, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.axis);
        const Mat3 a = gltf::gltf_axes(*parse_up_axis(c.axis));
        EXPECT_EQ(multiply(a, c.up), (Vec3{0, 1, 0}));
        EXPECT_EQ(multiply(a, c.forward), (Vec3{0, 0, 1}));
    }
    // A character standing along +X with its left foot on +Y faces -Z: that is turned to the front.
    const Mat3 a = gltf::gltf_axes(UpAxis::x, rw::Vec3f{0, 0.3f, 0});
    // The front is left cross up, as in glTF, where +X cross +Y is +Z. Here +Y cross +X gives -Z,
    // whereas the table above, without a known left side, expects +Y for the same up axis.
    EXPECT_EQ(multiply(a, Vec3{1, 0, 0}), (Vec3{0, 1, 0}));
    EXPECT_EQ(multiply(a, Vec3{0, 0, -1}), (Vec3{0, 0, 1}));
}

// The car: every frame a node under its parent, every part where the view draws it, the wheel
// on all four dummies (mirrored on the left, faces still out), hidden parts only when asked.
TEST(GltfNodes, VehicleArrivesWholeOnItsFrames) {
    rwtest::ModelDesc desc = rwtest::vehicle_model();
    // Paint on a texture: the game multiplies the body colour into it, as glTF does its factor.
    desc.geometries[0].materials[0].texture = "body";
    desc.geometries[0].materials[0].with_texture = true;
    const rw::Model model = read_desc(desc, "kart.dff");
    rw::TextureDict dict;
    dict.textures = {texture("body", 4, 4, 255)};
    // Runs the whole comparison twice, so the file and the view must agree on which parts are
    // hidden as well as on where the parts sit.
    for (const bool all_parts : {false, true}) {
        SCOPED_TRACE(all_parts ? "all parts" : "parts the game shows");
        // The name differs from the model's "kart.dff", so finding it on node 0 below shows that
        // it came from the options.
        GlbOptions options{"exported kart", UpAxis::z};
        options.place.all_parts = all_parts;
        const Glb glb = build_glb(model, &dict, options);
        ASSERT_EQ(glb.error, "");
        const tinygltf::Model file = load(glb, all_parts ? "vehicle_all_parts" : "vehicle");
        const BodyColours body;
        // Counts textured materials. The texture was given to a single material, so exactly one
        // must carry it, with the body's primary colour as its factor: each channel divided by
        // 255, unconverted.
        int painted = 0;
        for (const auto& m : file.materials) {
            const auto& pbr = m.pbrMetallicRoughness;
            if (pbr.baseColorTexture.index < 0) continue;
            ++painted;
            for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(pbr.baseColorFactor.at(c), body.primary[c] / 255.0, 1e-6);
        }
        EXPECT_EQ(painted, 1);
        const Tree tree = tree_of(file);
        ASSERT_EQ(file.scenes.at(0).nodes, std::vector<int>{0});
        EXPECT_EQ(file.nodes[0].name, "exported kart");
        // One node per frame, named and hung as the file hangs it.
        for (std::size_t k = 0; k < model.frames.size(); ++k) {
            // Nodes are found by frame name, which relies on the fixture's names being distinct.
            const int n = node_named(file, model.frames[k].name);
            ASSERT_GE(n, 0) << model.frames[k].name;
            const int parent = model.frames[k].parent;
            // A frame without a parent hangs under node 0, the added root that holds the turn to
            // glTF's axes.
            const int want = parent < 0 ? 0 : node_named(file, model.frames[std::size_t(parent)].name);
            EXPECT_EQ(tree.parent[std::size_t(n)], want) << model.frames[k].name;
        }
        // One mesh per geometry drawn; the wheel's drawn four times, twice mirrored.
        const int wheel_mesh = file.nodes.at(std::size_t(node_named(file, "wheel_rf_dummy"))).mesh;
        int wheels = 0, mirrored = 0;
        for (std::size_t n = 0; n < file.nodes.size(); ++n) {
            if (file.nodes[n].mesh != wheel_mesh) continue;
            ++wheels;
            if (det3(tree.world[n]) < 0) ++mirrored;
        }
        EXPECT_EQ(wheels, 4);
        EXPECT_EQ(mirrored, 2);
        // Asking for all parts adds two meshes; the damaged door is one of the parts that must
        // appear only then.
        EXPECT_EQ(file.meshes.size(), all_parts ? 5u : 3u);
        EXPECT_EQ(file.nodes.at(std::size_t(node_named(file, "door_lf_dam"))).mesh >= 0, all_parts);

        PlaceOptions place;
        place.all_parts = all_parts;
        const Corners drawn = drawn_corners(file);
        expect_same_points(drawn.points, view_corners(model, place_model(model, place), axes_of(model, UpAxis::z)));
        // Two of the wheels are mirrored, so this would catch a writer that got the winding wrong
        // for negative determinants.
        EXPECT_EQ(drawn.inward, 0u);
    }
}

// Builds a fresh description on each call, so a change made for one case can't leak into the next.
rwtest::ModelDesc character_with(const std::function<void(rwtest::ModelDesc&)>& change) {
    rwtest::ModelDesc desc = rwtest::skinned_character();
    change(desc);
    return desc;
}

// The character: one skin whose joints are the bones in the skeleton's order, standing in the
// bind pose, so the skinned mesh sits as stored; its node a root of the scene.
TEST(GltfNodes, CharacterBecomesASkinnedMeshOnItsBones) {
    // The skeleton lists the feet before the head, unlike the frames.
    const rw::Model model = read_desc(character_with([](rwtest::ModelDesc& s) {
                                          s.frames[1].bones = {{0, 0, 0}, {1, 1, 0}, {43, 2, 0}, {53, 3, 0}, {5, 4, 0}};
                                          auto& skin = *s.geometries[0].skin;
                                          // Slots 2, 3, 4 hold A, B, C; the first swap makes them
                                          // C, B, A and the second B, C, A. The matrices have to
                                          // follow the new bone order, or each would undo the pose
                                          // of another bone.
                                          std::swap(skin.inverse_bind[2], skin.inverse_bind[4]);
                                          std::swap(skin.inverse_bind[2], skin.inverse_bind[3]);
                                          // The same reordering for the vertices: old bone 2 is
                                          // now 4, 3 is now 2 and 4 is now 3. Only the first
                                          // influence is remapped, as a lookup in a table of five.
                                          for (auto& b : skin.bone_indices)
                                              b[0] = std::array<std::uint8_t, 5>{0, 1, 4, 2, 3}[b[0]];
                                          // Weights that need normalising, a bone named twice, none at all:
                                          // on every stored vertex at the first three corners.
                                          const auto& v = s.geometries[0].vertices;
                                          // Copies of the three positions. The vertices are
                                          // matched by position and not by index, so each stored
                                          // duplicate of a corner gets the same weights.
                                          const auto corners = std::vector<rwtest::V3>{v[0], v[1], v[2]};
                                          for (std::size_t i = 0; i < v.size(); ++i) {
                                              if (v[i] == corners[0]) {
                                                  // Sums to 0.75, so normalising must give 2/3 and
                                                  // 1/3. Index 7 lies past the five bones but has
                                                  // weight 0, so it must not condemn the skin.
                                                  skin.weights[i] = {0.5f, 0.25f, 0, 0};
                                                  skin.bone_indices[i] = {1, 0, 7, 0};
                                              } else if (v[i] == corners[1]) {
                                                  // Both influences name bone 2, so they must merge
                                                  // into one of weight 1.
                                                  skin.weights[i] = {0.25f, 0.25f, 0, 0};
                                                  skin.bone_indices[i] = {2, 2, 0, 0};
                                              } else if (v[i] == corners[2]) {
                                                  // With no weight at all, the bone 3 named here must
                                                  // be ignored in favour of joint 0 at weight 1.
                                                  skin.weights[i] = {0, 0, 0, 0};
                                                  skin.bone_indices[i] = {3, 3, 3, 3};
                                              }
                                          }
                                      }),
                                      "character.dff");
    // The loops and names below rely on five bones and on X being up, so the test stops here if
    // either is different.
    ASSERT_EQ(model.skeleton.size(), 5u);
    const UpAxis up = guess_up_axis(model);
    ASSERT_EQ(up, UpAxis::x);
    const Glb glb = build_glb(model, nullptr, {"character", up});
    ASSERT_EQ(glb.error, "");
    const tinygltf::Model file = load(glb, "skinned_fixture");
    const Tree tree = tree_of(file);

    ASSERT_EQ(file.skins.size(), 1u);
    std::vector<std::string> joints;
    // Compared by name, because joint numbers in glTF index the skin's joint list, whose entries
    // are in turn node numbers.
    for (int j : file.skins[0].joints) joints.push_back(file.nodes.at(std::size_t(j)).name);
    EXPECT_EQ(joints, (std::vector<std::string>{"Root", "Pelvis", "L Foot", "R Foot", "Head"}));
    int skinned = -1;
    for (std::size_t n = 0; n < file.nodes.size(); ++n)
        if (file.nodes[n].skin >= 0) skinned = int(n);
    ASSERT_GE(skinned, 0);
    // glTF places a skinned mesh by its joints and ignores the transform of its own node, so the
    // node stands beside the root instead of under it.
    EXPECT_EQ(tree.parent[std::size_t(skinned)], -1);
    EXPECT_EQ(file.scenes.at(0).nodes, (std::vector<int>{0, skinned}));

    // Bones in the bind pose: each joint's world matrix times its inverse bind matrix is the
    // root's turn alone, so every vertex lands where the view draws it, turned.
    const auto ibm = read_accessor<float>(file, file.skins[0].inverseBindMatrices, 16);
    const Mat4d axes = axes_of(model, up);
    const auto& stored = model.geometries[0].skin->inverse_bind;
    for (std::size_t j = 0; j < 5; ++j) {
        SCOPED_TRACE(joints[j]);
        // From glTF's column order to m[r][c], as in local_of, so that it can be multiplied with
        // the world matrices.
        Mat4d inverse{};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) inverse[r][c] = ibm[j * 16 + std::size_t(c * 4 + r)];
        // Covers the three axis columns and skips 3, 7 and 11, the bottom row. The translation at
        // 12 to 14 isn't compared here; the product below covers it.
        for (int k = 0; k < 12; ++k)
            if (k % 4 != 3) {
                EXPECT_EQ(ibm[j * 16 + std::size_t(k)], stored[j][std::size_t(k)]);
            }
        // Joint world times inverse bind is what a viewer applies to a vertex fully bound to this
        // joint. In the bind pose the bone's own placement cancels out, leaving the same turn for
        // all five joints.
        const Mat4d product = gltf::multiply_d(tree.world.at(std::size_t(file.skins[0].joints[j])), inverse);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(product[r][c], axes[r][c], 1e-5) << r << "," << c;
    }
    // Standing on glTF's +Y and facing +Z: the left foot on +X.
    const auto at = [&](const char* name) { return apply(tree.world.at(std::size_t(node_named(file, name))), {0, 0, 0}); };
    EXPECT_GT(at("Head")[1], at("L Foot")[1] + 1.5);
    EXPECT_GT(at("L Foot")[0], at("R Foot")[0] + 0.2);

    // Joints and weights per written vertex, matched to the stored vertex by position.
    const auto& p = file.meshes.at(std::size_t(file.nodes[std::size_t(skinned)].mesh)).primitives.at(0);
    const auto positions = read_accessor<float>(file, p.attributes.at("POSITION"), 3);
    const auto joints_of = read_accessor<std::uint8_t>(file, p.attributes.at("JOINTS_0"), 4);
    const auto weights = read_accessor<float>(file, p.attributes.at("WEIGHTS_0"), 4);
    const auto& g = model.geometries[0];
    // Keyed by stored corner 0 to 2. Several written vertices may share a position; the last one
    // seen is kept.
    std::map<std::size_t, std::pair<std::array<int, 4>, std::array<float, 4>>> seen;
    for (std::size_t v = 0; v < positions.size() / 3; ++v) {
        float sum = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            sum += weights[v * 4 + k];
            // An unused slot must name joint 0, so the index 7 given above has to come out as 0.
            if (weights[v * 4 + k] == 0) {
                EXPECT_EQ(joints_of[v * 4 + k], 0);
            }
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
        // Exact float comparison, which works as long as positions are written as stored and the
        // turn is left to the joints.
        for (std::size_t s = 0; s < 3; ++s)
            if (g.vertices[s] == rw::Vec3f{positions[v * 3], positions[v * 3 + 1], positions[v * 3 + 2]})
                seen[s] = {{joints_of[v * 4], joints_of[v * 4 + 1], joints_of[v * 4 + 2], joints_of[v * 4 + 3]},
                           {weights[v * 4], weights[v * 4 + 1], weights[v * 4 + 2], weights[v * 4 + 3]}};
    }
    // Stops if a corner was not found, since operator[] below would otherwise insert a zeroed
    // entry and compare that.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, (std::array<int, 4>{1, 0, 0, 0}));
    EXPECT_NEAR(seen[0].second[0], 2 / 3.0f, 1e-6f);
    EXPECT_NEAR(seen[0].second[1], 1 / 3.0f, 1e-6f);
    EXPECT_EQ(seen[1].first, (std::array<int, 4>{2, 0, 0, 0}));  // bone 2 named twice: one joint
    EXPECT_EQ(seen[1].second, (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_EQ(seen[2].first, (std::array<int, 4>{0, 0, 0, 0}));  // no weight: the root bone
    EXPECT_EQ(seen[2].second, (std::array<float, 4>{1, 0, 0, 0}));
}

// A skin that disagrees with its skeleton: the same mesh, unskinned, where the view draws it.
TEST(GltfNodes, BrokenSkinsLeaveAnUnskinnedMesh) {
    using Change = std::function<void(rwtest::ModelDesc&)>;
    // The return type is spelled out as a reference; a plain lambda would return a copy and the
    // cases' changes would be lost.
    const auto skin = [](rwtest::ModelDesc& s) -> rwtest::SkinDesc& { return *s.geometries[0].skin; };
    // Each case upsets one agreement the skin depends on: counts, weights, indices, bone ids,
    // inverse binds or the frame tree.
    const struct {
        const char* name;
        Change change;
    } cases[] = {
        {"bone count below the skeleton's", [&](auto& s) { skin(s).bone_count = 4; skin(s).inverse_bind.pop_back(); }},
        {"skeleton shorter than the skin", [](auto& s) { s.frames[1].bones.pop_back(); }},
        {"NaN weight", [&](auto& s) { skin(s).weights[7][1] = std::nanf(""); }},
        {"negative weight", [&](auto& s) { skin(s).weights[3] = {1.5f, -0.5f, 0, 0}; }},
        {"every weight zero", [&](auto& s) { for (auto& w : skin(s).weights) w = {0, 0, 0, 0}; }},
        {"joint past the bone count", [&](auto& s) { skin(s).bone_indices[5] = {9, 0, 0, 0}; }},
        {"two frames with one bone id", [](auto& s) { s.frames[4].bone_id = 5; }},
        {"a bone on no frame", [](auto& s) { s.frames[5].bone_id.reset(); }},
        {"inverse bind collapsed", [&](auto& s) { skin(s).inverse_bind[1] = {}; }},
        {"inverse bind infinite", [&](auto& s) { skin(s).inverse_bind[2][12] = INFINITY; }},
        {"a frame its own parent", [](auto& s) { s.frames[2].parent = 2; }},
        {"frames in a loop", [](auto& s) { s.frames[2].parent = 4; s.frames[4].parent = 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const rw::Model model = read_desc(character_with(c.change), "broken.dff");
        const UpAxis up = guess_up_axis(model);
        // The broken model must still export without an error; `up` is reused for the expected
        // points so that both sides turn alike.
        const Glb glb = build_glb(model, nullptr, {"broken", up});
        ASSERT_EQ(glb.error, "");
        // The distance from the start of the array is the case's number, which keeps the dumped
        // files apart.
        const tinygltf::Model file = load(glb, std::string("broken_skin_") + std::to_string(&c - cases));
        // Recognises the two frame-loop cases by their names, so a new case must not use "parent"
        // or "loop" unless it is one. For these the test leaves open whether a skin is written.
        const bool loop = std::string(c.name).find("parent") != std::string::npos ||
                          std::string(c.name).find("loop") != std::string::npos;
        if (!loop) {
            EXPECT_TRUE(file.skins.empty());
            for (const auto& mesh : file.meshes)
                for (const auto& p : mesh.primitives) EXPECT_EQ(p.attributes.count("JOINTS_0"), 0u);
        }
        ASSERT_EQ(file.meshes.size(), 1u);
        EXPECT_EQ(glb.triangles, 60u);
        // Called for its own checks: even a model whose frames form a loop must be written as a
        // forest.
        tree_of(file);
        // drawn_corners places meshes by their node, which is not how a skinned mesh is placed, so
        // the comparison is made only when no skin was written.
        if (file.skins.empty()) {
            expect_same_points(drawn_corners(file).points, view_corners(model, place_model(model), axes_of(model, up)));
        }
    }
}

// A prelit building keeps its colours; a model without frames hangs its geometries on the root.
TEST(GltfNodes, BuildingKeepsItsColoursOnItsFrame) {
    const rw::Model model = read_desc(rwtest::prelit_building(), "building.dff");
    const Glb glb = build_glb(model, nullptr, {"building", UpAxis::z});
    const tinygltf::Model file = load(glb, "prelit_fixture");
    // The first child of the root is expected to be the frame that carries the building's mesh.
    const int mesh_node = file.nodes.at(0).children.at(0);
    EXPECT_EQ(file.nodes.at(std::size_t(mesh_node)).mesh, 0);
    EXPECT_EQ(file.meshes.at(0).primitives.at(0).attributes.count("COLOR_0"), 1u);
    expect_same_points(drawn_corners(file).points, view_corners(model, place_model(model), axes_of(model, UpAxis::z)));
}

// Damaged copies of a character and a car: whatever still reads gives a file both readers take
// (the validator checks each one the suite writes), never a crash or a hang.
TEST(GltfNodes, DamagedModelsStillGiveValidFiles) {
    const rwtest::Buf sources[] = {rwtest::build_dff(rwtest::skinned_character()),
                                   rwtest::build_dff(rwtest::vehicle_model())};
    // A fixed seed makes each run damage the same bytes, so a round number from a failure can be
    // replayed. The step relies on unsigned overflow wrapping round.
    std::uint32_t state = 12345;
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    int built = 0;
    for (int round = 0; round < 60; ++round) {
        // A fresh copy each round, character on even rounds and car on odd ones, so damage doesn't
        // pile up.
        rwtest::Buf bytes = sources[round % 2];
        // One to eight hits. The mask is 1 to 255 and not 0, so each hit changes the byte it lands
        // on.
        for (int flips = 1 + int(next() % 8); flips > 0; --flips) bytes[next() % bytes.size()] ^= std::uint8_t(1 + next() % 255);
        const rw::Model model("damaged.dff", bytes);
        // A model the reader turns down is skipped. Once it has been read, the writer has no
        // excuse: an export error fails the test.
        if (!model.error.empty()) continue;
        SCOPED_TRACE(round);
        const Glb glb = build_glb(model, nullptr, {"damaged", guess_up_axis(model)});
        ASSERT_EQ(glb.error, "");
        // The returned model isn't needed; load itself fails the test on a loader error or
        // warning.
        load(glb, "damaged_" + std::to_string(round));
        ++built;
    }
    // Guards against an empty pass: if the reader refused nearly every damaged copy, the loop
    // would have tested next to nothing.
    EXPECT_GT(built, 10);
}

}  // namespace
}  // namespace kolvane
