#include "core/listing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "rw/archive.h"

namespace kolvane {

namespace fs = std::filesystem;

bool ends_with_ignoring_case(const std::string& name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    const std::string_view tail = std::string_view(name).substr(name.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        const char lower = (a >= 'A' && a <= 'Z') ? char(a - 'A' + 'a') : a;
        return lower == b;
    });
}


std::string parent_folder(const std::string& path) { return platform::utf8_of(platform::path_of(path).parent_path()); }

std::string absolute_clean_path(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(platform::path_of(path.empty() ? std::string(".") : path), ec);
    if (ec) p = platform::path_of(path);
    const fs::path normal = p.lexically_normal();
    std::string out = platform::generic_utf8_of(normal);
    // A drive's root ("C:/") keeps its separator, as "/" does.
    const std::size_t root = std::max<std::size_t>(1, platform::generic_utf8_of(normal.root_path()).size());
    // Collapse any doubled separators that normalisation keeps (a leading "//" among them).
    std::string clean;
    clean.reserve(out.size());
    for (char c : out) {
        if (c == '/' && !clean.empty() && clean.back() == '/') continue;
        clean.push_back(c);
    }
    while (clean.size() > root && clean.back() == '/') clean.pop_back();
    return clean;
}

namespace {

// Files go to their kind's list by name alone.
void list_by_kind(FolderListing& out, std::string path) {
    if (ends_with_ignoring_case(path, ".dff"))
        out.dffs.push_back(std::move(path));
    else if (ends_with_ignoring_case(path, ".txd"))
        out.txds.push_back(std::move(path));
    else if (ends_with_ignoring_case(path, ".col"))
        out.cols.push_back(std::move(path));
}

// std::string compares as unsigned bytes, which is code-point order for UTF-8.
void sort_listing(FolderListing& out) {
    for (auto* list : {&out.dffs, &out.txds, &out.cols}) std::sort(list->begin(), list->end());
}

}  // namespace

FolderListing list_folder(const std::string& folder) {
    FolderListing out;
    std::error_code ec;
    const std::vector<platform::FolderEntry> entries = platform::folder_entries(folder, ec);
    const std::string prefix = (!folder.empty() && folder.back() == '/') ? folder : folder + "/";
    for (const platform::FolderEntry& entry : entries) {
        if (entry.name.empty() || entry.name.front() == '.') continue;
        // Not filtered by kind: a sub-folder named like a model is listed and then fails to read.
        list_by_kind(out, prefix + entry.name);
    }
    // A folder that cannot be listed (gone, not a folder) says so: empty lists alone would pass
    // for an empty folder.
    if (ec) {
        FolderListing failed;
        failed.error = ec.message();
        return failed;
    }
    sort_listing(out);
    return out;
}

SourceKind source_kind(const std::string& path) {
    platform::FileInfo info;
    std::error_code ec;
    if (path.empty() || !platform::info_of(path, true, info, ec)) return SourceKind::none;
    if (info.kind == platform::FileKind::folder) return SourceKind::folder;
    if (info.kind == platform::FileKind::regular && rw::is_archive_name(path)) return SourceKind::archive;
    return SourceKind::none;
}

bool is_source(const std::string& path) { return source_kind(path) != SourceKind::none; }

FolderListing list_source(const std::string& path) {
    if (source_kind(path) != SourceKind::archive) return list_folder(path);
    FolderListing out;
    const std::shared_ptr<const rw::Archive> archive = rw::open_archive(path);
    out.error = archive->error;
    const std::string prefix = archive->path + "/";
    for (const rw::ArchiveEntry& e : archive->entries) {
        // Nothing in an archive is hidden: a name beginning with a dot is listed too.
        list_by_kind(out, prefix + e.listed);
    }
    sort_listing(out);
    return out;
}

std::vector<std::string> archives_in(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    const std::string prefix = (!folder.empty() && folder.back() == '/') ? folder : folder + "/";
    std::vector<std::string> dirs;
    for (const platform::FolderEntry& entry : platform::folder_entries(folder, ec)) {
        const std::string& name = entry.name;
        if (name.empty() || name.front() == '.') continue;
        if (entry.kind != platform::FileKind::regular) continue;
        if (ends_with_ignoring_case(name, ".img"))
            out.push_back(prefix + name);
        else if (ends_with_ignoring_case(name, ".dir"))
            dirs.push_back(prefix + name);
    }
    // A version 1 pair is offered once, by its .img; a .dir alone still names the archive.
    for (const std::string& dir : dirs) {
        const std::string stem = dir.substr(0, dir.size() - 4);
        const bool paired = std::any_of(out.begin(), out.end(), [&](const std::string& img) {
            return img.size() == dir.size() && img.compare(0, stem.size(), stem) == 0;
        });
        if (!paired) out.push_back(dir);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string title_tail(const std::string& path) {
    std::string p = path;
    while (!p.empty() && p.back() == '/') p.pop_back();
    // The root itself would otherwise leave an empty tail.
    if (p.empty()) return path.empty() ? std::string() : std::string("/");
    const auto last = p.rfind('/');
    if (last == std::string::npos || last == 0) return p;
    const auto before = p.rfind('/', last - 1);
    return before == std::string::npos ? p : p.substr(before + 1);
}

std::string group_thousands(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string model_segment(const rw::Model& model, UpAxis up_axis) {
    const rw::Stats s = model.stats();
    return model.name + "  -  " + std::to_string(s.geometries) + " geometry, " + group_thousands(s.vertices) +
           " verts, " + group_thousands(s.triangles) + " tris, " + std::to_string(s.materials) + " materials  (" +
           std::string(up_axis_text(up_axis)) + "-up)";
}

std::string failed_model_text(const rw::Model& model) { return model.name + "  -  " + model.error; }

}  // namespace kolvane
