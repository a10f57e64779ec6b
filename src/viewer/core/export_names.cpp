/*
 * Turns model names and paths into file names for exports, and copies one file with its permission
 * bits and times. The naming half works on strings alone: default_export_name sends the model path
 * and then the internal name through clean_export_stem, so both obey the same character rules. The
 * copying half checks source and destination first, fills a temporary file in the destination's
 * folder and renames it last; failures come back as text in `reason`.
 */
#include "viewer/core/export_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "rw/text.h"
#include "viewer/core/listing.h"
#include "viewer/core/utf8.h"

namespace kolvane {

namespace fs = std::filesystem;

namespace {

bool invalid_in_file_name(char c) {
    // Plain char may be signed; without the cast a UTF-8 byte such as 0xC3 would compare below
    // 0x20 and count as a control character.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}

// The final extension: from the last dot of the final component, provided something other than
// a dot comes before it there, so ".hidden" and "..." keep their dots.
std::string without_extension(const std::string& n) {
    const auto dot = n.rfind('.');
    if (dot == std::string::npos) return n;
    const auto sep = n.find_last_of("/\\");
    const std::size_t start = sep == std::string::npos ? 0 : sep + 1;
    // The last dot belongs to a folder here, as in "a.b/c", so the final component has no
    // extension to cut.
    if (sep != std::string::npos && dot < start) return n;
    for (std::size_t i = start; i < dot; ++i) {
        if (n[i] != '.') return n.substr(0, dot);
    }
    return n;
}

std::string errno_text(int e) { return std::strerror(e); }

// Owns one descriptor and closes it when it goes out of scope. Copying is deleted because two
// owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : _fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close_fd(); }
    int get() const { return _fd; }
    int close_fd() {
        if (_fd < 0) return 0;
        const int r = ::close(_fd);
        // Marks it closed, so the destructor does nothing after an explicit close_fd.
        _fd = -1;
        return r;
    }

private:
    int _fd;
};

bool write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than offered: after 4 of 10, the loop goes on with the
        // remaining 6.
        data += w;
        n -= std::size_t(w);
    }
    return true;
}

}  // namespace

std::string clean_export_stem(const std::optional<std::string>& name, const std::string& fallback) {
    // Trimmed before the replacement, which would turn a control character at either end into a
    // "_" that stays.
    std::string s = trim_unicode_white_space(without_extension(name.value_or(std::string())));
    for (char& c : s) {
        if (invalid_in_file_name(c)) c = '_';
    }
    const auto keep = s.find_first_not_of(" .");
    // A missing name, or one made only of blanks and dots, ends here; the fallback is returned as
    // given, without cleaning.
    if (keep == std::string::npos) return fallback;
    s = s.substr(keep, s.find_last_not_of(" .") - keep + 1);
    return s;
}

std::string default_export_name(const rw::Model* model, const std::string& dff_path) {
    const std::string file_stem = clean_export_stem(path_file_name(dff_path));
    if (model != nullptr && model->error.empty()) {
        const auto names = model->display_names();
        // The file stem is the fallback here, so an internal name that cleans to nothing still
        // yields the model file's name.
        if (!names.empty()) return clean_export_stem(rw::latin1_to_utf8(names.front()), file_stem);
    }
    return file_stem;
}

std::string replace_question(const std::vector<std::string>& existing_names) {
    std::string q = "Replace existing exported file";
    if (existing_names.size() > 1) q += "s";
    q += "?\n";
    for (std::size_t i = 0; i < existing_names.size(); ++i) {
        if (i > 0) q += "\n";
        q += existing_names[i];
    }
    return q;
}

bool copy_file_preserving(const std::string& from, const std::string& to, std::string& reason) {
    Fd src(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (src.get() < 0) {
        reason = "cannot open " + from + ": " + errno_text(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(src.get(), &st) != 0) {
        reason = "cannot read " + from + ": " + errno_text(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = from + " is not a regular file";
        return false;
    }
    // Checked before anything is written: replacing a file with itself would first empty it.
    struct stat dst {};
    if (::stat(to.c_str(), &dst) == 0) {
        if (dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) {
            reason = to + " is the source itself";
            return false;
        }
        // rename needs write permission on the folder only, so without this check a read-only
        // destination would be replaced.
        if (::access(to.c_str(), W_OK) != 0) {
            reason = "cannot replace " + to + ": " + errno_text(errno);
            return false;
        }
    }

    // Written beside the destination and renamed over it, so a failed copy never leaves a
    // half-written file under the destination's name.
    const fs::path target(to);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string tmp_name = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp fills in the X's in place, so tmp_name is the real file's name from here on. For
    // "a/b.dff" the pattern is "a/.b.dff.XXXXXX".
    Fd out(::mkstemp(tmp_name.data()));
    if (out.get() < 0) {
        reason = "cannot create a file in " + dir.string() + ": " + errno_text(errno);
        return false;
    }
    // Callers build `why` from errno before this body runs, so close and unlink cannot disturb the
    // error that is reported.
    const auto fail = [&](const std::string& why) {
        out.close_fd();
        ::unlink(tmp_name.c_str());
        reason = why;
        return false;
    };

    char buffer[1 << 16];
    while (true) {
        const ssize_t r = ::read(src.get(), buffer, sizeof buffer);
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail("cannot read " + from + ": " + errno_text(errno));
        }
        if (r == 0) break;
        if (!write_all(out.get(), buffer, std::size_t(r))) return fail("cannot write " + to + ": " + errno_text(errno));
    }
    // mkstemp creates the file with mode 0600, so the source's bits must be set explicitly; the
    // mask drops set-user-ID, set-group-ID and sticky.
    if (::fchmod(out.get(), st.st_mode & 0777) != 0) return fail("cannot set permissions of " + to + ": " + errno_text(errno));
    // The times go last: any later write would move the modification time again.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0) return fail("cannot set the time of " + to + ": " + errno_text(errno));
    if (::fsync(out.get()) != 0) return fail("cannot write " + to + ": " + errno_text(errno));
    if (out.close_fd() != 0) return fail("cannot write " + to + ": " + errno_text(errno));
    if (::rename(tmp_name.c_str(), to.c_str()) != 0) {
        // Kept before unlink, which may overwrite errno.
        const int e = errno;
        ::unlink(tmp_name.c_str());
        reason = "cannot replace " + to + ": " + errno_text(e);
        return false;
    }
    return true;
}

}  // namespace kolvane
