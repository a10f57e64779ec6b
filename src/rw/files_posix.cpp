// OpenFile on POSIX systems: open, fstat, pread, close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "rw/files.h"

namespace rw {

namespace {

std::string why(int code) { return std::generic_category().message(code); }

}  // namespace

OpenFile::OpenFile(const std::string& path) : _path(path) {
    // Non-blocking open: a FIFO or device named like a model must not stall the window.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // errno must be read before another call can change it.
    if (fd < 0) throw ReadError(KIND_IO, "cannot open " + path + ": " + why(errno));
    _handle = fd;
    struct stat st {};
    std::string problem;
    if (::fstat(fd, &st) != 0)
        problem = why(errno);
    else if (S_ISDIR(st.st_mode))
        problem = why(EISDIR);
    else if (!S_ISREG(st.st_mode))
        problem = "not a regular file";
    // A destructor does not run for an object whose constructor throws, so the descriptor has to
    // be closed here. The problem text is already built, as close may change errno.
    if (!problem.empty()) {
        ::close(fd);
        _handle = -1;
        throw ReadError(KIND_IO, "cannot read " + path + ": " + problem);
    }
    _size = std::uint64_t(st.st_size);
}

OpenFile::~OpenFile() {
    if (_handle >= 0) ::close(int(_handle));
}

// pread may return fewer bytes than asked, so the loop goes on until n bytes are in or it returns
// 0 at the end of the file. A call interrupted by a signal is retried from the same position.
std::size_t OpenFile::read_at(std::uint64_t off, std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(int(_handle), out + got, n - got, off_t(off + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw ReadError(KIND_IO, "cannot read " + _path + ": " + why(errno));
        if (r == 0) break;
        got += std::size_t(r);
    }
    return got;
}

}  // namespace rw
