// Dictionary names kept from one indexing pass for the next: each dictionary's lower-cased
// texture names with the stamp its file had when they were read. A later pass takes a file's
// names from here only while the file still has that stamp, so the store changes how fast a
// folder is indexed, never what the index holds. The encoded form lives in the user's cache
// folder and is read back as untrusted bytes: anything that does not decode exactly gives an
// empty store, and the folder is read as if for the first time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "rw/files.h"

namespace kolvane {

// What identifies a file's bytes without reading them: size, identity and both times. An
// archive's entry has its archive's identity and times, its own size and its offset inside.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    std::int64_t modified_s = 0, modified_ns = 0;
    std::int64_t changed_s = 0, changed_ns = 0;
    std::uint64_t offset = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file or archive entry at `path`; none for anything else or a file
// that cannot be seen.
std::optional<FileStamp> stamp_of(const std::string& path);
// The stamp of a file as the system described it when it was opened; none unless it is a
// regular file.
std::optional<FileStamp> stamp_of(const platform::FileInfo& info, std::uint64_t offset = 0);
inline std::optional<FileStamp> stamp_of(const rw::Opened& opened) { return stamp_of(opened.info, opened.offset); }

// Whether names read under this stamp may be kept, with `now_s` the current time in seconds
// since 1970: a file changed in the last two seconds (or in the future) may change again within
// the same tick of a coarse clock and keep its stamp, so it is read again next time.
bool stamp_settled(const FileStamp& stamp, std::int64_t now_s);
// The system clock in seconds since 1970, as stamps count them.
std::int64_t seconds_now();

// More names than any real dictionary holds: such a dictionary is read at every opening rather
// than kept, so a store never makes more entries than its bytes can plainly pay for.
constexpr std::size_t STORED_NAMES_MAX = 4096;

struct StoredNames {
    FileStamp stamp;
    std::vector<std::string> names;  // lower-cased, distinct
};

struct NameStore {
    std::unordered_map<std::string, StoredNames> entries;  // by dictionary path
};

// A header with the payload's checksum, then the payload: a store damaged anywhere, its lengths
// intact or not, decodes to an empty store.
std::string encode_name_store(const NameStore& store);
NameStore decode_name_store(std::string_view bytes);
// The payload alone, after the header: random bytes almost never carry a matching checksum, so
// the fuzzer walks the entries through this.
NameStore decode_name_payload(std::string_view payload);

}  // namespace kolvane
