// What opening a path means when it comes from a drop or the command line rather than the
// folder dialog, the list of recently opened folders and archives, and the line that tells of a
// folder's archives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kolvane {

enum class OpenKind {
    folder,      // open `folder` (a folder or an archive)
    model,       // open `folder` (unless it is open already) and show the model `file`
    dictionary,  // open `folder` (unless it is open already) and apply the dictionary `file`
    ignored,     // neither a folder or archive nor a model or dictionary file
};

struct OpenPlan {
    OpenKind kind = OpenKind::ignored;
    std::string folder;  // absolute, cleaned
    std::string file;    // absolute, cleaned; empty for a folder
};

// `is_source`: whether the path names an existing directory or archive (listing.h's
// is_source); either opens as it is. Files are told apart by their extension in any letter
// case, so a model that vanished after the drop still names its folder, and an entry
// ARCHIVE.img/NAME.dff names its archive.
OpenPlan plan_open(const std::string& path, bool is_source);

inline constexpr std::size_t RECENT_FOLDERS_MAX = 8;

// `folder` put first, repeats and empty entries dropped, the list cut to `limit`.
std::vector<std::string> push_recent(const std::vector<std::string>& recent, const std::string& folder,
                                     std::size_t limit = RECENT_FOLDERS_MAX);

// The status line of a folder that holds archives (archives_in): they are offered, not merged
// into the folder's listing. Names the first three; empty for none.
std::string archives_line(const std::vector<std::string>& archives);

}  // namespace kolvane
