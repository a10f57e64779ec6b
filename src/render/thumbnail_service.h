// Thumbnails for a folder's models, made on a thread of their own: the disk cache first, else
// read, draw off screen and store. The latest request decides the order, so the cells on screen
// come first; results reach the GUI thread through a queued signal.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/catalogue.h"
#include "core/chain.h"
#include "core/dict_store.h"
#include "session/thumbnail_cache.h"
#include "render/thumbnail_renderer.h"

class QOffscreenSurface;
class QThread;

namespace kolvane {

struct ThumbnailJob {
    ThumbnailJob() = default;
    ThumbnailJob(QString model, QString dict, std::vector<Borrowed> lent = {})
        : model_path(std::move(model)), dict_path(std::move(dict)), borrowed(std::move(lent)) {}

    QString model_path;
    QString dict_path;  // the model's first-ranked dictionary; empty when it has none
    // What the next dictionaries lend for the names it lacks (paths as file-system bytes).
    std::vector<Borrowed> borrowed;
};

struct ThumbnailOptions {
    int size = THUMBNAIL_SIZE;
    std::array<int, 3> background = default_thumbnail_background();
    QString cache_folder = ThumbnailCache::default_folder();
    std::uint64_t cache_limit = THUMBNAIL_CACHE_LIMIT;
    // Decoded dictionaries kept for the models that share them, in RGBA bytes.
    std::uint64_t dict_budget = DICT_STORE_BUDGET;
    // Stand-ins for the textures the game makes itself, and reflections and highlights.
    bool stand_ins = true;
    bool shine = true;
};

// The job of a catalogued model: its first-ranked dictionary, and what the chain lends unless
// `borrow` is off. The one place the gallery's jobs are made.
ThumbnailJob thumbnail_job(const CatalogueEntry& entry, bool borrow);

class ThumbnailService : public QObject {
    Q_OBJECT
public:
    // Makes the off-screen surface, so it must be built on the GUI thread.
    explicit ThumbnailService(ThumbnailOptions options = {}, QObject* parent = nullptr);
    // Waits for the picture being drawn, if any, and stops the thread.
    ~ThumbnailService() override;

    // Forgets every request and every result not yet delivered: another folder is open, and
    // `generation` (the folder's) now tags what is asked and what comes. Nothing is stored while
    // the cache's folder is `folder` or lies inside it, so the open folder is never written to.
    void reset(const QString& folder, quint64 generation);
    quint64 generation() const { return _folder_generation; }
    // The models to make, most urgent first, replacing the previous request; a request of
    // another generation than the last reset's is late and ignored. A model asked for again is
    // delivered again (from the disk cache, once drawn), except one being made for this same
    // generation and one that failed in it.
    void request(const std::vector<ThumbnailJob>& jobs, quint64 generation);
    // While held, the thread waits with the job it took before making it: tests look at the
    // service in the middle of a picture.
    void hold(bool held);
    // The model the thread is on, empty when it waits.
    QString making();
    // Nothing queued and nothing being made: every picture made has gone to the event loop.
    bool idle();
    // Another background: what was delivered is made again in the new colour.
    void set_background(const std::array<int, 3>& background);
    // Other switches: the same.
    void set_drawing(bool stand_ins, bool shine);
    const ThumbnailOptions& options() const { return _options; }

signals:
    // A null image with the reason when the model cannot be read or drawn, and the reason's
    // rw::ErrorKind (KIND_NONE when the file read but drawing failed); `generation` is the
    // folder's it was asked for in.
    void thumbnail_ready(const QString& model_path, const QImage& image, const QString& error, quint64 generation,
                         int error_kind);

private:
    struct Work;
    struct Result {
        quint64 generation;
        quint64 folder_generation;
        QString model_path;
        QImage image;
        QString error;
        rw::ErrorKind error_kind;
    };
    // On the GUI thread: hands over every result the worker has made since the last call.
    void _deliver();
    // Under _mutex: what was asked last is made again, and what is being made is dropped.
    void _redraw_delivered();
    struct Found;
    void _run(Work& work);
    // On the look-up threads: the job's picture from the disk cache, or what drawing it needs.
    // `look` holds the key's fields besides the digests.
    void _find(Work& work, const ThumbnailJob& job, const ThumbnailKey& look, bool store, Found& found);
    static bool _read_model(const std::string& model_path, Found& found);
    // On the service's thread, which owns the OpenGL context: draws a miss and stores it.
    // Drawn as `found.key` says.
    void _draw(Work& work, const ThumbnailJob& job, Found& found, quint64 generation, bool store, QImage& image,
               QString& error, rw::ErrorKind& error_kind);
    bool _cancelled(quint64 generation);

    ThumbnailOptions _options;
    std::unique_ptr<QOffscreenSurface> _surface;
    QThread* _thread = nullptr;

    // Shared with the worker, under _mutex.
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stop = false;
    bool _held = false;
    // Changes with every reset and every new background: work of an older one is dropped.
    quint64 _generation = 1;
    quint64 _folder_generation = 0;
    bool _store = true;
    std::array<int, 3> _background;
    std::deque<ThumbnailJob> _queue;
    std::unordered_set<QString> _failed;  // in this generation
    QString _making;                      // the model the worker is on
    quint64 _making_generation = 0;       // and the generation it is made for
    std::unordered_set<QString> _taken;   // the batch the worker is on, `_making` among them
    std::vector<ThumbnailJob> _last_request;
    // Made and not yet handed over: cache hits come far faster than one wake-up of the GUI
    // thread each, so they wait here and go over together.
    std::vector<Result> _results;
};

}  // namespace kolvane
