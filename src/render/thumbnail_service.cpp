#include "render/thumbnail_service.h"

#include <QOffscreenSurface>
#include <QThread>
#include <new>
#include <unordered_map>

#include "session/cache_folder.h"
#include "core/dict_store.h"
#include "session/paths.h"
#include "rw/files.h"
#include "rw/model.h"
#include "rw/texture_dict.h"
#include "core/name_store.h"

namespace kolvane {

namespace {

// Stores between two trims of the cache folder.
constexpr int TRIM_EVERY = 64;

}  // namespace

// Everything the worker thread keeps to itself between jobs.
struct ThumbnailService::Work {
    Work(const ThumbnailOptions& options, QOffscreenSurface* surface)
        : cache(options.cache_folder, options.cache_limit), dicts(options.dict_budget), renderer(surface) {}

    // The digest of a dictionary's bytes, read again only when the file changed (its stamp says
    // so without reading it: a dictionary shared by hundreds of models is hashed once); empty
    // when it cannot be read.
    std::string dict_digest(const std::string& path) {
        const auto stamp = stamp_of(path);
        if (!stamp) return {};
        const auto known = digests.find(path);
        if (known != digests.end() && known->second.first == *stamp) return known->second.second;
        std::string digest;
        try {
            digest = content_digest(rw::read_file_bytes(path));
        } catch (const std::exception&) {
            return {};
        }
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
    std::unordered_map<std::string, std::pair<FileStamp, std::string>> digests;
    int stores = 0;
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
        // The picture being made comes anyway, unless it is made for a generation gone by: then
        // its result is dropped and the model must be made again.
        const bool making_now = !_making.isEmpty() && _making_generation == _generation;
        std::unordered_set<QString> queued;
        for (const ThumbnailJob& job : jobs)
            if (!(making_now && job.model_path == _making) && !_failed.count(job.model_path) &&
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

void ThumbnailService::set_background(const std::array<int, 3>& background) {
    {
        std::lock_guard lock(_mutex);
        if (background == _background) return;
        _background = background;
        _options.background = background;
        ++_generation;
        _failed.clear();
        _queue.assign(_last_request.begin(), _last_request.end());
    }
    _wake.notify_all();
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
    for (;;) {
        ThumbnailJob job;
        quint64 generation = 0;
        quint64 folder_generation = 0;
        std::array<int, 3> background{};
        bool store = false;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stop || !_queue.empty(); });
            if (_stop) return;
            job = std::move(_queue.front());
            _queue.pop_front();
            _making = job.model_path;
            _making_generation = generation = _generation;
            folder_generation = _folder_generation;
            background = _background;
            store = _store;
            _wake.wait(lock, [this] { return _stop || !_held; });
            if (_stop) return;
        }
        QImage image;
        QString error;
        rw::ErrorKind error_kind = rw::KIND_NONE;
        try {
            _make(work, job, generation, _options.size, background, store, image, error, error_kind);
        } catch (const std::bad_alloc&) {
            image = QImage();
            error = "memory: the model is too large to draw";
            error_kind = rw::KIND_MEMORY;
        }
        bool wake = false;
        {
            std::lock_guard lock(_mutex);
            _making.clear();
            if (_stop || _generation != generation) continue;
            if (image.isNull()) _failed.insert(job.model_path);
            wake = _results.empty();
            _results.push_back({generation, folder_generation, job.model_path, std::move(image), std::move(error), error_kind});
        }
        if (wake) QMetaObject::invokeMethod(this, &ThumbnailService::_deliver, Qt::QueuedConnection);
    }
}

void ThumbnailService::_make(Work& work, const ThumbnailJob& job, quint64 generation, int size,
                             const std::array<int, 3>& background, bool store, QImage& image, QString& error,
                             rw::ErrorKind& error_kind) {
    const std::string model_path = path_bytes(job.model_path);
    rw::FileBytes bytes;
    bool read = false;
    const auto read_model = [&] {
        try {
            bytes = rw::read_file_bytes(model_path);
            read = true;
        } catch (const std::exception&) {
            // The reader words the failure as it does everywhere else.
            const rw::Model failed(model_path);
            error = QString::fromStdString(failed.error);
            error_kind = failed.error.empty() ? rw::KIND_IO : failed.error_kind;
            if (error.isEmpty()) error = "the model cannot be read";
        }
        return read;
    };

    // A model seen before with the same stamp is neither read nor hashed to find its picture.
    ThumbnailKey key;
    const auto stamp = stamp_of(model_path);
    if (auto known = stamp ? work.cache.load_digest(model_path, *stamp) : std::nullopt) {
        key.model_digest = std::move(*known);
    } else {
        if (!read_model()) return;
        key.model_digest = content_digest(bytes);
        if (stamp && store) work.cache.store_digest(model_path, *stamp, key.model_digest);
    }
    const std::string dict_path = job.dict_path.isEmpty() ? std::string() : path_bytes(job.dict_path);
    if (!dict_path.empty()) key.dict_digest = work.dict_digest(dict_path);
    key.size = size;
    key.background = background;
    if (auto cached = work.cache.load(key)) {
        image = std::move(*cached);
        return;
    }

    if (!read && !read_model()) return;
    const rw::Model model(model_path, bytes);
    if (!model.error.empty()) {
        error = QString::fromStdString(model.error);
        error_kind = model.error_kind;
        return;
    }
    if (_cancelled(generation)) return;
    auto dict = work.dict(dict_path, key.dict_digest);
    if (_cancelled(generation)) return;
    image = work.renderer.render(model, std::move(dict), size, background);
    if (image.isNull()) {
        error = "cannot draw: " + QString::fromStdString(work.renderer.setup_error());
        return;
    }
    if (store && work.cache.store(key, image) && ++work.stores % TRIM_EVERY == 0) work.cache.trim();
}

}  // namespace kolvane
