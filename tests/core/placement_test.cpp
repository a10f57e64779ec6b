#include "core/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/batches.h"
#include "core/export_names.h"
#include "fixtures/dff_writer.h"

using namespace kolvane;
using namespace rwtest;

namespace {

rw::Model read(const ModelDesc& desc, const std::string& path = "cache/0a1b2c3d.dff") {
    rw::Model m(path, build_dff(desc));
    EXPECT_EQ(m.error, "");
    return m;
}

// One triangle whose first corner sits at the geometry's origin.
GeometryDesc marker() {
    GeometryDesc g;
    g.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    g.triangles = {{0, 1, 2, 0}};
    g.materials = {{{200, 200, 200, 255}, "", "", false}};
    return g;
}

void expect_near(const rw::Vec3f& got, const rw::Vec3f& want) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << "axis " << i;
}

// Where each shown part puts the geometry's origin.
std::vector<rw::Vec3f> origins(const Placement& p) {
    std::vector<rw::Vec3f> out;
    for (const Part& part : p.parts)
        if (part.shown) out.push_back(transform_point(part.transform, {0, 0, 0}));
    return out;
}

}  // namespace

// A frame's world matrix is its own followed by its parent's: rotation and translation both carry.
TEST(Placement, TwoLevelHierarchy) {
    ModelDesc desc;
    desc.frames = {frame_at("root", -1, {10, 0, 0}), frame_at("arm", 0, {1, 0, 0}, 90), frame_at("hand", 1, {0, 2, 0})};
    desc.geometries = {marker()};
    desc.atomics = {{2, 0}};
    const rw::Model m = read(desc);
    const Placement p = place_model(m);
    ASSERT_EQ(p.frames.size(), 3u);
    expect_near(transform_point(p.frames[1].world, {0, 0, 0}), {11, 0, 0});
    // The arm turns +Y onto -X, so the hand's (0, 2, 0) lands 2 to the left of the arm.
    expect_near(transform_point(p.frames[2].world, {0, 0, 0}), {9, 0, 0});
    ASSERT_EQ(p.parts.size(), 1u);
    EXPECT_TRUE(p.parts[0].placed);
    EXPECT_FALSE(p.parts[0].mirrored);
    expect_near(transform_point(p.parts[0].transform, {1, 0, 0}), {9, 1, 0});

    const rw::Bounds b = placed_bounds(m, p);
    EXPECT_NEAR(b.min[0], 8, 1e-5);
    EXPECT_NEAR(b.max[0], 9, 1e-5);
    EXPECT_NEAR(b.max[1], 1, 1e-5);

    // The batches carry the same transform into the vertices.
    const std::vector<Batch> batches = build_batches(m, p);
    ASSERT_EQ(batches.size(), 1u);
    std::vector<float> data;
    pack_vertices(m, batches[0], data);
    ASSERT_EQ(data.size(), 3 * FLOATS_PER_VERTEX);
    expect_near({data[FLOATS_PER_VERTEX], data[FLOATS_PER_VERTEX + 1], data[FLOATS_PER_VERTEX + 2]}, {9, 1, 0});
    // The flat normal of the turned triangle still points up +Z.
    expect_near({data[3], data[4], data[5]}, {0, 0, 1});
}

// Broken placements and odd atomics: the model still draws, parts with a broken placement as stored.
TEST(Placement, BadInputDrawsPartsAsStored) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    FrameDesc nan_frame = frame_at("nan", -1, {nan, 0, 0});
    FrameDesc huge = frame_at("huge", -1, {3e7f, 0, 0});
    FrameDesc flat = frame_at("flat", -1, {5, 0, 0});
    flat.rotation = {1, 0, 0, 0, 0, 0, 0, 0, 1};  // up collapsed
    FrameDesc under_broken = frame_at("child", 0, {1, 1, 1});  // under the NaN frame
    const struct Case {
        const char* name;
        std::vector<FrameDesc> frames;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> atomics;
        std::size_t geometries;
        std::vector<rw::Vec3f> want;  // origins of the shown parts, in order
    } cases[] = {
        {"NaN position", {nan_frame}, {{0, 0}}, 1, {{0, 0, 0}}},
        {"huge position", {huge}, {{0, 0}}, 1, {{0, 0, 0}}},
        {"collapsed rotation", {flat}, {{0, 0}}, 1, {{0, 0, 0}}},
        {"parent broken", {nan_frame, under_broken}, {{1, 0}}, 1, {{0, 0, 0}}},
        {"frame missing", {frame_at("a", -1, {4, 0, 0})}, {{7, 0}}, 1, {{0, 0, 0}}},
        {"geometry missing", {frame_at("a", -1, {4, 0, 0})}, {{0, 9}, {0, 0}}, 1, {{4, 0, 0}}},
        {"geometry named by none", {frame_at("a", -1, {4, 0, 0})}, {{0, 1}}, 2, {{0, 0, 0}, {4, 0, 0}}},
        {"named twice, drawn twice", {frame_at("a", -1, {4, 0, 0}), frame_at("b", -1, {0, 6, 0})}, {{0, 0}, {1, 0}}, 1,
         {{4, 0, 0}, {0, 6, 0}}},
        {"no frames at all", {}, {{0, 0}}, 1, {{0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelDesc desc;
        desc.frames = c.frames;
        desc.geometries.assign(c.geometries, marker());
        desc.atomics = c.atomics;
        const rw::Model m = read(desc);
        const Placement p = place_model(m);
        const std::vector<rw::Vec3f> got = origins(p);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) expect_near(got[i], c.want[i]);
        for (const Part& part : p.parts) EXPECT_EQ(part.placed, part.transform != IDENTITY4);
        EXPECT_EQ(build_batches(m, p).size(), c.want.size());
    }
}

// Frames and atomics on identity matrices give exactly the batches of the geometry as stored.
TEST(Placement, IdentityFramesLeaveVerticesAsStored) {
    const ModelDesc desc = grid_model(6, 4, 2);
    const rw::Model m = read(desc);
    const Placement p = place_model(m);
    ASSERT_EQ(p.parts.size(), 1u);
    EXPECT_FALSE(p.parts[0].placed);
    const std::vector<Batch> batches = build_batches(m, p);
    ASSERT_FALSE(batches.empty());
    for (const Batch& b : batches) {
        std::vector<float> data;
        pack_vertices(m, b, data);
        for (std::size_t v = 0; v < b.indices.size(); ++v) {
            const rw::Vec3f& stored = m.geometries[0].vertices[b.indices[v]];
            for (int k = 0; k < 3; ++k) ASSERT_EQ(data[v * FLOATS_PER_VERTEX + std::size_t(k)], stored[std::size_t(k)]);
        }
    }
    const rw::Bounds a = placed_bounds(m, p), b = m.bounds();
    EXPECT_EQ(a.min, b.min);
    EXPECT_EQ(a.max, b.max);
}

TEST(Placement, VehicleWheelsPartsAndPaint) {
    const rw::Model m = read(vehicle_model());
    const Placement p = place_model(m);
    ASSERT_TRUE(p.vehicle);

    // The one wheel at every wheel dummy, mirrored on the left; damaged and low-detail copies hidden.
    std::vector<rw::Vec3f> wheels;
    for (const Part& part : p.parts)
        if (part.geometry == 2) {
            wheels.push_back(transform_point(part.transform, {0, 0, 0}));
            const bool left = p.frames[std::size_t(part.frame)].name.find("_l") != std::string::npos;
            EXPECT_EQ(part.mirrored, left) << p.frames[std::size_t(part.frame)].name;
            // The hub faces out on both sides.
            EXPECT_EQ(transform_point(part.transform, {1, 0, 0})[0] > wheels.back()[0], !left);
        }
    ASSERT_EQ(wheels.size(), 4u);
    expect_near(wheels[0], {0.95f, 1.2f, -0.3f});
    expect_near(wheels[1], {-0.95f, 1.2f, -0.3f});
    expect_near(wheels[2], {0.95f, -1.2f, -0.3f});
    expect_near(wheels[3], {-0.95f, -1.2f, -0.3f});
    EXPECT_EQ(p.atomic_shown, (std::vector<bool>{true, false, true, true, false}));

    const Placement all = place_model(m, {true, {}});
    EXPECT_EQ(all.atomic_shown, (std::vector<bool>{true, true, true, true, true}));
    EXPECT_GT(build_batches(m, all).size(), build_batches(m, p).size());

    // The body's placeholders come painted in the body colours and lamps; only the body is tinted.
    BodyColours body;
    body.primary = {10, 20, 30, 255};
    body.secondary = {40, 50, 60, 255};
    const Placement painted = place_model(m, {false, body});
    std::vector<std::array<float, 4>> colours;
    for (const Batch& b : build_batches(m, painted))
        if (b.geometry == 0) {
            colours.push_back(b.colour);
            EXPECT_TRUE(b.tinted);
        }
    const auto unit = [](rw::Rgba8 c) {
        return std::array<float, 4>{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
    };
    EXPECT_EQ(colours, (std::vector<std::array<float, 4>>{unit(body.primary), unit(LAMP_RED), unit(LAMP_WHITE),
                                                          unit(body.secondary)}));
}

// Whatever hangs below `wheel_rf_dummy` is the wheel, whatever its frame is called and however
// deep, and every wheel dummy gets it: a six-wheeler's middle ones too.
TEST(Placement, TheWheelUnderAnyNameOnEveryDummy) {
    const auto with = [](const std::function<void(ModelDesc&)>& change) {
        ModelDesc d = vehicle_model();
        change(d);
        return d;
    };
    const struct Case {
        const char* name;
        ModelDesc desc;
        std::vector<rw::Vec3f> hubs;  // where the wheel's origin lands, in the dummies' order
    } cases[] = {
        {"named otherwise", with([](ModelDesc& d) { d.frames[5].name = "vorsteiner"; }),
         {{0.95f, 1.2f, -0.3f}, {-0.95f, 1.2f, -0.3f}, {0.95f, -1.2f, -0.3f}, {-0.95f, -1.2f, -0.3f}}},
        {"two frames down, offset",
         with([](ModelDesc& d) {
             d.frames[5].name = "wheels";
             d.frames.push_back(frame_at("wheelm2", 5, {0.1f, 0, 0}));
             d.atomics[2].first = std::uint32_t(d.frames.size() - 1);
         }),
         {{1.05f, 1.2f, -0.3f}, {-1.05f, 1.2f, -0.3f}, {1.05f, -1.2f, -0.3f}, {-1.05f, -1.2f, -0.3f}}},
        {"middle wheels",
         with([](ModelDesc& d) {
             d.frames.push_back(frame_at("wheel_lm_dummy", 0, {-0.95f, 0, -0.3f}));
             d.frames.push_back(frame_at("wheel_rm_dummy", 0, {0.95f, 0, -0.3f}));
         }),
         {{0.95f, 1.2f, -0.3f}, {-0.95f, 1.2f, -0.3f}, {0.95f, -1.2f, -0.3f}, {-0.95f, -1.2f, -0.3f},
          {-0.95f, 0, -0.3f}, {0.95f, 0, -0.3f}}},
        {"hung elsewhere: drawn once where it hangs", with([](ModelDesc& d) { d.frames[5] = frame_at("wheel", 1, {0.5f, 0, 0}); }),
         {{0.5f, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rw::Model m = read(c.desc);
        const Placement p = place_model(m);
        std::vector<rw::Vec3f> hubs;
        for (const Part& part : p.parts)
            if (part.geometry == 2 && part.shown) {
                hubs.push_back(transform_point(part.transform, {0, 0, 0}));
                const bool left = p.frames[std::size_t(part.frame)].name.starts_with("wheel_l");
                EXPECT_EQ(part.mirrored, left);
            }
        ASSERT_EQ(hubs.size(), c.hubs.size());
        for (std::size_t i = 0; i < hubs.size(); ++i) expect_near(hubs[i], c.hubs[i]);
    }
}

TEST(Placement, PaintedColours) {
    const BodyColours body{{1, 2, 3, 255}, {4, 5, 6, 255}};
    const struct {
        rw::Rgba8 stored;
        std::optional<rw::Rgba8> want;
    } cases[] = {
        {{60, 255, 0, 255}, rw::Rgba8{1, 2, 3, 255}},   {{60, 255, 0, 128}, rw::Rgba8{1, 2, 3, 128}},
        {{255, 0, 175, 255}, rw::Rgba8{4, 5, 6, 255}},  {{255, 175, 0, 255}, LAMP_WHITE},
        {{0, 255, 200, 255}, LAMP_WHITE},               {{185, 255, 0, 255}, LAMP_RED},
        {{255, 60, 0, 255}, LAMP_RED},                  {{60, 255, 1, 255}, std::nullopt},
        {{255, 255, 255, 255}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(painted_colour(c.stored, body), c.want);
    // Only vehicles are repainted.
    ModelDesc desc;
    desc.frames = {"sign"};
    desc.geometries = {marker()};
    desc.geometries[0].materials[0].colour = {60, 255, 0, 255};
    desc.atomics = {{0, 0}};
    const rw::Model m = read(desc);
    const std::vector<Batch> batches = build_batches(m, place_model(m, {false, body}));
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_FALSE(batches[0].tinted);
    EXPECT_FLOAT_EQ(batches[0].colour[1], 1.0f);
}

TEST(Placement, SkinnedGeometryStaysInBindSpace) {
    ModelDesc desc = skinned_character();
    desc.frames[0].position = {100, 0, 0};  // the atomic's frame moves, the skin does not
    const rw::Model m = read(desc);
    const Placement p = place_model(m);
    ASSERT_EQ(p.parts.size(), 1u);
    EXPECT_FALSE(p.parts[0].placed);
    EXPECT_LT(placed_bounds(m, p).max[0], 2.0);
}

TEST(UpAxis, SkeletonStandsTheCharacter) {
    const auto with_bind = [](const std::vector<rw::Vec3f>& binds) {
        ModelDesc desc = skinned_character();
        auto& ibm = desc.geometries[0].skin->inverse_bind;
        for (std::size_t i = 0; i < binds.size(); ++i) {
            ibm[i][12] = -binds[i][0];
            ibm[i][13] = -binds[i][1];
            ibm[i][14] = -binds[i][2];
        }
        return desc;
    };
    const struct {
        const char* name;
        ModelDesc desc;
        std::string want;
    } cases[] = {
        {"along +X", skinned_character(), "X"},
        {"along -Y", with_bind({{0, 0, 0}, {0, -0.9f, 0}, {0, -1.7f, 0.1f}, {0.1f, 0, 0}, {-0.1f, 0, 0}}), "-Y"},
        {"along +Z", with_bind({{0, 0, 0}, {0, 0, 0.9f}, {0.2f, 0, 1.7f}, {0.1f, 0, 0}, {-0.1f, 0, 0}}), "Z"},
        {"along -X", with_bind({{0, 0, 0}, {-0.9f, 0, 0}, {-1.7f, 0, 0}, {0, 0.1f, 0}, {0, -0.1f, 0}}), "-X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(up_axis_text(guess_up_axis(read(c.desc))), c.want);
    }

    // Without a head bone the proportions decide: the T-pose's arms make it nearly as wide as
    // tall, so they lay it down ("Z"), and a narrower figure stands along X.
    const auto by_proportions = [](const rw::Model& m) { return guess_up_axis(placed_bounds(m, place_model(m))); };
    ModelDesc headless = skinned_character();
    headless.frames[3].name = "Neck";
    EXPECT_EQ(up_axis_text(guess_up_axis(read(headless))), "Z");
    EXPECT_EQ(up_axis_text(by_proportions(read(headless))), "Z");
    for (auto& v : headless.geometries[0].vertices) v[1] *= 0.5f;
    EXPECT_EQ(up_axis_text(guess_up_axis(read(headless))), "X");
    // A skin whose matrices are fewer than the skeleton's bones: no head found, proportions again.
    ModelDesc short_skin = skinned_character();
    short_skin.geometries[0].skin->bone_count = 2;
    short_skin.geometries[0].skin->inverse_bind.resize(2);
    EXPECT_EQ(guess_up_axis(read(short_skin)), by_proportions(read(short_skin)));
    // A model without a skin is Z-up whatever its shape.
    EXPECT_EQ(up_axis_text(guess_up_axis(read(prelit_building()))), "Z");
    EXPECT_EQ(up_axis_text(guess_up_axis(placed_bounds(read(prelit_building()), place_model(read(prelit_building()))))), "X");
}

TEST(UpAxis, BindPositionsInvertTheMatrices) {
    rw::Skin skin;
    // Turned 90 degrees about Z (right -> +Y) and moved: the bone sits where the inverse puts the origin.
    skin.inverse_bind = {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 2, -3, 4, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}};
    const auto binds = bind_positions(skin);
    ASSERT_EQ(binds.size(), 2u);
    ASSERT_TRUE(binds[0]);
    // p · A + t = 0  =>  p = -t · A^-1; A turns x onto y, so A^-1 turns y onto x.
    expect_near(*binds[0], {3, 2, -4});
    EXPECT_FALSE(binds[1]);  // singular
}

TEST(ModelName, RootOfSeveralPartsThenInternalThenFile) {
    const rw::Model car = read(vehicle_model(), "cache/c0ffee.dff");
    EXPECT_EQ(model_name(car), "kart");
    ModelDesc one_part = vehicle_model();
    one_part.atomics = {{5, 2}};
    EXPECT_EQ(model_name(read(one_part, "cache/c0ffee.dff")), "wheel");
    ModelDesc unnamed_root = vehicle_model();
    unnamed_root.frames[0].name = "";
    EXPECT_EQ(model_name(read(unnamed_root, "cache/c0ffee.dff")), "chassis");
    ModelDesc bare;
    bare.frames = {""};
    bare.geometries = {marker()};
    bare.atomics = {{0, 0}};
    EXPECT_EQ(model_name(read(bare, "cache/c0ffee.dff")), "c0ffee.dff");
    EXPECT_EQ(default_export_name(&car, "cache/c0ffee.dff"), "kart");
}
