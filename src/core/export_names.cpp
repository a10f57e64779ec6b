#include "core/export_names.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "rw/text.h"
#include "core/listing.h"
#include "core/utf8.h"

namespace kolvane {

namespace {

bool invalid_in_file_name(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}

// The final extension: from the last dot of the final component, provided something other than
// a dot comes before it there, so ".hidden" and "..." keep their dots.
std::string without_extension(const std::string& n) {
    const auto dot = n.rfind('.');
    if (dot == std::string::npos) return n;
    const auto sep = n.find_last_of("/\\");
    const std::size_t start = sep == std::string::npos ? 0 : sep + 1;
    if (sep != std::string::npos && dot < start) return n;
    for (std::size_t i = start; i < dot; ++i) {
        if (n[i] != '.') return n.substr(0, dot);
    }
    return n;
}

}  // namespace

std::string clean_export_stem(const std::optional<std::string>& name, const std::string& fallback) {
    std::string s = trim_unicode_white_space(without_extension(name.value_or(std::string())));
    for (char& c : s) {
        if (invalid_in_file_name(c)) c = '_';
    }
    const auto keep = s.find_first_not_of(" .");
    if (keep == std::string::npos) return fallback;
    s = s.substr(keep, s.find_last_not_of(" .") - keep + 1);
    return s;
}

std::string texture_file_stem(const std::string& latin1_name) {
    std::string stem = clean_export_stem(rw::latin1_to_utf8(latin1_name), "texture");
    // Windows opens the device, not a file, for these names with any extension after them.
    std::string base = stem.substr(0, stem.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    std::transform(base.begin(), base.end(), base.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? char(c - 0x20) : c;
    });
    static const std::set<std::string> devices = {
        "CON", "PRN", "AUX", "NUL", "COM0", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8",
        "COM9", "LPT0", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    if (devices.count(base)) stem.insert(0, "_");
    return stem;
}

std::string model_name(const rw::Model& model) {
    // A model of several parts is named by its root (skins name only their bones; vehicles name
    // their parts, so their first internal name is "chassis" or "wheel").
    if (model.atomics.size() > 1)
        for (const rw::Frame& f : model.frames)
            if (f.parent < 0) {
                if (!f.name.empty()) return rw::latin1_to_utf8(f.name);
                break;
            }
    const auto names = model.display_names();
    if (!names.empty()) return rw::latin1_to_utf8(names.front());
    return model.name;
}

std::string default_export_name(const rw::Model* model, const std::string& dff_path) {
    const std::string file_stem = clean_export_stem(rw::file_name_of(dff_path));
    if (model != nullptr && model->error.empty()) return clean_export_stem(model_name(*model), file_stem);
    return file_stem;
}

std::string replace_question(const std::vector<std::string>& existing_names) {
    std::string q = "Replace existing exported file";
    if (existing_names.size() > 1) q += "s";
    q += "?\n";
    for (std::size_t i = 0; i < existing_names.size(); ++i) {
        if (i > 0) q += "\n";
        q += existing_names[i];
    }
    return q;
}

}  // namespace kolvane
