#include "render/thumbnail_service.h"

#include <QOffscreenSurface>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <new>
#include <unordered_map>

#include "session/cache_folder.h"
#include "core/dict_store.h"
#include "session/paths.h"
#include "rw/files.h"
#include "rw/model.h"
#include "rw/texture_dict.h"
#include "core/in_order.h"
#include "core/name_store.h"

namespace kolvane {

namespace {

// Stores between two trims of the cache folder.
constexpr int TRIM_EVERY = 64;
// The most jobs looked up in the disk cache at once: enough to keep the cores busy with hits,
// few enough that a new request (the user scrolled) waits for little.
constexpr std::size_t MAX_BATCH = 32;

}  // namespace

// Everything the worker thread keeps to itself between jobs.
struct ThumbnailService::Work {
    Work(const ThumbnailOptions& options, QOffscreenSurface* surface)
        : cache(options.cache_folder, options.cache_limit), dicts(options.dict_budget), renderer(surface) {}

    // The digest of a dictionary's bytes, read again only when the file changed (its stamp says
    // so without reading it: a dictionary shared by hundreds of models is hashed once); empty
    // when it cannot be read. Called by the look-up threads at once.
    std::string dict_digest(const std::string& path) {
        const auto stamp = stamp_of(path);
        if (!stamp) return {};
        {
            const std::lock_guard lock(digests_mutex);
            const auto known = digests.find(path);
            if (known != digests.end() && known->second.first == *stamp) return known->second.second;
        }
        std::string digest;
        try {
            digest = content_digest(rw::read_file_bytes(path));
        } catch (const std::exception&) {
            return {};
        }
        const std::lock_guard lock(digests_mutex);
        digests[path] = {*stamp, digest};
        return digest;
    }

    std::shared_ptr<const rw::TextureDict> dict(const std::string& path, const std::string& digest) {
        if (digest.empty()) return nullptr;
        if (auto kept = dicts.find(digest)) return kept;
        // Kept as drawn: the full-size pixels would fill the store with what no picture shows.
        auto parsed = thumbnail_textures(std::make_shared<const rw::TextureDict>(path));
        dicts.keep(digest, parsed);
        return parsed;
    }

    ThumbnailCache cache;
    DictStore dicts;
    ThumbnailRenderer renderer;
    std::mutex digests_mutex;
    std::unordered_map<std::string, std::pair<FileStamp, std::string>> digests;
    int stores = 0;
    // Jobs looked up together; grows while whole batches are found in the cache.
    std::size_t batch = 1;
};

// What a job's look-up in the disk cache found: its picture, or the key to store a drawing under
// (and the model's bytes when they had to be read for it), or why the model cannot be read.
struct ThumbnailService::Found {
    ThumbnailKey key;
    bool keyed = false;
    rw::FileBytes bytes;
    bool read = false;
    QImage image;
    QString error;
    rw::ErrorKind error_kind = rw::KIND_NONE;
    bool miss() const { return keyed && image.isNull(); }
};

ThumbnailService::ThumbnailService(ThumbnailOptions options, QObject* parent)
    : QObject(parent), _options(std::move(options)), _surface(make_offscreen_surface()), _background(_options.background) {
    auto work = std::make_shared<Work>(_options, _surface.get());
    _thread = QThread::create([this, work]() mutable {
        _run(*work);
        // The context belongs to this thread: it goes here, while the surface still exists.
        work.reset();
    });
    work->renderer.move_to_thread(_thread);
    _thread->start(QThread::LowPriority);
}

ThumbnailService::~ThumbnailService() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _wake.notify_all();
    _thread->wait();
    delete _thread;
}

void ThumbnailService::reset(const QString& folder, quint64 generation) {
    const bool inside = cache_lies_in(_options.cache_folder, folder);
    std::lock_guard lock(_mutex);
    ++_generation;
    _folder_generation = generation;
    _queue.clear();
    _failed.clear();
    _last_request.clear();
    _store = !inside;
}

void ThumbnailService::request(const std::vector<ThumbnailJob>& jobs, quint64 generation) {
    {
        std::lock_guard lock(_mutex);
        if (generation != _folder_generation) return;
        _last_request = jobs;
        _queue.clear();
        // The pictures being made come anyway (or go back to the queue), unless they are made for
        // a generation gone by: then their results are dropped and the models must be made again.
        const bool making_now = !_making.isEmpty() && _making_generation == _generation;
        std::unordered_set<QString> queued;
        for (const ThumbnailJob& job : jobs)
            if (!(making_now && _taken.count(job.model_path)) && !_failed.count(job.model_path) &&
                queued.insert(job.model_path).second)
                _queue.push_back(job);
    }
    _wake.notify_all();
}

void ThumbnailService::hold(bool held) {
    {
        std::lock_guard lock(_mutex);
        _held = held;
    }
    _wake.notify_all();
}

QString ThumbnailService::making() {
    std::lock_guard lock(_mutex);
    return _making;
}

bool ThumbnailService::idle() {
    std::lock_guard lock(_mutex);
    return _queue.empty() && _making.isEmpty();
}

void ThumbnailService::set_background(const std::array<int, 3>& background) {
    {
        std::lock_guard lock(_mutex);
        if (background == _background) return;
        _background = background;
        _options.background = background;
        _redraw_delivered();
    }
    _wake.notify_all();
}

void ThumbnailService::set_drawing(bool stand_ins, bool shine) {
    {
        std::lock_guard lock(_mutex);
        if (stand_ins == _options.stand_ins && shine == _options.shine) return;
        _options.stand_ins = stand_ins;
        _options.shine = shine;
        _redraw_delivered();
    }
    _wake.notify_all();
}

void ThumbnailService::_redraw_delivered() {
    ++_generation;
    _failed.clear();
    _queue.assign(_last_request.begin(), _last_request.end());
}

ThumbnailJob thumbnail_job(const CatalogueEntry& entry, bool borrow) {
    if (entry.dictionary.empty()) return {path_text(entry.path), QString()};
    return {path_text(entry.path), path_text(entry.dictionary), borrow ? entry.borrowed : std::vector<Borrowed>{}};
}

bool ThumbnailService::_cancelled(quint64 generation) {
    std::lock_guard lock(_mutex);
    return _stop || _generation != generation;
}

void ThumbnailService::_deliver() {
    std::vector<Result> results;
    {
        std::lock_guard lock(_mutex);
        results.swap(_results);
    }
    // Only this thread changes the generation, so it is read here without the lock; a receiver
    // that opens another folder drops the rest.
    for (const Result& r : results)
        if (r.generation == _generation) emit thumbnail_ready(r.model_path, r.image, r.error, r.folder_generation, int(r.error_kind));
}

void ThumbnailService::_run(Work& work) {
    work.cache.trim();
    // The look-ups' helpers: kept between batches, where a thread each would be started anew for
    // every few cache hits.
    QThreadPool helpers;
    helpers.setMaxThreadCount(int(default_jobs()));
    for (;;) {
        std::vector<ThumbnailJob> batch;
        quint64 generation = 0;
        quint64 folder_generation = 0;
        ThumbnailKey look;
        bool store = false;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stop || !_queue.empty(); });
            if (_stop) return;
            while (!_queue.empty() && batch.size() < work.batch) {
                batch.push_back(std::move(_queue.front()));
                _queue.pop_front();
                _taken.insert(batch.back().model_path);
            }
            _making = batch.front().model_path;
            _making_generation = generation = _generation;
            folder_generation = _folder_generation;
            look.size = _options.size;
            look.background = _background;
            look.stand_ins = _options.stand_ins;
            look.shine = _options.shine;
            store = _store;
            _wake.wait(lock, [this] { return _stop || !_held; });
            if (_stop) return;
        }
        const auto deliver = [&](const ThumbnailJob& job, QImage&& image, QString&& error, rw::ErrorKind kind) {
            bool wake = false;
            {
                std::lock_guard lock(_mutex);
                if (_stop || _generation != generation) return;
                if (image.isNull()) _failed.insert(job.model_path);
                wake = _results.empty();
                _results.push_back({generation, folder_generation, job.model_path, std::move(image), std::move(error), kind});
            }
            if (wake) QMetaObject::invokeMethod(this, &ThumbnailService::_deliver, Qt::QueuedConnection);
        };

        // The look-ups (stamps, digests, the entry and its PNG) run on every core, in contiguous
        // shares, this thread taking the first and handing its hits over as it goes; a batch
        // found whole in the cache lets the next one be larger, a miss starts again from one.
        std::vector<Found> found(batch.size());
        const auto look_up = [&](std::size_t i) {
            if (_cancelled(generation)) return;
            try {
                _find(work, batch[i], look, store, found[i]);
            } catch (const std::bad_alloc&) {
                found[i] = Found{};
                found[i].error = "memory: the model is too large to draw";
                found[i].error_kind = rw::KIND_MEMORY;
            }
        };
        std::vector<std::size_t> misses;
        const auto settle = [&](std::size_t i) {
            if (found[i].miss())
                misses.push_back(i);
            else if (found[i].keyed || !found[i].error.isEmpty())
                deliver(batch[i], std::move(found[i].image), std::move(found[i].error), found[i].error_kind);
        };
        const std::size_t shares = std::min<std::size_t>(batch.size(), default_jobs());
        const std::size_t share = (batch.size() + shares - 1) / shares;
        for (std::size_t from = share; from < batch.size(); from += share)
            helpers.start([&, from] {
                for (std::size_t i = from; i < std::min(batch.size(), from + share); ++i) look_up(i);
            });
        for (std::size_t i = 0; i < std::min(batch.size(), share); ++i) {
            look_up(i);
            settle(i);
        }
        helpers.waitForDone();
        for (std::size_t i = share; i < batch.size(); ++i) settle(i);
        work.batch = misses.empty() ? std::min(work.batch * 2, MAX_BATCH) : 1;

        // One drawing, then the queue again: what is asked for may have changed meanwhile. The
        // other misses go back to its front if they are still asked for.
        if (!misses.empty() && !_cancelled(generation)) {
            const std::size_t index = misses.front();
            {
                std::lock_guard lock(_mutex);
                _making = batch[index].model_path;
            }
            QImage image;
            QString error;
            rw::ErrorKind error_kind = rw::KIND_NONE;
            try {
                _draw(work, batch[index], found[index], generation, store, image, error, error_kind);
            } catch (const std::bad_alloc&) {
                image = QImage();
                error = "memory: the model is too large to draw";
                error_kind = rw::KIND_MEMORY;
            }
            if (!image.isNull() || !error.isEmpty()) deliver(batch[index], std::move(image), std::move(error), error_kind);
        }
        std::lock_guard lock(_mutex);
        _making.clear();
        _taken.clear();
        if (_stop || _generation != generation) continue;
        for (std::size_t m = misses.size(); m-- > 1;) {
            const ThumbnailJob& job = batch[misses[m]];
            const auto is_job = [&](const ThumbnailJob& other) { return other.model_path == job.model_path; };
            if (std::any_of(_last_request.begin(), _last_request.end(), is_job) &&
                std::none_of(_queue.begin(), _queue.end(), is_job))
                _queue.push_front(job);
        }
    }
}

void ThumbnailService::_find(Work& work, const ThumbnailJob& job, const ThumbnailKey& look, bool store,
                             Found& found) {
    found.key = look;
    const std::string model_path = path_bytes(job.model_path);
    // A model seen before with the same stamp is neither read nor hashed to find its picture.
    const auto stamp = stamp_of(model_path);
    if (auto known = stamp ? work.cache.load_digest(model_path, *stamp) : std::nullopt) {
        found.key.model_digest = std::move(*known);
    } else {
        if (!_read_model(model_path, found)) return;
        found.key.model_digest = content_digest(found.bytes);
        if (stamp && store) work.cache.store_digest(model_path, *stamp, found.key.model_digest);
    }
    const std::string dict_path = job.dict_path.isEmpty() ? std::string() : path_bytes(job.dict_path);
    if (!dict_path.empty()) {
        found.key.dict_digest = work.dict_digest(dict_path);
        // What is borrowed, and the bytes it comes from, are part of the picture.
        for (const Borrowed& b : job.borrowed)
            found.key.dict_digest += "\n" + std::to_string(b.name.size()) + ":" + b.name + work.dict_digest(b.path);
    }
    found.keyed = true;
    if (auto cached = work.cache.load(found.key)) found.image = std::move(*cached);
}

bool ThumbnailService::_read_model(const std::string& model_path, Found& found) {
    try {
        found.bytes = rw::read_file_bytes(model_path);
        found.read = true;
    } catch (const std::exception&) {
        // The reader words the failure as it does everywhere else.
        const rw::Model failed(model_path);
        found.error = QString::fromStdString(failed.error);
        found.error_kind = failed.error.empty() ? rw::KIND_IO : failed.error_kind;
        if (found.error.isEmpty()) found.error = "the model cannot be read";
    }
    return found.read;
}

void ThumbnailService::_draw(Work& work, const ThumbnailJob& job, Found& found, quint64 generation, bool store,
                             QImage& image, QString& error, rw::ErrorKind& error_kind) {
    const std::string model_path = path_bytes(job.model_path);
    if (!found.read && !_read_model(model_path, found)) {
        error = found.error;
        error_kind = found.error_kind;
        return;
    }
    const rw::Model model(model_path, found.bytes);
    if (!model.error.empty()) {
        error = QString::fromStdString(model.error);
        error_kind = model.error_kind;
        return;
    }
    if (_cancelled(generation)) return;
    const std::string dict_path = job.dict_path.isEmpty() ? std::string() : path_bytes(job.dict_path);
    TextureChain chain;
    chain.first = dict_path;
    chain.borrowed = job.borrowed;
    auto dict = drawn_dictionary(chain, wanted_textures(model), found.key.stand_ins,
                                 [&](const std::string& path) { return work.dict(path, work.dict_digest(path)); });
    if (_cancelled(generation)) return;
    work.renderer.set_shine(found.key.shine);
    image = work.renderer.render(model, std::move(dict), found.key.size, found.key.background);
    if (image.isNull()) {
        error = "cannot draw: " + QString::fromStdString(work.renderer.setup_error());
        return;
    }
    if (store && work.cache.store(found.key, image) && ++work.stores % TRIM_EVERY == 0) work.cache.trim();
}

}  // namespace kolvane
