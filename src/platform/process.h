// Another program of ours run as a child, talking through its standard input and output: the
// CLI hands its drawing to a helper this way and so links no GUI library itself. One source per
// system (process_posix.cpp, process_win32.cpp); paths are UTF-8 as everywhere else.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

// The path of the running program itself; empty when the system does not say.
std::string own_program_path();
// Where the user's programs keep caches, as Qt's cache location starts: $XDG_CACHE_HOME when it
// is absolute, else ~/.cache, on POSIX systems; %LOCALAPPDATA% on Windows. Empty when the
// environment names none.
std::string user_cache_base();
// main's arguments after the program's name, as UTF-8 like every path of the program: on POSIX
// systems the bytes given (any file name passes), on Windows the wide command line, never the
// ANSI code page main's argv is in.
std::vector<std::string> utf8_arguments(int argc, char** argv);
// Standard output and error pass the program's bytes unchanged: Windows' C runtime would
// otherwise write every "\n" as "\r\n", and lines written for scripts are to read the same on
// every system. Nothing to do on POSIX systems.
void raw_standard_streams();

// What a child may take: one that reads untrusted files for a process that must outlive it
// (Explorer's thumbnail handler) is stopped before it takes that process's memory with it.
struct ChildLimits {
    // Memory the child may commit; 0 for no limit. Windows counts the child's committed
    // memory (a Job object), Linux its address space (RLIMIT_AS).
    std::uint64_t memory_bytes = 0;
};

class Child {
public:
    Child() = default;
    Child(Child&& other) noexcept
        : _pid(std::exchange(other._pid, NONE)),
          _input(std::exchange(other._input, NONE)),
          _output(std::exchange(other._output, NONE)),
          _job(std::exchange(other._job, NONE)) {}
    Child& operator=(Child&& other) noexcept {
        if (this != &other) {
            finish();
            _pid = std::exchange(other._pid, NONE);
            _input = std::exchange(other._input, NONE);
            _output = std::exchange(other._output, NONE);
            _job = std::exchange(other._job, NONE);
        }
        return *this;
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Closes both pipes and waits for the child, which ends when its input ends.
    ~Child() { finish(); }

    // Starts `program` with `args` (not counting the program itself); its standard input and
    // output are pipes to this process, its error output is ours. A child that cannot be held
    // to `limits` is not started.
    static Child start(const std::string& program, const std::vector<std::string>& args, std::error_code& ec,
                       const ChildLimits& limits = {});

    bool running() const { return _pid != NONE; }
    // False once the child has stopped reading.
    bool write_all(const void* data, std::size_t n, std::error_code& ec);
    // Up to n bytes of its output; 0 at its end.
    std::size_t read_some(void* out, std::size_t n, std::error_code& ec);
    // Closes the child's input and waits for it; its exit code, or -1 when it was killed.
    int finish();
    // The same, waiting at most `limit`: a child still running then is killed, on Windows with
    // every process it started, and -1 returned with `timed_out` set.
    int finish_within(std::chrono::milliseconds limit, bool& timed_out);

private:
    static constexpr std::intptr_t NONE = -1;
    std::intptr_t _pid = NONE;     // a process id on POSIX, a process HANDLE on Windows
    std::intptr_t _input = NONE;   // our end of its standard input
    std::intptr_t _output = NONE;  // our end of its standard output
    std::intptr_t _job = NONE;     // the Job object holding it on Windows; unused on POSIX
};

}  // namespace platform
