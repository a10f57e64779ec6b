#include "session/model_loader.h"

#include <QMetaObject>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "rw/files.h"

namespace kolvane {

struct ModelLoader::Job {
    std::string path;
    PlaceOptions options;
    RankRequest rank;
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;  // under mutex, with `loaded`
    std::shared_ptr<const LoadedModel> loaded;
};

struct ModelLoader::Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
};

namespace {

std::shared_ptr<const LoadedModel> read_and_place(const std::string& path, const PlaceOptions& options,
                                                  const RankRequest& rank, const std::atomic<bool>& cancelled) {
    auto loaded = std::make_shared<LoadedModel>();
    loaded->path = path;
    loaded->options = options;
    try {
        auto model = std::make_shared<const rw::Model>(path);
        if (model->error.empty()) loaded->placement = std::make_shared<const Placement>(place_model(*model, options));
        loaded->model = model;
        // The ranking and the best dictionary's decoding cost more than a frame for a large
        // dictionary: done here, the window only uploads what arrives.
        if (model->error.empty() && rank.index && !cancelled) {
            loaded->rank = rank;
            loaded->ranked = rank_dictionaries(*rank.index, wanted_textures(*model), rank.only_matching);
            if (!loaded->ranked->empty() && !cancelled) {
                try {
                    loaded->best = std::make_shared<const rw::TextureDict>(loaded->ranked->front().path);
                } catch (const std::exception&) {
                    // Out of memory for the dictionary alone: the window reads it again and says so.
                }
            }
        }
    } catch (const std::exception&) {
        // Out of memory: this model fails, the program goes on.
        auto failed = std::make_shared<rw::Model>();
        failed->path = path;
        failed->name = rw::file_name_of(path);
        failed->error = "out of memory";
        loaded->model = std::move(failed);
        loaded->placement.reset();
        loaded->ranked.reset();
        loaded->best.reset();
    }
    return loaded;
}

}  // namespace

ModelLoader::ModelLoader(QObject* parent) : QObject(parent), _gate(std::make_unique<Gate>()) {
    // Two: a read superseded half-way does not hold up the one that replaced it, and a model of
    // one thread's worth of memory more at most.
    _pool.setMaxThreadCount(2);
}

ModelLoader::~ModelLoader() {
    cancel();
    _pool.clear();
    _pool.waitForDone();
}

void ModelLoader::cancel() {
    if (_job) {
        const std::lock_guard lock(_gate->mutex);
        _job->cancelled = true;
    }
    _gate->changed.notify_all();
    _job.reset();
}

bool ModelLoader::busy() const { return _job != nullptr; }

void ModelLoader::hold(bool held) {
    {
        const std::lock_guard lock(_gate->mutex);
        _gate->held = held;
    }
    _gate->changed.notify_all();
}

void ModelLoader::start(const std::string& path, const PlaceOptions& options, const RankRequest& rank) {
    cancel();
    // Reads queued behind a running one and superseded since never start.
    _pool.clear();
    auto job = std::make_shared<Job>();
    job->path = path;
    job->options = options;
    job->rank = rank;
    _job = job;
    // `this` outlives the read: the destructor waits for the pool.
    _pool.start([this, job] {
        {
            std::unique_lock lock(_gate->mutex);
            _gate->changed.wait(lock, [&] { return !_gate->held || job->cancelled; });
        }
        if (job->cancelled) return;
        std::shared_ptr<const LoadedModel> loaded = read_and_place(job->path, job->options, job->rank, job->cancelled);
        {
            const std::lock_guard lock(job->mutex);
            job->loaded = std::move(loaded);
            job->finished = true;
        }
        job->done.notify_all();
        QMetaObject::invokeMethod(this, [this, job] { if (job == _job && !job->cancelled) emit ready(); },
                                  Qt::QueuedConnection);
    });
}

std::shared_ptr<const LoadedModel> ModelLoader::wait(std::chrono::milliseconds budget) {
    if (!_job) return nullptr;
    {
        std::unique_lock lock(_job->mutex);
        if (!_job->done.wait_for(lock, budget, [&] { return _job->finished; })) return nullptr;
    }
    return take();
}

std::shared_ptr<const LoadedModel> ModelLoader::take() {
    if (!_job) return nullptr;
    const std::shared_ptr<Job> job = _job;
    const std::lock_guard lock(job->mutex);
    if (!job->finished) return nullptr;
    // Taken: the queued hand-over finds the job gone and stays silent.
    _job.reset();
    return job->loaded;
}

}  // namespace kolvane
