#include "session/model_loader.h"

#include <exception>
#include <string>

#include "rw/files.h"

namespace kolvane {

namespace {

using Load = LatestJob<std::shared_ptr<const LoadedModel>>;

std::shared_ptr<const LoadedModel> read_and_place(const std::string& path, const PlaceOptions& options,
                                                  const RankRequest& rank, const Load::Ticket& job) {
    auto loaded = std::make_shared<LoadedModel>();
    loaded->path = path;
    loaded->options = options;
    try {
        auto model = std::make_shared<const rw::Model>(path);
        if (model->error.empty()) loaded->placement = std::make_shared<const Placement>(place_model(*model, options));
        loaded->model = model;
        if (model->error.empty() && !job.cancelled()) {
            loaded->rank.collision = rank.collision;
            const ColIndex none;
            loaded->collision = std::make_shared<const AppliedCollision>(
                apply_collision(*model, model_collision(rank.collision ? *rank.collision : none, *model, path)));
        }
        // The ranking and the best dictionary's decoding cost more than a frame for a large
        // dictionary: done here, the window only uploads what arrives.
        if (model->error.empty() && rank.index && !job.cancelled()) {
            loaded->rank = rank;
            const NameSet wanted = wanted_textures(*model);
            loaded->ranked = rank_dictionaries(*rank.index, wanted, rank.only_matching);
            loaded->chain = chain_textures(*rank.index, *loaded->ranked, wanted, options.borrow_textures);
            if (!loaded->ranked->empty() && !job.cancelled()) {
                try {
                    // The dictionaries that supply names, and no more: just the best when it is complete.
                    loaded->best = drawn_dictionary(loaded->chain, wanted, options.stand_ins);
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
        const rw::ReadError memory(rw::KIND_MEMORY, "out of memory");
        failed->error_kind = memory.kind;
        failed->error = memory.line();
        loaded->model = std::move(failed);
        loaded->placement.reset();
        loaded->ranked.reset();
        loaded->best.reset();
        loaded->collision.reset();
    }
    return loaded;
}

}  // namespace

ModelLoader::ModelLoader(QObject* parent) : QObject(parent) {}

void ModelLoader::start(const std::string& path, const PlaceOptions& options, const RankRequest& rank) {
    _job.start([path, options, rank](Load::Ticket& job) { job.finish(read_and_place(path, options, rank, job)); });
}

std::shared_ptr<const LoadedModel> ModelLoader::wait(std::chrono::milliseconds budget) {
    return _job.wait(budget).value_or(nullptr);
}

std::shared_ptr<const LoadedModel> ModelLoader::take() { return _job.take().value_or(nullptr); }

}  // namespace kolvane
