// The model on show, read and placed on a worker thread, with its best dictionary read and
// decoded there too when the index is at hand. The window waits about a frame for it, so a small
// model appears within the same step; a larger one appears through `ready` as soon as it is read,
// while the window keeps answering. Starting another load supersedes the one before:
// a superseded load is never handed over. Nothing here touches a widget.
#pragma once

#include <QObject>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/chain.h"
#include "core/collision_view.h"
#include "core/placement.h"
#include "core/ranking.h"
#include "rw/model.h"
#include "rw/texture_dict.h"
#include "session/latest_job.h"

namespace kolvane {

// What a load ranks the model's dictionaries by: nothing (index nullptr) while the folder's
// index is still being built.
struct RankRequest {
    std::shared_ptr<const TextureIndex> index;
    bool only_matching = true;
    // The folder's collision files; without them only the model's own entry is a candidate.
    std::shared_ptr<const ColIndex> collision;
};

struct LoadedModel {
    std::string path;
    std::shared_ptr<const rw::Model> model;
    // Placed with `options`; nullptr for a model that failed to read.
    std::shared_ptr<const Placement> placement;
    PlaceOptions options;
    // With an index given to `start` (in `rank`): the folder's dictionaries ranked for this
    // model, the chain of the first of them (`options.borrow_textures` says whether it
    // borrows), and the first read with the borrowed textures appended, and the stand-ins
    // when `options.stand_ins` says so (drawn_dictionary; nullptr when none ranks). Unset
    // without an index and for a model that failed.
    RankRequest rank;
    std::optional<std::vector<RankedDict>> ranked;
    TextureChain chain;
    std::shared_ptr<const rw::TextureDict> best;
    // The collision candidates ranked with `rank.collision`, the first read and drawn; nullptr
    // for a model that failed.
    std::shared_ptr<const AppliedCollision> collision;
};

class ModelLoader : public QObject {
    Q_OBJECT
public:
    explicit ModelLoader(QObject* parent = nullptr);
    // Waits for the read running, which a model's size bounds; a queued one never starts.
    ~ModelLoader() override = default;
    ModelLoader(const ModelLoader&) = delete;
    ModelLoader& operator=(const ModelLoader&) = delete;

    // Supersedes the load before and starts reading `path`, placed with `options` and ranked
    // as `rank` says.
    void start(const std::string& path, const PlaceOptions& options, const RankRequest& rank = {});
    // Waits up to `budget` for the load last started and takes it when it is done. nullptr while
    // it still runs: `ready` then says when it can be taken.
    std::shared_ptr<const LoadedModel> wait(std::chrono::milliseconds budget);
    // The load last started, once done; kept until taken. nullptr while it runs, once taken and
    // after `cancel`.
    std::shared_ptr<const LoadedModel> take();
    // Drops the load last started; nothing more comes of it.
    void cancel() { _job.cancel(); }
    // True from `start` until its model is taken or dropped.
    bool busy() const { return _job.busy(); }
    // The load last started is done and not yet taken: its hand-over is queued.
    bool done() const { return _job.finished(); }
    // While held, a load waits before reading: tests look at the window while a read is running.
    void hold(bool held) { _job.hold(held); }

signals:
    // The load last started is done and not yet taken; on the GUI thread.
    void ready();

private:
    // Two threads: a read superseded half-way does not hold up the one that replaced it, and a
    // model of one thread's worth of memory more at most.
    LatestJob<std::shared_ptr<const LoadedModel>> _job{this, 2, [this] { emit ready(); }};
};

}  // namespace kolvane
