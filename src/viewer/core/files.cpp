/*
 * Copies batches of files, or bytes held in memory, onto their destinations, and supplies the
 * folder and name helpers around that. copy_files_preserving runs in two phases: each job is
 * checked and written to a temporary beside its destination, and only when all temporaries are
 * complete does the renaming begin. A failure in the first phase therefore leaves the destinations
 * as they were. Temporaries carry a fixed prefix, by which remove_copy_temporaries finds those
 * left in a folder. A failed batch reports the index of the failing job and a reason in words.
 */
#include "viewer/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include "viewer/core/utf8.h"

namespace kolvane {

namespace fs = std::filesystem;

namespace {

// Temporaries are named apart from their destination, so a legal destination name of any
// length still has a legal temporary beside it.
constexpr std::string_view TEMP_PREFIX = ".kolvane-copy-";
constexpr std::size_t TEMP_RANDOM = 6;  // mkstemp's XXXXXX

std::string errno_text(int e) { return std::strerror(e); }

bool write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            // A signal that arrives before any byte was written is a reason to try again, not a
            // failure.
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= std::size_t(w);
    }
    return true;
}

std::string folder_of(const std::string& path) {
    const fs::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

// One copy on its way: the open source and the temporary it is written to.
struct Pending {
    // Borrowed from the caller's vector, which must not change while the batch runs.
    const CopyJob* job;
    struct stat st {};
    // Empty means there is nothing to remove: not written yet, or already renamed.
    std::string tmp;
};

// Opened without blocking: a FIFO named like a model must not hang the export.
int open_source(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }

// Checks the opened source (none for bytes in memory) and the destination before anything is
// written.
bool check_job(const CopyJob& job, int src, struct stat& st, std::string& reason) {
    if (job.bytes != nullptr) {
        st = {};
        // Bytes in memory have no file to take a mode from, so the result gets 0644: the owner
        // writes, everyone reads.
        st.st_mode = S_IFREG | 0644;
    } else if (src < 0) {
        // errno must still be the one open_source left, so nothing that can change it may be put
        // between that call and this line.
        reason = "cannot open " + job.from + ": " + errno_text(errno);
        return false;
    } else if (::fstat(src, &st) != 0) {
        reason = "cannot read " + job.from + ": " + errno_text(errno);
        return false;
    } else if (!S_ISREG(st.st_mode)) {
        reason = job.from + " is not a regular file";
        return false;
    }
    // Checked before anything is written: replacing a file with itself would first empty it.
    struct stat dst {};
    // stat follows symbolic links, so a link to the source shows the source's own device and
    // inode. A destination that stat cannot examine, such as one that does not exist yet, skips
    // these checks.
    if (::stat(job.to.c_str(), &dst) == 0) {
        if (job.bytes == nullptr && dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) {
            reason = job.to + " is the source itself";
            return false;
        }
        if (S_ISDIR(dst.st_mode)) {
            reason = "cannot replace " + job.to + ": it is a folder";
            return false;
        }
        // rename asks for write permission on the folder only, so a read-only destination has to
        // be caught here.
        if (::access(job.to.c_str(), W_OK) != 0) {
            reason = "cannot replace " + job.to + ": " + errno_text(errno);
            return false;
        }
    }
    return true;
}

// Writes the source's bytes, mode and times into a new temporary beside the destination.
bool write_temporary(const CopyJob& job, int src, const struct stat& st, std::string& tmp, std::string& reason) {
    const std::string dir = folder_of(job.to);
    std::string name = (fs::path(dir) / (std::string(TEMP_PREFIX) + std::string(TEMP_RANDOM, 'X'))).string();
    Fd out(::mkstemp(name.data()));
    if (out.get() < 0) {
        reason = "cannot create a file in " + dir + ": " + errno_text(errno);
        return false;
    }
    const auto fail = [&](std::string_view what, const std::string& file) {
        // Saved first, because close and unlink may overwrite errno.
        const int e = errno;
        out.close_fd();
        ::unlink(name.c_str());
        reason = std::string(what) + file + ": " + errno_text(e);
        return false;
    };
    if (job.bytes != nullptr) {
        if (!write_all(out.get(), reinterpret_cast<const char*>(job.bytes->data()), job.bytes->size()))
            return fail("cannot write ", job.to);
    } else {
        // A regular file never blocks; the flag only had to keep the open from hanging.
        ::fcntl(src, F_SETFL, ::fcntl(src, F_GETFL) & ~O_NONBLOCK);
        char buffer[1 << 16];
        while (true) {
            const ssize_t r = ::read(src, buffer, sizeof buffer);
            if (r < 0) {
                if (errno == EINTR) continue;
                return fail("cannot read ", job.from);
            }
            if (r == 0) break;
            if (!write_all(out.get(), buffer, std::size_t(r))) return fail("cannot write ", job.to);
        }
    }
    // mkstemp creates the file with mode 0600, so the wanted bits are set explicitly, limited to
    // read, write and execute.
    if (::fchmod(out.get(), st.st_mode & 0777) != 0) return fail("cannot set permissions of ", job.to);
    // The times go last: any later write would move the modification time again.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // Jobs from memory keep the time of writing; their st is zeroed and would date the file to
    // 1970.
    if (job.bytes == nullptr && ::futimens(out.get(), times) != 0) return fail("cannot set the time of ", job.to);
    // The data is forced to disk before the rename gives it the destination's name; in the other
    // order a crash could leave that name on incomplete content.
    if (::fsync(out.get()) != 0) return fail("cannot write ", job.to);
    // close can report a write error held back until now, so its result counts as part of the
    // copy.
    if (out.close_fd() != 0) return fail("cannot write ", job.to);
    // Set only on success: a failure after mkstemp has already removed the file through `fail`,
    // and tmp stays empty.
    tmp = name;
    return true;
}

}  // namespace

bool is_folder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(fs::path(path), ec);
}

bool make_folder(const std::string& path, std::string& reason) {
    std::error_code ec;
    fs::create_directories(fs::path(path), ec);
    // Success is judged by the folder being there and not by ec, so a folder that already existed
    // is fine.
    if (is_folder(path)) return true;
    std::string ignored;
    if (ec) {
        reason = ec.message();
    } else if (name_use(path, ignored) == NameUse::taken) {
        reason = "a file of that name is in the way";
    } else {
        reason = "it could not be created";
    }
    return false;
}

NameUse name_use(const std::string& path, std::string& reason) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link counts as taken.
    if (::lstat(path.c_str(), &st) == 0) return NameUse::taken;
    if (errno == ENOENT) return NameUse::free;
    reason = "cannot use " + path + ": " + errno_text(errno);
    return NameUse::unknown;
}

std::string fit_utf8(const std::string& utf8, std::size_t max_bytes) {
    if (utf8.size() <= max_bytes) return utf8;
    std::size_t end = 0;
    while (end < utf8.size()) {
        char32_t cp;
        const std::size_t n = decode_utf8(utf8, end, cp);
        // Only whole code points are kept: with 2 bytes allowed, "aé" (1 + 2 bytes) is cut to "a".
        if (end + n > max_bytes) break;
        end += n;
    }
    std::string cut = utf8.substr(0, end);
    while (!cut.empty() && (cut.back() == ' ' || cut.back() == '.')) cut.pop_back();
    return cut;
}

// The suffix is kept whole and the stem gives way. "car", 2 and ".dff" give "car (2).dff", while k
// = 1 gives "car.dff". If the suffix alone fills the limit, room is 0 and nothing of the stem
// remains.
std::string numbered_file_name(const std::string& stem, int k, const std::string& extension) {
    const std::string suffix = (k > 1 ? " (" + std::to_string(k) + ")" : std::string()) + extension;
    const std::size_t room = suffix.size() < MAX_FILE_NAME_BYTES ? MAX_FILE_NAME_BYTES - suffix.size() : 0;
    return fit_utf8(stem, room) + suffix;
}

std::optional<int> first_free_number(const std::function<NameUse(int k)>& use) {
    for (int k = 1;; ++k) {
        switch (use(k)) {
        case NameUse::free: return k;
        case NameUse::unknown: return std::nullopt;
        case NameUse::taken: break;
        }
        // Tested before ++k, which would overflow int.
        if (k == std::numeric_limits<int>::max()) return std::nullopt;
    }
}

std::optional<CopyFailure> copy_files_preserving(const std::vector<CopyJob>& jobs) {
    std::vector<Pending> pending;
    const auto remove_temporaries = [&] {
        for (const Pending& p : pending)
            if (!p.tmp.empty()) ::unlink(p.tmp.c_str());
    };
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Pending p{&jobs[i], {}, {}};
        Fd src(jobs[i].bytes != nullptr ? -1 : open_source(jobs[i].from));
        std::string reason;
        if (!check_job(jobs[i], src.get(), p.st, reason) || !write_temporary(jobs[i], src.get(), p.st, p.tmp, reason)) {
            remove_temporaries();
            return CopyFailure{i, reason};
        }
        pending.push_back(p);
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (::rename(pending[i].tmp.c_str(), pending[i].job->to.c_str()) == 0) {
            pending[i].tmp.clear();
            continue;
        }
        // Built before the unlink calls below, which may change errno.
        const std::string reason = "cannot replace " + pending[i].job->to + ": " + errno_text(errno);
        for (std::size_t j = 0; j < i; ++j) ::unlink(pending[j].job->to.c_str());
        remove_temporaries();
        return CopyFailure{i, reason};
    }
    return std::nullopt;
}

bool copy_file_preserving(const std::string& from, const std::string& to, std::string& reason) {
    const auto failure = copy_files_preserving({{from, to}});
    if (failure) reason = failure->reason;
    return !failure;
}

// Matches exactly what write_temporary can produce: the 14 bytes of the prefix and 6 ASCII letters
// or digits, 20 in all. The strict test matters because remove_copy_temporaries deletes what
// passes it.
bool is_copy_temporary_name(const std::string& file_name) {
    if (file_name.size() != TEMP_PREFIX.size() + TEMP_RANDOM || !file_name.starts_with(TEMP_PREFIX)) return false;
    for (std::size_t i = TEMP_PREFIX.size(); i < file_name.size(); ++i) {
        const char c = file_name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

std::size_t remove_copy_temporaries(const std::string& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    // The error_code forms do not throw: a folder that cannot be opened gives the end iterator,
    // and the result is 0.
    for (fs::directory_iterator it(fs::path(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_copy_temporary_name(name)) continue;
        std::error_code type_ec;
        // Looks at the entry itself and not at a link's target, so symbolic links and folders with
        // a matching name stay.
        if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace kolvane
