// The window's dictionary index, built on worker threads. The window waits a short while for it,
// so an ordinary folder opens with its best dictionary applied at once; a folder whose index
// takes longer shows its first model while the index is built, and the index arrives later
// through `ready`. Opening another folder abandons a pass still running. Nothing here touches a
// widget.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/collision_pairing.h"
#include "core/ranking.h"
#include "session/latest_job.h"

namespace kolvane {

// The index of these dictionaries built on the calling thread with `jobs` threads, names kept in
// `store_file` taken for files that have not changed and the store brought up to date, as a pass
// of the indexer does. For a single picture (the file manager's thumbnailer), where a pass that
// can be abandoned and a window to wait gain nothing. An empty index when memory runs out.
// `read` receives the number of files read; `now_s` is the time stamps have settled by.
TextureIndex index_with_kept_names(const std::vector<std::string>& txds, const QString& store_file, unsigned jobs,
                                   std::size_t* read = nullptr, std::int64_t now_s = seconds_now());

class TextureIndexer : public QObject {
    Q_OBJECT
public:
    explicit TextureIndexer(QObject* parent = nullptr);
    ~TextureIndexer() override = default;
    TextureIndexer(const TextureIndexer&) = delete;
    TextureIndexer& operator=(const TextureIndexer&) = delete;

    // Abandons the pass running and starts one over these dictionaries (copied). With a
    // `store_file`, names kept there by an earlier pass are taken for files that have not changed
    // since, and the file is brought up to date afterwards. The collision files `cols` are indexed
    // in the same pass (names and bounds), with what `keys_file` keeps of them.
    void start(const std::vector<std::string>& txds, const QString& store_file = QString(),
               const std::vector<std::string>& cols = {}, const QString& keys_file = QString());
    // Waits up to `budget` for the pass and takes its index when it is done. nullptr when it is
    // still running: `ready` then says when it can be taken.
    std::shared_ptr<const TextureIndex> wait(std::chrono::milliseconds budget);
    // The index of the pass last started, once it is done; the pass keeps it until it is taken,
    // however its finishing and the hand-over fall in time. nullptr while it runs, once it was
    // taken, and after `cancel`.
    std::shared_ptr<const TextureIndex> take();
    // Abandons the pass running, if any; nothing more comes of it.
    void cancel() { _job.cancel(); }
    // No pass runs, an abandoned one included: whatever they hand over has been queued.
    bool idle() const { return _job.idle(); }
    // How many dictionary files the last pass handed over had to read; the others came from the
    // store.
    std::size_t last_read() const { return _last_read; }
    // The collision index of the pass last taken; empty before one.
    const std::shared_ptr<const ColIndex>& collision() const { return _collision; }
    // While held, a pass waits before its first dictionary: tests look at the window in the
    // middle of a pass. Releasing lets every waiting pass go on.
    void hold(bool held) { _job.hold(held); }
    // The clock the stamps of passes started later are judged by (seconds since 1970): tests
    // move it on instead of waiting for files to settle.
    void set_clock(std::function<std::int64_t()> now_s) { _clock = std::move(now_s); }

signals:
    // Dictionaries read so far; a few times a second while a pass runs after `wait` gave up.
    void progress(int done, int total);
    // The pass last started is done and its index not yet taken; on the GUI thread.
    void ready();

private:
    struct Pass {
        std::shared_ptr<const TextureIndex> index;
        std::size_t read = 0;  // dictionary files read rather than taken from the store
        std::shared_ptr<const ColIndex> collision;
    };
    std::shared_ptr<const TextureIndex> _taken(std::optional<Pass> pass);

    std::size_t _last_read = 0;
    std::shared_ptr<const ColIndex> _collision = std::make_shared<const ColIndex>();
    std::function<std::int64_t()> _clock = seconds_now;
    // One pass at a time: a pass abandoned for another folder stops within a dictionary.
    LatestJob<Pass> _job{this, 1, [this] { emit ready(); }};
};

}  // namespace kolvane
