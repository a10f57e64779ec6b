/*
 * Reads, writes, dates, lists and clears the files of a store folder, keeping to regular files.
 * Reading and dating go through open_entry, which ties the opened file to the one its name held.
 * Writing fills a uniquely named temporary beside the target and then puts it in the target's
 * place. A run that dies in between can leave that temporary behind, and remove_store_temporaries
 * later finds it by name and age.
 */
#include "core/store_files.h"

#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/files.h"
#include "platform/files.h"

namespace kolvane {

namespace fs = std::filesystem;

namespace {

// The writer and the cleaner share this prefix; after a change, temporaries left under the old one
// are no longer recognised.
constexpr std::string_view TEMP_PREFIX = ".kolvane-store-";

// False both when the look fails and when the name holds something else, such as a folder.
bool regular_entry(const std::string& path, platform::FileInfo& info) {
    std::error_code ec;
    return platform::info_of(path, false, info, ec) && info.kind == platform::FileKind::regular;
}

// A bare file name has no parent path, so the current folder is named as ".".
std::string folder_of(const std::string& path) {
    const fs::path p = platform::path_of(path);
    return p.has_parent_path() ? platform::utf8_of(p.parent_path()) : std::string(".");
}

// Opened without blocking, then checked to be the very file the name held, so nothing swapped in
// between the look and the open is read or touched.
platform::File open_entry(const std::string& path, platform::FileInfo& info) {
    platform::FileInfo named;
    if (!regular_entry(path, named)) return {};
    std::error_code ec;
    platform::File file = platform::File::open_read(path, ec);
    // The kind is tested again on the open file, and `info` ends up describing that file, not the
    // earlier look at the name.
    if (!file.is_open() || !file.info(info, ec) || info.kind != platform::FileKind::regular || !info.same_file(named))
        return {};
    return file;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_store_file(const std::string& path, std::uint64_t limit) {
    platform::FileInfo info;
    const platform::File file = open_entry(path, info);
    // Tested before the buffer is sized, so an oversized file costs no allocation. A file of
    // exactly `limit` bytes is still read.
    if (!file.is_open() || info.size > limit) return std::nullopt;
    std::vector<std::uint8_t> bytes(std::size_t(info.size));
    std::error_code ec;
    // A file that changed size since it was measured is being written by someone else: not ours.
    if (file.read_at(0, bytes.data(), bytes.size(), ec) != bytes.size() || ec) return std::nullopt;
    // The read above catches a file that shrank; a byte found past the measured end shows one that
    // grew.
    std::uint8_t probe = 0;
    if (file.read_at(info.size, &probe, 1, ec) != 0) return std::nullopt;
    return bytes;
}

bool write_store_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    const std::string folder = folder_of(path);
    std::string reason;
    if (!make_folder(folder, reason)) return false;
    platform::FileInfo info;
    std::error_code ec;
    // A target that does not exist yet passes, because the look then fails. Anything there that is
    // not a regular file is refused before a temporary is made.
    if (platform::info_of(path, false, info, ec) && info.kind != platform::FileKind::regular) return false;
    std::string tmp;
    platform::File out = platform::File::create_unique(folder, TEMP_PREFIX, tmp, ec);
    if (!out.is_open()) return false;
    // The order matters: the data is written and the file closed before it replaces the target, so
    // a failed write or close leaves the old content in place. On a failure the temporary is
    // removed.
    if (!out.write_all(bytes.data(), bytes.size(), ec) || !out.close(ec) || !platform::replace_file(tmp, path, ec)) {
        out.close(ec);
        platform::remove_file(tmp);
        return false;
    }
    return true;
}

bool remove_store_file(const std::string& path) {
    platform::FileInfo info;
    return regular_entry(path, info) && platform::remove_file(path);
}

bool touch_store_file(const std::string& path) {
    platform::FileInfo info;
    platform::File file = open_entry(path, info);
    if (!file.is_open()) return false;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(now);
    // Whole seconds and the rest in nanoseconds: 12.5 s becomes 12 and 500000000.
    const platform::FileTime time{s.count(), std::chrono::duration_cast<std::chrono::nanoseconds>(now - s).count()};
    std::error_code ec;
    // The access time goes back as it was read, so only the modification time moves.
    return file.set_times(info.accessed, time, ec);
}

std::vector<StoreEntry> list_store_files(const std::string& folder, const std::string& suffix) {
    std::vector<StoreEntry> entries;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, and an error midway ends it with the
    // entries found so far. The order is the directory's own, so a caller that needs one must
    // sort.
    for (fs::directory_iterator it(platform::path_of(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = platform::utf8_of(it->path());
        if (!platform::utf8_of(it->path().filename()).ends_with(suffix)) continue;
        platform::FileInfo info;
        if (!regular_entry(path, info)) continue;
        entries.push_back({path, info.size, info.modified.seconds, info.modified.nanoseconds});
    }
    return entries;
}

std::size_t remove_store_temporaries(const std::string& folder) {
    constexpr std::int64_t STALE_TEMPORARY_S = 3600;
    const std::int64_t now_s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(platform::path_of(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = platform::utf8_of(it->path().filename());
        // Exactly six characters must follow the prefix; a longer or shorter name is left alone.
        if (name.size() != TEMP_PREFIX.size() + 6 || !name.starts_with(TEMP_PREFIX)) continue;
        // Another run may be writing it right now; one left for an hour was left by a run that died.
        platform::FileInfo info;
        const std::string path = platform::utf8_of(it->path());
        // With now_s at 10000, a file modified at 6400 is removed and one at 6401 is kept. A time
        // in the future also keeps the file.
        if (!regular_entry(path, info) || info.modified.seconds > now_s - STALE_TEMPORARY_S) continue;
        if (platform::remove_file(path)) ++removed;
    }
    return removed;
}

}  // namespace kolvane
