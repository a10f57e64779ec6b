/*
 * Turns an orbit camera's yaw, pitch, distance and pan into the matrices a frame is drawn with.
 * The mouse and framing functions only change the Camera's fields; frame_matrices later derives
 * the eye and target from them and builds projection, view and model into one matrix. World up is
 * +Z throughout, so a model standing along another axis is turned by up_axis_rotation first. That
 * same rotation has to reach both model_matrix and frame_camera, or the camera circles a point the
 * model is not drawn at. Sums run in double and are rounded to float when stored.
 */
#include "core/camera.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace kolvane {

namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

using Vec3d = std::array<double, 3>;

Vec3d to_double(Vec3 v) { return {v[0], v[1], v[2]}; }
Vec3d sub(Vec3d a, Vec3d b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(Vec3d a, Vec3d b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(Vec3d a) { return std::sqrt(dot(a, a)); }
Vec3d cross(Vec3d a, Vec3d b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3d scale(Vec3d a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }

Mat4 identity4() {
    Mat4 m{};
    for (std::size_t i = 0; i < 4; ++i) m[i][i] = 1.0f;
    return m;
}

}  // namespace

Mat4 perspective(double fov_degrees, double aspect, double near, double far) {
    // The cotangent of half the field of view: 90 degrees gives 1, and a narrower angle gives more
    // and so magnifies. Only the x scale is divided by the aspect, which keeps the angle vertical
    // whatever the width. Depth runs from -1 at the near plane to +1 at the far one, so the two
    // must differ.
    const double f = 1.0 / std::tan(radians(fov_degrees) / 2.0);
    Mat4 m{};
    m[0][0] = float(f / aspect);
    m[1][1] = float(f);
    m[2][2] = float((far + near) / (near - far));
    m[2][3] = float(2.0 * far * near / (near - far));
    // Makes w the distance in front of the eye (-z), so the divide by w shrinks what is farther
    // away.
    m[3][2] = -1.0f;
    return m;
}

Mat4 look_at(Vec3 eye_f, Vec3 target_f, Vec3 up_f) {
    const Vec3d eye = to_double(eye_f);
    Vec3d f = sub(to_double(target_f), eye);
    // A target that coincides with the eye (float rounding far from the origin) leaves f zero
    // rather than dividing by zero; the matrix is degenerate but free of NaN.
    if (const double len = length(f); len > 0) f = scale(f, 1.0 / len);
    // The screen's right. It vanishes when the view runs along `up` or when f is zero, and world X
    // then stands in so the rows stay finite.
    Vec3d s = cross(f, to_double(up_f));
    if (const double len = length(s); len > 1e-6) {
        s = scale(s, 1.0 / len);
    } else {
        s = {1, 0, 0};
    }
    // s and f are perpendicular unit vectors here, so u needs no normalising of its own, except in
    // the fallback case above.
    const Vec3d u = cross(s, f);
    Mat4 m{};
    for (std::size_t c = 0; c < 3; ++c) {
        m[0][c] = float(s[c]);
        m[1][c] = float(u[c]);
        // The camera looks down its own -Z, which is what the -1 in perspective's last row
        // expects; the sign of the third translation below follows from it.
        m[2][c] = float(-f[c]);
    }
    // The translation is the rotated eye negated, so the eye itself lands on the origin.
    m[0][3] = float(-dot(s, eye));
    m[1][3] = float(-dot(u, eye));
    m[2][3] = float(dot(f, eye));
    m[3][3] = 1.0f;
    return m;
}

Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 m{};
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) {
            double sum = 0;
            for (std::size_t k = 0; k < 4; ++k) sum += double(a[r][k]) * double(b[k][c]);
            m[r][c] = float(sum);
        }
    }
    return m;
}

Vec3 multiply(const Mat3& m, Vec3 v) {
    Vec3 out{};
    for (std::size_t r = 0; r < 3; ++r) {
        out[r] = float(double(m[r][0]) * v[0] + double(m[r][1]) * v[1] + double(m[r][2]) * v[2]);
    }
    return out;
}

namespace {

// In the order of UpAxis: both conversions below cast between position and enumerator without a
// check, so the two lists must change together.
constexpr std::string_view UP_AXIS_TEXT[] = {"X", "Y", "Z", "-X", "-Y", "-Z"};

}  // namespace

std::string_view up_axis_text(UpAxis axis) { return UP_AXIS_TEXT[std::size_t(axis)]; }

std::optional<UpAxis> parse_up_axis(std::string_view text) {
    for (std::size_t i = 0; i < std::size(UP_AXIS_TEXT); ++i)
        if (UP_AXIS_TEXT[i] == text) return UpAxis(i);
    return std::nullopt;
}

// Each matrix sends its axis to +Z; for X, (1, 0, 0) picks out the first column, (0, 0, 1). All
// have determinant +1, so triangles keep their winding.
Mat3 up_axis_rotation(UpAxis up_axis) {
    switch (up_axis) {
        case UpAxis::x: return Mat3{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
        case UpAxis::y: return Mat3{{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}};
        // A skeleton can stand along a negative axis; each of these is a proper rotation too.
        case UpAxis::minus_x: return Mat3{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
        case UpAxis::minus_y: return Mat3{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
        case UpAxis::minus_z: return Mat3{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
        case UpAxis::z: break;
    }
    return Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

Mat4 model_matrix(const Mat3& r) {
    Mat4 m = identity4();
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) m[i][j] = r[i][j];
    }
    return m;
}

// Extents of 0.5, 1.8 and 0.4 give 1.8 / 0.5 = 3.6 and so Y, while 1.5, 2 and 1 give 1.33, under
// the ratio, and so Z. A negative axis is never guessed, since extents alone cannot tell which end
// is up.
UpAxis guess_up_axis(const rw::Bounds& bounds) {
    std::array<std::size_t, 3> order{0, 1, 2};
    std::array<double, 3> size{};
    for (std::size_t i = 0; i < 3; ++i) size[i] = bounds.max[i] - bounds.min[i];
    // Equal extents keep X, Y, Z order, which decides the runner-up in a tie.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return size[a] > size[b]; });
    const double tallest = size[order[0]];
    const double runner_up = size[order[1]];
    constexpr UpAxis axes[3] = {UpAxis::x, UpAxis::y, UpAxis::z};
    // The thinness test comes first, so a model with no second extent is never divided by zero and
    // falls back to Z.
    if (runner_up > CAM_UP_MIN_EXTENT && tallest / runner_up >= CAM_UP_RATIO) return axes[order[0]];
    return UpAxis::z;
}

// Angles as camera_eye reads them: yaw 0 places the eye on the +Y side and yaw 90 on the +X side.
// Top stops at 88 degrees, inside CAM_PITCH_LIMIT, because straight down the view would be
// parallel to the up vector.
ViewAngles view_angles(ViewName view) {
    switch (view) {
        case ViewName::front: return {0, 0};
        case ViewName::back: return {180, 0};
        case ViewName::left: return {-90, 0};
        case ViewName::right: return {90, 0};
        case ViewName::top: return {0, 88};
        case ViewName::iso: break;
    }
    return {-35, 22};
}

void frame_camera(Camera& camera, const rw::Bounds& bounds, const Mat3& rotation) {
    // The bounds are in the model's own axes, so the centre is turned as the drawn model is. A
    // radius of 2 puts the eye 6 away; a radius of 0.1 would give 0.3 and is held at 0.5.
    const Vec3 c{float(bounds.centre[0]), float(bounds.centre[1]), float(bounds.centre[2])};
    camera.centre = multiply(rotation, c);
    camera.pan = {0, 0, 0};
    camera.distance = std::max(CAM_FRAME_RADII * bounds.radius, CAM_FRAME_MIN_DISTANCE);
}

void orbit_camera(Camera& camera, double dx, double dy) {
    // A drag of 100 pixels turns 40 degrees. Yaw may grow without bound, as it is only used
    // through sine and cosine, while pitch has to stay short of the poles.
    camera.yaw -= dx * CAM_ORBIT_PER_PIXEL;
    camera.pitch = std::clamp(camera.pitch + dy * CAM_ORBIT_PER_PIXEL, -CAM_PITCH_LIMIT, CAM_PITCH_LIMIT);
}

void pan_camera(Camera& camera, double dx, double dy) {
    // Scaling by the distance keeps the pan's apparent speed alike at every zoom: at distance 5 a
    // pixel moves the target 0.01 units. Sideways movement stays in the horizontal plane along the
    // view's left-right axis, and vertical movement follows world Z whatever the pitch.
    const double scale_by = camera.distance * CAM_PAN_PER_PIXEL;
    const double yaw = radians(camera.yaw);
    const double along = -dx * scale_by;
    camera.pan[0] = float(camera.pan[0] + std::cos(yaw) * along);
    camera.pan[1] = float(camera.pan[1] - std::sin(yaw) * along);
    camera.pan[2] = float(camera.pan[2] + dy * scale_by);
}

void zoom_camera(Camera& camera, double vertical_delta) {
    // Steps multiply, so they feel alike near and far; one in and one out leave 0.88 * 1.14 =
    // 1.0032 of the distance. The clamp keeps repeated steps from collapsing it to zero.
    camera.distance *= vertical_delta > 0 ? CAM_ZOOM_IN : CAM_ZOOM_OUT;
    camera.distance = std::clamp(camera.distance, CAM_MIN_DISTANCE, CAM_MAX_DISTANCE);
}

Vec3 camera_target(const Camera& camera) {
    return {camera.centre[0] + camera.pan[0], camera.centre[1] + camera.pan[1], camera.centre[2] + camera.pan[2]};
}

Vec3 camera_eye(const Camera& camera) {
    const Vec3 t = camera_target(camera);
    const double yaw = radians(camera.yaw);
    const double pitch = radians(camera.pitch);
    const double cp = std::cos(pitch);
    // The direction has unit length, so the eye sits exactly `distance` from the target: yaw 0,
    // pitch 0 and distance 5 give an offset of (0, 5, 0).
    const Vec3d offset = scale({cp * std::sin(yaw), cp * std::cos(yaw), std::sin(pitch)}, camera.distance);
    return {float(t[0] + offset[0]), float(t[1] + offset[1]), float(t[2] + offset[2])};
}

FrameMatrices frame_matrices(const Camera& camera, const Mat4& model, int width, int height) {
    // A widget not laid out yet can be 0 high, which would divide the aspect by zero.
    const int w = std::max(width, 1);
    const int h = std::max(height, 1);
    const Vec3 eye = camera_eye(camera);
    const Mat4 view = look_at(eye, camera_target(camera), {0, 0, 1});
    // Both planes follow the distance, to spend depth precision where the model is: distance 5
    // gives 0.01 (the minimum) and 200, distance 100 gives 0.1 and 2100.
    const Mat4 projection =
        perspective(CAM_FOV, double(w) / double(h), std::max(camera.distance * CAM_NEAR_PER_DISTANCE, CAM_NEAR_MIN),
                    camera.distance * CAM_FAR_PER_DISTANCE + CAM_FAR_MARGIN);
    return {multiply(multiply(projection, view), model), model, eye};
}

}  // namespace kolvane
