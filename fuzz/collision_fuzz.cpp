// Arbitrary bytes into the collision reader, as a .col file and as a model's embedded chunk:
// every entry ends read or with one error line, inside the bytes, its faces' indices inside its
// vertices; a read for names agrees with the full read on all it keeps.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "rw/collision.h"

namespace {

bool faces_inside(const std::vector<rw::ColFace>& faces, std::size_t vertices) {
    for (const rw::ColFace& f : faces)
        for (std::uint32_t v : f.v)
            if (v >= vertices) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const rw::Bytes bytes(data, size);
    const std::vector<rw::ColEntry> full = rw::read_col_entries(bytes);
    const std::vector<rw::ColEntry> lean = rw::read_col_entries(bytes, rw::ColRead::names);
    if (full.size() != lean.size()) __builtin_trap();
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        const rw::ColEntry& e = full[i];
        if (e.offset != at || e.length > size - e.offset || (e.length == 0 && e.offset < size)) __builtin_trap();
        at = e.offset + e.length;
        if (!e.error.empty() && (e.error_kind == rw::KIND_NONE || e.error.find('\n') != std::string::npos))
            __builtin_trap();
        if (!faces_inside(e.faces, e.vertices.size()) || !faces_inside(e.shadow_faces, e.shadow_vertices.size()))
            __builtin_trap();
        // Bits, not values: a NaN radius never equals itself.
        if (e.error.empty() && (lean[i].name != e.name || lean[i].version != e.version ||
                                lean[i].face_count != e.face_count || !lean[i].error.empty() ||
                                std::bit_cast<std::uint32_t>(lean[i].bounds.radius) !=
                                    std::bit_cast<std::uint32_t>(e.bounds.radius)))
            __builtin_trap();
        // An entry's own bytes read back as the same entry.
        if (e.error.empty()) {
            const std::vector<rw::ColEntry> again = rw::read_col_entries(rw::col_entry_bytes(bytes, e));
            if (again.size() != 1 || again[0].faces.size() != e.faces.size()) __builtin_trap();
        }
    }
    return 0;
}
