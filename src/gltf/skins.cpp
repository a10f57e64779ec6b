// Skins: which skinned geometries carry a skeleton glTF can take, their joints and weights, and
// the bind pose the bones stand in.
#include <cmath>

#include "gltf/stages.h"

namespace kolvane::gltf {

namespace {

// Bind poses of two skins of one model that differ by more than this are not one skeleton.
constexpr double SAME_BIND = 1e-3;

// The stored matrix (rows right, up, at, position, each with a fourth value) on column vectors.
Mat4d stored_matrix(const std::array<float, 16>& m) {
    Mat4d out = identity_d();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = m[std::size_t(4 * c + r)];
    return out;
}

std::optional<SkinPlan> plan_skin(const rw::Geometry& geometry, std::size_t geometry_index, std::size_t bones) {
    const rw::Skin& skin = *geometry.skin;
    const std::size_t vertices = geometry.vertices.size();
    if (skin.bone_count != bones || skin.inverse_bind.size() != bones || skin.bone_indices.size() != vertices ||
        skin.weights.size() != vertices)
        return std::nullopt;
    SkinPlan plan;
    plan.geometry = geometry_index;
    for (const auto& stored : skin.inverse_bind) {
        const Mat4d m = stored_matrix(stored);
        const auto bind = inverse_affine(m);
        if (!bind) return std::nullopt;
        std::array<float, 16> columns{};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) columns[std::size_t(4 * c + r)] = float(m[r][c]) + 0.0f;
        plan.inverse_bind.push_back(columns);
        plan.bind_world.push_back(*bind);
    }
    plan.joints.resize(vertices);
    plan.weights.resize(vertices);
    bool any_weight = false;
    for (std::size_t v = 0; v < vertices; ++v) {
        std::array<double, 4> w{};
        std::array<std::uint8_t, 4> j = skin.bone_indices[v];
        double sum = 0;
        for (std::size_t c = 0; c < 4; ++c) {
            w[c] = skin.weights[v][c];
            if (!std::isfinite(w[c]) || w[c] < 0) return std::nullopt;
            if (w[c] > 0 && j[c] >= bones) return std::nullopt;
            // One bone named twice: its weights together, as the game's sum gives it.
            for (std::size_t d = 0; d < c && w[c] > 0; ++d)
                if (w[d] > 0 && j[d] == j[c]) {
                    w[d] += w[c];
                    w[c] = 0;
                }
            sum += w[c];
        }
        // A vertex without weight follows the root bone.
        if (!(sum > 0) || !std::isfinite(sum)) {
            plan.joints[v] = {0, 0, 0, 0};
            plan.weights[v] = {1, 0, 0, 0};
            continue;
        }
        any_weight = true;
        std::array<float, 4> f{};
        std::size_t largest = 0;
        for (std::size_t c = 0; c < 4; ++c) {
            f[c] = float(w[c] / sum);
            if (f[c] == 0) j[c] = 0;  // glTF asks joint 0 of an unused slot
            if (f[c] > f[largest]) largest = c;
        }
        // Summed in single precision, as readers check it; the rounding goes to the largest.
        float others = 0;
        for (std::size_t c = 0; c < 4; ++c)
            if (c != largest) others += f[c];
        f[largest] = 1.0f - others;
        plan.joints[v] = j;
        plan.weights[v] = f;
    }
    if (!any_weight) return std::nullopt;
    return plan;
}

bool same_bind(const SkinPlan& a, const SkinPlan& b) {
    for (std::size_t i = 0; i < a.bind_world.size(); ++i)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                if (!(std::fabs(a.bind_world[i][r][c] - b.bind_world[i][r][c]) <= SAME_BIND)) return false;
    return true;
}

}  // namespace

Skeleton plan_skins(const rw::Model& model, const Content& content) {
    Skeleton out;
    const std::vector<rw::Bone>& bones = model.skeleton;
    // Joints are written as bytes, as the Skin PLG stores its bone indices.
    if (bones.empty() || bones.size() > 256) return out;
    // Every bone on exactly one frame, and no frame for two bones.
    std::vector<std::size_t> joint_frames;
    std::vector<bool> taken(model.frames.size(), false);
    for (const rw::Bone& bone : bones) {
        std::optional<std::size_t> found;
        for (std::size_t k = 0; k < model.frames.size(); ++k) {
            if (model.frames[k].bone_id != std::int64_t(bone.id)) continue;
            if (found) return out;
            found = k;
        }
        if (!found || taken[*found]) return out;
        taken[*found] = true;
        joint_frames.push_back(*found);
    }
    for (const MeshPlan& mesh : content.meshes) {
        const rw::Geometry& geometry = model.geometries[mesh.geometry];
        if (!geometry.skin) continue;
        auto plan = plan_skin(geometry, mesh.geometry, bones.size());
        if (!plan) continue;
        // glTF poses every joint once: a skin bound in another pose would not sit in its mesh.
        if (!out.skins.empty() && !same_bind(out.skins.front(), *plan)) continue;
        out.skins.push_back(std::move(*plan));
    }
    if (out.skins.empty()) return out;

    // The bones' frames in the bind pose; the frames between them as stored.
    const Placement& placement = content.placement;
    std::vector<int> joint_of(model.frames.size(), -1);
    for (std::size_t i = 0; i < joint_frames.size(); ++i) joint_of[joint_frames[i]] = int(i);
    std::vector<Mat4d> world(placement.frames.size(), identity_d());
    out.bind_local.assign(placement.frames.size(), std::nullopt);
    for (std::size_t k = 0; k < placement.frames.size(); ++k) {
        const int parent = placement.frames[k].parent;
        const Mat4d parent_world = parent >= 0 ? world[std::size_t(parent)] : identity_d();
        if (joint_of[k] < 0) {
            world[k] = multiply_d(parent_world, to_double(placement.frames[k].local));
            continue;
        }
        world[k] = out.skins.front().bind_world[std::size_t(joint_of[k])];
        const auto inverse = inverse_affine(parent_world);
        if (!inverse) {
            // A bone under a collapsed frame cannot be posed: no skin at all.
            out.skins.clear();
            out.bind_local.clear();
            return out;
        }
        out.bind_local[k] = multiply_d(*inverse, world[k]);
    }
    out.joint_frames = std::move(joint_frames);
    return out;
}

}  // namespace kolvane::gltf
