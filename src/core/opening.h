// What opening a path means when it comes from a drop or the command line rather than the
// folder dialog, and the list of recently opened folders.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kolvane {

enum class OpenKind {
    folder,      // open `folder`
    model,       // open `folder` (unless it is open already) and show the model `file`
    dictionary,  // open `folder` (unless it is open already) and apply the dictionary `file`
    ignored,     // neither a folder nor a model or dictionary file
};

struct OpenPlan {
    OpenKind kind = OpenKind::ignored;
    std::string folder;  // absolute, cleaned
    std::string file;    // absolute, cleaned; empty for a folder
};

// `is_folder`: whether the path names an existing directory. Files are told apart by their
// extension in any letter case, so a model that vanished after the drop still names its folder.
OpenPlan plan_open(const std::string& path, bool is_folder);

inline constexpr std::size_t RECENT_FOLDERS_MAX = 8;

// `folder` put first, repeats and empty entries dropped, the list cut to `limit`.
std::vector<std::string> push_recent(const std::vector<std::string>& recent, const std::string& folder,
                                     std::size_t limit = RECENT_FOLDERS_MAX);

}  // namespace kolvane
