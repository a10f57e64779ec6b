// Export naming and copying: what the export dialog and the batch export decide, without Qt.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "rw/model.h"

namespace kolvane {

// UTF-8 in, UTF-8 out: extension cut, white space trimmed, INVALID_FILENAME_CHARS and control
// characters to "_", blanks and dots trimmed; the fallback when nothing is left.
std::string clean_export_stem(const std::optional<std::string>& name, const std::string& fallback = "export");
// The name the export dialog offers: the first internal name of a model read without error,
// otherwise the model file's stem.
std::string default_export_name(const rw::Model* model, const std::string& dff_path);
// "Replace existing exported file(s)?\n" and the names, one per line.
std::string replace_question(const std::vector<std::string>& existing_names);
// Byte copy keeping modification time and permission bits. A copy onto its own source (also
// through another path, a symbolic or a hard link) fails without touching it, as does replacing a
// read-only destination. The bytes go to a temporary file beside the destination that is renamed
// over it, so a failed copy never leaves a half-written destination. On failure returns false
// and sets `reason`.
bool copy_file_preserving(const std::string& from, const std::string& to, std::string& reason);

}  // namespace kolvane
