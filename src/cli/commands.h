// The commands of kolvane-cli. Each prints JSON Lines through the same reader, listing,
// ranking and export-name functions that the window uses, so the two always agree.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "rw/model.h"

namespace kolvane::cli {

inline constexpr int EXIT_OK = 0;
// A folder that cannot be read or an output folder that cannot be made.
inline constexpr int EXIT_RUN_FAILURE = 1;
inline constexpr int EXIT_USAGE = 2;

extern const char* const USAGE;

// Runs one command line without the program name: JSON Lines to `out`, messages to `err`.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// One line of `model` and of `txd`, without the line break.
std::string model_json(const rw::Model& model);
std::string txd_json(const std::string& path);

int cmd_model(const std::vector<std::string>& files, std::ostream& out);
int cmd_txd(const std::vector<std::string>& files, std::ostream& out);
int cmd_textures(const std::string& txd, const std::string& out_dir, std::ostream& out, std::ostream& err);
int cmd_rank(const std::string& folder, bool all, std::ostream& out, std::ostream& err);
int cmd_export_pairs(const std::string& folder, const std::string& out_dir, bool overwrite, std::ostream& out,
                     std::ostream& err);

// A texture's file name stem that every common file system accepts: the export-name rules
// with "texture" as fallback, and Windows device names ("con", "lpt1.x") given a leading "_".
std::string texture_file_stem(const std::string& latin1_name);

}  // namespace kolvane::cli
