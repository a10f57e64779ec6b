// Objects that are costly to make (a compressor's tables, a counting table), made once and lent
// to one thread at a time. A thread_local would keep one per thread, but MinGW's runtime frees a
// thread's variables before it runs their destructors, so on Windows a thread_local that owns
// memory crashes the thread as it ends. What is lent here belongs to no thread, and is freed
// when the program ends.
#pragma once

#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace kolvane {

template <class T>
class Lender {
public:
    // Held by one thread; gives the object back when it goes.
    class Loan {
    public:
        Loan(Lender& lender, std::unique_ptr<T> item) : _lender(lender), _item(std::move(item)) {}
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;
        ~Loan() { _lender._give_back(std::move(_item)); }
        T& operator*() const { return *_item; }
        T* operator->() const { return _item.get(); }

    private:
        Lender& _lender;
        std::unique_ptr<T> _item;
    };

    // One that no other thread holds: given back earlier, or new (std::bad_alloc when none can
    // be made).
    Loan borrow() {
        {
            const std::lock_guard lock(_mutex);
            if (!_idle.empty()) {
                std::unique_ptr<T> item = std::move(_idle.back());
                _idle.pop_back();
                return Loan(*this, std::move(item));
            }
        }
        return Loan(*this, std::make_unique<T>());
    }

private:
    void _give_back(std::unique_ptr<T> item) noexcept {
        const std::lock_guard lock(_mutex);
        try {
            _idle.push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            // Dropped: the next borrower makes another.
        }
    }

    std::mutex _mutex;
    std::vector<std::unique_ptr<T>> _idle;
};

}  // namespace kolvane
