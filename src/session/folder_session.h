// An open folder or IMG archive without a widget: the lists of its models and dictionaries, the
// dictionary index and the indexer that builds it with the names kept between openings, the
// catalogue of its models, the model on show (read on a worker), and the ranking of the
// dictionaries for that model with the one applied. The window is widgets over it and follows
// its signals; tests drive it alone.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/chain.h"
#include "core/collision_view.h"
#include "core/placement.h"
#include "core/ranking.h"
#include "rw/model.h"
#include "rw/texture_dict.h"
#include "session/latest_job.h"

namespace kolvane {

class Catalogue;
class ModelLoader;
class TextureIndexer;
struct LoadedModel;

// What asking for a dictionary by its path comes to (a drop, the command line).
enum class DictionaryAsk {
    apply,          // ranked for the model on show: apply `row`
    waits,          // kept until the model being read, or the index, arrives
    not_in_folder,  // not one of the open folder's dictionaries
    no_model,       // no model on show, or one that failed to read
    not_ranked,     // holds none of the model's textures and the ranking left it out
};
struct DictionaryAnswer {
    DictionaryAsk kind;
    int row = -1;  // the row of the ranking to apply; -1 unless `kind` is apply
};

class FolderSession : public QObject {
    Q_OBJECT
public:
    explicit FolderSession(QObject* parent = nullptr);
    // A model read still running is dropped; the workers are waited for by their owners.
    ~FolderSession() override;
    FolderSession(const FolderSession&) = delete;
    FolderSession& operator=(const FolderSession&) = delete;

    // Opening.

    // Opens a folder or an IMG archive (an .img, or the .dir of a version 1 pair), whose entries
    // are then listed, read and ranked as a folder's files: its lists are read, its index built
    // (waited for up to `index_wait`), `opened` said, its catalogue started, and then the model
    // `select_model` (a path of the listing), else the first, is loaded. Empty when it opened;
    // otherwise the line saying why not, and nothing has changed.
    QString open(const std::string& path, const std::string& select_model = {});
    // The open folder or archive, absolute.
    const std::optional<std::string>& folder() const { return _folder; }
    const std::vector<std::string>& dffs() const { return _dffs; }
    const std::vector<std::string>& txds() const { return _txds; }
    const std::vector<std::string>& cols() const { return _cols; }
    // The archives directly in the open folder, offered rather than listed; none for an archive.
    const std::vector<std::string>& archives() const { return _archives; }

    // The dictionary index.

    // Shared with the catalogue's workers; replaced whole when a folder opens.
    const std::shared_ptr<const TextureIndex>& index() const { return _index; }
    // How long an opening waits for its index before it shows the first model without one; the
    // index is applied when it arrives. Ordinary folders are indexed well within it.
    static inline std::chrono::milliseconds default_index_wait{200};
    void set_index_wait(std::chrono::milliseconds wait) { _index_wait = wait; }
    // True from an opening that gave up waiting until its index arrives.
    bool index_pending() const { return _index_pending; }
    // The collision files' entries, indexed with the dictionaries; empty until that index is there.
    const std::shared_ptr<const ColIndex>& collision_index() const { return _col_index; }
    // Builds the index of each opening on worker threads, with the kept names.
    TextureIndexer* indexer() const { return _indexer; }
    // The folder's models read in the background after each opening; the gallery shows it.
    Catalogue* catalogue() const { return _catalogue; }

    // The model on show.

    // The model of the last load that arrived; nullptr before the first and after an opening.
    const std::shared_ptr<const rw::Model>& model() const { return _model; }
    // A model that failed to read is on show: the dictionary actions then do nothing.
    bool model_failed() const { return _model && !_model->error.empty(); }
    int dff_index() const { return _dff_index; }
    // How long a load waits for its model before it returns with the model before still on
    // show; about a frame, so stepping never stalls the window longer.
    static inline std::chrono::milliseconds default_model_wait{16};
    void set_model_wait(std::chrono::milliseconds wait) { _model_wait = wait; }
    // True while the model of the last load is being read.
    bool model_pending() const;
    ModelLoader* model_loader() const { return _loader; }
    // How models are placed: every part or the game's, and the body colours of vehicles. Loads
    // started later are placed with them.
    const PlaceOptions& place_options() const { return _place_options; }
    void set_place_options(const PlaceOptions& options) { _place_options = options; }
    // Starts reading the model at `index` of the list (out of range: nothing). Every load reads
    // again, the current index included; a load still running is superseded.
    void load_model(int index);
    // The model `step` places away, wrapping at both ends.
    void step_model(int step);
    // The texture names the model on show wants; none without one.
    NameSet wanted_textures() const;

    // Ranking.

    // Ranks the index's dictionaries for the model on show (rank_dictionaries) and keeps their
    // paths as `txd_order`. Nothing, and the order kept, without a model that read, or while
    // the index is awaited. Loads started later rank on their worker with the same filter, and
    // while their model arrives this takes that ranking instead of ranking again.
    std::vector<RankedDict> rank(bool only_matching);
    // While the model of a load arrives: the dictionary at `row` of the ranking if the load
    // read it with the model (the best one), else nullptr and the caller reads it.
    std::shared_ptr<const rw::TextureDict> arrived_dictionary(int row) const;
    // The chain of the dictionary at `row` of the ranking: what the dictionaries after it lend,
    // as the place options say whether to borrow. Empty out of range.
    TextureChain chain_of(int row) const;
    // The chain of the row applied; empty until one is.
    const TextureChain& chain() const { return _chain; }
    // What the model on show is drawn with when `row` is applied: what its load read, else read
    // here (drawn_dictionary, as the place options say); nullptr out of range.
    std::shared_ptr<const rw::TextureDict> dictionary(int row) const;
    // The ranked dictionaries' paths, best first, and the row applied.
    const std::vector<std::string>& txd_order() const { return _txd_order; }
    int txd_index() const { return _txd_index; }
    // Takes `row` of the ranking as the applied one; false (and nothing changed) when it is out
    // of range or the model on show failed to read.
    bool select_dictionary(int row);
    // The row `step` places from the applied one, wrapping; -1 with nothing to step through or
    // while the model on show failed to read.
    int dictionary_step(int step) const;
    // What applying the dictionary at `path` comes to now. One that has to wait is kept, and
    // handed out by take_waiting_dictionary once the model and the index are there, unless a
    // load or an opening comes first.
    DictionaryAnswer ask_dictionary(const std::string& path);
    // The dictionary kept by ask_dictionary, once nothing holds it back any more; empty otherwise.
    std::string take_waiting_dictionary();

    // Collision.

    // The collision applied to the model on show: its own entry first, else the best of the
    // folder's; nullptr with no model that read. Ranked with the model on its worker, and again
    // there when the collision index arrives after the model.
    const std::shared_ptr<const AppliedCollision>& collision() const { return _collision; }
    // Applies the candidate `step` places from the one applied, read on a worker: there within a
    // frame's wait, or later through collision_changed. False with fewer than two candidates.
    bool step_collision(int step);

signals:
    // A folder or archive opened: every list and the index are new, no model is on show yet,
    // and the catalogue starts over right after.
    void opened();
    // The index of this many dictionaries is being built (never for none).
    void indexing(int count);
    // Dictionaries read so far; a few times a second while an index is awaited.
    void index_progress(int done, int total);
    // The index is there: within the opening's wait (`late` false), or afterwards.
    void index_ready(bool late);
    // The catalogue's models read so far.
    void catalogue_progress(int done, int total);
    // A load started for the model at `index`.
    void model_selected(int index);
    // The model of the last load is read (and placed, unless it failed); it is `model()` now.
    void model_arrived(std::shared_ptr<const LoadedModel> loaded);
    // `txd_order` was ranked anew.
    void ranking_changed();
    // Another collision is applied to the model on show, after the model arrived with its own.
    void collision_changed();

private:
    void _index_textures();
    void _index_arrived(std::shared_ptr<const TextureIndex> index);
    void _model_arrived(std::shared_ptr<const LoadedModel> loaded);
    using CollisionWork = std::function<AppliedCollision()>;
    void _start_collision(CollisionWork work);
    void _collision_arrived(const std::pair<std::shared_ptr<const rw::Model>, std::shared_ptr<const AppliedCollision>>& done);
    // Ranks the collision of the model on show again with the index now at hand.
    void _rank_collision();

    std::optional<std::string> _folder;
    std::vector<std::string> _dffs;
    std::vector<std::string> _txds;
    std::vector<std::string> _cols;
    std::vector<std::string> _archives;
    std::shared_ptr<const TextureIndex> _index = std::make_shared<const TextureIndex>();
    std::chrono::milliseconds _index_wait = default_index_wait;
    bool _index_pending = false;
    std::shared_ptr<const rw::Model> _model;
    int _dff_index = 0;
    std::chrono::milliseconds _model_wait = default_model_wait;
    PlaceOptions _place_options;
    std::vector<RankedDict> _ranked;
    std::vector<std::string> _txd_order;
    int _txd_index = 0;
    TextureChain _chain;
    bool _only_matching = true;
    // The load whose model is arriving, while model_arrived is said: its ranking and best
    // dictionary, read on the worker.
    std::shared_ptr<const LoadedModel> _arrived;
    // A dictionary asked for before the model or the index was there.
    std::string _waiting_dictionary;
    std::shared_ptr<const ColIndex> _col_index = std::make_shared<const ColIndex>();
    std::shared_ptr<const AppliedCollision> _collision;

    TextureIndexer* _indexer = nullptr;
    Catalogue* _catalogue = nullptr;
    ModelLoader* _loader = nullptr;
    // A collision read for the model it was asked for; dropped when another model shows.
    using CollisionDone = std::pair<std::shared_ptr<const rw::Model>, std::shared_ptr<const AppliedCollision>>;
    LatestJob<CollisionDone> _collision_job{this, 1, [this] {
        if (auto done = _collision_job.take()) _collision_arrived(*done);
    }};
};

}  // namespace kolvane
