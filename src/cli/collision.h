// The CLI's collision output and the entry export-pairs takes along.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/collision_pairing.h"
#include "core/json.h"
#include "rw/collision.h"
#include "rw/model.h"

namespace kolvane::cli {

// One entry as `col` prints it; `index` none for a file that did not read at all.
void col_entry_json(JsonWriter& w, const std::string& file, std::optional<std::size_t> index, const rw::ColEntry& e);
int cmd_col(const std::vector<std::string>& files, unsigned jobs, std::ostream& out);
// "collision": [[file or "embedded", entry name, score], ...]
void collision_candidates_json(JsonWriter& w, const std::vector<ColCandidate>& candidates);
std::vector<ColSummary> embedded_summaries(const rw::Model& model);
// The model's candidates, best first; nothing to read when the folder has no .col file and the
// model carries none.
std::vector<ColCandidate> model_collision(const ColIndex& index, const rw::Model& model, const std::string& path);
// The candidate's entry, byte for byte as stored: a .col file of one entry. Nothing when the
// entry is no longer where the index saw it.
std::optional<std::vector<std::uint8_t>> collision_bytes(const rw::Model& model, const ColCandidate& c);

}  // namespace kolvane::cli
