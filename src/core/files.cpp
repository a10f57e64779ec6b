/*
 * Copies files in two phases and answers the naming questions that come before a copy. Each job is
 * first checked and written to a temporary beside its destination; once every temporary is
 * complete, they are renamed into place in job order. The list of pending copies links the phases
 * and tells the cleanup what to remove after a failure. The name helpers probe the file system and
 * shorten or number a name until it is free, and a separate sweep finds leftover temporaries by
 * the shape of their names.
 */
#include "core/files.h"

#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "rw/files.h"
#include "core/utf8.h"

namespace kolvane {

namespace fs = std::filesystem;

namespace {

// Temporaries are named apart from their destination, so a legal destination name of any
// length still has a legal temporary beside it.
constexpr std::string_view TEMP_PREFIX = ".kolvane-copy-";
constexpr std::size_t TEMP_RANDOM = 6;  // mkstemp's XXXXXX

// A bare file name has no parent, so "." stands for the current folder, where its temporary must
// be created.
std::string folder_of(const std::string& path) {
    const fs::path p = platform::path_of(path);
    return p.has_parent_path() ? platform::utf8_of(p.parent_path()) : std::string(".");
}

// One copy on its way: the open source and the temporary it is written to.
struct Pending {
    // Points into the caller's vector, which must stay unchanged while the copies are pending.
    const CopyJob* job;
    platform::FileInfo info;
    std::string tmp;
};

// Opens the source (none for bytes in memory) without blocking, so a FIFO named like a model
// cannot hang the export, and checks it and the destination before anything is written. A
// source inside an archive is read in place, bounded by its entry.
bool check_job(const CopyJob& job, std::unique_ptr<rw::OpenFile>& src, platform::FileInfo& info, std::string& reason) {
    std::error_code ec;
    if (job.bytes != nullptr) {
        // Bytes in memory have no file to ask, so the mode that write_temporary applies later is
        // filled in here.
        info = {};
        info.kind = platform::FileKind::regular;
        info.mode = 0644;
    } else {
        try {
            src = std::make_unique<rw::OpenFile>(job.from);
        } catch (const rw::ReadError& e) {
            const std::string why = e.what();
            // Rewords the reader's message for this one case; its other messages are passed on as
            // they are.
            reason = why.ends_with(": not a regular file") ? job.from + " is not a regular file" : why;
            return false;
        }
        info = src->info();
    }
    // Checked before anything is written: replacing a file with itself would first empty it.
    platform::FileInfo dst;
    if (platform::info_of(job.to, true, dst, ec)) {
        // Compares the files themselves, not the path texts, so another spelling of the source's
        // path is caught too. Bytes in memory have no source file to collide with.
        if (job.bytes == nullptr && dst.same_file(info)) {
            reason = job.to + " is the source itself";
            return false;
        }
        if (dst.kind == platform::FileKind::folder) {
            reason = "cannot replace " + job.to + ": it is a folder";
            return false;
        }
        // On POSIX a rename needs write access to the folder, not to the file it replaces, so a
        // read-only destination has to be refused explicitly.
        if (!platform::can_write(job.to, ec)) {
            reason = "cannot replace " + job.to + ": " + ec.message();
            return false;
        }
    }
    return true;
}

// Writes the source's bytes, mode and times into a new temporary beside the destination.
bool write_temporary(const CopyJob& job, rw::OpenFile* src, const platform::FileInfo& info, std::string& tmp,
                     std::string& reason) {
    const std::string dir = folder_of(job.to);
    std::string name;
    std::error_code ec;
    // In the destination's own folder, so the later rename stays within one file system and need
    // not copy data.
    platform::File out = platform::File::create_unique(dir, TEMP_PREFIX, name, ec);
    if (!out.is_open()) {
        reason = "cannot create a file in " + dir + ": " + ec.message();
        return false;
    }
    const auto fail = [&](std::string_view what, const std::string& file) {
        // The close gets its own error code, so ec still holds the failure that the reason
        // reports. Closing comes before removal because Windows may refuse to delete an open file.
        std::error_code ignored;
        out.close(ignored);
        platform::remove_file(name);
        reason = std::string(what) + file + ": " + ec.message();
        return false;
    };
    if (job.bytes != nullptr) {
        if (!out.write_all(job.bytes->data(), job.bytes->size(), ec)) return fail("cannot write ", job.to);
    } else {
        std::uint8_t buffer[1 << 16];
        // Advances by the bytes really read, so a short read is no problem; 0 marks the end. With
        // full reads, a source of 150000 bytes is read at 0, 65536 and 131072, and the read at
        // 150000 ends the loop.
        for (std::uint64_t at = 0;;) {
            std::size_t r = 0;
            try {
                r = src->read_at(at, buffer, sizeof buffer);
            } catch (const rw::ReadError& e) {
                std::error_code ignored;
                out.close(ignored);
                platform::remove_file(name);
                reason = e.what();
                return false;
            }
            if (r == 0) break;
            if (!out.write_all(buffer, r, ec)) return fail("cannot write ", job.to);
            at += r;
        }
    }
    if (!out.set_mode(info.mode, ec)) return fail("cannot set permissions of ", job.to);
    // The times go last: any later write would move the modification time again.
    if (job.bytes == nullptr && !out.set_times(info.accessed, info.modified, ec))
        return fail("cannot set the time of ", job.to);
    if (!out.sync(ec)) return fail("cannot write ", job.to);
    // Checked as well, since a system may report a delayed write error only at close.
    if (!out.close(ec)) return fail("cannot write ", job.to);
    // Set only on success: on each failure above the temporary is already removed, and the
    // caller's tmp stays empty.
    tmp = name;
    return true;
}

}  // namespace

// Follows the path operator's rule that an absolute name replaces the folder instead of being
// appended to it.
std::string path_in(const std::string& folder, const std::string& name) {
    return platform::utf8_of(platform::path_of(folder) / platform::path_of(name));
}

// A path without a folder part gives just the name, relative to the current folder.
std::string sibling_path(const std::string& path, const std::string& name) {
    return platform::utf8_of(platform::path_of(path).parent_path() / platform::path_of(name));
}

// Here and in the two tests below, the error-code overload makes a failed query answer false
// instead of throwing.
bool is_folder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(platform::path_of(path), ec);
}

bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(platform::path_of(path), ec);
}

bool path_exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(platform::path_of(path), ec);
}

bool make_folder(const std::string& path, std::string& reason) {
    std::error_code ec;
    fs::create_directories(platform::path_of(path), ec);
    // Judged by the result, not by ec or the return value: create_directories also returns false
    // for a folder that already existed.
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
    platform::FileInfo info;
    std::error_code ec;
    // False looks at a link itself rather than its target, so a dangling link still counts as
    // taken.
    if (platform::info_of(path, false, info, ec)) return NameUse::taken;
    if (ec == std::errc::no_such_file_or_directory) return NameUse::free;
    reason = "cannot use " + path + ": " + ec.message();
    return NameUse::unknown;
}

std::string fit_utf8(const std::string& utf8, std::size_t max_bytes) {
    // Text that fits is returned untouched, including blanks or dots at its end.
    if (utf8.size() <= max_bytes) return utf8;
    std::size_t end = 0;
    while (end < utf8.size()) {
        char32_t cp;
        const std::size_t n = decode_utf8(utf8, end, cp);
        // Stops before a character that would cross the limit: "aé" takes 3 bytes, so with a limit
        // of 2 only "a" remains.
        if (end + n > max_bytes) break;
        end += n;
    }
    std::string cut = utf8.substr(0, end);
    while (!cut.empty() && (cut.back() == ' ' || cut.back() == '.')) cut.pop_back();
    return cut;
}

std::string numbered_file_name(const std::string& stem, int k, const std::string& extension) {
    const std::string suffix = (k > 1 ? " (" + std::to_string(k) + ")" : std::string()) + extension;
    // The suffix is kept whole and the stem gives way: for k = 2 and ".dff" the suffix " (2).dff"
    // takes 8 bytes, leaving 247 for the stem. The comparison keeps the unsigned subtraction from
    // wrapping.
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
        // Leaves before ++k could overflow, which is undefined for a signed int.
        if (k == std::numeric_limits<int>::max()) return std::nullopt;
    }
}

std::optional<CopyFailure> copy_files_preserving(const std::vector<CopyJob>& jobs) {
    std::vector<Pending> pending;
    const auto remove_temporaries = [&] {
        for (const Pending& p : pending)
            if (!p.tmp.empty()) platform::remove_file(p.tmp);
    };
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Pending p{&jobs[i], {}, {}};
        std::unique_ptr<rw::OpenFile> src;
        std::string reason;
        // A job that fails here leaves no temporary of its own, so the cleanup covers just the
        // earlier jobs. The source is closed at the end of each round, so many jobs do not hold
        // many files open.
        if (!check_job(jobs[i], src, p.info, reason) || !write_temporary(jobs[i], src.get(), p.info, p.tmp, reason)) {
            remove_temporaries();
            return CopyFailure{i, reason};
        }
        pending.push_back(p);
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        std::error_code ec;
        if (platform::replace_file(pending[i].tmp, pending[i].job->to, ec)) {
            // The temporary's name is gone after the rename; clearing it makes a later cleanup
            // skip this entry.
            pending[i].tmp.clear();
            continue;
        }
        const std::string reason = "cannot replace " + pending[i].job->to + ": " + ec.message();
        // If the second of three renames fails, the first job's destination is removed here, then
        // the temporaries of the second and third.
        for (std::size_t j = 0; j < i; ++j) platform::remove_file(pending[j].job->to);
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

bool is_copy_temporary_name(const std::string& file_name) {
    // The prefix has 14 characters, so a match has exactly 20, such as ".kolvane-copy-a1B2c3". The
    // length test also keeps the loop below within the name.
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
    // An error opening or advancing the listing ends the sweep with the count so far; an
    // unreadable folder gives 0.
    for (fs::directory_iterator it(platform::path_of(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = platform::utf8_of(it->path().filename());
        if (!is_copy_temporary_name(name)) continue;
        // Kept apart from ec, so one entry that cannot be examined is passed over without ending
        // the sweep.
        std::error_code type_ec;
        // Does not follow links, so a link bearing such a name is left alone.
        if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
        if (platform::remove_file(platform::utf8_of(it->path()))) ++removed;
    }
    return removed;
}

}  // namespace kolvane
