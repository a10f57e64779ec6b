/*
 * Turns a dropped or typed path into a plan of what to open, keeps the recent list in order and
 * words the line about a folder's archives. The functions share no state: each builds its answer
 * from its arguments alone.
 */
#include "core/opening.h"

#include <algorithm>

#include "core/listing.h"

namespace kolvane {

OpenPlan plan_open(const std::string& path, bool is_source) {
    OpenPlan plan;
    if (path.empty()) return plan;
    const std::string clean = absolute_clean_path(path);
    if (is_source) {
        plan.kind = OpenKind::folder;
        plan.folder = clean;
        return plan;
    }
    if (ends_with_ignoring_case(clean, ".dff"))
        plan.kind = OpenKind::model;
    else if (ends_with_ignoring_case(clean, ".txd"))
        plan.kind = OpenKind::dictionary;
    else
        return plan;
    // Reached only for a model or dictionary; any other extension returned above with both paths
    // still empty.
    plan.file = clean;
    plan.folder = parent_folder(clean);
    return plan;
}

std::vector<std::string> push_recent(const std::vector<std::string>& recent, const std::string& folder,
                                     std::size_t limit) {
    std::vector<std::string> out;
    if (!folder.empty() && limit > 0) out.push_back(folder);
    // `folder` is already in `out`, so its older entry counts as a repeat: B pushed onto A, B, C
    // gives B, A, C.
    for (const std::string& entry : recent) {
        if (out.size() >= limit) break;
        if (!entry.empty() && std::find(out.begin(), out.end(), entry) == out.end()) out.push_back(entry);
    }
    return out;
}

std::string archives_line(const std::vector<std::string>& archives) {
    if (archives.empty()) return {};
    constexpr std::size_t NAMED = 3;
    std::string names;
    for (std::size_t i = 0; i < archives.size() && i < NAMED; ++i) {
        if (i > 0) names += ", ";
        names += rw::file_name_of(archives[i]);
    }
    // Five archives give three names, then " and 2 more".
    if (archives.size() > NAMED) names += " and " + std::to_string(archives.size() - NAMED) + " more";
    const std::string what = archives.size() == 1 ? "an archive" : std::to_string(archives.size()) + " archives";
    return "This folder also holds " + what + ", not listed here: " + names + ". \"Open archive\" browses one.";
}

}  // namespace kolvane
