#include "core/name_store.h"

#include <chrono>
#include <cstring>
#include <system_error>

#include "digest/sha256.h"
#include "platform/files.h"
#include "rw/archive.h"
#include "rw/byte_reader.h"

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

rw::Bytes bytes_of(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// Every field through the reader's one cursor: a short or oversized field throws, and the decoding
// ends with nothing trusted.
std::string read_text(rw::ByteReader& r) {
    const std::uint32_t n = r.u32();
    const rw::Bytes b = r.bytes(n);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

FileStamp read_stamp(rw::ByteReader& r) {
    FileStamp s;
    s.size = r.u64();
    s.device = r.u64();
    s.index = r.u64();
    s.modified_s = std::int64_t(r.u64());
    s.modified_ns = std::int64_t(r.u64());
    s.changed_s = std::int64_t(r.u64());
    s.changed_ns = std::int64_t(r.u64());
    s.offset = r.u64();
    return s;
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

std::int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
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
    try {
        rw::ByteReader head(bytes_of(bytes));
        const rw::Bytes magic = head.bytes(sizeof MAGIC);
        if (std::memcmp(magic.data(), MAGIC, sizeof MAGIC) != 0 || head.u32() != VERSION) return {};
        const rw::Bytes checksum = head.bytes(CHECKSUM_BYTES);
        const std::string_view payload = bytes.substr(std::size_t(head.pos()));
        if (checksum_of(payload) != std::string_view(reinterpret_cast<const char*>(checksum.data()), checksum.size()))
            return {};
        return decode_name_payload(payload);
    } catch (const rw::ReadError&) {
        return {};
    }
}

NameStore decode_name_payload(std::string_view payload) {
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
            if (names > STORED_NAMES_MAX || names > r.remaining() / 4) return {};
            entry.names.resize(names);
            for (std::string& name : entry.names) name = read_text(r);
            if (!store.entries.emplace(std::move(path), std::move(entry)).second) return {};
        }
        if (r.remaining() != 0) return {};
        return store;
    } catch (const rw::ReadError&) {
        return {};
    }
}

}  // namespace kolvane
