// What the gallery knows of each model of a folder: its names, the textures it wants, its counts
// and its best dictionary, worked out with the same reader and ranking the window uses. Plain
// values, so worker threads can build them and the search can run over them without Qt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rw/model.h"
#include "core/chain.h"
#include "core/ranking.h"

namespace kolvane {

struct CatalogueEntry {
    std::string path;       // the model file, file-system bytes
    std::string file_name;  // final component of path
    bool ready = false;     // false until the model has been read
    // Display names first, then the other frame names; distinct, non-empty, Latin-1 as stored.
    std::vector<std::string> names;
    std::size_t display_count = 0;  // how many of `names` are display names
    std::string caption;            // model_name, UTF-8; empty until read, or when it failed
    std::vector<std::string> wanted;  // lower-cased, code-point order
    rw::Stats stats;
    std::string dictionary;  // path of the first-ranked dictionary; empty when the folder has none
    int hits = 0;
    // What the dictionaries after it lend for the names it lacks (core/chain.h).
    std::vector<Borrowed> borrowed;
    std::string error;  // the reader's error line; the rest stays empty when set
    rw::ErrorKind error_kind = rw::KIND_NONE;  // what `error` names, for callers that act on it
    // Case-folded UTF-8 of everything the search looks at, fields apart by a newline.
    std::string search_text;
};

// The entry of a model not read yet: its path and file name, searchable by file name.
CatalogueEntry pending_entry(const std::string& path);
// Reads the model and ranks the folder's dictionaries (`index`) for it.
CatalogueEntry catalogue_entry(const std::string& path, const TextureIndex& index);

// The entry's search_text made from its fields.
std::string catalogue_search_text(const CatalogueEntry& entry);

// A-Z and the UTF-8 forms of the Latin-1 capitals (but not U+00D7) lower-cased, as names are
// compared everywhere else; every other byte stays, so the result is UTF-8 when the input is.
std::string fold_case_utf8(std::string_view text);

// Positions in `entries` whose search text holds `query` (UTF-8) ignoring case; every position,
// in order, when the query is empty.
std::vector<int> filter_catalogue(const std::vector<CatalogueEntry>& entries, std::string_view query);

// Texts of a gallery cell, UTF-8. The caption is the first display name, else the file name;
// skins name only their bones, so a bone is never a caption.
std::string cell_caption(const CatalogueEntry& entry);
// The first few wanted texture names, joined by ", ".
std::string cell_detail(const CatalogueEntry& entry, std::size_t count = 3);
// File name, counts and dictionary with its hits, one per line; the error for a broken model.
std::string cell_tool_tip(const CatalogueEntry& entry);

}  // namespace kolvane
