// Camera and matrix arithmetic of the viewport, free of Qt and GL so tests reach it directly.
// Matrices are m[row][column], act on column vectors, and are uploaded with transpose set.
#pragma once

#include <array>
#include <optional>
#include <string>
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
// The fixed rotation that brings model axis "X" or "Y" up (world +Z); identity otherwise.
Mat3 up_axis_rotation(std::string_view up_axis);
Mat4 model_matrix(std::string_view up_axis);

// "X", "Y" or "Z" from the model's extents: the tallest axis when it is 1.4 times the runner-up.
std::string guess_up_axis(const rw::Bounds& bounds);

struct Camera {
    double yaw = 145.0;
    double pitch = 12.0;
    double distance = 5.0;
    Vec3 centre{0, 0, 0};
    Vec3 pan{0, 0, 0};
};

struct ViewAngles {
    double yaw;
    double pitch;
};
// "front", "back", "left", "right", "top", "iso"; nothing for any other name.
std::optional<ViewAngles> named_view(std::string_view name);

// Recentres on the rotated bounds centre, clears the pan, sets the distance; angles stay.
void frame_camera(Camera& camera, const rw::Bounds& bounds, std::string_view up_axis);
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
};
FrameMatrices frame_matrices(const Camera& camera, std::string_view up_axis, int width, int height);

}  // namespace kolvane
