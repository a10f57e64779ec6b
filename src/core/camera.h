// Camera and matrix arithmetic of the viewport, free of Qt and GL so tests reach it directly.
// Matrices are m[row][column], act on column vectors, and are uploaded with transpose set.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "rw/model.h"

namespace kolvane {

using Vec3 = std::array<float, 3>;
using Mat3 = std::array<std::array<float, 3>, 3>;
using Mat4 = std::array<std::array<float, 4>, 4>;

Mat4 perspective(double fov_degrees, double aspect, double near, double far);
Mat4 look_at(Vec3 eye, Vec3 target, Vec3 up);
Mat4 multiply(const Mat4& a, const Mat4& b);
Vec3 multiply(const Mat3& m, Vec3 v);
// The model axis that points up. Text only at the edges (the window's box, JSON, a .glb's extras),
// where it reads "X", "Y", "Z", "-X", "-Y" or "-Z".
enum class UpAxis { x, y, z, minus_x, minus_y, minus_z };
std::string_view up_axis_text(UpAxis axis);
// Nothing for any other text, a lower-case letter included.
std::optional<UpAxis> parse_up_axis(std::string_view text);

// The fixed rotation that brings the model's up axis to world +Z; the identity for Z.
Mat3 up_axis_rotation(UpAxis up_axis);
// The identity with the up-axis rotation in its upper-left corner; the model is not moved.
Mat4 model_matrix(const Mat3& rotation);

// X, Y or Z from the model's extents: the tallest axis when it is 1.4 times the runner-up.
UpAxis guess_up_axis(const rw::Bounds& bounds);

// The orbit camera's tuning, in degrees and world units.
inline constexpr double CAM_START_YAW = 145.0;
inline constexpr double CAM_START_PITCH = 12.0;
inline constexpr double CAM_START_DISTANCE = 5.0;
inline constexpr double CAM_FOV = 50.0;                 // vertical field of view
inline constexpr double CAM_NEAR_PER_DISTANCE = 0.001;  // near plane, but never below CAM_NEAR_MIN
inline constexpr double CAM_NEAR_MIN = 0.01;
inline constexpr double CAM_FAR_PER_DISTANCE = 20.0;    // far plane = distance x this + CAM_FAR_MARGIN
inline constexpr double CAM_FAR_MARGIN = 100.0;
inline constexpr double CAM_FRAME_RADII = 3.0;          // framing puts the eye this many radii away
inline constexpr double CAM_FRAME_MIN_DISTANCE = 0.5;
inline constexpr double CAM_ORBIT_PER_PIXEL = 0.4;      // degrees of yaw or pitch per pixel dragged
inline constexpr double CAM_PITCH_LIMIT = 89.0;         // short of the pole, where the view flips
inline constexpr double CAM_PAN_PER_PIXEL = 0.002;      // world units per pixel, per unit of distance
inline constexpr double CAM_ZOOM_IN = 0.88;             // distance factor of one wheel step
inline constexpr double CAM_ZOOM_OUT = 1.14;
inline constexpr double CAM_MIN_DISTANCE = 0.05;
inline constexpr double CAM_MAX_DISTANCE = 100000.0;
inline constexpr double CAM_UP_RATIO = 1.4;             // tallest over runner-up extent to call an axis up
inline constexpr double CAM_UP_MIN_EXTENT = 1e-6;       // a runner-up this thin cannot be compared

struct Camera {
    double yaw = CAM_START_YAW;
    double pitch = CAM_START_PITCH;
    double distance = CAM_START_DISTANCE;
    Vec3 centre{0, 0, 0};
    Vec3 pan{0, 0, 0};
};

struct ViewAngles {
    double yaw;
    double pitch;
};
// The views the keys and buttons jump to.
enum class ViewName { front, back, left, right, top, iso };
ViewAngles view_angles(ViewName view);

// Recentres on the bounds centre carried by the up-axis rotation, clears the pan, sets the
// distance; angles stay.
void frame_camera(Camera& camera, const rw::Bounds& bounds, const Mat3& rotation);
// Left-button drag by (dx, dy) pixels, y growing downwards.
void orbit_camera(Camera& camera, double dx, double dy);
// Right-button drag.
void pan_camera(Camera& camera, double dx, double dy);
// One wheel step: closer for a positive vertical delta, farther otherwise.
void zoom_camera(Camera& camera, double vertical_delta);

Vec3 camera_target(const Camera& camera);
Vec3 camera_eye(const Camera& camera);
// projection * view * model for a widget of width x height logical pixels (0 counts as 1).
struct FrameMatrices {
    Mat4 mvp;
    Mat4 model;
    Vec3 eye{0, 0, 0};  // the camera's position in world space, for reflections and highlights
};
FrameMatrices frame_matrices(const Camera& camera, const Mat4& model, int width, int height);

}  // namespace kolvane
