// The CLI's collision output.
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

}  // namespace kolvane::cli
