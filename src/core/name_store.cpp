#include "core/name_store.h"

#include <cstring>
#include <system_error>

#include "digest/sha256.h"
#include "platform/files.h"
#include "rw/archive.h"

namespace kolvane {

namespace {

constexpr char MAGIC[8] = {'K', 'L', 'V', 'N', 'A', 'M', 'E', 'S'};
// 2: stamps carry the offset of an archive's entry; 3: the payload's checksum follows the version.
constexpr std::uint32_t VERSION = 3;
// The payload's SHA-256 as hex, right after the version: a store damaged anywhere in its names or
// stamps, lengths intact or not, is found out before one entry is trusted.
constexpr std::size_t CHECKSUM_BYTES = 64;

std::string checksum_of(std::string_view payload) {
    return sha256_hex(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
}
// An entry's fixed part: path length, stamp, name count.
constexpr std::size_t ENTRY_MIN = 4 + 8 * 8 + 4;

// Little-endian, whatever the machine: a store written on one machine reads on another.
template <class T>
void put(std::string& out, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void put_text(std::string& out, const std::string& text) {
    put(out, std::uint32_t(text.size()));
    out += text;
}

// Every read checks what is left first; a short or oversized field ends the decoding.
class Reader {
public:
    explicit Reader(std::string_view bytes) : _bytes(bytes) {}
    std::size_t left() const { return _bytes.size() - _pos; }
    template <class T>
    bool get(T& v) {
        if (left() < sizeof(T)) return false;
        v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= T(std::uint8_t(_bytes[_pos + i])) << (8 * i);
        _pos += sizeof(T);
        return true;
    }
    bool i64(std::int64_t& v) {
        std::uint64_t u = 0;
        if (!get(u)) return false;
        v = std::int64_t(u);
        return true;
    }
    bool text(std::string& out) {
        std::uint32_t n = 0;
        if (!get(n) || n > left()) return false;
        out.assign(_bytes.substr(_pos, n));
        _pos += n;
        return true;
    }
    bool raw(const char* expected, std::size_t n) {
        if (left() < n || std::memcmp(_bytes.data() + _pos, expected, n) != 0) return false;
        _pos += n;
        return true;
    }

private:
    std::string_view _bytes;
    std::size_t _pos = 0;
};

bool read_stamp(Reader& r, FileStamp& s) {
    return r.get(s.size) && r.get(s.device) && r.get(s.index) && r.i64(s.modified_s) && r.i64(s.modified_ns) &&
           r.i64(s.changed_s) && r.i64(s.changed_ns) && r.get(s.offset);
}

}  // namespace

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

bool stamp_settled(const FileStamp& stamp, std::int64_t now_s) {
    constexpr std::int64_t SETTLE_S = 2;
    return stamp.modified_s <= now_s - SETTLE_S && stamp.changed_s <= now_s - SETTLE_S;
}

std::string encode_name_store(const NameStore& store) {
    std::string out;
    put(out, std::uint32_t(store.entries.size()));
    for (const auto& [path, entry] : store.entries) {
        put_text(out, path);
        const FileStamp& s = entry.stamp;
        for (std::uint64_t v : {s.size, s.device, s.index, std::uint64_t(s.modified_s), std::uint64_t(s.modified_ns),
                                std::uint64_t(s.changed_s), std::uint64_t(s.changed_ns), s.offset})
            put(out, v);
        put(out, std::uint32_t(entry.names.size()));
        for (const std::string& name : entry.names) put_text(out, name);
    }
    std::string head(MAGIC, sizeof MAGIC);
    put(head, VERSION);
    return head + checksum_of(out) + out;
}

NameStore decode_name_store(std::string_view bytes) {
    Reader head(bytes);
    std::uint32_t version = 0;
    if (!head.raw(MAGIC, sizeof MAGIC) || !head.get(version) || version != VERSION || head.left() < CHECKSUM_BYTES)
        return {};
    const std::size_t payload_at = sizeof MAGIC + 4 + CHECKSUM_BYTES;
    const std::string_view payload = bytes.substr(payload_at);
    if (checksum_of(payload) != bytes.substr(payload_at - CHECKSUM_BYTES, CHECKSUM_BYTES)) return {};
    return decode_name_payload(payload);
}

NameStore decode_name_payload(std::string_view payload) {
    Reader r(payload);
    std::uint32_t count = 0;
    if (!r.get(count)) return {};
    // A count the bytes cannot hold is damage, not a reason to reserve memory for it.
    if (count > r.left() / ENTRY_MIN) return {};
    NameStore store;
    store.entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string path;
        StoredNames entry;
        std::uint32_t names = 0;
        if (!r.text(path) || !read_stamp(r, entry.stamp) || !r.get(names) || names > STORED_NAMES_MAX ||
            names > r.left() / 4)
            return {};
        entry.names.resize(names);
        for (std::string& name : entry.names)
            if (!r.text(name)) return {};
        if (!store.entries.emplace(std::move(path), std::move(entry)).second) return {};
    }
    if (r.left() != 0) return {};
    return store;
}

}  // namespace kolvane
