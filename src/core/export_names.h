// Export naming: what the export dialog and the batch export decide, without Qt. The files
// are named and copied through core/files.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "rw/model.h"

namespace kolvane {

// UTF-8 in, UTF-8 out: extension cut, white space trimmed, INVALID_FILENAME_CHARS and control
// characters to "_", blanks and dots trimmed; the fallback when nothing is left.
std::string clean_export_stem(const std::optional<std::string>& name, const std::string& fallback = "export");
// A texture's file name stem that every common file system accepts: the export-name rules
// with "texture" as fallback, and Windows device names ("con", "lpt1.x") given a leading "_".
std::string texture_file_stem(const std::string& latin1_name);
// The name a model goes by, UTF-8: its root frame's name (the first frame without a parent) when
// that is not empty and the model has more than one atomic (a vehicle: "infernus"); otherwise its
// first internal name; otherwise its file name.
std::string model_name(const rw::Model& model);
// The name the export dialog offers: model_name of a model read without error, made safe,
// otherwise the model file's stem.
std::string default_export_name(const rw::Model* model, const std::string& dff_path);
// "Replace existing exported file(s)?\n" and the names, one per line.
std::string replace_question(const std::vector<std::string>& existing_names);

}  // namespace kolvane
