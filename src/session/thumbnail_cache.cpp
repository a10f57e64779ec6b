/*
 * Keeps rendered thumbnails and file digests as checksummed files in one folder, each named by a
 * SHA-256 of what it depends on. A changed input therefore leads to another name, and nothing is
 * updated by key. Loading checks a file in full before using it; a damaged one is removed and
 * counts as a miss, so the caller does the work again. Storing never looks at the size limit: the
 * folder may grow past it until `trim` is called, which removes the files with the oldest
 * modification times, pictures and digest records alike.
 */
#include "session/thumbnail_cache.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/store_files.h"
#include "digest/sha256.h"
#include "rw/byte_reader.h"
#include "session/cache_folder.h"
#include "session/paths.h"

namespace kolvane {

namespace {

// An entry: this header, then the picture as PNG. The header says what the picture must be (its
// size) and carries the PNG's checksum, so an entry damaged in any byte, or a picture the store
// never wrote, is drawn again instead of shown.
constexpr char ENTRY_MAGIC[8] = {'K', 'L', 'V', 'T', 'H', 'U', 'M', 'B'};
// Raise this when the layout below changes: `decode_entry` refuses an entry of another version,
// and `load` then removes it.
constexpr std::uint32_t ENTRY_VERSION = 1;
constexpr std::size_t CHECKSUM_BYTES = 64;  // SHA-256 as hex
// The four 32-bit fields are version, width, height and PNG length, so the header takes 8 + 16 +
// 64 = 88 bytes.
constexpr std::size_t HEADER_BYTES = sizeof ENTRY_MAGIC + 4 * 4 + CHECKSUM_BYTES;
// Far more than a PNG of the largest thumbnail takes; a larger file is not an entry.
constexpr std::uint64_t ENTRY_LIMIT = std::uint64_t(16) << 20;
constexpr const char* ENTRY_SUFFIX = ".thumb";
// A digest record: the file's digest, then a checksum of the record's name and that digest.
constexpr const char* DIGEST_SUFFIX = ".digest";
// Two hex digests of 64 characters each: exactly 128 bytes, with no separator or line end.
constexpr std::size_t DIGEST_RECORD_BYTES = 2 * CHECKSUM_BYTES;

std::string text_digest(const std::string& text) {
    return content_digest(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Lower case only; a digest with capital letters is refused both when storing and when loading.
bool is_hex_digest(std::string_view text) {
    return text.size() == CHECKSUM_BYTES && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Low byte first whatever the machine's byte order: 258 is written as 02 01 00 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// The order of the fields written here must match the order of the reads in `decode_entry`.
// Nothing is returned when the picture cannot be written as PNG.
std::optional<std::vector<std::uint8_t>> encode_entry(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "png")) return std::nullopt;
    const std::span<const std::uint8_t> payload(reinterpret_cast<const std::uint8_t*>(png.constData()),
                                                std::size_t(png.size()));
    std::vector<std::uint8_t> out(ENTRY_MAGIC, ENTRY_MAGIC + sizeof ENTRY_MAGIC);
    out.reserve(HEADER_BYTES + payload.size());
    put_u32(out, ENTRY_VERSION);
    put_u32(out, std::uint32_t(image.width()));
    put_u32(out, std::uint32_t(image.height()));
    put_u32(out, std::uint32_t(payload.size()));
    // Covers the PNG only; the header's own fields are each compared with an expected value on
    // reading.
    const std::string checksum = content_digest(payload);
    out.insert(out.end(), checksum.begin(), checksum.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Only what the header promises is decoded: the right size, every byte of the PNG present and
// matching its checksum.
std::optional<QImage> decode_entry(const std::vector<std::uint8_t>& bytes, int size) {
    rw::Bytes payload, checksum;
    // An entry cut short makes the reader throw, which ends as a miss like every other mismatch.
    try {
        rw::ByteReader r{rw::Bytes(bytes)};
        if (std::memcmp(r.bytes(sizeof ENTRY_MAGIC).data(), ENTRY_MAGIC, sizeof ENTRY_MAGIC) != 0) return {};
        // `||` evaluates from left to right, so the three reads take version, width and height in
        // that order. Both sides must equal `size`: only a square picture of the key's size is
        // accepted.
        if (r.u32() != ENTRY_VERSION || r.u32() != std::uint32_t(size) || r.u32() != std::uint32_t(size)) return {};
        const std::uint32_t length = r.u32();
        checksum = r.bytes(CHECKSUM_BYTES);
        // The PNG must fill the rest of the file exactly, so bytes appended after it are refused
        // as well as missing ones.
        if (length != r.remaining()) return {};
        payload = r.bytes(length);
    } catch (const rw::ReadError&) {
        return {};
    }
    if (content_digest(payload) != std::string_view(reinterpret_cast<const char*>(checksum.data()), checksum.size()))
        return {};
    // `fromRawData` copies nothing: `bytes` has to stay alive and unchanged until the picture has
    // been read.
    QByteArray png = QByteArray::fromRawData(reinterpret_cast<const char*>(payload.data()), qsizetype(payload.size()));
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The header was checked, but the PNG's own header is what the decoder allocates for.
    reader.setAllocationLimit(64);
    QImage image;
    // The PNG carries dimensions of its own, so the decoded picture is measured again rather than
    // taken at the header's word.
    if (!reader.read(&image) || image.width() != size || image.height() != size) return {};
    return image;
}

}  // namespace

std::string content_digest(std::span<const std::uint8_t> bytes) { return sha256_hex(bytes.data(), bytes.size()); }

// A missing dictionary is spelled "-", and the two flags add a word only when set, as in "... -
// 128 40,40,40 shine". Raising THUMBNAIL_RENDERER_VERSION renames every key, so pictures drawn
// earlier are no longer found and stay on disk until `trim` reaches them.
std::string ThumbnailKey::name() const {
    // Fields separated so that no two different keys can spell the same text.
    const std::string text = "kolvane-thumbnail " + std::to_string(THUMBNAIL_RENDERER_VERSION) + " " + model_digest +
                             " " + (dict_digest.empty() ? "-" : dict_digest) + " " + std::to_string(size) + " " +
                             std::to_string(background[0]) + "," + std::to_string(background[1]) + "," +
                             std::to_string(background[2]) + (stand_ins ? " stand-ins" : "") + (shine ? " shine" : "");
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return content_digest(bytes);
}

ThumbnailCache::ThumbnailCache(QString folder, std::uint64_t limit) : _folder(std::move(folder)), _limit(limit) {}

QString ThumbnailCache::default_folder() {
    return user_cache_folder("thumbnails");
}

QString ThumbnailCache::path_of(const ThumbnailKey& key) const {
    return _folder + "/" + QString::fromStdString(key.name()) + ENTRY_SUFFIX;
}

std::optional<QImage> ThumbnailCache::load(const ThumbnailKey& key) {
    const std::string path = path_bytes(path_of(key));
    const auto bytes = read_store_file(path, ENTRY_LIMIT);
    if (!bytes) return std::nullopt;
    std::optional<QImage> image = decode_entry(*bytes, key.size);
    // The file was there but failed a check: removing it spares later loads from reading it again
    // in vain.
    if (!image) {
        remove_store_file(path);
        return std::nullopt;
    }
    // Only an entry that decoded gets here; `trim` goes by modification time.
    touch_store_file(path);
    return image;
}

// False for a null picture, without a folder, and when encoding or writing fails. The picture must
// have the size given in the key, or `load` will refuse it.
bool ThumbnailCache::store(const ThumbnailKey& key, const QImage& image) {
    if (image.isNull() || _folder.isEmpty()) return false;
    const std::optional<std::vector<std::uint8_t>> entry = encode_entry(image);
    return entry && write_store_file(path_bytes(path_of(key)), *entry);
}

namespace {

// Fields separated so that no two files or stamps can spell the same name.
std::string digest_record_name(const std::string& file, const FileStamp& stamp) {
    // The length in front shows where the path ends even if it contains spaces or digits: "/m/a
    // b.dff" is written as "10 /m/a b.dff".
    std::string text = "kolvane-digest " + std::to_string(file.size()) + " " + file;
    // A file whose size, times or identity changed gets another record name, so its old digest is
    // not found under the new stamp.
    for (const std::int64_t field :
         {std::int64_t(stamp.size), std::int64_t(stamp.device), std::int64_t(stamp.index), stamp.modified_s,
          stamp.modified_ns, stamp.changed_s, stamp.changed_ns, std::int64_t(stamp.offset)})
        text += " " + std::to_string(field);
    return text_digest(text);
}

}  // namespace

std::optional<std::string> ThumbnailCache::load_digest(const std::string& file, const FileStamp& stamp) {
    if (_folder.isEmpty()) return std::nullopt;
    const std::string name = digest_record_name(file, stamp);
    const std::string path = path_bytes(_folder) + "/" + name + DIGEST_SUFFIX;
    const auto bytes = read_store_file(path, DIGEST_RECORD_BYTES);
    if (!bytes) return std::nullopt;
    const std::string record(bytes->begin(), bytes->end());
    const std::string digest = record.substr(0, std::min(record.size(), CHECKSUM_BYTES));
    // The size test comes first because `compare` throws when its start lies past the end, as it
    // would for a record of 10 bytes. The checksum includes the record's name, so a record copied
    // under another file's name fails too.
    if (record.size() != DIGEST_RECORD_BYTES || !is_hex_digest(digest) ||
        record.compare(CHECKSUM_BYTES, CHECKSUM_BYTES, text_digest(name + digest)) != 0) {
        remove_store_file(path);
        return std::nullopt;
    }
    touch_store_file(path);
    return digest;
}

// A stamp that has not settled is refused: the file could change again under the same stamp, and
// the record would then answer with the old digest.
bool ThumbnailCache::store_digest(const std::string& file, const FileStamp& stamp, const std::string& digest) {
    if (_folder.isEmpty() || !is_hex_digest(digest) || !stamp_settled(stamp, seconds_now()))
        return false;
    const std::string name = digest_record_name(file, stamp);
    const std::string record = digest + text_digest(name + digest);
    return write_store_file(path_bytes(_folder) + "/" + name + DIGEST_SUFFIX,
                            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
}

// Temporaries go even when the folder is within its limit. Pictures and digest records are then
// counted together against that one limit.
void ThumbnailCache::trim() {
    const std::string folder = path_bytes(_folder);
    remove_store_temporaries(folder);
    std::vector<StoreEntry> entries = list_store_files(folder, ENTRY_SUFFIX);
    for (StoreEntry& record : list_store_files(folder, DIGEST_SUFFIX)) entries.push_back(std::move(record));
    std::uint64_t total = 0;
    for (const StoreEntry& entry : entries) total += entry.size;
    if (total <= _limit) return;
    std::sort(entries.begin(), entries.end(), [](const StoreEntry& a, const StoreEntry& b) {
        return std::tie(a.modified_s, a.modified_ns) < std::tie(b.modified_s, b.modified_ns);
    });
    // With a limit of 100 and files of 60, 30 and 40 from oldest to newest, the total is 130;
    // removing the first leaves 70 and the loop stops.
    for (const StoreEntry& entry : entries) {
        if (total <= _limit) break;
        // A file that could not be removed still counts, so newer ones go in its place.
        if (remove_store_file(entry.path)) total -= entry.size;
    }
}

}  // namespace kolvane
