#include "viewer/texture_indexer.h"

#include <QMetaObject>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>

#include "viewer/core/in_order.h"

namespace kolvane {

struct TextureIndexer::Job {
    std::vector<std::string> txds;
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;  // under mutex, with `index`
    std::shared_ptr<const TextureIndex> index;
};

struct TextureIndexer::Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
};

namespace {

// How often a pass that the window no longer waits for says how far it is.
constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(100);

}  // namespace

TextureIndexer::TextureIndexer(QObject* parent) : QObject(parent), _gate(std::make_shared<Gate>()) {
    // One pass at a time: a pass abandoned for another folder stops within a dictionary.
    _pool.setMaxThreadCount(1);
}

TextureIndexer::~TextureIndexer() {
    cancel();
    _pool.waitForDone();
}

void TextureIndexer::cancel() {
    if (_job) {
        const std::lock_guard lock(_gate->mutex);
        _job->cancelled = true;
    }
    _gate->changed.notify_all();
    _job.reset();
}

void TextureIndexer::hold(bool held) {
    {
        const std::lock_guard lock(_gate->mutex);
        _gate->held = held;
    }
    _gate->changed.notify_all();
}

void TextureIndexer::start(const std::vector<std::string>& txds) {
    cancel();
    auto job = std::make_shared<Job>();
    job->txds = txds;
    _job = job;
    // `this` outlives the pass: the destructor waits for the pool.
    _pool.start([this, job, gate = _gate] {
        {
            std::unique_lock lock(gate->mutex);
            gate->changed.wait(lock, [&] { return !gate->held || job->cancelled; });
        }
        auto last = std::chrono::steady_clock::now();
        const int total = int(job->txds.size());
        std::shared_ptr<const TextureIndex> index;
        try {
            // Every core: nothing else of the folder runs until the index is there.
            std::optional<TextureIndex> built =
                build_texture_index(job->txds, default_jobs(), [&](std::size_t done) {
                    if (job->cancelled) return false;
                    const auto now = std::chrono::steady_clock::now();
                    if (now - last >= PROGRESS_EVERY) {
                        last = now;
                        QMetaObject::invokeMethod(
                            this, [this, job, done, total] { if (job == _job) emit progress(int(done), total); },
                            Qt::QueuedConnection);
                    }
                    return true;
                });
            if (!built) return;  // abandoned: nobody waits for it
            index = std::make_shared<const TextureIndex>(std::move(*built));
        } catch (const std::exception&) {
            // Out of memory: the folder goes on without an index rather than taking the program
            // down; its models are drawn untextured.
            index = std::make_shared<const TextureIndex>();
        }
        {
            const std::lock_guard lock(job->mutex);
            job->index = std::move(index);
            job->finished = true;
        }
        job->done.notify_all();
        QMetaObject::invokeMethod(this, [this, job] { _finish(job); }, Qt::QueuedConnection);
    });
}

std::shared_ptr<const TextureIndex> TextureIndexer::wait(std::chrono::milliseconds budget) {
    if (!_job) return nullptr;
    const std::shared_ptr<Job> job = _job;
    std::unique_lock lock(job->mutex);
    if (!job->done.wait_for(lock, budget, [&] { return job->finished; })) return nullptr;
    // Taken here, so the queued hand-over finds the job gone and stays silent.
    _job.reset();
    return job->index;
}

void TextureIndexer::_finish(const std::shared_ptr<Job>& job) {
    if (job != _job || job->cancelled) return;
    _job.reset();
    std::shared_ptr<const TextureIndex> index;
    {
        const std::lock_guard lock(job->mutex);
        index = job->index;
    }
    emit ready(std::move(index));
}

}  // namespace kolvane
