// Child programs on Windows: CreateProcessW with two anonymous pipes, the command line quoted
// as the C runtime splits it again, each child in a Job object of its own.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "platform/files.h"
#include "platform/process.h"

namespace platform {

namespace {

std::error_code last_error() { return {int(GetLastError()), std::system_category()}; }

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

void close_handle(std::intptr_t& h) {
    if (h != -1) CloseHandle(handle_of(h));
    h = -1;
}

// One argument as CommandLineToArgvW reads it back: quotes around, backslashes doubled only
// where a quote follows them.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line.push_back(L' ');
    line.push_back(L'"');
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        line.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        line.push_back(c);
    }
    line.append(slashes * 2, L'\\');
    line.push_back(L'"');
}

// A Job object that ends its processes when its last handle closes (so also when this process
// ends, however it ends) and ends a process that crashes at once, without the system's crash
// dialog, which would otherwise hold it until someone clicks. Null when the system makes none.
HANDLE make_job(const ChildLimits& limits) {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (limits.memory_bytes > 0) {
        info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        info.ProcessMemoryLimit = SIZE_T(std::min<std::uint64_t>(limits.memory_bytes, std::numeric_limits<SIZE_T>::max()));
    }
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

}  // namespace

std::string own_program_path() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0 || n >= path.size()) return {};
    path.resize(n);
    return utf8_of(std::filesystem::path(path));
}

std::string user_cache_base() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !*local) return {};
    return generic_utf8_of(std::filesystem::path(local));
}

std::vector<std::string> utf8_arguments(int, char**) {
    std::vector<std::string> args;
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) return args;
    for (int i = 1; i < n; ++i) args.push_back(utf8_of(std::filesystem::path(wide[i])));
    LocalFree(wide);
    return args;
}

void raw_standard_streams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

Child Child::start(const std::string& program, const std::vector<std::string>& args, std::error_code& ec,
                   const ChildLimits& limits) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0)) {
        ec = last_error();
        return {};
    }
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
        ec = last_error();
        CloseHandle(in_read);
        CloseHandle(in_write);
        return {};
    }
    // Only the child's ends are inherited.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);

    const std::wstring exe = path_of(program).native();
    std::wstring line;
    append_quoted(line, exe);
    for (const std::string& a : args) append_quoted(line, path_of(a).native());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    // Suspended until it is in its job, so it reads nothing outside its limits. A console
    // program started by one without a console (Explorer's helpers) would open a console window
    // of its own; its standard handles are the pipes either way.
    const DWORD flags = CREATE_SUSPENDED | (GetConsoleWindow() ? 0 : CREATE_NO_WINDOW);
    const BOOL made = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                     &startup, &info);
    if (!made) ec = last_error();
    CloseHandle(in_read);
    CloseHandle(out_write);
    if (!made) {
        CloseHandle(in_write);
        CloseHandle(out_read);
        return {};
    }
    Child child;
    child._pid = reinterpret_cast<std::intptr_t>(info.hProcess);
    child._input = reinterpret_cast<std::intptr_t>(in_write);
    child._output = reinterpret_cast<std::intptr_t>(out_read);
    const HANDLE job = make_job(limits);
    if (job && AssignProcessToJobObject(job, info.hProcess)) {
        child._job = reinterpret_cast<std::intptr_t>(job);
    } else {
        // Without its job the child only loses its limits and its end with ours; one that was
        // given limits does not run without them.
        if (job) CloseHandle(job);
        if (limits.memory_bytes > 0) {
            ec = last_error();
            if (!ec) ec = std::make_error_code(std::errc::operation_not_supported);
            TerminateProcess(info.hProcess, 1);
            CloseHandle(info.hThread);
            child.finish();
            return {};
        }
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    return child;
}

bool Child::write_all(const void* data, std::size_t n, std::error_code& ec) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        if (_input == NONE) {
            ec = std::make_error_code(std::errc::broken_pipe);
            return false;
        }
        DWORD k = 0;
        const DWORD chunk = DWORD(std::min<std::size_t>(n, std::numeric_limits<DWORD>::max()));
        if (!WriteFile(handle_of(_input), p, chunk, &k, nullptr)) {
            ec = last_error();
            return false;
        }
        p += k;
        n -= k;
    }
    return true;
}

std::size_t Child::read_some(void* out, std::size_t n, std::error_code& ec) {
    if (_output == NONE) return 0;
    DWORD k = 0;
    const DWORD chunk = DWORD(std::min<std::size_t>(n, std::numeric_limits<DWORD>::max()));
    if (!ReadFile(handle_of(_output), out, chunk, &k, nullptr)) {
        // The child closing its end is the end of its output, not an error.
        if (GetLastError() != ERROR_BROKEN_PIPE) ec = last_error();
        return 0;
    }
    return k;
}

int Child::finish() {
    bool timed_out = false;
    return finish_within(std::chrono::milliseconds(INFINITE), timed_out);
}

int Child::finish_within(std::chrono::milliseconds limit, bool& timed_out) {
    timed_out = false;
    close_handle(_input);
    close_handle(_output);
    int result = -1;
    if (_pid != NONE) {
        const DWORD wait = DWORD(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INFINITE));
        const DWORD waited = WaitForSingleObject(handle_of(_pid), wait);
        if (waited == WAIT_TIMEOUT) {
            timed_out = true;
            if (_job == NONE || !TerminateJobObject(handle_of(_job), 1)) TerminateProcess(handle_of(_pid), 1);
            WaitForSingleObject(handle_of(_pid), INFINITE);
        } else if (DWORD code = 0; waited == WAIT_OBJECT_0 && GetExitCodeProcess(handle_of(_pid), &code)) {
            result = int(code);
        }
        close_handle(_pid);
    }
    // Closing the job ends whatever the child started and left running.
    close_handle(_job);
    return result;
}

}  // namespace platform
