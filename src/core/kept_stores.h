// The stores kept per folder in the user's cache folder, Qt-free so the window, the thumbnailer
// and the CLI keep them alike: the dictionaries' names, and what pairing reads of the models and
// collision files. One file per folder and kind, named by a digest of the folder's path; the
// folders opened last keep theirs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/collision_pairing.h"
#include "core/name_store.h"

namespace kolvane {

// Several times what a folder of 100,000 files keeps; a larger file is not ours to trust.
inline constexpr std::uint64_t STORE_LIMIT = std::uint64_t(64) << 20;
// Stores of one kind kept: the folders opened last.
inline constexpr int STORES_KEPT = 16;
inline constexpr const char* NAMES_SUFFIX = ".names";
inline constexpr const char* KEYS_SUFFIX = ".keys";

// The program's cache folder without Qt, where Qt's cache location is: $XDG_CACHE_HOME (or
// ~/.cache) on Linux, %LOCALAPPDATA% ... /cache on Windows, then vendor and application. Empty
// when the system names none.
std::string user_cache_folder_path();
// The file in `stores` that keeps `folder`'s `suffix` store.
std::string kept_store_file(const std::string& stores, const std::string& folder, std::string_view suffix);

NameStore load_name_store(const std::string& file);
// Whole or not at all, so a pass that dies half-way leaves the store of the pass before; then
// the oldest stores of the same suffix past STORES_KEPT go.
void save_name_store(const std::string& file, const NameStore& store);

// What ranking reads of a model, kept under the stamp its file had when it was read.
struct KeptModel {
    FileStamp stamp;
    std::string error;                 // the model's error line
    std::vector<std::string> wanted;   // lower-cased texture names its triangles use
    PairingKeys keys;
    bool geometry_read = false;        // read whole: `keys.box` is known (it may still be none)
    std::vector<ColSummary> embedded;  // the entries the model carries
    bool operator==(const KeptModel&) const = default;
};

struct KeptCol {
    FileStamp stamp;
    std::vector<ColSummary> entries;
    bool operator==(const KeptCol&) const = default;
};

struct PairingStore {
    std::unordered_map<std::string, KeptModel> models;  // by path
    std::unordered_map<std::string, KeptCol> cols;
};

// Anything that does not decode exactly gives an empty store, as for the names.
std::string encode_pairing_store(const PairingStore& store);
PairingStore decode_pairing_store(std::string_view bytes);
PairingStore load_pairing_store(const std::string& file);
void save_pairing_store(const std::string& file, const PairingStore& store);

// What pairing needs of a file, and whether it was read now (false: taken from a store).
template <class Kept>
struct Keyed {
    Kept kept;
    bool read = true;
    bool settled = false;  // read under a stamp that may be kept for a later pass
};
// The model's kept record when its file still has the stamp it was kept under (and was read
// whole, when `geometry` asks for its box); otherwise the model read now, stamped before the
// read so a change during it is seen next time.
Keyed<KeptModel> model_keys(const std::string& path, const PairingStore* known, bool geometry,
                            std::int64_t now_s = seconds_now());
Keyed<KeptCol> col_keys(const std::string& path, const PairingStore* known, std::int64_t now_s = seconds_now());
// The collision index of `cols` on up to `jobs` threads, each file's entries from `known` while it
// keeps its stamp (col_keys); what may be kept goes into `fresh`, and `read` counts the files read.
ColIndex index_with_kept_cols(const std::vector<std::string>& cols, const PairingStore* known, PairingStore* fresh,
                              unsigned jobs, std::size_t* read = nullptr, std::int64_t now_s = seconds_now());

// Whether `stores` is `folder` or lies below it, links resolved as far as they exist: nothing is
// ever written into the folder being read.
bool store_lies_in(const std::string& stores, const std::string& folder);

}  // namespace kolvane
