// One piece of background work at a time, the one last started: the model loader's read and the
// texture indexer's pass share it. The work runs on a pool thread, hands over one plain value and
// may go on after that (a store written once the window has what it waits for); the owner waits
// a budget for the value or takes it once `ready` fires. Starting another job supersedes the one
// before: a superseded job is never handed over, and one still queued never starts.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kolvane {

template <class Result>
class LatestJob {
public:
    // What the work sees of its job: whether it was superseded, and where its value goes.
    class Ticket {
    public:
        bool cancelled() const { return _cancelled; }
        // Hands the value over; a cancelled job's value is kept nowhere.
        void finish(Result result) {
            {
                const std::lock_guard lock(_mutex);
                _result = std::move(result);
            }
            _done.notify_all();
            QMetaObject::invokeMethod(_owner, [owner = _owner_job, self = _self.lock()] {
                if (self) owner->_arrived(self);
            }, Qt::QueuedConnection);
        }
        // Runs `call` on the owner's thread unless this job has been superseded by then.
        void post(std::function<void()> call) {
            QMetaObject::invokeMethod(_owner, [owner = _owner_job, self = _self.lock(), call = std::move(call)] {
                if (self && owner->_job == self && !self->_cancelled) call();
            }, Qt::QueuedConnection);
        }

    private:
        friend class LatestJob;
        QObject* _owner = nullptr;
        LatestJob* _owner_job = nullptr;
        std::weak_ptr<Ticket> _self;
        std::atomic<bool> _cancelled{false};
        std::mutex _mutex;
        std::condition_variable _done;
        std::optional<Result> _result;  // under _mutex
    };
    using Work = std::function<void(Ticket&)>;

    // `owner` receives the hand-over on its thread and must outlive this object; `on_ready` runs
    // there when the job last started has a value waiting.
    LatestJob(QObject* owner, int threads, std::function<void()> on_ready)
        : _owner(owner), _on_ready(std::move(on_ready)) {
        _pool.setMaxThreadCount(threads);
    }
    // Waits for the work running, which the job itself bounds; a queued one never starts.
    ~LatestJob() {
        cancel();
        _pool.clear();
        _pool.waitForDone();
    }
    LatestJob(const LatestJob&) = delete;
    LatestJob& operator=(const LatestJob&) = delete;

    void start(Work work) {
        cancel();
        _pool.clear();
        auto ticket = std::make_shared<Ticket>();
        ticket->_owner = _owner;
        ticket->_owner_job = this;
        ticket->_self = ticket;
        _job = ticket;
        // `this` outlives the work: the destructor waits for the pool.
        _pool.start([this, ticket, work = std::move(work)] {
            {
                std::unique_lock lock(_gate_mutex);
                _gate.wait(lock, [&] { return !_held || ticket->_cancelled; });
            }
            if (!ticket->_cancelled) work(*ticket);
        });
    }
    // Waits up to `budget` for the job last started and takes its value when there is one.
    std::optional<Result> wait(std::chrono::milliseconds budget) {
        if (!_job) return std::nullopt;
        {
            std::unique_lock lock(_job->_mutex);
            if (!_job->_done.wait_for(lock, budget, [&] { return _job->_result.has_value(); })) return std::nullopt;
        }
        return take();
    }
    // The value of the job last started, once handed over; kept until taken. Nothing while the
    // work runs, once taken and after `cancel`.
    std::optional<Result> take() {
        if (!_job) return std::nullopt;
        const std::shared_ptr<Ticket> job = _job;
        std::optional<Result> result;
        {
            const std::lock_guard lock(job->_mutex);
            if (!job->_result) return std::nullopt;
            result = std::move(job->_result);
        }
        // Taken: the queued hand-over finds the job gone and stays silent.
        _job.reset();
        return result;
    }
    // Drops the job last started; nothing more comes of it.
    void cancel() {
        if (_job) {
            const std::lock_guard lock(_gate_mutex);
            _job->_cancelled = true;
        }
        _gate.notify_all();
        _job.reset();
    }
    // True from `start` until its value is taken or the job dropped.
    bool busy() const { return _job != nullptr; }
    // The job last started has handed its value over and it waits to be taken.
    bool finished() const {
        if (!_job) return false;
        const std::lock_guard lock(_job->_mutex);
        return _job->_result.has_value();
    }
    // No work runs or waits to run, superseded jobs included.
    bool idle() const { return _pool.activeThreadCount() == 0; }
    // While held, work waits before it begins: tests look at the window while a job is running.
    // Releasing lets every waiting job go on.
    void hold(bool held) {
        {
            const std::lock_guard lock(_gate_mutex);
            _held = held;
        }
        _gate.notify_all();
    }

private:
    void _arrived(const std::shared_ptr<Ticket>& job) {
        if (job == _job && !job->_cancelled) _on_ready();
    }

    QObject* _owner;
    std::function<void()> _on_ready;
    QThreadPool _pool;
    std::shared_ptr<Ticket> _job;
    std::mutex _gate_mutex;
    std::condition_variable _gate;
    bool _held = false;  // under _gate_mutex
};

}  // namespace kolvane
