#include "rw/archive.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>

namespace rw {

namespace {

constexpr char VER2[4] = {'V', 'E', 'R', '2'};
// Archives whose directories stay read: a window, a CLI run and the tests each open a few.
constexpr std::size_t ARCHIVES_KEPT = 8;

bool ends_with_ci(std::string_view text, std::string_view lower_suffix) {
    if (text.size() < lower_suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - lower_suffix.size());
    return std::equal(tail.begin(), tail.end(), lower_suffix.begin(), [](char a, char b) {
        return ((a >= 'A' && a <= 'Z') ? char(a - 'A' + 'a') : a) == b;
    });
}

// Where the final component of a path starts.
std::size_t name_start(std::string_view path) {
#ifdef _WIN32
    const std::size_t cut = path.find_last_of("/\\");
#else
    const std::size_t cut = path.find_last_of('/');
#endif
    return cut == std::string_view::npos ? 0 : cut + 1;
}

// The other file of a version 1 pair: the same stem with `extension` ("dir" or "img") in the
// letter case of the given one, else in lower or upper case; empty when none is a regular file.
std::string sibling(const std::string& path, std::string_view extension, platform::FileInfo& info) {
    const std::string stem = path.substr(0, path.size() - 3);
    const bool upper = path.back() >= 'A' && path.back() <= 'Z';
    std::string lower(extension), caps(extension);
    for (char& c : caps) c = char(c - 'a' + 'A');
    for (const std::string& ext : {upper ? caps : lower, lower, caps}) {
        std::error_code ec;
        if (platform::info_of(stem + ext, true, info, ec) && info.kind == platform::FileKind::regular)
            return stem + ext;
    }
    return {};
}

// One file of an archive, opened for reading and described.
platform::File open_part(const std::string& path, platform::FileInfo& info) {
    std::error_code ec;
    platform::File file = platform::File::open_read(path, ec);
    if (!file.is_open()) throw ReadError(KIND_IO, "cannot open " + path + ": " + ec.message());
    if (!file.info(info, ec)) throw ReadError(KIND_IO, "cannot read " + path + ": " + ec.message());
    if (info.kind != platform::FileKind::regular) throw ReadError(KIND_IO, "cannot read " + path + ": not a regular file");
    return file;
}

// `n` bytes at `off`, fewer only where the file ends.
std::vector<std::uint8_t> read_part(const platform::File& file, const std::string& path, std::uint64_t off,
                                    std::size_t n) {
    std::vector<std::uint8_t> out(n);
    std::error_code ec;
    std::size_t got = 0;
    while (got < n) {
        const std::size_t r = file.read_at(off + got, out.data() + got, n - got, ec);
        if (ec) throw ReadError(KIND_IO, "cannot read " + path + ": " + ec.message());
        if (r == 0) break;
        got += r;
    }
    out.resize(got);
    return out;
}

}  // namespace

std::vector<ArchiveEntry> parse_img_directory(Bytes bytes, ImgVersion version) {
    std::vector<ArchiveEntry> out;
    ByteReader r(bytes);
    std::uint64_t count = 0;
    if (version == ImgVersion::v2) {
        if (r.remaining() < IMG_HEADER_BYTES || std::memcmp(bytes.data(), VER2, 4) != 0) return out;
        r.skip(4);
        count = r.u32();
    } else {
        count = r.remaining() / IMG_ENTRY_BYTES;
    }
    // Counted against the bytes before anything is reserved: a count of four billion in a
    // short directory makes only the entries that are there.
    count = std::min({count, r.remaining() / IMG_ENTRY_BYTES, IMG_ENTRIES_MAX});
    out.reserve(std::size_t(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        ArchiveEntry e;
        e.offset = std::uint64_t(r.u32()) * IMG_SECTOR;
        if (version == ImgVersion::v2) {
            const std::uint16_t streaming = r.u16();
            const std::uint16_t in_archive = r.u16();
            // The game's own files leave the second size 0; then the streaming size counts.
            e.size = std::uint64_t(in_archive != 0 ? in_archive : streaming) * IMG_SECTOR;
        } else {
            e.size = std::uint64_t(r.u32()) * IMG_SECTOR;
        }
        const Bytes name = r.bytes(IMG_NAME_BYTES);
        // A name that fills all 24 bytes has no NUL.
        const auto end = std::find(name.begin(), name.end(), std::uint8_t(0));
        e.name.assign(name.begin(), end);
        out.push_back(std::move(e));
    }
    name_entries(out);
    return out;
}

std::string listed_entry_name(std::string_view stored) {
    if (stored == "." || stored == "..") return stored == "." ? "%2E" : "%2E%2E";
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(stored.size());
    for (const char ch : stored) {
        const auto c = std::uint8_t(ch);
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        if (control || c == '/' || c == '\\' || c == '%' || c == '#') {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0xF]);
        } else if (c >= 0xA0) {
            out.push_back(char(0xC0 | c >> 6));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

void name_entries(std::vector<ArchiveEntry>& entries) {
    std::unordered_map<std::string, int> seen;
    for (ArchiveEntry& e : entries) {
        std::string listed = listed_entry_name(e.name);
        const int k = ++seen[listed];
        if (k > 1) {
            const std::size_t dot = listed.rfind('.');
            const std::size_t at = dot == std::string::npos || dot == 0 ? listed.size() : dot;
            listed.insert(at, "#" + std::to_string(k));
        }
        e.listed = std::move(listed);
    }
}

bool unchanged_since(const platform::FileInfo& a, const platform::FileInfo& b) {
    return a.kind == b.kind && a.size == b.size && a.same_file(b) && a.modified.seconds == b.modified.seconds &&
           a.modified.nanoseconds == b.modified.nanoseconds && a.changed.seconds == b.changed.seconds &&
           a.changed.nanoseconds == b.changed.nanoseconds;
}

bool is_archive_name(std::string_view path) { return ends_with_ci(path, ".img") || ends_with_ci(path, ".dir"); }

Archive::Archive(const std::string& given) {
    try {
        _read(given);
    } catch (const ReadError& e) {
        entries.clear();
        error_kind = e.kind;
        error = e.line();
    } catch (const std::bad_alloc&) {
        entries.clear();
        error_kind = KIND_MEMORY;
        error = std::string(kind_word(KIND_MEMORY)) + ": out of memory";
    }
    if (!error.empty()) entries.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) _by_listed.emplace(entries[i].listed, i);
}

void Archive::_read(const std::string& given) {
    path = given;
    if (ends_with_ci(given, ".dir")) {
        // A version 1 directory names its data file by its own stem.
        dir_path = given;
        path = sibling(given, "img", info);
        if (path.empty()) throw ReadError(KIND_IO, "no .img beside " + given);
    }
    platform::File img = open_part(path, info);
    if (dir_path.empty()) {
        const std::vector<std::uint8_t> head = read_part(img, path, 0, IMG_HEADER_BYTES);
        if (head.size() == IMG_HEADER_BYTES && std::memcmp(head.data(), VER2, 4) == 0) {
            version = ImgVersion::v2;
            declared = le32(head.data() + 4);
            // One read of the directory, no longer than the file can hold.
            const std::uint64_t room = info.size > IMG_HEADER_BYTES ? (info.size - IMG_HEADER_BYTES) / IMG_ENTRY_BYTES : 0;
            const std::uint64_t n = std::min({declared, room, IMG_ENTRIES_MAX});
            std::vector<std::uint8_t> dir = read_part(img, path, IMG_HEADER_BYTES, std::size_t(n * IMG_ENTRY_BYTES));
            dir.insert(dir.begin(), head.begin(), head.end());
            entries = parse_img_directory(dir, ImgVersion::v2);
            return;
        }
        platform::FileInfo ignored;
        dir_path = sibling(path, "dir", ignored);
        if (dir_path.empty())
            throw FormatError("not an IMG archive (no VER2 header and no .dir beside it)");
    }
    version = ImgVersion::v1;
    platform::File dir = open_part(dir_path, dir_info);
    const std::uint64_t n = std::min(dir_info.size / IMG_ENTRY_BYTES, IMG_ENTRIES_MAX);
    declared = dir_info.size / IMG_ENTRY_BYTES;
    const std::vector<std::uint8_t> bytes = read_part(dir, dir_path, 0, std::size_t(n * IMG_ENTRY_BYTES));
    entries = parse_img_directory(bytes, ImgVersion::v1);
}

const ArchiveEntry* Archive::find(std::string_view listed) const {
    const auto it = _by_listed.find(listed);
    return it == _by_listed.end() ? nullptr : &entries[it->second];
}

namespace {

struct Kept {
    std::string key;
    std::shared_ptr<const Archive> archive;
};

std::mutex kept_mutex;
std::vector<Kept> kept;  // most recently used last

// Whether the archive's files are still as they were when its directory was read.
bool unchanged(const Archive& a, const platform::FileInfo* img_now) {
    platform::FileInfo now;
    std::error_code ec;
    if (img_now == nullptr) {
        if (!platform::info_of(a.path, true, now, ec)) return false;
        img_now = &now;
    }
    if (!unchanged_since(a.info, *img_now)) return false;
    if (a.dir_path.empty()) return true;
    platform::FileInfo dir_now;
    return platform::info_of(a.dir_path, true, dir_now, ec) && unchanged_since(a.dir_info, dir_now);
}

std::shared_ptr<const Archive> open_kept(const std::string& path, const platform::FileInfo* img_now) {
    {
        const std::lock_guard lock(kept_mutex);
        const auto it = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.key == path; });
        if (it != kept.end()) {
            std::shared_ptr<const Archive> a = it->archive;
            kept.erase(it);
            // A .dir given by name has no stamp of its .img to check against `img_now`.
            if (unchanged(*a, ends_with_ci(path, ".dir") ? nullptr : img_now)) {
                kept.push_back({path, a});
                return a;
            }
        }
    }
    // Read outside the lock: another archive's readers need not wait for this one.
    auto fresh = std::make_shared<const Archive>(path);
    if (fresh->error.empty()) {
        const std::lock_guard lock(kept_mutex);
        std::erase_if(kept, [&](const Kept& k) { return k.key == path; });
        kept.push_back({path, fresh});
        if (kept.size() > ARCHIVES_KEPT) kept.erase(kept.begin());
    }
    return fresh;
}

}  // namespace

std::shared_ptr<const Archive> open_archive(const std::string& path) { return open_kept(path, nullptr); }

std::optional<EntryRef> find_archive_entry(const std::string& path) {
    const std::size_t start = name_start(path);
    if (start < 2) return std::nullopt;
    const std::string parent = path.substr(0, start - 1);
    if (!ends_with_ci(parent, ".img")) return std::nullopt;
    platform::FileInfo info;
    std::error_code ec;
    if (!platform::info_of(parent, true, info, ec) || info.kind != platform::FileKind::regular) return std::nullopt;
    EntryRef ref;
    ref.archive = open_kept(parent, &info);
    ref.entry = ref.archive->find(std::string_view(path).substr(start));
    return ref;
}

}  // namespace rw
