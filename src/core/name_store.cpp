/*
 * Stamps files so that a later pass can tell whether they changed, and converts the store of names
 * kept under those stamps to bytes and back. Decoding first unwraps the frame, then checks each
 * count against the bytes left before allocating. A payload that fails a check yields an empty
 * store, never a partial one.
 */
#include "core/name_store.h"

#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/files.h"
#include "rw/archive.h"
#include "core/store_codec.h"
#include "rw/byte_reader.h"

namespace kolvane {

namespace {

constexpr char MAGIC[8] = {'K', 'L', 'V', 'N', 'A', 'M', 'E', 'S'};
// 2: stamps carry the offset of an archive's entry; 3: the payload's checksum follows the version.
constexpr std::uint32_t VERSION = 3;
// An entry's fixed part: path length, stamp, name count.
constexpr std::size_t ENTRY_MIN = 4 + store_codec::STAMP_BYTES + 4;

}  // namespace

// Archive entries are tried first, since a path such as ARCHIVE.img/NAME is no file of its own to
// the file system. An entry that cannot be opened has no stamp, like a missing file.
std::optional<FileStamp> stamp_of(const std::string& path) {
    if (rw::find_archive_entry(path)) {
        try {
            const rw::OpenFile entry(path);
            return stamp_of(entry.info(), entry.offset());
        } catch (const rw::ReadError&) {
            return std::nullopt;
        }
    }
    platform::FileInfo info;
    std::error_code ec;
    if (!platform::info_of(path, true, info, ec)) return std::nullopt;
    return stamp_of(info);
}

// Folders and other non-regular files get no stamp, so nothing can be kept for them.
std::optional<FileStamp> stamp_of(const platform::FileInfo& info, std::uint64_t offset) {
    if (info.kind != platform::FileKind::regular) return std::nullopt;
    FileStamp s;
    s.size = info.size;
    s.device = info.device;
    s.index = info.index;
    s.modified_s = info.modified.seconds;
    s.modified_ns = info.modified.nanoseconds;
    s.changed_s = info.changed.seconds;
    s.changed_ns = info.changed.nanoseconds;
    s.offset = offset;
    return s;
}

// Uses the wall clock because the result is compared with file times; a steady clock has an
// unrelated starting point.
std::int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A file changed moments ago could change again within the same clock tick and keep its stamp. At
// now_s 100, times up to 98 count as settled and 99 does not; a time in the future does not
// either. Both times must pass, as a program can set the modification time back.
bool stamp_settled(const FileStamp& stamp, std::int64_t now_s) {
    constexpr std::int64_t SETTLE_S = 2;
    return stamp.modified_s <= now_s - SETTLE_S && stamp.changed_s <= now_s - SETTLE_S;
}

std::string encode_name_store(const NameStore& store) {
    using namespace store_codec;
    std::string out;
    put(out, std::uint32_t(store.entries.size()));
    for (const auto& [path, entry] : store.entries) {
        put_text(out, path);
        put_stamp(out, entry.stamp);
        put(out, std::uint32_t(entry.names.size()));
        for (const std::string& name : entry.names) put_text(out, name);
    }
    return framed(MAGIC, VERSION, out);
}

NameStore decode_name_store(std::string_view bytes) {
    const std::optional<std::string_view> payload = store_codec::unframed(bytes, MAGIC, VERSION);
    return payload ? decode_name_payload(*payload) : NameStore{};
}

NameStore decode_name_payload(std::string_view payload) {
    using namespace store_codec;
    try {
        rw::ByteReader r(bytes_of(payload));
        const std::uint32_t count = r.u32();
        // A count the bytes cannot hold is damage, not a reason to reserve memory for it.
        if (count > r.remaining() / ENTRY_MIN) return {};
        NameStore store;
        store.entries.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string path = read_text(r);
            StoredNames entry;
            entry.stamp = read_stamp(r);
            const std::uint32_t names = r.u32();
            // Both limits come before the resize; a name takes at least the 4 bytes of its length.
            if (names > STORED_NAMES_MAX || names > r.remaining() / 4) return {};
            entry.names.resize(names);
            for (std::string& name : entry.names) name = read_text(r);
            if (!store.entries.emplace(std::move(path), std::move(entry)).second) return {};
        }
        // Trailing bytes show that the counts do not describe the payload, so what was read is
        // dropped.
        if (r.remaining() != 0) return {};
        return store;
    } catch (const rw::ReadError&) {
        return {};
    }
}

}  // namespace kolvane
