// Child programs on POSIX systems: posix_spawn with two pipes, waitpid.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/process.h"

// Runs a child program joined to this process by two pipes and collects its exit code. Starting it
// yields a Child that owns the process id and our end of each pipe; writing and reading use those
// ends until finishing closes them and reaps the process. Finishing closes the output as well as
// the input, so whatever the caller wants from the child must be read before that. A value of -1
// marks a member that holds nothing, which makes repeated finishing harmless.
extern char** environ;

namespace platform {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Resetting to -1 makes a second call do nothing, where it might otherwise close a descriptor that
// has since reused the number.
void close_fd(std::intptr_t& fd) {
    if (fd >= 0) ::close(int(fd));
    fd = -1;
}

}  // namespace

std::string own_program_path() {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no terminator and cuts long paths without an error, so a result that fills the
    // buffer counts as unknown.
    if (n <= 0 || std::size_t(n) >= path.size()) return {};
    path.resize(std::size_t(n));
    return path;
}

std::string user_cache_base() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.cache";
    return {};
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void raw_standard_streams() {}

Child Child::start(const std::string& program, const std::vector<std::string>& args, std::error_code& ec,
                   const ChildLimits& limits) {
    // A child that stops reading must give us an error to report, not end this process.
    ::signal(SIGPIPE, SIG_IGN);
    // Index 0 is the reading end, 1 the writing end: the child gets in[0] and out[1], we keep
    // in[1] and out[0].
    int in[2], out[2];
    // Without O_CLOEXEC the child would inherit in[1] too and never see its input end. The copies
    // dup2 makes lack the flag, so descriptors 0 and 1 survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ec = last_error();
        return {};
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ec = last_error();
        ::close(in[0]);
        ::close(in[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // Our copies of the child's ends close next, whether or not it started; while we held out[1],
    // reading its output would never reach the end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (failed != 0) {
        // posix_spawn returns its error number and does not promise to set errno.
        ec = {failed, std::generic_category()};
        ::close(in[1]);
        ::close(out[0]);
        return {};
    }
    Child child;
    child._pid = pid;
    child._input = in[1];
    child._output = out[0];
    if (limits.memory_bytes > 0) {
        // posix_spawn sets no limits: the child gets its own right after it starts, before it
        // has read anything.
        const rlimit memory{rlim_t(limits.memory_bytes), rlim_t(limits.memory_bytes)};
        if (::prlimit(pid, RLIMIT_AS, &memory, nullptr) != 0) {
            // Taken before kill and finish, which may change errno. finish then reaps the killed
            // child, so no zombie stays behind.
            ec = last_error();
            ::kill(pid, SIGKILL);
            child.finish();
            return {};
        }
    }
    return child;
}

bool Child::write_all(const void* data, std::size_t n, std::error_code& ec) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        if (_input < 0) {
            ec = std::make_error_code(std::errc::broken_pipe);
            return false;
        }
        const ssize_t k = ::write(int(_input), p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            ec = last_error();
            return false;
        }
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

std::size_t Child::read_some(void* out, std::size_t n, std::error_code& ec) {
    if (_output < 0) return 0;
    for (;;) {
        const ssize_t k = ::read(int(_output), out, n);
        // Fewer than n bytes is normal for a pipe, so callers read on until 0.
        if (k >= 0) return std::size_t(k);
        if (errno != EINTR) {
            ec = last_error();
            return 0;
        }
    }
}

int Child::finish() {
    // Both pipes close before the wait: a child waiting for input, or blocked on a full output
    // pipe, might otherwise never end.
    close_fd(_input);
    close_fd(_output);
    if (_pid < 0) return -1;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_t(_pid), &status, 0);
    } while (got < 0 && errno == EINTR);
    _pid = NONE;
    // A child ended by a signal has no exit code.
    if (got < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int Child::finish_within(std::chrono::milliseconds limit, bool& timed_out) {
    timed_out = false;
    close_fd(_input);
    close_fd(_output);
    if (_pid < 0) return -1;
    // No wait with a time limit for a child: look now and then, more seldom as it goes on.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid_t(_pid), &status, WNOHANG);
        if (got == pid_t(_pid)) {
            _pid = NONE;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Nothing is left to wait for, for instance because the child was already reaped
        // elsewhere.
        if (got < 0 && errno != EINTR) {
            _pid = NONE;
            return -1;
        }
        // Checked after waitpid, so even a limit of 0 notices a child that has already ended.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(pause);
        // Pauses run 1, 2, 4, 8, 16, then 20 ms. With a 10 ms limit the looks come at about 0, 1,
        // 3, 7 and 15 ms, so the limit can be overrun by part of a pause.
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    timed_out = true;
    ::kill(pid_t(_pid), SIGKILL);
    // The pipes are closed already; this call only reaps the killed child and clears its id.
    finish();
    return -1;
}

}  // namespace platform
