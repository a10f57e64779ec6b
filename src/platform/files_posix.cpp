// The file layer on POSIX systems: descriptors, open/fstat/pread/write, mkstemp, rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace platform {

namespace {

// Turns POSIX file calls into results plus an std::error_code, which most functions set from errno
// as soon as a call fails. The open functions return a File that holds the descriptor, and its
// methods work on that descriptor, so they still reach the same file after its path is renamed.
// Other functions take a path, and both kinds of stat lead to one conversion. Apart from the
// folder functions, success leaves ec as it was, so callers judge by the return value or pass in a
// cleared code.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Pipes, sockets and devices all end up as other. The mask drops the type bits and set-ID bits
// from the mode: 0100644 becomes 0644.
FileInfo info_from(const struct stat& st) {
    FileInfo out;
    out.kind = S_ISREG(st.st_mode) ? FileKind::regular : S_ISDIR(st.st_mode) ? FileKind::folder : FileKind::other;
    out.size = std::uint64_t(st.st_size);
    out.device = std::uint64_t(st.st_dev);
    out.index = std::uint64_t(st.st_ino);
    out.mode = unsigned(st.st_mode & 0777);
    out.accessed = {std::int64_t(st.st_atim.tv_sec), std::int64_t(st.st_atim.tv_nsec)};
    out.modified = {std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec)};
    out.changed = {std::int64_t(st.st_ctim.tv_sec), std::int64_t(st.st_ctim.tv_nsec)};
    return out;
}

}  // namespace

std::filesystem::path path_of(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string utf8_of(const std::filesystem::path& path) { return path.string(); }

std::string generic_utf8_of(const std::filesystem::path& path) { return path.string(); }

File File::open_read(const std::string& path, std::error_code& ec) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, O_NOCTTY keeps
    // a terminal from becoming ours, and O_CLOEXEC keeps the descriptor out of started programs.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) ec = last_error();
    return File(fd < 0 ? NONE : fd);
}

File File::create_unique(const std::string& folder, std::string_view prefix, std::string& path, std::error_code& ec) {
    std::string name = utf8_of(path_of(folder) / (std::string(prefix) + "XXXXXX"));
    // mkstemp writes the chosen letters over the six X's, so it needs a writable string of our
    // own. The caller's path changes only on success.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        ec = last_error();
        return File();
    }
    path = name;
    return File(fd);
}

std::string make_temp_folder(std::string_view prefix, std::error_code& ec) {
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    std::string name = utf8_of(base / (std::string(prefix) + "XXXXXX"));
    if (!::mkdtemp(name.data())) {
        ec = last_error();
        return {};
    }
    return name;
}

bool File::info(FileInfo& out, std::error_code& ec) const {
    struct stat st {};
    if (::fstat(int(_handle), &st) != 0) {
        ec = last_error();
        return false;
    }
    out = info_from(st);
    return true;
}

std::size_t File::read_at(std::uint64_t offset, void* out, std::size_t n, std::error_code& ec) const {
    std::size_t got = 0;
    while (got < n) {
        // pread leaves the file position alone. After a short read the loop asks for the rest: 100
        // bytes wanted at offset 40, with 60 delivered, continues with 40 bytes at offset 100.
        const ssize_t r = ::pread(int(_handle), static_cast<char*>(out) + got, n - got, off_t(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ec = last_error();
            // Bytes read before the error still count in the result, so only ec tells a failure
            // from the end of the file.
            break;
        }
        if (r == 0) break;
        got += std::size_t(r);
    }
    return got;
}

bool File::write_all(const void* data, std::size_t n, std::error_code& ec) {
    const char* at = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(int(_handle), at, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            ec = last_error();
            // Part of the data may already be in the file by now.
            return false;
        }
        at += w;
        n -= std::size_t(w);
    }
    return true;
}

bool File::set_mode(unsigned mode, std::error_code& ec) {
    // Unlike the mode given at creation, this one is not narrowed by the umask.
    if (::fchmod(int(_handle), mode_t(mode & 0777)) == 0) return true;
    ec = last_error();
    return false;
}

bool File::set_times(const FileTime& accessed, const FileTime& modified, std::error_code& ec) {
    // futimens takes the access time first and the modification time second.
    const struct timespec times[2] = {{time_t(accessed.seconds), long(accessed.nanoseconds)},
                                      {time_t(modified.seconds), long(modified.nanoseconds)}};
    if (::futimens(int(_handle), times) == 0) return true;
    ec = last_error();
    return false;
}

bool File::sync(std::error_code& ec) {
    if (::fsync(int(_handle)) == 0) return true;
    ec = last_error();
    return false;
}

bool File::close(std::error_code& ec) {
    if (_handle == NONE) return true;
    const int r = ::close(int(_handle));
    // Forgotten even when the close fails: the number may already belong to another open file,
    // which a second close would hit.
    _handle = NONE;
    if (r == 0) return true;
    ec = last_error();
    return false;
}

bool info_of(const std::string& path, bool follow_links, FileInfo& out, std::error_code& ec) {
    struct stat st {};
    // lstat describes a symbolic link itself, stat the file it leads to.
    if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
        ec = last_error();
        return false;
    }
    out = info_from(st);
    return true;
}

bool can_write(const std::string& path, std::error_code& ec) {
    if (::access(path.c_str(), W_OK) == 0) return true;
    ec = last_error();
    return false;
}

bool replace_file(const std::string& from, const std::string& to, std::error_code& ec) {
    // rename swaps the target in one step, so others see the old file or the new one. Both paths
    // must be on the same file system.
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    ec = last_error();
    return false;
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::vector<FolderEntry> folder_entries(const std::string& folder, std::error_code& ec) {
    std::vector<FolderEntry> out;
    ec.clear();
    for (std::filesystem::directory_iterator it(path_of(folder), ec), end; !ec && it != end; it.increment(ec)) {
        // A code of its own, so that an entry that vanishes or a broken link becomes other and
        // does not end the listing. The kind is that of a link's target.
        std::error_code kind_ec;
        const FileKind kind = it->is_regular_file(kind_ec) ? FileKind::regular
                              : it->is_directory(kind_ec)  ? FileKind::folder
                                                           : FileKind::other;
        out.push_back({utf8_of(it->path().filename()), kind});
    }
    // A listing that broke off is dropped whole, so that it can't pass for a complete one.
    if (ec) out.clear();
    return out;
}

}  // namespace platform
