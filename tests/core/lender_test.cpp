/*
 * Checks that Lender hands out objects exclusively and reuses those returned: first in one thread,
 * by address and contents, then with four threads that borrow in a loop and count the holders of
 * what they got.
 */
#include "core/lender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using kolvane::Lender;

TEST(Lender, LendsEachObjectToOneHolderAndLendsItAgainOnceBack) {
    Lender<std::vector<int>> lender;
    const std::vector<int>* first = nullptr;
    {
        const auto a = lender.borrow();
        const auto b = lender.borrow();
        EXPECT_NE(&*a, &*b);
        a->push_back(7);
        first = &*a;
    }
    // Given back as left: the borrower keeps it in the state it wants (the ranking's zeroed table).
    const auto again = lender.borrow();
    // Both are held at once, so the returned object must turn up in one of them, whichever order
    // the lender hands them out in.
    const auto other = lender.borrow();
    EXPECT_TRUE(&*again == first || &*other == first);
    EXPECT_EQ((&*again == first ? *again : *other), std::vector<int>{7});
}

TEST(Lender, ThreadsNeverShareAnObjectAndOnlyAsManyAreMadeAsAreHeldAtOnce) {
    struct Counted {
        std::atomic<int> holders = 0;
    };
    Lender<Counted> lender;
    std::mutex seen_mutex;
    std::set<const Counted*> seen;
    std::vector<std::thread> threads;
    std::atomic<bool> shared = false;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const auto loan = lender.borrow();
                // A second holder overlapping the first would see 2 here.
                if (++loan->holders != 1) shared = true;
                --loan->holders;
                const std::lock_guard lock(seen_mutex);
                seen.insert(&*loan);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(shared);
    EXPECT_GE(seen.size(), 1u);
    // Each thread holds one loan at a time, so four objects are enough.
    EXPECT_LE(seen.size(), 4u);
}

}  // namespace
