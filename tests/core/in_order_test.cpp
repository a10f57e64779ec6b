/*
 * Checks that for_each_in_order hands results to its consumer in index order, though the producer
 * may run on several threads. The producer records how far it has run ahead of the consumer,
 * through two atomics. A second test throws from the producer and expects the exception to reach
 * the caller after the earlier results are consumed.
 */
#include "core/in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kolvane {
namespace {

TEST(InOrder, ResultsComeInInputOrderWhateverTheThreads) {
    for (unsigned jobs : {0u, 1u, 2u, 3u, 8u}) {
        for (std::size_t count : {0u, 1u, 2u, 5u, 200u}) {
            SCOPED_TRACE(testing::Message() << jobs << " jobs, " << count << " items");
            std::atomic<std::size_t> consumed{0}, furthest_ahead{0};
            std::vector<std::size_t> order;
            for_each_in_order<std::string>(
                count, jobs,
                [&](std::size_t i) {
                    // Uneven work, so later items often finish first.
                    if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
                    // The minimum keeps the unsigned subtraction from wrapping: item 9 with 4
                    // consumed is 5 ahead.
                    const std::size_t ahead = i - std::min(i, consumed.load());
                    // Atomic maximum: a failed exchange reloads m with the current value, so the
                    // loop ends once this distance is stored or another thread has recorded one at
                    // least as large.
                    for (std::size_t m = furthest_ahead; ahead > m && !furthest_ahead.compare_exchange_weak(m, ahead);) {
                    }
                    return std::to_string(i);
                },
                [&](std::size_t i, std::string&& s) {
                    EXPECT_EQ(s, std::to_string(i));
                    // This vector has no lock, so the test relies on consumer calls not
                    // overlapping.
                    order.push_back(i);
                    consumed = i + 1;
                });
            ASSERT_EQ(order.size(), count);
            for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(order[i], i);
            // Workers stay a bounded distance ahead of the printing, however long the input.
            EXPECT_LE(furthest_ahead.load(), std::size_t(std::max(1u, jobs)) * 4 + 1);
        }
    }
}

TEST(InOrder, AFailureSurfacesAtItsPlaceAfterTheItemsBeforeIt) {
    for (unsigned jobs : {1u, 2u, 4u}) {
        SCOPED_TRACE(jobs);
        std::vector<std::size_t> seen;
        EXPECT_THROW(for_each_in_order<int>(
                         100, jobs,
                         [](std::size_t i) {
                             if (i == 37) throw std::runtime_error("item 37");
                             return int(i);
                         },
                         [&](std::size_t i, int&&) { seen.push_back(i); }),
                     std::runtime_error);
        ASSERT_EQ(seen.size(), 37u);
        EXPECT_EQ(seen.back(), 36u);
    }
}

}  // namespace
}  // namespace kolvane
