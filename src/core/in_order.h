// Work on a few threads, results handed back one by one in input order, so a command's output
// is the same whatever the number of threads.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kolvane {

// The number of cores, at least 1.
inline unsigned default_jobs() { return std::max(1u, std::thread::hardware_concurrency()); }

// Runs produce(i) for every i below `count` on up to `jobs` threads and calls consume(i, result)
// on the calling thread in order of i. Workers run at most a few items ahead of the consumer, so
// memory stays bounded however long the input. A failure thrown by produce is rethrown here at
// its place in the order; the workers are stopped and joined first.
template <class T>
void for_each_in_order(std::size_t count, unsigned jobs, const std::function<T(std::size_t)>& produce,
                       const std::function<void(std::size_t, T&&)>& consume) {
    if (jobs <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) consume(i, produce(i));
        return;
    }
    struct Slot {
        std::optional<T> value;
        std::exception_ptr failure;
        bool done = false;
    };
    const std::size_t ahead = std::size_t(jobs) * 4;
    std::vector<Slot> ring(ahead);  // item i lives in ring[i % ahead] until it is consumed
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next_claim = 0, next_consume = 0;
    bool stop = false;

    const auto work = [&] {
        for (;;) {
            std::size_t i;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || next_claim >= count || next_claim < next_consume + ahead; });
                if (stop || next_claim >= count) return;
                i = next_claim++;
            }
            Slot result;
            try {
                result.value.emplace(produce(i));
            } catch (...) {
                result.failure = std::current_exception();
            }
            result.done = true;
            {
                const std::lock_guard lock(mutex);
                ring[i % ahead] = std::move(result);
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    const auto finish = [&] {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (auto& t : threads) t.join();
    };
    try {
        for (unsigned k = 0; k < std::min<std::size_t>(jobs, count); ++k) threads.emplace_back(work);
        for (; next_consume < count;) {
            Slot slot;
            {
                std::unique_lock lock(mutex);
                Slot& s = ring[next_consume % ahead];
                changed.wait(lock, [&] { return s.done; });
                slot = std::move(s);
                s = Slot();
            }
            if (slot.failure) std::rethrow_exception(slot.failure);
            consume(next_consume, std::move(*slot.value));
            {
                const std::lock_guard lock(mutex);
                ++next_consume;
            }
            changed.notify_all();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

}  // namespace kolvane
