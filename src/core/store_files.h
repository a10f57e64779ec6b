// Files the program keeps for itself under the user's cache folder (kept dictionary names,
// thumbnails). Another program, or a mistake, may have put anything in their place: a link to a
// file elsewhere, a FIFO, a folder, a file of any size. A store reads only a regular file of a
// sane size, opened without blocking, and writes, touches or deletes only a regular file of its
// own folder: a new one is written beside its name and renamed over it, which replaces a link
// rather than what the link points to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kolvane {

// The bytes of the regular file at `path` (a link is refused) when it holds at most `limit`
// bytes; nothing for anything else, a missing file or one that cannot be read.
std::optional<std::vector<std::uint8_t>> read_store_file(const std::string& path, std::uint64_t limit);

// Writes `bytes` as `path` through a temporary beside it, making the folder first. Refused when
// something other than a regular file holds the name. The bytes are not forced to the disk: a
// store holds only what can be made again, and a rename never leaves half a file.
bool write_store_file(const std::string& path, std::span<const std::uint8_t> bytes);

// Deletes `path` only when it is a regular file.
bool remove_store_file(const std::string& path);

// Marks the regular file at `path` as used now (its modification time), for the oldest to go
// first; a link or anything else is left alone.
bool touch_store_file(const std::string& path);

struct StoreEntry {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t modified_s = 0, modified_ns = 0;
};
// The regular files directly in `folder` whose names end in `suffix`; links are not followed.
std::vector<StoreEntry> list_store_files(const std::string& folder, const std::string& suffix);

// The temporaries a killed write left in `folder` (regular files only); returns how many went.
std::size_t remove_store_temporaries(const std::string& folder);

}  // namespace kolvane
