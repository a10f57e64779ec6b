// The few calls into the operating system that reading and copying files need, one source per
// system (files_posix.cpp, files_win32.cpp). Paths are UTF-8 text everywhere in the program; the
// system's own form of a path exists only inside this layer. Failures come back as a
// std::error_code; on Windows the common ones are mapped to the C library's codes, so an error
// line reads the same on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// UTF-8 text to a path the system takes, and back, whatever the system's code page. On POSIX
// systems both are the bytes unchanged, so a name that is not UTF-8 still round-trips.
std::filesystem::path path_of(const std::string& utf8);
std::string utf8_of(const std::filesystem::path& path);
// The same with '/' between the parts on every system, as the program writes paths (Windows
// takes both separators).
std::string generic_utf8_of(const std::filesystem::path& path);

enum class FileKind { regular, folder, other };

// A point in time as the system keeps it for a file, to nanoseconds.
struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
};

struct FileInfo {
    FileKind kind = FileKind::other;
    std::uint64_t size = 0;
    // Together they name the file itself, whatever path or link reached it.
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    // Permission bits (0777). Windows knows only read-only or not: 0444 or 0644.
    unsigned mode = 0;
    FileTime accessed;
    FileTime modified;
    // When the file's data or its description last changed; no call can set it back. Windows
    // keeps no such time here, and it is the modified time there.
    FileTime changed;

    bool same_file(const FileInfo& other) const { return device == other.device && index == other.index; }
};

// The one owner of an open file: a descriptor on POSIX, a HANDLE on Windows.
class File {
public:
    File() = default;
    File(File&& other) noexcept : _handle(other._handle) { other._handle = NONE; }
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            std::error_code ignored;
            close(ignored);
            _handle = other._handle;
            other._handle = NONE;
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        std::error_code ignored;
        close(ignored);
    }

    // For reading, without blocking: a FIFO or device named like a model must not stall the
    // caller. Folders open too, so that info() can say what they are.
    static File open_read(const std::string& path, std::error_code& ec);
    // A new file that did not exist before, `prefix` and six random letters or digits in
    // `folder`, open for writing; its path goes into `path`.
    static File create_unique(const std::string& folder, std::string_view prefix, std::string& path,
                              std::error_code& ec);

    bool is_open() const { return _handle != NONE; }
    bool info(FileInfo& out, std::error_code& ec) const;
    // Up to n bytes at `offset` without moving a shared position; fewer only at the end.
    std::size_t read_at(std::uint64_t offset, void* out, std::size_t n, std::error_code& ec) const;
    bool write_all(const void* data, std::size_t n, std::error_code& ec);
    bool set_mode(unsigned mode, std::error_code& ec);
    bool set_times(const FileTime& accessed, const FileTime& modified, std::error_code& ec);
    // Onto the disk before the file is renamed into place.
    bool sync(std::error_code& ec);
    // Closes now; for a written file the last chance to see an error.
    bool close(std::error_code& ec);

private:
    static constexpr std::intptr_t NONE = -1;
    explicit File(std::intptr_t handle) : _handle(handle) {}
    std::intptr_t _handle = NONE;
};

// What is at a path, following links or (`follow_links` false) describing the link itself.
bool info_of(const std::string& path, bool follow_links, FileInfo& out, std::error_code& ec);

// One name in a folder and what it is, links followed.
struct FolderEntry {
    std::string name;
    FileKind kind = FileKind::other;
};
// The entries of `folder` ("." and ".." left out) in no particular order. A folder that cannot be
// read sets `ec`; an empty result without it is an empty folder. On Windows this asks the system
// itself, not the C runtime, whose listing stops at 260 characters of path.
std::vector<FolderEntry> folder_entries(const std::string& folder, std::error_code& ec);
// Whether the file at the path may be written by this process.
bool can_write(const std::string& path, std::error_code& ec);
// Renames `from` to `to`, replacing a file already there in one step.
bool replace_file(const std::string& from, const std::string& to, std::error_code& ec);
bool remove_file(const std::string& path);
// A new, empty folder only this user can enter, `prefix` and six random letters or digits, in
// the system's temporary folder; its path, or empty with `ec` set.
std::string make_temp_folder(std::string_view prefix, std::error_code& ec);

}  // namespace platform
