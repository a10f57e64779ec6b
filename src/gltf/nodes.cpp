// Nodes: the model's frames as glTF's node tree, its parts hung on them, and the turn from the
// game's axes to glTF's.
#include <algorithm>
#include <cmath>

#include "gltf/stages.h"
#include "rw/text.h"

namespace kolvane::gltf {

namespace {

// The quaternion of a proper rotation matrix; the largest of the four is computed first, so no
// division comes close to zero.
std::array<double, 4> quaternion(const double r[3][3]) {
    std::array<double, 4> q{};  // x, y, z, w
    const double trace = r[0][0] + r[1][1] + r[2][2];
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, s / 4};
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]) * 2;
        q = {s / 4, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
    } else if (r[1][1] > r[2][2]) {
        const double s = std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]) * 2;
        q = {(r[0][1] + r[1][0]) / s, s / 4, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
    } else {
        const double s = std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]) * 2;
        q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, s / 4, (r[1][0] - r[0][1]) / s};
    }
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& v : q) v = v / length + 0.0;  // no "-0" in the file
    // One of q and -q: the one with w >= 0, so equal turns are written alike.
    if (q[3] < 0)
        for (double& v : q) v = -v + 0.0;
    return q;
}

std::string utf8(const std::string& latin1) { return rw::latin1_to_utf8(latin1); }

}  // namespace

Mat4d to_double(const Mat4& m) {
    Mat4d d{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) d[r][c] = m[r][c];
    return d;
}

Mat4d identity_d() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }

Mat4d multiply_d(const Mat4d& a, const Mat4d& b) {
    Mat4d m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) m[r][c] += a[r][k] * b[k][c];
    return m;
}

std::optional<Mat4d> inverse_affine(const Mat4d& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m[r][c])) return std::nullopt;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
    Mat4d inv = identity_d();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int c1 = (c + 1) % 3, c2 = (c + 2) % 3, r1 = (r + 1) % 3, r2 = (r + 2) % 3;
            inv[r][c] = (m[c1][r1] * m[c2][r2] - m[c1][r2] * m[c2][r1]) / det;
        }
    for (int r = 0; r < 3; ++r) {
        inv[r][3] = -(inv[r][0] * m[0][3] + inv[r][1] * m[1][3] + inv[r][2] * m[2][3]);
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(inv[r][c])) return std::nullopt;
    }
    return inv;
}


std::optional<Trs> decompose(const Mat4d& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m[r][c])) return std::nullopt;
    double col[3][3];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) col[c][r] = m[r][c];
    const auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double det = col[0][0] * (col[1][1] * col[2][2] - col[1][2] * col[2][1]) -
                       col[0][1] * (col[1][0] * col[2][2] - col[1][2] * col[2][0]) +
                       col[0][2] * (col[1][0] * col[2][1] - col[1][1] * col[2][0]);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
    Trs t;
    // A mirror is carried by a negative scale on x, so what stays is a proper rotation.
    const bool mirrored = det < 0;
    if (mirrored)
        for (double& v : col[0]) v = -v;
    for (int c = 0; c < 3; ++c) {
        t.scale[std::size_t(c)] = std::sqrt(dot(col[c], col[c]));
        if (!(t.scale[std::size_t(c)] > 1e-12)) return std::nullopt;
    }
    // Gram-Schmidt: the rotation nearest the columns that keeps the first one's direction.
    double axis[3][3];
    for (int c = 0; c < 3; ++c) {
        double v[3] = {col[c][0], col[c][1], col[c][2]};
        for (int k = 0; k < c; ++k) {
            const double d = dot(v, axis[k]);
            for (int i = 0; i < 3; ++i) v[i] -= d * axis[k][i];
        }
        const double length = std::sqrt(dot(v, v));
        if (!(length > 1e-12 * t.scale[std::size_t(c)])) return std::nullopt;
        for (int i = 0; i < 3; ++i) axis[c][i] = v[i] / length;
    }
    // The third axis from the first two: a right-handed frame even when rounding leans.
    axis[2][0] = axis[0][1] * axis[1][2] - axis[0][2] * axis[1][1];
    axis[2][1] = axis[0][2] * axis[1][0] - axis[0][0] * axis[1][2];
    axis[2][2] = axis[0][0] * axis[1][1] - axis[0][1] * axis[1][0];
    double r[3][3];
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) r[row][c] = axis[c][row];
    t.rotation = quaternion(r);
    if (mirrored) t.scale[0] = -t.scale[0];
    for (int i = 0; i < 3; ++i) t.translation[std::size_t(i)] = m[i][3] + 0.0;
    return t;
}

Mat3 gltf_axes(UpAxis up_axis, const std::optional<rw::Vec3f>& left) {
    const Mat3 up = up_axis_rotation(up_axis);
    // A character's forward is its left turned about up; the nearest horizontal axis is turned to
    // the game's forward, +Y, by a quarter turn about Z (or two).
    Mat3 facing{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    if (left) {
        const Vec3 l = multiply(up, Vec3{(*left)[0], (*left)[1], (*left)[2]});
        const double fx = l[1], fy = -l[0];  // left x up
        if (std::isfinite(fx) && std::isfinite(fy) && std::max(std::fabs(fx), std::fabs(fy)) > 1e-3) {
            if (std::fabs(fx) > std::fabs(fy))
                facing = fx > 0 ? Mat3{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}} : Mat3{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
            else if (fy < 0)
                facing = Mat3{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
        }
    }
    // Once Z-up and facing +Y: (x, y, z) goes to (-x, z, y), so up is +Y, forward is glTF's
    // front +Z, and the determinant stays 1.
    constexpr Mat3 from_z_up{{{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
    const auto times = [](const Mat3& a, const Mat3& b) {
        Mat3 m{};
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                for (std::size_t k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
        return m;
    };
    return times(from_z_up, times(facing, up));
}

std::optional<rw::Vec3f> left_of(const rw::Model& model) {
    const auto left = bone_bind_position(model, "L Foot"), right = bone_bind_position(model, "R Foot");
    if (!left || !right) return std::nullopt;
    return rw::Vec3f{(*left)[0] - (*right)[0], (*left)[1] - (*right)[1], (*left)[2] - (*right)[2]};
}

void write_nodes(const rw::Model& model, const Content& content, const Skeleton& skeleton,
                 const std::vector<int>& skin_of, const std::string& name, UpAxis up_axis, Document& doc) {
    const Placement& placement = content.placement;
    const std::size_t root_index = doc.nodes.size();
    doc.scene = {root_index};
    {
        Node root;
        root.name = name;
        if (!model.name.empty()) root.extras.emplace_back("source", model.name);  // a file name: UTF-8 already
        root.extras.emplace_back("up_axis", std::string(up_axis_text(up_axis)));
        const Mat3 axes = gltf_axes(up_axis, left_of(model));
        double r[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i][j] = axes[std::size_t(i)][std::size_t(j)];
        root.transform.rotation = quaternion(r);
        doc.nodes.push_back(std::move(root));
    }
    const auto add_child = [&](std::size_t parent, Node node) {
        doc.nodes.push_back(std::move(node));
        doc.nodes[parent].children.push_back(doc.nodes.size() - 1);
        return doc.nodes.size() - 1;
    };

    // Frames: the reader and the placement keep only earlier parents, so this is a tree.
    std::vector<std::size_t> frame_node(placement.frames.size());
    for (std::size_t k = 0; k < placement.frames.size(); ++k) {
        const PlacedFrame& frame = placement.frames[k];
        Node node;
        node.name = utf8(frame.name);
        // Which frame of the file it is; it also keeps a dummy without a mesh from counting as empty.
        node.extras.emplace_back("frame", std::to_string(k));
        const bool bound = k < skeleton.bind_local.size() && skeleton.bind_local[k];
        if (const auto trs = decompose(bound ? *skeleton.bind_local[k] : to_double(frame.local))) node.transform = *trs;
        const std::size_t parent = frame.parent >= 0 ? frame_node[std::size_t(frame.parent)] : root_index;
        frame_node[k] = add_child(parent, std::move(node));
    }
    for (DocSkin& skin : doc.skins) {
        skin.joints.clear();
        for (std::size_t f : skeleton.joint_frames) skin.joints.push_back(frame_node[f]);
    }

    for (const Part& part : placement.parts) {
        if (!part.shown || part.geometry >= content.mesh_of.size() || content.mesh_of[part.geometry] < 0) continue;
        const std::size_t mesh = std::size_t(content.mesh_of[part.geometry]);
        const std::string geometry_name = utf8(model.geometries[part.geometry].name);
        if (mesh < skin_of.size() && skin_of[mesh] >= 0) {
            // glTF moves a skinned mesh by its joints alone: its node stands at the top, where no
            // parent's transform seems to apply and is ignored.
            Node node;
            node.name = geometry_name.empty() ? name : geometry_name;
            node.mesh = mesh;
            node.skin = std::size_t(skin_of[mesh]);
            doc.scene.push_back(doc.nodes.size());
            doc.nodes.push_back(std::move(node));
            continue;
        }
        const bool on_frame = part.frame >= 0 && std::size_t(part.frame) < placement.frames.size() &&
                              placement.frames[std::size_t(part.frame)].sound;
        Node node;
        node.mesh = mesh;
        node.name = geometry_name;
        if (!on_frame) {
            // No frame, or a broken one: drawn as stored, in the model's space.
            if (part.placed)
                if (const auto trs = decompose(to_double(part.transform))) node.transform = *trs;
            add_child(root_index, std::move(node));
            continue;
        }
        const PlacedFrame& frame = placement.frames[std::size_t(part.frame)];
        const std::size_t at = frame_node[std::size_t(part.frame)];
        const Mat4 transform = part.placed ? part.transform : IDENTITY4;
        if (transform == frame.world && !doc.nodes[at].mesh) {
            doc.nodes[at].mesh = mesh;
            continue;
        }
        // Another drawing under this frame (the wheel at a wheel dummy, mirrored on the left):
        // a child node carries what lies between the frame and the drawing.
        if (const auto inverse = inverse_affine(to_double(frame.world)))
            if (const auto trs = decompose(multiply_d(*inverse, to_double(transform)))) node.transform = *trs;
        if (node.name.empty()) node.name = doc.nodes[at].name;
        add_child(at, std::move(node));
    }
}

}  // namespace kolvane::gltf
