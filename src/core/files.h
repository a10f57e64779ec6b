// File-system helpers shared by the window's export and the CLI: folders, free names, " (k)"
// numbering, and copies that keep bytes, time and mode. Paths are UTF-8 (on POSIX systems, the
// bytes the system gives); the calls into the system go through the platform layer. No Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kolvane {

// The longest file name (one path component, in bytes) the usual file systems accept.
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;

// `name` inside `folder`, joined by the file layer's path rule (platform::path_of), so the
// result names the same file on every system.
std::string path_in(const std::string& folder, const std::string& name);
// `name` beside the file at `path`: in the same folder.
std::string sibling_path(const std::string& path, const std::string& name);

bool is_folder(const std::string& path);
// A regular file, or a link to one.
bool is_regular_file(const std::string& path);
// Anything the path leads to, following links.
bool path_exists(const std::string& path);
// Makes the folder with its missing parents; on failure says why.
bool make_folder(const std::string& path, std::string& reason);

enum class NameUse { free, taken, unknown };
// Anything at the path, a dangling link included, takes the name. Any error but "no such
// file" (a name too long, a folder that cannot be searched) is `unknown`, with `reason` set.
NameUse name_use(const std::string& path, std::string& reason);

// `utf8` cut at a character boundary to at most `max_bytes`; blanks and dots the cut leaves
// at the end go too. A byte that starts no valid sequence counts as one character.
std::string fit_utf8(const std::string& utf8, std::size_t max_bytes);
// stem + " (k)" + extension for k > 1, stem + extension for k = 1, with the stem shortened
// so that the whole fits MAX_FILE_NAME_BYTES.
std::string numbered_file_name(const std::string& stem, int k, const std::string& extension);
// Tries k = 1, 2, ... until `use` says `free` and returns that k. Stops with no value as soon
// as `use` says `unknown`, so a name the system cannot judge never loops.
std::optional<int> first_free_number(const std::function<NameUse(int k)>& use);

// One source and where its copy goes. A job with `bytes` writes those bytes instead of copying
// `from` (the new file gets mode 0644 and the current time); they must outlive the call.
struct CopyJob {
    std::string from;
    std::string to;
    const std::vector<std::uint8_t>* bytes = nullptr;
};
// Copies all jobs or none, each keeping bytes, modification time and permission bits. Sources
// are opened without blocking and must be regular files (or entries of an archive, read in
// place) before a byte is read. A copy onto its
// own source (also through another path or a link), onto a folder or onto a read-only file
// fails before anything is written. Every copy is first written to a temporary file beside its
// destination; only when all are written are they renamed into place, and a failed rename
// removes the copies already renamed, so a pair is whole or absent.
struct CopyFailure {
    std::size_t job;  // index of the copy that failed
    std::string reason;
};
std::optional<CopyFailure> copy_files_preserving(const std::vector<CopyJob>& jobs);
// One copy; on failure returns false and sets `reason`.
bool copy_file_preserving(const std::string& from, const std::string& to, std::string& reason);

// Whether a file name is one of the temporary names the copies above make.
bool is_copy_temporary_name(const std::string& file_name);
// Removes the copy temporaries a killed run left directly in `folder` (regular files only,
// never anything else); returns how many went.
std::size_t remove_copy_temporaries(const std::string& folder);

}  // namespace kolvane
