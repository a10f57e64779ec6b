// Folder listing and the window's small texts. Paths and file names are UTF-8 (file-system
// bytes); names from inside files are Latin-1 and are converted where they meet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/camera.h"
#include "rw/model.h"

namespace kolvane {

struct FolderListing {
    std::vector<std::string> dffs;  // full paths, code-point order
    std::vector<std::string> txds;
    std::vector<std::string> cols;  // collision files
    // A folder that cannot be listed or an archive that cannot be read: why. The lists are then
    // empty.
    std::string error;
};

#ifdef _WIN32
inline constexpr const char* PATH_SEPARATORS = "/\\";
#else
inline constexpr const char* PATH_SEPARATORS = "/";
#endif
// The folder holding a path: everything before its final component ("/" for "/a.dff").
std::string parent_folder(const std::string& path);
// Whether `name` ends in `suffix`, a lower-case ASCII text, in any letter case.
bool ends_with_ignoring_case(const std::string& name, std::string_view suffix);
// Makes a path absolute (against the working directory) and removes ".", ".." and doubled
// separators, without touching the file system beyond asking for the working directory.
std::string absolute_clean_path(const std::string& path);
// Entries directly in `folder` whose names end in ".dff" / ".txd" / ".col" in any letter case, dot-files
// left out, kind not checked. `folder` is taken literally, never as a pattern.
FolderListing list_folder(const std::string& folder);
// What the window and the CLI open: a folder of files, or an IMG archive whose entries are
// listed as files ARCHIVE.img/NAME (rw/archive.h).
enum class SourceKind { none, folder, archive };
// A folder; a regular file named *.img or *.dir is an archive (whether it reads is seen when it
// is listed); anything else is none.
SourceKind source_kind(const std::string& path);
bool is_source(const std::string& path);
// A folder as list_folder lists it; an archive's entries whose names end in ".dff" / ".txd" / ".col" in
// any letter case, as ARCHIVE.img/NAME in the same order. An archive costs one read of its
// directory, which its entries' readers then share.
FolderListing list_source(const std::string& path);
// The archives directly in `folder` (*.img, and *.dir without an .img of the same stem),
// sorted; dot-files left out.
std::vector<std::string> archives_in(const std::string& folder);

// The last two pieces of the path, trailing separators removed ("/" for the root itself).
std::string title_tail(const std::string& path);
// "1,234,567" whatever the locale.
std::string group_thousands(std::uint64_t n);
// "%s  -  %d geometry, %s verts, %s tris, %d materials  (%s-up)"
std::string model_segment(const rw::Model& model, UpAxis up_axis);
// "%s  -  %s": the file name and the error of a model that failed to read.
std::string failed_model_text(const rw::Model& model);

}  // namespace kolvane
