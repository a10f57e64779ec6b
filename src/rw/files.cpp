/*
 * Gives the readers positioned access to a path, whether it names a file of its own or an entry
 * inside an archive. The OpenFile constructor settles which it is and records a base and a size;
 * read_at then applies them, so code above it sees offsets from zero either way. read_whole builds
 * complete buffers on read_at, and FileWindow keeps a small cached stretch over it. OpenFile
 * reports failures by throwing ReadError, while FileWindow turns a failed read into nullptr and a
 * lasting flag.
 */
#include "rw/files.h"

#include "rw/archive.h"

#include <algorithm>
#include <cstring>

namespace rw {

namespace {

constexpr std::size_t HEADER_BYTES = 12;

// Capacity must be at least size. Bytes beyond size are left uninitialised, so callers track how
// many are valid.
std::unique_ptr<std::uint8_t[]> copy_of(const std::uint8_t* data, std::size_t size, std::size_t capacity) {
    auto out = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (size > 0) std::memcpy(out.get(), data, size);
    return out;
}

// An empty root_types accepts any content, and then the result always holds a value; nullopt means
// a short header or an unwanted first type.
std::optional<FileBytes> read_whole(OpenFile& file, std::initializer_list<std::uint32_t> root_types) {
    // The first header alone first: a file that cannot be what the caller reads costs 12 bytes.
    std::uint8_t head[HEADER_BYTES];
    const std::size_t head_got = file.read_at(0, head, HEADER_BYTES);
    if (root_types.size() > 0) {
        if (head_got < HEADER_BYTES) return std::nullopt;
        if (std::find(root_types.begin(), root_types.end(), le32(head)) == root_types.end()) return std::nullopt;
    }
    if (head_got < HEADER_BYTES) return FileBytes(copy_of(head, head_got, head_got), head_got);

    // Then one read into a buffer of the size the system reported.
    std::size_t capacity = std::max<std::size_t>(std::size_t(file.size()), HEADER_BYTES);
    // Capacity is at least 12 even if the reported size is smaller, so the header fits and the
    // subtraction below cannot wrap.
    auto buffer = copy_of(head, HEADER_BYTES, capacity);
    std::size_t have = HEADER_BYTES + file.read_at(HEADER_BYTES, buffer.get() + HEADER_BYTES, capacity - HEADER_BYTES);
    // A file that has grown since it was measured is read on to its end, as a plain read loop
    // would; one that shrank simply ends early.
    for (std::uint8_t probe = 0; have == capacity && file.read_at(have, &probe, 1) == 1;) {
        // Growth at least doubles: a full 12-byte buffer becomes 65536 bytes, a full 100000-byte
        // one 200000. The probe byte has already been read, so it is stored before reading on
        // after it.
        capacity = std::max<std::size_t>(capacity * 2, 1 << 16);
        buffer = copy_of(buffer.get(), have, capacity);
        buffer[have++] = probe;
        have += file.read_at(have, buffer.get() + have, capacity - have);
    }
    return FileBytes(std::move(buffer), have);
}

}  // namespace

std::string file_name_of(const std::string& path) {
#ifdef _WIN32
    const std::size_t cut = path.find_last_of("/\\");
#else
    // A backslash is an ordinary character of a file name here.
    const std::size_t cut = path.find_last_of('/');
#endif
    // A path that ends in a separator gives an empty name.
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

FileBytes read_file_bytes(const std::string& path) {
    OpenFile file(path);
    // Dereferencing is sound because read_whole returns nullopt only when root types are given.
    return *read_whole(file, {});
}

std::optional<FileBytes> read_file_bytes(const std::string& path, std::initializer_list<std::uint32_t> root_types) {
    OpenFile file(path);
    return read_whole(file, root_types);
}

std::optional<FileBytes> read_file_bytes(OpenFile& file, std::initializer_list<std::uint32_t> root_types) {
    return read_whole(file, root_types);
}

OpenFile::OpenFile(const std::string& path) : _path(path) {
    // Archive paths are tried first, since the system could not open a path that continues inside
    // an archive file.
    if (const std::optional<EntryRef> ref = find_archive_entry(path)) {
        _open_entry(*ref);
        return;
    }
    std::error_code ec;
    _file = platform::File::open_read(path, ec);
    if (!_file.is_open()) throw ReadError(KIND_IO, "cannot open " + path + ": " + ec.message());
    std::string problem;
    if (!_file.info(_info, ec))
        problem = ec.message();
    else if (_info.kind == platform::FileKind::folder)
        problem = std::make_error_code(std::errc::is_a_directory).message();
    else if (_info.kind != platform::FileKind::regular)
        problem = "not a regular file";
    // The message was copied into problem beforehand, because close reuses ec.
    if (!problem.empty()) {
        _file.close(ec);
        throw ReadError(KIND_IO, "cannot read " + path + ": " + problem);
    }
}

void OpenFile::_open_entry(const EntryRef& ref) {
    const Archive& archive = *ref.archive;
    if (!archive.error.empty()) throw ReadError(archive.error_kind, "cannot read " + archive.path + " (" + archive.error + ")");
    if (ref.entry == nullptr) throw ReadError(KIND_IO, "cannot open " + _path + ": no such entry in the archive");
    std::error_code ec;
    _file = platform::File::open_read(archive.path, ec);
    if (!_file.is_open()) throw ReadError(KIND_IO, "cannot open " + archive.path + ": " + ec.message());
    if (!_file.info(_info, ec)) throw ReadError(KIND_IO, "cannot read " + archive.path + ": " + ec.message());
    // The entry's offset and size come from an earlier listing; in a changed archive they could
    // point at other bytes.
    if (!unchanged_since(archive.info, _info))
        throw ReadError(KIND_IO, "cannot read " + _path + ": the archive changed while it was read");
    const ArchiveEntry& e = *ref.entry;
    // An offset at or past the end gives 0 instead of wrapping.
    const std::uint64_t have = e.offset < _info.size ? _info.size - e.offset : 0;
    std::uint64_t size = e.size;
    if (size > have) {
        // Some tools leave out the padding of the last entry's last sector: the file inside is
        // whole, only the zeros after it are missing.
        if (have == 0 || size - have >= IMG_SECTOR)
            throw ReadError(KIND_TRUNCATED, "entry " + e.listed + " (" + std::to_string(e.size) + " bytes at offset " +
                                                std::to_string(e.offset) + ") runs past the end of " + archive.path +
                                                " (" + std::to_string(_info.size) + " bytes)");
        size = have;
    }
    // From here size() means the entry's size, and read_at uses it as its limit. The archive's own
    // size was needed above, so this must come after the checks.
    _info.size = size;
    _base = e.offset;
    _entry = true;
}

std::size_t OpenFile::read_at(std::uint64_t off, std::uint8_t* out, std::size_t n) {
    if (_entry) {
        // Without this return, the subtraction below would wrap for an offset past the entry.
        if (off >= _info.size) return 0;
        // The limit is applied while off is still relative to the entry. With base 2048 and size
        // 100, asking for 50 bytes at 90 reads 10 bytes at 2138.
        n = std::size_t(std::min<std::uint64_t>(n, _info.size - off));
        off += _base;
    }
    std::error_code ec;
    const std::size_t got = _file.read_at(off, out, n, ec);
    if (ec) throw ReadError(KIND_IO, "cannot read " + _path + ": " + ec.message());
    return got;
}

FileWindow::FileWindow(OpenFile& file, std::size_t first, std::size_t later)
    : _file(file), _later(later), _buf(std::max(first, later)) {}

// Replaces the whole window with bytes starting exactly at off, so stepping backwards costs a new
// read. The first fill asks for the full buffer, later ones for _later bytes or n if larger, cut
// to what the file has left: with 100 bytes left, at most 100 are requested.
const std::uint8_t* FileWindow::_refill(std::uint64_t off, std::size_t n) {
    const std::uint64_t left = off < size() ? size() - off : 0;
    const std::size_t want = std::size_t(std::min<std::uint64_t>(std::max(n, _len == 0 ? _buf.size() : _later), left));
    bool read = false;
    if (n <= _buf.size() && want >= n) {
        try {
            read = _file.read_at(off, _buf.data(), want) == want;
        } catch (const ReadError&) {
        }
    }
    if (!read) {
        // Never set back to true, so a caller can check ok() once after many reads.
        _ok = false;
        return nullptr;
    }
    _start = off;
    _len = want;
    return _buf.data();
}

}  // namespace rw
