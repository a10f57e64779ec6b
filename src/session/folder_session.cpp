#include "session/folder_session.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/listing.h"
#include "session/cache_folder.h"
#include "session/catalogue.h"
#include "session/model_loader.h"
#include "session/paths.h"
#include "session/texture_indexer.h"

namespace kolvane {

namespace {

int wrap_index(int current, int step, int count) { return ((current + step) % count + count) % count; }

}  // namespace

FolderSession::FolderSession(QObject* parent) : QObject(parent) {
    _catalogue = new Catalogue(this);
    connect(_catalogue, &Catalogue::progress, this, &FolderSession::catalogue_progress);
    _indexer = new TextureIndexer(this);
    connect(_indexer, &TextureIndexer::ready, this, [this] {
        if (auto index = _indexer->take()) _index_arrived(std::move(index));
    });
    connect(_indexer, &TextureIndexer::progress, this, &FolderSession::index_progress);
    _loader = new ModelLoader(this);
    connect(_loader, &ModelLoader::ready, this, [this] {
        if (auto loaded = _loader->take()) _model_arrived(std::move(loaded));
    });
}

FolderSession::~FolderSession() {
    _loader->cancel();
    _collision_job.cancel();
}

QString FolderSession::open(const std::string& path, const std::string& select_model) {
    const std::string absolute = absolute_clean_path(path);
    const QString shown = path_text(absolute);
    const SourceKind kind = source_kind(absolute);
    if (kind == SourceKind::none) return QString("No such folder:\n%1").arg(shown);
    // An archive's directory is read here, once; one that does not read leaves everything as it was.
    FolderListing listing = list_source(absolute);
    if (!listing.error.empty())
        return QString("Could not read the %1 %2:\n%3")
            .arg(QString(kind == SourceKind::archive ? "archive" : "folder"), shown, QString::fromStdString(listing.error));

    _folder = absolute;
    _archives = kind == SourceKind::folder ? archives_in(absolute) : std::vector<std::string>{};
    _dffs = std::move(listing.dffs);
    _txds = std::move(listing.txds);
    _cols = std::move(listing.cols);
    _dff_index = 0;
    _ranked.clear();
    _txd_order.clear();
    _txd_index = 0;
    _chain = {};
    _model.reset();
    _collision.reset();
    _collision_job.cancel();
    // A model of the folder before, still being read, never shows in this one.
    _loader->cancel();
    _index_textures();
    // Said before the catalogue starts: the lists are shown before its workers compete with
    // the GUI thread for the processor.
    emit opened();
    // Without its index yet, the catalogue lists the models and reads them once it arrives.
    _catalogue->start(_dffs, _index_pending ? nullptr : _index);
    if (!_dffs.empty()) {
        const auto selected = std::find(_dffs.begin(), _dffs.end(), select_model);
        load_model(selected == _dffs.end() ? 0 : int(selected - _dffs.begin()));
    }
    return {};
}

void FolderSession::_index_textures() {
    _indexer->cancel();
    _index_pending = false;
    _waiting_dictionary.clear();
    _index = std::make_shared<const TextureIndex>();
    _col_index = std::make_shared<const ColIndex>();
    if (_txds.empty() && _cols.empty()) return;
    if (!_txds.empty()) emit indexing(int(_txds.size()));
    // No events are handled before the opening is done: whatever they do meets a whole session.
    _indexer->start(_txds, names_store_file(*_folder), _cols, keys_store_file(*_folder));
    if (auto index = _indexer->wait(_index_wait)) {
        _index = std::move(index);
        _col_index = _indexer->collision();
        emit index_ready(false);
        return;
    }
    _index_pending = true;
}

void FolderSession::_index_arrived(std::shared_ptr<const TextureIndex> index) {
    _index = std::move(index);
    _col_index = _indexer->collision();
    _index_pending = false;
    _catalogue->set_index(_index);
    emit index_ready(true);
    // A model that arrived before the index was paired with its own entry alone.
    if (_model && !model_failed() && !model_pending()) _rank_collision();
}

bool FolderSession::model_pending() const { return _loader->busy(); }

void FolderSession::load_model(int index) {
    if (index < 0 || std::size_t(index) >= _dffs.size()) return;
    _dff_index = index;
    _waiting_dictionary.clear();
    _collision_job.cancel();
    emit model_selected(index);
    // Read and placed on a worker: an ordinary model is there within a frame's wait and arrives
    // in this same call; a larger one arrives through the loader later. The model before stays
    // on show until then.
    // Ranked and its best dictionary read there too, unless the index is still being built.
    RankRequest rank;
    if (!_index_pending) {
        rank.index = _index;
        rank.only_matching = _only_matching;
    }
    rank.collision = _col_index;
    _loader->start(_dffs[std::size_t(index)], _place_options, rank);
    if (auto loaded = _loader->wait(_model_wait)) _model_arrived(std::move(loaded));
}

void FolderSession::step_model(int step) {
    if (_dffs.empty()) return;
    load_model(wrap_index(_dff_index, step, int(_dffs.size())));
}

void FolderSession::_model_arrived(std::shared_ptr<const LoadedModel> loaded) {
    _model = loaded->model;
    _collision = loaded->collision;
    // Ranked with an index that has been replaced since the load started.
    const bool rank_again = _collision && loaded->rank.collision != _col_index;
    _arrived = loaded;
    emit model_arrived(std::move(loaded));
    // Offered to what the arrival ranked and applied, and let go after it.
    _arrived.reset();
    if (rank_again) _rank_collision();
}

bool FolderSession::step_collision(int step) {
    if (!_collision || model_pending()) return false;
    const int row = collision_step(*_collision, step);
    if (row < 0) return false;
    _start_collision([model = _model, candidates = _collision->candidates, row] {
        return apply_collision(*model, candidates, row);
    });
    return true;
}

void FolderSession::_rank_collision() {
    _start_collision([model = _model, index = _col_index, path = _dffs[std::size_t(_dff_index)]] {
        return apply_collision(*model, model_collision(*index, *model, path));
    });
}

void FolderSession::_start_collision(CollisionWork work) {
    _collision_job.start([model = _model, work = std::move(work)](LatestJob<CollisionDone>::Ticket& job) {
        std::shared_ptr<const AppliedCollision> applied;
        try {
            applied = std::make_shared<const AppliedCollision>(work());
        } catch (const std::exception&) {
            // Out of memory for this entry: the one applied before stays.
            return;
        }
        job.finish({model, std::move(applied)});
    });
    if (auto done = _collision_job.wait(_model_wait)) _collision_arrived(*done);
}

void FolderSession::_collision_arrived(const CollisionDone& done) {
    if (done.first != _model || !done.second) return;
    _collision = done.second;
    emit collision_changed();
}

NameSet FolderSession::wanted_textures() const {
    if (!_model) return {};
    return kolvane::wanted_textures(*_model);
}

std::vector<RankedDict> FolderSession::rank(bool only_matching) {
    if (!_model || model_failed() || _index_pending) return {};
    _only_matching = only_matching;
    const bool arrived_ranked = _arrived && _arrived->model == _model && _arrived->ranked &&
                                _arrived->rank.index == _index && _arrived->rank.only_matching == only_matching;
    std::vector<RankedDict> ranked =
        arrived_ranked ? *_arrived->ranked : rank_dictionaries(*_index, wanted_textures(), only_matching);
    _txd_order.clear();
    for (const RankedDict& entry : ranked) _txd_order.push_back(entry.path);
    _ranked = ranked;
    _chain = {};
    emit ranking_changed();
    return ranked;
}

std::shared_ptr<const rw::TextureDict> FolderSession::arrived_dictionary(int row) const {
    if (!_arrived || _arrived->model != _model || !_arrived->best) return nullptr;
    // Read with a chain or stand-ins since switched.
    if (_arrived->options.borrow_textures != _place_options.borrow_textures ||
        _arrived->options.stand_ins != _place_options.stand_ins)
        return nullptr;
    if (row < 0 || std::size_t(row) >= _txd_order.size()) return nullptr;
    return _arrived->best->path == _txd_order[std::size_t(row)] ? _arrived->best : nullptr;
}

TextureChain FolderSession::chain_of(int row) const {
    if (row < 0 || std::size_t(row) >= _ranked.size() || !_model) return {};
    return chain_textures(*_index, _ranked, wanted_textures(), _place_options.borrow_textures,
                          _ranked[std::size_t(row)].path);
}

std::shared_ptr<const rw::TextureDict> FolderSession::dictionary(int row) const {
    if (auto arrived = arrived_dictionary(row)) return arrived;
    if (row < 0 || std::size_t(row) >= _ranked.size() || !_model) return nullptr;
    return drawn_dictionary(chain_of(row), wanted_textures(), _place_options.stand_ins);
}

bool FolderSession::select_dictionary(int row) {
    if (row < 0 || std::size_t(row) >= _txd_order.size() || model_failed()) return false;
    _txd_index = row;
    _chain = chain_of(row);
    return true;
}

int FolderSession::dictionary_step(int step) const {
    if (_txd_order.empty() || model_failed()) return -1;
    return wrap_index(_txd_index, step, int(_txd_order.size()));
}

DictionaryAnswer FolderSession::ask_dictionary(const std::string& path) {
    if (std::find(_txds.begin(), _txds.end(), path) == _txds.end()) return {DictionaryAsk::not_in_folder};
    if (model_pending()) {
        // Applied to the model being read once it arrives, unless another load comes first.
        _waiting_dictionary = path;
        return {DictionaryAsk::waits};
    }
    if (!_model || model_failed()) return {DictionaryAsk::no_model};
    if (_index_pending) {
        // Ranked and applied when the index arrives, unless another model or folder opens first.
        _waiting_dictionary = path;
        return {DictionaryAsk::waits};
    }
    const auto ranked = std::find(_txd_order.begin(), _txd_order.end(), path);
    if (ranked == _txd_order.end()) return {DictionaryAsk::not_ranked};
    return {DictionaryAsk::apply, int(ranked - _txd_order.begin())};
}

std::string FolderSession::take_waiting_dictionary() {
    if (_index_pending || model_pending()) return {};
    return std::exchange(_waiting_dictionary, {});
}

}  // namespace kolvane
