// The CLI's collision: `col` lines, the entries a model carries, the best entry for a model, and
// what export-pairs copies of it.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>

#include "cli/collision.h"
#include "cli/commands.h"
#include "cli/le_digest.h"
#include "core/in_order.h"
#include "core/listing.h"
#include "rw/files.h"
#include "rw/text.h"

namespace kolvane::cli {

namespace {

void vec3(JsonWriter& w, std::string_view key, const rw::Vec3f& v) {
    w.key(key).begin_array().value(v[0]).value(v[1]).value(v[2]).end_array();
}

// Feeds each face's vertex indices as 32-bit values, then its material and light as one byte each.
// The order and the widths are part of the digest: changing either changes the result for the same
// faces.
std::string faces_digest(const std::vector<rw::ColFace>& faces) {
    return digest_of(faces, [](LeDigest& d, const rw::ColFace& f) {
        for (std::uint32_t v : f.v) d.u32(v);
        d.u8(f.material);
        d.u8(f.light);
    });
}

}  // namespace

// Writes the same set of fields for every entry, including one that failed, so a reader of the
// lines needs no second layout. Without an index, "entry" is null.
void col_entry_json(JsonWriter& w, const std::string& file, std::optional<std::size_t> index, const rw::ColEntry& e) {
    w.begin_object();
    w.field("file", file);
    w.key("entry");
    if (index)
        w.value(std::uint64_t(*index));
    else
        w.null();
    w.field("version", std::string(rw::col_version_name(e.version)));
    w.field("name", rw::latin1_to_utf8(e.name));
    w.field("model_id", unsigned(e.model_id));
    w.key("bounds").begin_object();
    vec3(w, "min", e.bounds.min);
    vec3(w, "max", e.bounds.max);
    vec3(w, "centre", e.bounds.centre);
    w.field("radius", e.bounds.radius);
    w.end_object();
    w.field("spheres", std::uint64_t(e.spheres.size()));
    w.field("boxes", std::uint64_t(e.boxes.size()));
    w.field("vertices", std::uint64_t(e.vertices.size()));
    w.field("faces", std::uint64_t(e.faces.size()));
    w.field("face_groups", std::uint64_t(e.face_groups.size()));
    w.field("shadow_faces", std::uint64_t(e.shadow_faces.size()));
    // A set, so each material number is listed once and in ascending order: spheres with 7 and 3
    // and a face with 7 give [3,7]. Shadow faces add nothing to it.
    std::set<unsigned> materials;
    for (const auto& s : e.spheres) materials.insert(s.surface.material);
    for (const auto& b : e.boxes) materials.insert(b.surface.material);
    for (const auto& f : e.faces) materials.insert(f.material);
    w.key("materials").begin_array();
    for (unsigned m : materials) w.value(m);
    w.end_array();
    w.field("vertices_sha256", digest_of(e.vertices, [](LeDigest& d, const rw::Vec3f& v) {
        for (float f : v) d.f32(f);
    }));
    w.field("faces_sha256", faces_digest(e.faces));
    w.field("error", e.error);
    w.end_object();
}

// Each worker gathers all the lines of one file into one string, and the last callback prints the
// strings in the order of `files`. A file that fails is reported in its own line, so the exit code
// stays EXIT_OK.
int cmd_col(const std::vector<std::string>& files, unsigned jobs, std::ostream& out) {
    for_each_in_order<std::string>(
        files.size(), jobs,
        [&](std::size_t i) {
            const std::string name = rw::file_name_of(files[i]);
            std::string lines;
            std::string error;
            rw::ErrorKind kind = rw::KIND_NONE;
            rw::run_parse(error, kind, [&] {
                const rw::FileBytes bytes = rw::read_file_bytes(files[i]);
                rw::for_each_col_entry(bytes, rw::ColRead::full, [&](std::size_t index, rw::ColEntry&& e) {
                    JsonWriter w;
                    col_entry_json(w, name, index, e);
                    lines += w.take() + '\n';
                });
            });
            // A file that does not open is one line of its own, with no entry.
            if (!error.empty()) {
                // A default entry carries only the error, so its counts are zero and its material
                // list is empty.
                rw::ColEntry none;
                none.error = error;
                JsonWriter w;
                col_entry_json(w, name, std::nullopt, none);
                // Assigned, not appended: if entries were gathered before the error, their lines
                // give way to the single error line.
                lines = w.take() + '\n';
            }
            return lines;
        },
        [&](std::size_t, std::string&& lines) { out << lines << std::flush; });
    return EXIT_OK;
}

// Writes the candidates in the order given, without sorting them. A score of 0.87654 becomes
// 876.54, rounds to 877 and is written as 0.877. An empty path marks collision carried by the
// model itself, which has no file to name.
void collision_candidates_json(JsonWriter& w, const std::vector<ColCandidate>& candidates) {
    w.key("collision").begin_array();
    for (const ColCandidate& c : candidates) {
        // Three decimals say all a score means and keep the line readable.
        const double score = std::round(c.score * 1000) / 1000;
        w.begin_array()
            .value(c.path.empty() ? std::string("embedded") : rw::file_name_of(c.path))
            .value(rw::latin1_to_utf8(c.name))
            .value(score)
            .end_array();
    }
    w.end_array();
}

}  // namespace kolvane::cli
