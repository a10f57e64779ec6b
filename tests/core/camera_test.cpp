/*
 * Checks the camera arithmetic and the matrix builders against values worked out by hand. The
 * tests share one convention: the world is Z up, angles are in degrees, yaw 0 puts the eye on the
 * +Y side of the target, and matrices are indexed [row][column] with points as column vectors. The
 * tests fill a Camera directly; framing, orbiting, panning and zooming then change it in place,
 * and camera_target, camera_eye and frame_matrices read the result.
 */
#include "core/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kolvane {
namespace {

// Half the largest extent is the radius, and a box without extent gets radius 1. For (0, 1, 2) to
// (2, 3, 4) the centre is (1, 2, 3) and the radius 1.
rw::Bounds box(std::array<double, 3> min, std::array<double, 3> max) {
    rw::Bounds b;
    b.min = min;
    b.max = max;
    double largest = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        b.centre[i] = (min[i] + max[i]) / 2;
        largest = std::max(largest, max[i] - min[i]);
    }
    b.radius = largest > 0 ? largest / 2 : 1.0;
    return b;
}

// EXPECT_NEAR does not end the test, so one run reports every cell that is off. A tolerance of 0
// asks for equal values but still accepts -0 for 0.
void expect_matrix_near(const Mat4& got, const Mat4& want, float tolerance = 1e-5f) {
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) {
            EXPECT_NEAR(got[r][c], want[r][c], tolerance) << "m[" << r << "][" << c << "]";
        }
    }
}

// A point needs p[3] = 1 to pick up the translation column. Nothing is divided by w, so after a
// projection the result is still in clip space.
std::array<double, 4> apply(const Mat4& m, std::array<double, 4> p) {
    std::array<double, 4> out{};
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) out[r] += double(m[r][c]) * p[c];
    }
    return out;
}

TEST(Camera, GuessesUpAxisFromExtents) {
    struct Case {
        const char* name;
        std::array<double, 3> min, max;
        const char* want;
    };
    // The longest extent wins if it is at least 1.4 times the runner-up, otherwise the answer is
    // Z. The pedestrian measures 1.8 by 0.6 by 0.4, ratio 3, hence X; 3.49 / 2.5 = 1.396 falls
    // back to Z, and so does a runner-up of about zero, which gives no usable ratio.
    const Case cases[] = {
        {"pedestrian lying along X, ratio 3", {-0.9, -0.3, -0.2}, {0.9, 0.3, 0.2}, "X"},
        {"cube", {0, 0, 0}, {2, 2, 2}, "Z"},
        {"ratio exactly 1.4", {0, 0, 0}, {3.5, 2.5, 1}, "X"},
        {"ratio just below 1.4", {0, 0, 0}, {3.49, 2.5, 1}, "Z"},
        {"tall Y, X runner-up by tie order", {0, 0, 0}, {1, 3, 1}, "Y"},
        {"Y and Z tie for tallest", {0, 0, 0}, {1, 3, 3}, "Z"},
        {"flat sign in the XZ plane", {0, 5, 0}, {4, 5, 1}, "X"},
        {"line along X: runner-up not above 1e-6", {0, 0, 0}, {5, 0, 0}, "Z"},
        {"tall Z", {0, 0, -10}, {1, 1, 10}, "Z"},
        {"no vertices", {0, 0, 0}, {0, 0, 0}, "Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(up_axis_text(guess_up_axis(box(c.min, c.max))), c.want);
    }
}

TEST(Camera, FramingRotatesCentreResetsPanKeepsAngles) {
    struct Case {
        const char* up;
        Vec3 want;
    };
    const Case cases[] = {{"X", {-3, 2, 1}}, {"Y", {1, -3, 2}}, {"Z", {1, 2, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.up);
        Camera cam;
        cam.yaw = 33;
        cam.pitch = -7;
        cam.pan = {4, 5, 6};
        // The dereference needs a text that parse_up_axis accepts. The box has centre (1, 2, 3)
        // and radius 1. With X up, model X turns to world Z and model Z to world -X, which gives
        // (-3, 2, 1); the distance is three radii.
        frame_camera(cam, box({0, 1, 2}, {2, 3, 4}), up_axis_rotation(*parse_up_axis(c.up)));
        EXPECT_EQ(cam.centre, c.want);
        EXPECT_EQ(cam.pan, (Vec3{0, 0, 0}));
        EXPECT_DOUBLE_EQ(cam.distance, 3.0);
        EXPECT_EQ(cam.yaw, 33);
        EXPECT_EQ(cam.pitch, -7);
    }
}

TEST(Camera, FramingDistanceHasAFloor) {
    Camera cam;
    // The radius is 0.1, so three radii would be 0.3 and the floor of 0.5 takes over.
    frame_camera(cam, box({0, 0, 0}, {0.2, 0.1, 0.1}), up_axis_rotation(UpAxis::z));
    EXPECT_DOUBLE_EQ(cam.distance, 0.5);
    frame_camera(cam, rw::Bounds{}, up_axis_rotation(UpAxis::z));  // no vertices: zero box, radius 1
    EXPECT_EQ(cam.centre, (Vec3{0, 0, 0}));
    EXPECT_DOUBLE_EQ(cam.distance, 3.0);
}

TEST(Camera, OrbitClampsPitchButNeverWrapsYaw) {
    Camera cam;
    cam.yaw = 0;
    // A pixel is worth 0.4 degrees and a positive dx lowers yaw: 0 - 10 * 0.4 = -4. Pitch keeps
    // the 12 of a new Camera; the next drag would take it to 12 + 300 * 0.4 = 132, which is cut to
    // 89.
    orbit_camera(cam, 10, 0);
    EXPECT_DOUBLE_EQ(cam.yaw, -4);
    EXPECT_DOUBLE_EQ(cam.pitch, 12);
    orbit_camera(cam, 0, 300);
    EXPECT_DOUBLE_EQ(cam.pitch, 89);
    orbit_camera(cam, 0, -10000);
    EXPECT_DOUBLE_EQ(cam.pitch, -89);
    cam.yaw = 355;
    orbit_camera(cam, -100, 0);
    EXPECT_DOUBLE_EQ(cam.yaw, 395);
    cam.yaw = -355;
    orbit_camera(cam, 100, 0);
    EXPECT_DOUBLE_EQ(cam.yaw, -395);
}

TEST(Camera, PanMovesTargetAcrossTheScreenAndAlongWorldZ) {
    struct Case {
        double yaw, dx, dy;
        Vec3 want;
    };
    // distance 5: scale 0.01 a pixel.
    const Case cases[] = {
        {0, 10, 0, {-0.1f, 0, 0}},   // camera on +Y looking at -Y: screen right is world -X
        {90, 10, 0, {0, 0.1f, 0}},   // camera on +X: screen right is world +Y
        {180, 10, 0, {0.1f, 0, 0}},
        {0, 0, 10, {0, 0, 0.1f}},    // dragging down raises the target
        {45, 0, -20, {0, 0, -0.2f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaw);
        Camera cam;
        cam.yaw = c.yaw;
        cam.distance = 5;
        pan_camera(cam, c.dx, c.dy);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(cam.pan[i], c.want[i], 1e-6);
        // Screen right really is where the side vector of the view points.
        if (c.dx != 0) {
            // Row 0 of the view is the side vector, so its dot product with the pan is the
            // movement to screen right: at yaw 0, (-1, 0, 0) times (-0.1, 0, 0) gives 0.1.
            // Vertical drags are left out because they move along Z only and their product would
            // be 0.
            const Mat4 view = look_at(camera_eye(cam), camera_target(cam), {0, 0, 1});
            const Vec3 moved = cam.pan;
            const double side = view[0][0] * moved[0] + view[0][1] * moved[1] + view[0][2] * moved[2];
            EXPECT_GT(side, 0);  // the target shifts to screen right with the mouse; the model slides left
        }
    }
}

TEST(Camera, ZoomStepsAndClamps) {
    Camera cam;
    // The size of the delta does not scale the step: 120 is one factor of 0.88, while 0 and -1 are
    // each one factor of 1.14. A delta of zero therefore zooms out.
    for (int i = 0; i < 10; ++i) zoom_camera(cam, 120);
    EXPECT_NEAR(cam.distance, 5 * std::pow(0.88, 10), 1e-12);
    EXPECT_NEAR(cam.distance, 1.39, 0.01);
    cam.distance = 5;
    zoom_camera(cam, 0);
    EXPECT_DOUBLE_EQ(cam.distance, 5 * 1.14);
    zoom_camera(cam, -1);
    EXPECT_DOUBLE_EQ(cam.distance, 5 * 1.14 * 1.14);
    // Another step in would give 0.05 * 0.88 = 0.044, and one out from 100000 would give 114000;
    // both are cut back to the limit.
    cam.distance = 0.05;
    zoom_camera(cam, 1);
    EXPECT_DOUBLE_EQ(cam.distance, 0.05);
    cam.distance = 100000;
    zoom_camera(cam, -1);
    EXPECT_DOUBLE_EQ(cam.distance, 100000);
}

TEST(Camera, NamedViews) {
    struct Case {
        const char* name;
        ViewName view;
        double yaw, pitch;
    };
    // Top stops at 88 degrees, inside the limit of 89 that orbit_camera keeps, so a drag from
    // there does not begin with a jump.
    const Case cases[] = {{"front", ViewName::front, 0, 0}, {"back", ViewName::back, 180, 0},
                          {"left", ViewName::left, -90, 0}, {"right", ViewName::right, 90, 0},
                          {"top", ViewName::top, 0, 88},    {"iso", ViewName::iso, -35, 22}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ViewAngles v = view_angles(c.view);
        EXPECT_EQ(v.yaw, c.yaw);
        EXPECT_EQ(v.pitch, c.pitch);
    }
}

TEST(Camera, UpAxisTextReadsBackAndNothingElseParses) {
    const UpAxis all[] = {UpAxis::x, UpAxis::y, UpAxis::z, UpAxis::minus_x, UpAxis::minus_y, UpAxis::minus_z};
    for (UpAxis axis : all) EXPECT_EQ(parse_up_axis(up_axis_text(axis)), axis) << up_axis_text(axis);
    EXPECT_EQ(up_axis_text(UpAxis::minus_y), "-Y");
    for (const char* other : {"y", "", "Auto", "+X", "X "}) EXPECT_FALSE(parse_up_axis(other).has_value()) << other;
}

TEST(Camera, EyeSitsOnTheSideYawAndPitchName) {
    struct Case {
        double yaw, pitch;
        Vec3 want;  // target (1, 2, 3), distance 2
    };
    const Case cases[] = {{0, 0, {1, 4, 3}}, {90, 0, {3, 2, 3}}, {180, 0, {1, 0, 3}},
                          {-90, 0, {-1, 2, 3}}, {0, 90, {1, 2, 5}}, {0, -90, {1, 2, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaw);
        Camera cam;
        // Splitting the target between centre and pan shows that camera_target adds them. The eye
        // is the target plus distance * (cos pitch * sin yaw, cos pitch * cos yaw, sin pitch), so
        // yaw 90 gives (1 + 2, 2, 3).
        cam.centre = {1, 2, 0};
        cam.pan = {0, 0, 3};
        cam.distance = 2;
        cam.yaw = c.yaw;
        cam.pitch = c.pitch;
        EXPECT_EQ(camera_target(cam), (Vec3{1, 2, 3}));
        const Vec3 eye = camera_eye(cam);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(eye[i], c.want[i], 1e-6);
    }
}

// The depth row is -(far + near) / (far - near) and -2 * far * near / (far - near): for near 1 and
// far 3 that is -4 / 2 = -2 and -6 / 2 = -3. Only the first cell is divided by the aspect.
TEST(Matrices, PerspectiveByHand) {
    // fov 90: f = 1.
    expect_matrix_near(perspective(90, 2, 1, 3), Mat4{{{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -2, -3}, {0, 0, -1, 0}}});
    const float f = float(1 / std::tan(25 * std::numbers::pi / 180));  // fov 50
    expect_matrix_near(perspective(50, 1, 0.01, 200),
                       Mat4{{{f, 0, 0, 0}, {0, f, 0, 0}, {0, 0, -200.01f / 199.99f, -4.0f / 199.99f}, {0, 0, -1, 0}}});
}

TEST(Matrices, LookAtByHand) {
    // From +Y towards the origin: side -X, up +Z, forward -Y.
    expect_matrix_near(look_at({0, 5, 0}, {0, 0, 0}, {0, 0, 1}),
                       Mat4{{{-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, -5}, {0, 0, 0, 1}}});
    // Looking straight down the up vector: side falls back to +X.
    expect_matrix_near(look_at({0, 0, 5}, {0, 0, 0}, {0, 0, 1}),
                       Mat4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -5}, {0, 0, 0, 1}}});
    // The eye maps to the view origin and the target straight ahead at its distance.
    const Mat4 v = look_at({3, -4, 2}, {1, 1, 1}, {0, 0, 1});
    const auto eye = apply(v, {3, -4, 2, 1});
    const auto target = apply(v, {1, 1, 1, 1});
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(eye[i], 0, 1e-5);
    EXPECT_NEAR(target[0], 0, 1e-5);
    EXPECT_NEAR(target[1], 0, 1e-5);
    // The view looks along its own -Z, so the target has a negative depth. The offset (-2, 5, -1)
    // has length sqrt(30), about 5.48.
    EXPECT_NEAR(target[2], -std::sqrt(4 + 25 + 1), 1e-5);
}

TEST(Matrices, LookAtWithEyeOnTargetStaysFinite) {
    // The direction has length zero, so plain normalising would divide by zero. The square of 1e30
    // also exceeds the float range and would turn infinite.
    const Mat4 v = look_at({1e30f, 0, 0}, {1e30f, 0, 0}, {0, 0, 1});
    for (const auto& row : v) {
        for (float x : row) EXPECT_TRUE(std::isfinite(x));
    }
}

TEST(Matrices, UpAxisRotationAndModelMatrix) {
    // The images of the model axes are the columns of the matrix: X goes to (0, 0, 1), which is
    // column 0 of the X-up model matrix.
    EXPECT_EQ(multiply(up_axis_rotation(UpAxis::x), Vec3{1, 0, 0}), (Vec3{0, 0, 1}));
    EXPECT_EQ(multiply(up_axis_rotation(UpAxis::x), Vec3{0, 0, 1}), (Vec3{-1, 0, 0}));
    EXPECT_EQ(multiply(up_axis_rotation(UpAxis::y), Vec3{0, 1, 0}), (Vec3{0, 0, 1}));
    EXPECT_EQ(multiply(up_axis_rotation(UpAxis::y), Vec3{0, 0, 1}), (Vec3{0, -1, 0}));
    expect_matrix_near(model_matrix(up_axis_rotation(UpAxis::x)), Mat4{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}}, 0);
    expect_matrix_near(model_matrix(up_axis_rotation(UpAxis::z)), Mat4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, 0);
}

TEST(Matrices, FrameMatricesByHand) {
    Camera cam;
    cam.yaw = 0;
    cam.pitch = 0;
    cam.distance = 5;  // near max(0.005, 0.01) = 0.01, far 200
    const float f = float(1 / std::tan(25 * std::numbers::pi / 180));
    const float p22 = -200.01f / 199.99f;
    const float p23 = -4.0f / 199.99f;
    // projection (aspect 2) times the view from +Y of Matrices.LookAtByHand.
    const FrameMatrices m = frame_matrices(cam, model_matrix(up_axis_rotation(UpAxis::z)), 800, 400);
    // Row 2 is p22 times the view's depth row (0, 1, 0, -5), with p23 added in the last column.
    // Row 3 is minus that depth row, so w is the distance in front of the eye.
    expect_matrix_near(m.mvp, Mat4{{{-f / 2, 0, 0, 0}, {0, 0, f, 0}, {0, p22, 0, -5 * p22 + p23}, {0, -1, 0, 5}}});
    expect_matrix_near(m.model, model_matrix(up_axis_rotation(UpAxis::z)), 0);
    // The eye the view looks from: 5 units along +Y of the centre.
    EXPECT_NEAR(m.eye[0], 0, 1e-5);
    EXPECT_NEAR(m.eye[1], 5, 1e-5);
    EXPECT_NEAR(m.eye[2], 0, 1e-5);

    // A zero-sized widget counts as 1 x 1.
    const FrameMatrices square = frame_matrices(cam, model_matrix(up_axis_rotation(UpAxis::z)), 0, 0);
    // An aspect of 1 leaves -f here instead of -f / 2; a plain 0 / 0 would give NaN.
    EXPECT_NEAR(square.mvp[0][0], -f, 1e-5);
    EXPECT_TRUE(std::isfinite(square.mvp[0][0]));

    // Far away the near plane follows the distance: near 1, far 20100.
    cam.distance = 1000;
    // 20 * distance + 100 gives this far plane as well as the 200 at distance 5.
    const FrameMatrices far = frame_matrices(cam, model_matrix(up_axis_rotation(UpAxis::z)), 1, 1);
    EXPECT_NEAR(far.mvp[2][1], -20101.0 / 20099.0, 1e-5);

    // The up axis turns the model before the view: model +X lands where world +Z does.
    cam.distance = 5;
    // Comparing with m needs the distance back at 5, the value m was built with.
    const FrameMatrices x_up = frame_matrices(cam, model_matrix(up_axis_rotation(UpAxis::x)), 800, 400);
    const auto a = apply(x_up.mvp, {1, 0, 0, 1});
    const auto b = apply(m.mvp, {0, 0, 1, 1});
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 1e-5);
}

}  // namespace
}  // namespace kolvane
