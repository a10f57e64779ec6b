// The limits a child is held to, with the shell as the child: only POSIX systems have one to
// name here. The Windows side is held to the same by the thumbnail handler's tests.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/process.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

int run_within(const std::string& script, std::chrono::milliseconds limit, bool& timed_out,
               const ChildLimits& limits = {}) {
    std::error_code ec;
    Child child = Child::start("/bin/sh", {"-c", script}, ec, limits);
    EXPECT_FALSE(ec) << ec.message();
    return child.finish_within(limit, timed_out);
}

TEST(ChildLimits, AChildThatOutlivesItsTimeIsKilledPromptly) {
    bool timed_out = false;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_within("sleep 30", 200ms, timed_out), -1);
    EXPECT_TRUE(timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(ChildLimits, AChildThatEndsInTimeGivesItsExitCode) {
    const struct {
        const char* script;
        int code;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"sleep 0.05; exit 7", 7}, {"kill -9 $$", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        bool timed_out = true;
        EXPECT_EQ(run_within(c.script, 20s, timed_out), c.code);
        EXPECT_FALSE(timed_out);
    }
}

TEST(ChildLimits, AChildCannotTakeMoreMemoryThanItIsGiven) {
    // 48 MiB of text in one shell variable: beyond 16 MiB of address space, well within none.
    const std::string greedy = "x=$(head -c 50331648 /dev/zero 2>/dev/null | tr '\\0' a 2>/dev/null); exit 0";
    bool timed_out = false;
    EXPECT_NE(run_within(greedy, 60s, timed_out, {std::uint64_t(16) << 20}), 0);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(run_within(greedy, 60s, timed_out), 0);
}

}  // namespace
}  // namespace platform
