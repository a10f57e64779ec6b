/*
 * Turns what pairing reads of models and collision files into bytes on disk and back, so that a
 * later pass can skip files that have not changed. model_keys and col_keys compare a file's
 * present stamp with the record in a loaded store and read the file itself when no record fits.
 * Results marked settled may go into a fresh store, which is encoded, framed and written under a
 * name derived from the folder. Encoder and decoder must walk the same fields in the same order. A
 * store that fails a decoding check comes back empty, which simply means that everything is read
 * again.
 */
#include "core/kept_stores.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <tuple>

#include "core/constants.h"
#include "core/in_order.h"
#include "core/ranking.h"
#include "core/store_codec.h"
#include "core/store_files.h"
#include "digest/sha256.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kolvane {

namespace {

// Spelled out by character because a string literal would bring a terminating zero, a ninth byte
// that does not fit. The name stores use a different mark, so the two kinds can be told apart by
// content as well as by suffix.
constexpr char MAGIC[8] = {'K', 'L', 'V', 'K', 'E', 'Y', 'S', '1'};
constexpr std::uint32_t VERSION = 1;
// The fixed parts of a kept model and a kept file: path length, stamp, then a few counts.
constexpr std::size_t MODEL_MIN = 4 + store_codec::STAMP_BYTES + 4 + 4 + 4 + 1 + 1 + 4;
constexpr std::size_t COL_MIN = 4 + store_codec::STAMP_BYTES + 4;
// Name length, entry number, six floats (24 bytes), three 64-bit counts (24 bytes) and the broken
// flag: 57 bytes for a summary with an empty name. A field added to put_summaries must be added
// here too.
constexpr std::size_t SUMMARY_MIN = 4 + 4 + 24 + 24 + 1;

std::optional<std::string> load_bytes(const std::string& file) {
    if (file.empty()) return std::nullopt;
    const auto bytes = read_store_file(file, STORE_LIMIT);
    if (!bytes) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// Pruning comes only after a successful write, so a failed save costs no other folder its store.
void save_bytes(const std::string& file, const std::string& bytes, std::string_view suffix) {
    if (file.empty() || !write_store_file(file, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}))
        return;
    // The stores of folders not opened for longest go, so the cache folder does not grow with
    // every folder ever opened.
    const std::string folder = file.substr(0, file.find_last_of('/'));
    std::vector<StoreEntry> stores = list_store_files(folder, std::string(suffix));
    if (stores.size() <= std::size_t(STORES_KEPT)) return;
    // Newest first, with nanoseconds deciding within one second. The loop below then removes from
    // index STORES_KEPT on: of 18 stores, those at 16 and 17 go.
    std::sort(stores.begin(), stores.end(), [](const StoreEntry& a, const StoreEntry& b) {
        return std::tie(a.modified_s, a.modified_ns) > std::tie(b.modified_s, b.modified_ns);
    });
    for (std::size_t i = STORES_KEPT; i < stores.size(); ++i) remove_store_file(stores[i].path);
    remove_store_temporaries(folder);
}

// The float travels as its bit pattern, so read_f returns exactly the value written, negative zero
// included, with no rounding through text.
void put_f(std::string& out, float v) { store_codec::put(out, std::bit_cast<std::uint32_t>(v)); }
float read_f(rw::ByteReader& r) { return std::bit_cast<float>(r.u32()); }

void put_summaries(std::string& out, const std::vector<ColSummary>& list) {
    using namespace store_codec;
    put(out, std::uint32_t(list.size()));
    for (const ColSummary& s : list) {
        put_text(out, s.name);
        put(out, s.entry);
        for (float v : s.min) put_f(out, v);
        for (float v : s.max) put_f(out, v);
        put(out, s.spheres);
        put(out, s.boxes);
        put(out, s.faces);
        put(out, std::uint8_t(s.broken));
    }
}

// Reads the fields in the order put_summaries wrote them. An empty list is a valid result, so a
// bad count is thrown rather than returned.
std::vector<ColSummary> read_summaries(rw::ByteReader& r) {
    const std::uint32_t n = r.u32();
    // Dividing the remaining bytes avoids the overflow that multiplying the count could cause.
    // With 570 bytes left, 10 summaries could fit and a count of 11 is refused before the vector
    // is allocated.
    if (n > r.remaining() / SUMMARY_MIN) throw rw::FormatError("count");
    std::vector<ColSummary> out(n);
    for (ColSummary& s : out) {
        s.name = store_codec::read_text(r);
        s.entry = r.u32();
        for (float& v : s.min) v = read_f(r);
        for (float& v : s.max) v = read_f(r);
        s.spheres = r.u64();
        s.boxes = r.u64();
        s.faces = r.u64();
        s.broken = r.u8() != 0;
    }
    return out;
}

}  // namespace

std::string user_cache_folder_path() {
    const std::string base = platform::user_cache_base();
    // Without this, an empty base would yield a path starting at the file system's root.
    if (base.empty()) return {};
    std::string out = base + "/" + kolvane::APP_VENDOR + "/" + kolvane::APP_NAME;
#ifdef _WIN32
    out += "/cache";
#endif
    return out;
}

// The digest is taken of the path's text as given, so "/a" and "/a/" lead to different files;
// callers must spell a folder the same way each time. Half of the 64 hex digits are kept, which
// gives a name of fixed length without separators, whatever the folder is called.
std::string kept_store_file(const std::string& stores, const std::string& folder, std::string_view suffix) {
    const std::string key = sha256_hex(reinterpret_cast<const std::uint8_t*>(folder.data()), folder.size());
    return stores + "/" + key.substr(0, 32) + std::string(suffix);
}

NameStore load_name_store(const std::string& file) {
    const std::optional<std::string> bytes = load_bytes(file);
    return bytes ? decode_name_store(*bytes) : NameStore{};
}

void save_name_store(const std::string& file, const NameStore& store) {
    save_bytes(file, encode_name_store(store), NAMES_SUFFIX);
}

// The maps are unordered, so equal stores may encode to different bytes; compare decoded stores,
// not files. A change to the fields or their order needs a new VERSION, or older files would be
// read with the wrong layout.
std::string encode_pairing_store(const PairingStore& store) {
    using namespace store_codec;
    std::string out;
    put(out, std::uint32_t(store.models.size()));
    for (const auto& [path, m] : store.models) {
        put_text(out, path);
        put_stamp(out, m.stamp);
        put_text(out, m.error);
        put(out, std::uint32_t(m.wanted.size()));
        for (const std::string& n : m.wanted) put_text(out, n);
        put(out, std::uint32_t(m.keys.names.size()));
        for (const WeightedName& n : m.keys.names) {
            put_text(out, n.folded);
            put(out, std::bit_cast<std::uint64_t>(n.weight));
        }
        put(out, std::uint8_t(m.geometry_read));
        // The flag tells the decoder whether six floats follow. It is separate from geometry_read
        // because a model read whole may still have no box.
        put(out, std::uint8_t(m.keys.box.has_value()));
        if (m.keys.box) {
            for (float v : m.keys.box->first) put_f(out, v);
            for (float v : m.keys.box->second) put_f(out, v);
        }
        put_summaries(out, m.embedded);
    }
    put(out, std::uint32_t(store.cols.size()));
    for (const auto& [path, c] : store.cols) {
        put_text(out, path);
        put_stamp(out, c.stamp);
        put_summaries(out, c.entries);
    }
    return framed(MAGIC, VERSION, out);
}

// Builds the store locally and returns it only once the last byte is accounted for, so a caller
// never sees a half-decoded one.
PairingStore decode_pairing_store(std::string_view bytes) {
    using namespace store_codec;
    const std::optional<std::string_view> payload = unframed(bytes, MAGIC, VERSION);
    if (!payload) return {};
    try {
        rw::ByteReader r(bytes_of(*payload));
        PairingStore store;
        const std::uint32_t models = r.u32();
        // A count the bytes cannot hold is damage, not a reason to reserve memory for it.
        if (models > r.remaining() / MODEL_MIN) return {};
        for (std::uint32_t i = 0; i < models; ++i) {
            std::string path = read_text(r);
            KeptModel m;
            m.stamp = read_stamp(r);
            m.error = read_text(r);
            const std::uint32_t wanted = r.u32();
            // Each text takes at least its 4-byte length, even when empty, so this bounds the
            // resize below.
            if (wanted > r.remaining() / 4) return {};
            m.wanted.resize(wanted);
            for (std::string& n : m.wanted) n = read_text(r);
            const std::uint32_t names = r.u32();
            // A weighted name needs at least 12 bytes: a 4-byte text length and an 8-byte weight.
            if (names > r.remaining() / 12) return {};
            m.keys.names.resize(names);
            for (WeightedName& n : m.keys.names) {
                n.folded = read_text(r);
                n.weight = std::bit_cast<double>(r.u64());
            }
            m.geometry_read = r.u8() != 0;
            if (r.u8() != 0) {
                std::pair<std::array<float, 3>, std::array<float, 3>> box;
                for (float& v : box.first) v = read_f(r);
                for (float& v : box.second) v = read_f(r);
                m.keys.box = box;
            }
            m.embedded = read_summaries(r);
            // The encoder writes from a map and cannot repeat a path, so a duplicate means damage
            // and the whole store is dropped.
            if (!store.models.emplace(std::move(path), std::move(m)).second) return {};
        }
        const std::uint32_t cols = r.u32();
        if (cols > r.remaining() / COL_MIN) return {};
        for (std::uint32_t i = 0; i < cols; ++i) {
            std::string path = read_text(r);
            KeptCol c;
            c.stamp = read_stamp(r);
            c.entries = read_summaries(r);
            if (!store.cols.emplace(std::move(path), std::move(c)).second) return {};
        }
        // Bytes left over mean the counts and the content disagree, even though each record was
        // readable.
        if (r.remaining() != 0) return {};
        return store;
    } catch (const rw::ReadError&) {
        return {};
    }
}

// A record read with geometry serves both kinds of request, while one read for names alone serves
// only a request without geometry. A record taken from the store is returned as settled without
// asking the clock, so it can be carried into the next store.
Keyed<KeptModel> model_keys(const std::string& path, const PairingStore* known, bool geometry, std::int64_t now_s) {
    const std::optional<FileStamp> stamp = stamp_of(path);
    if (known && stamp) {
        const auto it = known->models.find(path);
        if (it != known->models.end() && it->second.stamp == *stamp && (it->second.geometry_read || !geometry))
            return {it->second, false, true};
    }
    const rw::Model model(path, geometry ? rw::ModelRead::positions : rw::ModelRead::names);
    Keyed<KeptModel> out;
    KeptModel& k = out.kept;
    if (stamp) k.stamp = *stamp;
    k.error = model.error;
    k.wanted = sorted_names(wanted_textures(model));
    k.keys = pairing_keys(model, path);
    k.geometry_read = geometry;
    k.embedded = embedded_summaries(model);
    // An I/O failure says nothing lasting about the file: it is read again next time.
    out.settled = stamp && stamp_settled(*stamp, now_s) && model.error_kind != rw::KIND_IO;
    return out;
}

// The first stamp serves only to look up the record. After a read, the kept stamp is taken from
// what col_summaries opened, not from the path again, so a file swapped in under the same path in
// between does not lend its stamp to the old entries.
Keyed<KeptCol> col_keys(const std::string& path, const PairingStore* known, std::int64_t now_s) {
    const std::optional<FileStamp> stamp = stamp_of(path);
    if (known && stamp) {
        const auto it = known->cols.find(path);
        if (it != known->cols.end() && it->second.stamp == *stamp) return {it->second, false, true};
    }
    Keyed<KeptCol> out;
    rw::Opened opened;
    out.kept.entries = col_summaries(path, &opened);
    const std::optional<FileStamp> read_stamp = stamp_of(opened);
    if (read_stamp) out.kept.stamp = *read_stamp;
    out.settled = read_stamp && stamp_settled(*read_stamp, now_s);
    return out;
}

// Worker threads look things up in `known` while results are added to `fresh`, so the two must not
// be the same store. `read` is added to, not reset, so the caller sets its starting value.
ColIndex index_with_kept_cols(const std::vector<std::string>& cols, const PairingStore* known, PairingStore* fresh,
                              unsigned jobs, std::size_t* read, std::int64_t now_s) {
    std::vector<std::vector<ColSummary>> entries;
    entries.reserve(cols.size());
    for_each_in_order<Keyed<KeptCol>>(
        cols.size(), jobs, [&](std::size_t i) { return col_keys(cols[i], known, now_s); },
        [&](std::size_t i, Keyed<KeptCol>&& k) {
            // Appending relies on results arriving in index order, so that entries[i] belongs to
            // cols[i]. The copy must come before k.kept is moved into `fresh` below.
            entries.push_back(k.kept.entries);
            if (read) *read += k.read;
            if (fresh && k.settled) fresh->cols.emplace(cols[i], std::move(k.kept));
        });
    return ColIndex(cols, std::move(entries));
}

bool store_lies_in(const std::string& stores, const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    const std::string inner = platform::generic_utf8_of(std::filesystem::weakly_canonical(platform::path_of(stores), ec));
    if (ec) return true;  // when in doubt, write nothing
    const std::string outer = platform::generic_utf8_of(std::filesystem::weakly_canonical(platform::path_of(folder), ec));
    if (ec) return true;
    if (inner == outer) return true;
    // The separator keeps siblings apart: for the folder "/a/b", "/a/b/c" lies inside but "/a/bc"
    // does not. A root already ends in one, and adding another would give "//", which no path
    // below it starts with.
    return inner.starts_with(outer.ends_with('/') ? outer : outer + '/');
}

PairingStore load_pairing_store(const std::string& file) {
    const std::optional<std::string> bytes = load_bytes(file);
    return bytes ? decode_pairing_store(*bytes) : PairingStore{};
}

void save_pairing_store(const std::string& file, const PairingStore& store) {
    save_bytes(file, encode_pairing_store(store), KEYS_SUFFIX);
}

}  // namespace kolvane
