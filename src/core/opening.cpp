#include "core/opening.h"

#include <algorithm>

#include "core/listing.h"

namespace kolvane {

OpenPlan plan_open(const std::string& path, bool is_folder) {
    OpenPlan plan;
    if (path.empty()) return plan;
    const std::string clean = absolute_clean_path(path);
    if (is_folder) {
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
    plan.file = clean;
    plan.folder = parent_folder(clean);
    return plan;
}

std::vector<std::string> push_recent(const std::vector<std::string>& recent, const std::string& folder,
                                     std::size_t limit) {
    std::vector<std::string> out;
    if (!folder.empty() && limit > 0) out.push_back(folder);
    for (const std::string& entry : recent) {
        if (out.size() >= limit) break;
        if (!entry.empty() && std::find(out.begin(), out.end(), entry) == out.end()) out.push_back(entry);
    }
    return out;
}

}  // namespace kolvane
