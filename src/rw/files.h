// Reading files for the readers, through the platform layer (platform/files.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "rw/byte_reader.h"

namespace rw {

// The final path component after the last separator ('/', and on Windows also '\\'); the whole
// text when there is none.
std::string file_name_of(const std::string& path);

// A whole file's bytes, held in a buffer of exactly the size read: never zero-filled first,
// never grown past the file.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(std::unique_ptr<std::uint8_t[]> data, std::size_t size) : _data(std::move(data)), _size(size) {}

    const std::uint8_t* data() const { return _data.get(); }
    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    Bytes bytes() const { return {_data.get(), _size}; }
    operator Bytes() const { return bytes(); }

private:
    std::unique_ptr<std::uint8_t[]> _data;
    std::size_t _size = 0;
};

// Reads a whole file; throws ReadError(KIND_IO) when it cannot be opened or read. A file that
// grows or shrinks while it is read gives the bytes up to where it ended.
FileBytes read_file_bytes(const std::string& path);
// The same, but the first chunk header is read on its own first: a file too short for one, or
// whose first chunk type is not among `root_types`, gives nothing and no more of it is read.
std::optional<FileBytes> read_file_bytes(const std::string& path, std::initializer_list<std::uint32_t> root_types);

class OpenFile;
struct EntryRef;

// What a file was when it was opened, and where its bytes start in the file the system opened
// (an archive's entry: its offset in the archive; a file of its own: 0).
struct Opened {
    platform::FileInfo info;
    std::uint64_t offset = 0;
};
// The same over a file already open, from its start.
std::optional<FileBytes> read_file_bytes(OpenFile& file, std::initializer_list<std::uint32_t> root_types);

// One file opened for reading: regular files only, never blocking on a FIFO or a device named
// like a model. A path ARCHIVE.img/NAME opens the archive's entry NAME (rw/archive.h): reads
// are bounded by the entry, and the entry is never copied out.
class OpenFile {
public:
    // Throws ReadError(KIND_IO): "cannot open PATH: why" or "cannot read PATH: why"; for an
    // entry that lies past the end of its archive, ReadError(KIND_TRUNCATED).
    explicit OpenFile(const std::string& path);
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // The size when the file was opened; it may change while it is read.
    std::uint64_t size() const { return _info.size; }
    // What the file was when it was opened: size, identity, times. For an archive's entry, its
    // archive's, with the entry's size.
    const platform::FileInfo& info() const { return _info; }
    // Where the bytes start in the file the system opened: an entry's offset in its archive, 0
    // for a file of its own.
    std::uint64_t offset() const { return _base; }
    // Up to n bytes at `off` into `out`; fewer only at the end of the file. Throws
    // ReadError(KIND_IO) when the system reports an error.
    std::size_t read_at(std::uint64_t off, std::uint8_t* out, std::size_t n);

private:
    void _open_entry(const EntryRef& ref);

    std::string _path;
    platform::File _file;
    platform::FileInfo _info;
    std::uint64_t _base = 0;
    bool _entry = false;  // reads stop at the entry's end
};

// Positioned reads from an open file through a small window kept in memory, for readers that
// walk a file's chunks and skip most of its bytes. `first` bytes are read at the first miss,
// `later` (or what a request needs) at each one after it.
class FileWindow {
public:
    FileWindow(OpenFile& file, std::size_t first, std::size_t later);

    std::uint64_t size() const { return _file.size(); }
    // Whether every read so far succeeded.
    bool ok() const { return _ok; }
    // n bytes at off, which the caller has checked lie inside size(), valid until the next call;
    // nullptr when they cannot be read (the file shrank, an I/O error, or n passes the window).
    const std::uint8_t* at(std::uint64_t off, std::size_t n) {
        if (off >= _start && off - _start <= _len && n <= _len - (off - _start)) return _buf.data() + (off - _start);
        return _refill(off, n);
    }

private:
    const std::uint8_t* _refill(std::uint64_t off, std::size_t n);

    OpenFile& _file;
    std::size_t _later;
    std::vector<std::uint8_t> _buf;
    std::uint64_t _start = 0;
    std::size_t _len = 0;
    bool _ok = true;
};

}  // namespace rw
