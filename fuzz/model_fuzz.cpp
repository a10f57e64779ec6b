// Arbitrary bytes into the model reader: every input must end in a model or one error line,
// with the sanitizers quiet and memory bounded by libFuzzer's limit. A read for names, which
// ranking uses, must agree with the full read on everything it keeps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/batches.h"
#include "core/placement.h"
#include "rw/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const rw::Model m("fuzz.dff", rw::Bytes(data, size));
    // The queries walk whatever the parse left behind, so they are part of the surface.
    const rw::Bounds b = m.bounds();
    const rw::Stats s = m.stats();
    const std::vector<std::string> names = m.display_names();
    // Bytes already in memory cannot fail to be read; the line starts with its kind's word.
    const bool kind_fits = m.error.empty() ? m.error_kind == rw::KIND_NONE
                                           : m.error_kind != rw::KIND_NONE && m.error_kind != rw::KIND_IO &&
                                                 m.error.rfind(std::string(rw::kind_word(m.error_kind)) + ": ", 0) == 0;
    if (!kind_fits) __builtin_trap();
    if (!m.error.empty() && (m.error.find('\n') != std::string::npos || !m.atomic_names.empty())) __builtin_trap();
    if (names.size() > m.atomic_names.size() || s.geometries != m.geometries.size() || !(b.radius > 0))
        __builtin_trap();

    // A shine effect is kept only with sane numbers, so drawing it can trust them.
    for (const rw::Geometry& g : m.geometries)
        for (const rw::Material& mat : g.materials) {
            const rw::Shine& shine = mat.shine;
            if (shine.environment && !(shine.environment->coefficient >= 0 && shine.environment->coefficient <= rw::ENV_COEFFICIENT_MAX))
                __builtin_trap();
            if (shine.specular && !(shine.specular->level >= 0 && shine.specular->level <= rw::SPECULAR_LEVEL_MAX)) __builtin_trap();
            if (shine.reflection && !(shine.reflection->intensity >= 0 && shine.reflection->intensity <= rw::REFLECTION_VALUE_MAX))
                __builtin_trap();
        }

    const rw::Model lean("fuzz.dff", rw::Bytes(data, size), rw::ModelRead::names);
    if (lean.error != m.error || lean.error_kind != m.error_kind || lean.frame_names != m.frame_names ||
        lean.atomic_names != m.atomic_names || !(lean.stats() == s) || lean.geometries.size() != m.geometries.size())
        __builtin_trap();
    for (std::size_t i = 0; i < m.geometries.size(); ++i) {
        const rw::Geometry& full = m.geometries[i];
        std::vector<std::uint8_t> used(full.materials.size(), 0);
        for (const rw::Triangle& t : full.triangles)
            if (t[3] < used.size()) used[t[3]] = 1;
        if (!lean.geometries[i].summary || lean.geometries[i].summary->material_used != used) __builtin_trap();
    }

    // A read for positions keeps the full read's vertex positions, bit for bit, and nothing else
    // of the vertices.
    const rw::Model positions("fuzz.dff", rw::Bytes(data, size), rw::ModelRead::positions);
    if (positions.error != m.error || positions.geometries.size() != m.geometries.size()) __builtin_trap();
    for (std::size_t i = 0; i < m.geometries.size(); ++i) {
        const auto& a = positions.geometries[i].vertices;
        const auto& b = m.geometries[i].vertices;
        if (a.size() != b.size() || (!a.empty() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) != 0) ||
            !positions.geometries[i].normals.empty() ||
            rw::used_vertices(positions.geometries[i]) != rw::used_vertices(m.geometries[i]))
            __builtin_trap();
    }

    // Placement takes whatever frames, atomics and skins came out: every matrix it makes for a
    // drawn part is sound, and packing a placed batch stays inside the geometry.
    for (bool all : {false, true}) {
        const kolvane::Placement p = kolvane::place_model(m, {all, {}});
        if (p.frames.size() != m.frames.size() || p.atomic_shown.size() != m.atomics.size()) __builtin_trap();
        const rw::Bounds placed = kolvane::placed_bounds(m, p);
        if (!(placed.radius > 0)) __builtin_trap();
        const kolvane::UpAxis up = kolvane::guess_up_axis(m, p);
        if (kolvane::parse_up_axis(kolvane::up_axis_text(up)) != up) __builtin_trap();
        std::vector<float> packed;
        std::vector<std::uint8_t> colours;
        for (const kolvane::Batch& batch : kolvane::build_batches(m, p)) {
            packed.clear();
            colours.clear();
            kolvane::pack_vertices(m, batch, packed, 0, 64);
            kolvane::pack_colours(m, batch, colours);
        }
    }
    return 0;
}
