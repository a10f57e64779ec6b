// The commands of kolvane-cli. Each prints JSON Lines through the same reader, listing,
// ranking and export-name functions that the window uses, so the two always agree.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "rw/model.h"
#include "core/export_names.h"
#include "core/json.h"
#include "core/listing.h"
#include "cli/fold_case.h"

namespace kolvane::cli {

inline constexpr int EXIT_OK = 0;
// A folder that cannot be read or an output folder that cannot be made.
inline constexpr int EXIT_RUN_FAILURE = 1;
inline constexpr int EXIT_USAGE = 2;

// A command's arguments once parsed: operands in order, options by name ("" for a flag).
struct Invocation {
    std::vector<std::string> operands;
    std::map<std::string, std::string> options;
    std::ostream& out;
    std::ostream& err;
    bool has(const std::string& option) const;
    std::string value(const std::string& option) const;
};

struct Option {
    std::string name;         // as typed, e.g. "--all"
    bool takes_value = false; // the next argument is its value
};

struct Command {
    std::string name;
    // Its lines in the usage text: the synopsis, then what it does, indented as the others.
    std::string usage;
    std::size_t min_operands;
    std::size_t max_operands;  // 0: no limit
    std::vector<Option> options;
    int (*handler)(const Invocation&);
};

// Every command, in the order the usage text lists them.
const std::vector<Command>& commands();
// The text --help prints, made from the command table.
const std::string& usage_text();

// Runs one command line without the program name: JSON Lines to `out`, messages to `err`.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// One line of `model` and of `txd`, without the line break.
std::string model_json(const rw::Model& model);
std::string txd_json(const std::string& path);

// `jobs`: the number of threads that read and parse; the output is the same for any number.
int cmd_model(const std::vector<std::string>& files, unsigned jobs, std::ostream& out);
int cmd_txd(const std::vector<std::string>& files, unsigned jobs, std::ostream& out);
int cmd_textures(const std::string& txd, const std::string& out_dir, std::ostream& out, std::ostream& err);
int cmd_rank(const std::string& folder, bool all, unsigned jobs, std::ostream& out, std::ostream& err);
// What export-pairs writes for each pair: the two files as stored, a .glb of the model
// textured from the dictionary, or all three.
enum class PairFormat { dff, glb, both };
std::optional<PairFormat> pair_format(const std::string& name);

struct ExportPairsOptions {
    bool overwrite = false;          // replace files that were in OUTDIR before the run
    bool include_unmatched = false;  // export with a dictionary of no hits when none has any
    unsigned jobs = 1;
    PairFormat format = PairFormat::dff;
    bool all_parts = false;  // a .glb holds a vehicle's damaged and low-detail parts too
    bool collision = true;   // STEM.col: the model's best collision entry, when it has one
    // Names the first-ranked dictionary lacks come from the next ones that hold them: in a .glb,
    // and with `merge_dictionary` appended to the copied dictionary.
    bool borrow_textures = true;
    bool merge_dictionary = false;
};
int cmd_export_pairs(const std::string& folder, const std::string& out_dir, const ExportPairsOptions& options,
                     std::ostream& out, std::ostream& err);

// MODEL (textured from DICT when given, and with `borrow` from the other dictionaries of DICT's
// folder for the names DICT lacks) as one .glb at OUT.
// With `all_parts`, a vehicle's damaged and low-detail parts are written too.
// With `collision`, the model's first collision candidate as a node `collision`.
int cmd_gltf(const std::string& model_path, const std::optional<std::string>& txd_path, const std::string& out_path,
             bool all_parts, bool collision, bool borrow, std::ostream& out, std::ostream& err);

// Draws every model of FOLDER as the gallery does, into OUTDIR.
int cmd_thumbnails(const Invocation& inv);

// Shared by the commands: folders named by the bytes given, a line of output flushed at once.
bool make_output_folder(const std::string& path, std::ostream& err);
bool no_such_folder(const std::string& folder, std::ostream& err);
// FOLDER (a folder or an IMG archive) listed; no value, with the reason on `err`, when it is
// neither or its archive does not read.
std::optional<FolderListing> list_operand(const std::string& folder, std::ostream& err);
void print_line(std::ostream& out, JsonWriter& w);
// stem + extension, or "stem (k)" + extension with the first k whose name (in any letter case)
// is not in `used`, fitted to the longest file name; the name is added to `used`.
std::string unused_file_name(const std::string& stem, const std::string& extension,
                             std::unordered_set<std::string>& used);

// The window saves textures under the same stems.
using kolvane::texture_file_stem;

}  // namespace kolvane::cli
