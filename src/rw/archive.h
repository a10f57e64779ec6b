// IMG archives, read in place: the directory of a version 2 archive ("VER2" and the entries at
// the start of the .img) or of a version 1 pair (NAME.dir beside NAME.img). An entry is named by
// the path ARCHIVE.img/NAME, NAME being its listed name; OpenFile reads such a path through the
// archive, bounded by the entry, so every reader takes archive entries as it takes files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "rw/byte_reader.h"

namespace rw {

inline constexpr std::uint64_t IMG_SECTOR = 2048;
inline constexpr std::uint64_t IMG_ENTRY_BYTES = 32;
inline constexpr std::size_t IMG_NAME_BYTES = 24;
inline constexpr std::uint64_t IMG_HEADER_BYTES = 8;  // "VER2" and the entry count
// Far more than any archive holds (the game's largest has about 16,000); a directory that
// declares more is read up to here, so a count of four billion costs nothing.
inline constexpr std::uint64_t IMG_ENTRIES_MAX = std::uint64_t(1) << 21;

enum class ImgVersion : std::uint8_t { v1, v2 };

struct ArchiveEntry {
    std::string name;    // as stored: Latin-1, cut at the first NUL, at most 24 bytes
    std::string listed;  // UTF-8 file name in listings and paths: escaped, duplicates numbered
    std::uint64_t offset = 0;  // in bytes from the start of the .img
    std::uint64_t size = 0;    // in bytes: whole sectors; the file inside may be shorter
};

// The entries that directory bytes hold, in directory order: for version 2 the bytes from the
// start of the .img, for version 1 the .dir's bytes. Entries the bytes cannot hold are not made
// (a count larger than the directory lists what is there); never throws.
std::vector<ArchiveEntry> parse_img_directory(Bytes bytes, ImgVersion version);

// A stored name as it is listed: Latin-1 made UTF-8, with control characters, '/', '\\', '%'
// and '#' written as %XX (upper-case hex) and "." or ".." written with %2E, so a listed name is
// always one harmless path component.
std::string listed_entry_name(std::string_view stored);
// Gives every entry its listed name; the second and later entries of one listed name become
// STEM#2.EXT, STEM#3.EXT ..., which no stored name can be listed as ('#' is escaped).
void name_entries(std::vector<ArchiveEntry>& entries);

// Whether a file is as it was: same file, size and times.
bool unchanged_since(const platform::FileInfo& then, const platform::FileInfo& now);

// Whether a path names an archive by its extension: .img or .dir, any letter case.
bool is_archive_name(std::string_view path);

class Archive {
public:
    // Reads the directory of the archive at `path` (NAME.img, or NAME.dir of a version 1 pair)
    // in one read. Never throws: a failure becomes `error`, one line "kind: message".
    explicit Archive(const std::string& path);
    // The lookup table points into `entries`: an archive stays where it was made.
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    std::string path;      // the .img: entries are path + "/" + listed
    std::string dir_path;  // the .dir of a version 1 pair; empty for version 2
    ImgVersion version = ImgVersion::v2;
    std::vector<ArchiveEntry> entries;
    std::uint64_t declared = 0;  // entries the directory says it has (version 1: what the .dir holds)
    // The .img (and .dir) when the directory was read: a file that no longer matches is read
    // again before any entry is opened.
    platform::FileInfo info;
    platform::FileInfo dir_info;
    std::string error;
    ErrorKind error_kind = KIND_NONE;

    // The entry with this listed name, or nullptr.
    const ArchiveEntry* find(std::string_view listed) const;

private:
    void _read(const std::string& given);
    std::unordered_map<std::string_view, std::size_t> _by_listed;
};

// The archive at `path` as read last, read again when its files have changed since; shared by
// every reader on every thread. A small number of archives is kept.
std::shared_ptr<const Archive> open_archive(const std::string& path);

struct EntryRef {
    std::shared_ptr<const Archive> archive;
    const ArchiveEntry* entry = nullptr;  // nullptr: the archive has no such entry
};
// For a path whose parent is an archive file (a regular file named *.img): that archive and
// its entry. No value for every other path, a folder named like an archive among them.
std::optional<EntryRef> find_archive_entry(const std::string& path);

}  // namespace rw
