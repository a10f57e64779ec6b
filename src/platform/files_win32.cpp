// The file layer on Windows: HANDLEs from CreateFileW, ReadFile at an offset, MoveFileExW. The
// program's UTF-8 paths become UTF-16 here, so names in any script reach the right file.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <random>

#include "platform/files.h"

namespace platform {

namespace {

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t IO_CHUNK = std::size_t(1) << 30;
// FILETIME counts 100-nanosecond steps from 1601; POSIX time counts seconds from 1970.
constexpr std::int64_t TICKS_PER_SECOND = 10'000'000;
constexpr std::int64_t SECONDS_1601_TO_1970 = 11'644'473'600;

// The codes a user meets most, as the C library names them, so that "No such file or
// directory" reads the same as on POSIX systems; the rest in the system's own words.
std::error_code error_of(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return std::make_error_code(std::errc::permission_denied);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return std::make_error_code(std::errc::file_exists);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_FILENAME_EXCED_RANGE: return std::make_error_code(std::errc::filename_too_long);
    case ERROR_INVALID_NAME: return std::make_error_code(std::errc::invalid_argument);
    case ERROR_DIRECTORY: return std::make_error_code(std::errc::not_a_directory);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return std::make_error_code(std::errc::not_enough_memory);
    default: return {int(code), std::system_category()};
    }
}

std::error_code last_error() { return error_of(GetLastError()); }

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::wstring wide(const std::string& utf8) { return path_of(utf8).native(); }

FileTime time_of(const FILETIME& ft) {
    const std::int64_t ticks = std::int64_t((std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return {ticks / TICKS_PER_SECOND - SECONDS_1601_TO_1970, (ticks % TICKS_PER_SECOND) * 100};
}

FILETIME filetime_of(const FileTime& t) {
    const std::uint64_t ticks =
        std::uint64_t((t.seconds + SECONDS_1601_TO_1970) * TICKS_PER_SECOND + t.nanoseconds / 100);
    return {DWORD(ticks & 0xFFFFFFFFu), DWORD(ticks >> 32)};
}

bool info_of_handle(HANDLE h, FileInfo& out, std::error_code& ec) {
    out = FileInfo{};
    // A pipe, console or other device: never a disk file, and a read from it could wait.
    if (GetFileType(h) != FILE_TYPE_DISK) return true;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        ec = last_error();
        return false;
    }
    out.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::folder : FileKind::regular;
    out.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    out.device = info.dwVolumeSerialNumber;
    out.index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    out.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
    out.accessed = time_of(info.ftLastAccessTime);
    out.modified = time_of(info.ftLastWriteTime);
    out.changed = out.modified;
    return true;
}

// Six letters or digits, as mkstemp makes them.
std::string random_letters() {
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof ALPHABET - 2);
    std::string out(6, 'X');
    for (char& c : out) c = ALPHABET[pick(engine)];
    return out;
}

}  // namespace

std::filesystem::path path_of(const std::string& utf8) {
    if (utf8.empty() || utf8.size() > std::size_t(std::numeric_limits<int>::max())) return {};
    // Bytes that are not UTF-8 become U+FFFD, which names no file a user made.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return std::filesystem::path(std::move(out));
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::wstring& w = path.native();
    if (w.empty() || w.size() > std::size_t(std::numeric_limits<int>::max())) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string generic_utf8_of(const std::filesystem::path& path) {
    return utf8_of(std::filesystem::path(path.generic_wstring()));
}

File File::open_read(const std::string& path, std::error_code& ec) {
    // Others may go on reading, writing, renaming or deleting the file, as on POSIX systems.
    // Folders open only with backup semantics; info() then says what they are.
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ec = last_error();
        return File();
    }
    return File(reinterpret_cast<std::intptr_t>(h));
}

File File::create_unique(const std::string& folder, std::string_view prefix, std::string& path, std::error_code& ec) {
    const std::filesystem::path dir = path_of(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path name = dir / path_of(std::string(prefix) + random_letters());
        const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            path = utf8_of(name);
            return File(reinterpret_cast<std::intptr_t>(h));
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            ec = error_of(code);
            return File();
        }
    }
    ec = std::make_error_code(std::errc::file_exists);
    return File();
}

std::string make_temp_folder(std::string_view prefix, std::error_code& ec) {
    std::wstring base(MAX_PATH + 1, L'\0');
    const DWORD n = GetTempPathW(DWORD(base.size()), base.data());
    if (n == 0 || n > base.size()) {
        ec = n == 0 ? last_error() : std::make_error_code(std::errc::filename_too_long);
        return {};
    }
    base.resize(n);
    // The new folder inherits the temporary folder's access, which is the user's own.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path dir = std::filesystem::path(base) / path_of(std::string(prefix) + random_letters());
        if (CreateDirectoryW(dir.c_str(), nullptr)) return utf8_of(dir);
        const DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) {
            ec = error_of(code);
            return {};
        }
    }
    ec = std::make_error_code(std::errc::file_exists);
    return {};
}

bool File::info(FileInfo& out, std::error_code& ec) const { return info_of_handle(handle_of(_handle), out, ec); }

std::size_t File::read_at(std::uint64_t offset, void* out, std::size_t n, std::error_code& ec) const {
    std::size_t got = 0;
    while (got < n) {
        // The offset rides in an OVERLAPPED, as pread takes one.
        OVERLAPPED at{};
        const std::uint64_t pos = offset + got;
        at.Offset = DWORD(pos & 0xFFFFFFFFu);
        at.OffsetHigh = DWORD(pos >> 32);
        DWORD r = 0;
        if (!ReadFile(handle_of(_handle), static_cast<char*>(out) + got, DWORD(std::min(n - got, IO_CHUNK)), &r, &at)) {
            const DWORD code = GetLastError();
            if (code != ERROR_HANDLE_EOF) ec = error_of(code);
            break;
        }
        if (r == 0) break;
        got += r;
    }
    return got;
}

bool File::write_all(const void* data, std::size_t n, std::error_code& ec) {
    const char* at = static_cast<const char*>(data);
    while (n > 0) {
        DWORD w = 0;
        if (!WriteFile(handle_of(_handle), at, DWORD(std::min(n, IO_CHUNK)), &w, nullptr)) {
            ec = last_error();
            return false;
        }
        at += w;
        n -= w;
    }
    return true;
}

bool File::set_mode(unsigned mode, std::error_code& ec) {
    // Only the owner's write bit has a Windows counterpart: the read-only attribute. Zero times
    // leave the file's times as they are.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    if (SetFileInformationByHandle(handle_of(_handle), FileBasicInfo, &basic, sizeof basic)) return true;
    ec = last_error();
    return false;
}

bool File::set_times(const FileTime& accessed, const FileTime& modified, std::error_code& ec) {
    const FILETIME a = filetime_of(accessed);
    const FILETIME m = filetime_of(modified);
    if (SetFileTime(handle_of(_handle), nullptr, &a, &m)) return true;
    ec = last_error();
    return false;
}

bool File::sync(std::error_code& ec) {
    if (FlushFileBuffers(handle_of(_handle))) return true;
    ec = last_error();
    return false;
}

bool File::close(std::error_code& ec) {
    if (_handle == NONE) return true;
    const BOOL ok = CloseHandle(handle_of(_handle));
    _handle = NONE;
    if (ok) return true;
    ec = last_error();
    return false;
}

bool info_of(const std::string& path, bool follow_links, FileInfo& out, std::error_code& ec) {
    // Attributes alone are asked for: they can be read even where the data cannot.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE h = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ec = last_error();
        return false;
    }
    const bool ok = info_of_handle(h, out, ec);
    CloseHandle(h);
    return ok;
}

bool can_write(const std::string& path, std::error_code& ec) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        ec = last_error();
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        ec = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    return true;
}

bool replace_file(const std::string& from, const std::string& to, std::error_code& ec) {
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    ec = last_error();
    return false;
}

bool remove_file(const std::string& path) { return DeleteFileW(wide(path).c_str()) != 0; }

std::vector<FolderEntry> folder_entries(const std::string& folder, std::error_code& ec) {
    std::vector<FolderEntry> out;
    ec.clear();
    // An empty name would list the current folder; std::filesystem refuses it too.
    if (folder.empty()) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return out;
    }
    std::wstring pattern = wide(folder);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
        // A drive's root holds no "." or "..": nothing matching is an empty folder there.
        if (GetLastError() != ERROR_FILE_NOT_FOUND) ec = last_error();
        return out;
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const FileKind kind = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::folder : FileKind::regular;
        out.push_back({utf8_of(std::filesystem::path(std::wstring(name))), kind});
    } while (FindNextFileW(h, &found));
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        ec = last_error();
        out.clear();
    }
    FindClose(h);
    return out;
}

}  // namespace platform
