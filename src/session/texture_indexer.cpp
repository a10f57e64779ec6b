#include "session/texture_indexer.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <tuple>

#include "core/in_order.h"
#include "core/kept_stores.h"
#include "session/paths.h"

namespace kolvane {

namespace {

// How often a pass that the window no longer waits for says how far it is.
constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(100);

NameStore load_store(const QString& path) { return path.isEmpty() ? NameStore{} : load_name_store(path_bytes(path)); }

void save_store(const QString& path, const NameStore& store) { save_name_store(path_bytes(path), store); }

struct CollisionPass {
    std::shared_ptr<const ColIndex> index;
    PairingStore keys;  // what is kept afterwards
    bool save = false;
};

// The folder's collision files, indexed with the pairing keys kolvane-cli rank keeps too. The
// store's models stay as they were: only rank reads models for it.
CollisionPass index_collision(const std::vector<std::string>& cols, const QString& keys_file, std::int64_t now_s) {
    CollisionPass out;
    out.index = std::make_shared<const ColIndex>();
    if (cols.empty()) return out;
    try {
        const bool stored = !keys_file.isEmpty();
        const PairingStore known = stored ? load_pairing_store(path_bytes(keys_file)) : PairingStore{};
        std::size_t read = 0;
        out.index = std::make_shared<const ColIndex>(
            index_with_kept_cols(cols, stored ? &known : nullptr, &out.keys, default_jobs(), &read, now_s));
        out.keys.models = known.models;
        out.save = stored && (read > 0 || out.keys.cols.size() != known.cols.size());
    } catch (const std::exception&) {
        // Out of memory: no collision file pairs; the models' own still do.
        out = {std::make_shared<const ColIndex>(), {}, false};
    }
    return out;
}

void save_keys(const QString& path, const PairingStore& store) {
    try {
        save_pairing_store(path_bytes(path), store);
    } catch (const std::exception&) {
        // Only a shortcut, as the names are.
    }
}

}  // namespace

TextureIndex index_with_kept_names(const std::vector<std::string>& txds, const QString& store_file, unsigned jobs,
                                   std::size_t* read, std::int64_t now_s) {
    try {
        const bool stored = !store_file.isEmpty();
        const NameStore known = load_store(store_file);
        NameStore fresh;
        std::size_t files_read = 0;
        std::optional<TextureIndex> built =
            build_texture_index(txds, jobs, [](std::size_t) { return true; }, stored ? &known : nullptr,
                                stored ? &fresh : nullptr, &files_read, now_s);
        if (read) *read = files_read;
        if (!built) return {};
        if (stored && (files_read > 0 || fresh.entries.size() != known.entries.size())) save_store(store_file, fresh);
        return std::move(*built);
    } catch (const std::exception&) {
        return {};
    }
}

TextureIndexer::TextureIndexer(QObject* parent) : QObject(parent) {}

void TextureIndexer::start(const std::vector<std::string>& txds, const QString& store_file,
                           const std::vector<std::string>& cols, const QString& keys_file) {
    const std::int64_t now_s = _clock();  // when the pass was asked for
    _job.start([this, txds, store_file, cols, keys_file, now_s](LatestJob<Pass>::Ticket& job) {
        auto last = std::chrono::steady_clock::now();
        const int total = int(txds.size());
        Pass pass;
        const bool stored = !store_file.isEmpty();
        NameStore fresh;
        bool save = false;
        try {
            const NameStore known = load_store(store_file);
            // Every core: nothing else of the folder runs until the index is there.
            std::optional<TextureIndex> built = build_texture_index(
                txds, default_jobs(),
                [&](std::size_t done) {
                    if (job.cancelled()) return false;
                    const auto now = std::chrono::steady_clock::now();
                    if (now - last >= PROGRESS_EVERY) {
                        last = now;
                        job.post([this, done, total] { emit progress(int(done), total); });
                    }
                    return true;
                },
                stored ? &known : nullptr, stored ? &fresh : nullptr, &pass.read, now_s);
            if (!built) return;  // abandoned: nobody waits for it
            pass.index = std::make_shared<const TextureIndex>(std::move(*built));
            save = stored && (pass.read > 0 || fresh.entries.size() != known.entries.size());
        } catch (const std::exception&) {
            // Out of memory: the folder goes on without an index rather than taking the program
            // down; its models are drawn untextured.
            pass.index = std::make_shared<const TextureIndex>();
        }
        const CollisionPass collision = job.cancelled() ? CollisionPass{} : index_collision(cols, keys_file, now_s);
        pass.collision = collision.index;
        job.finish(std::move(pass));
        if (collision.save) save_keys(keys_file, collision.keys);
        // After the hand-over, so the window does not wait for the disk; the next pass, on this
        // same thread, waits for it and so never reads a store half brought up to date.
        if (save) {
            try {
                save_store(store_file, fresh);
            } catch (const std::exception&) {
                // Out of memory while encoding: the store stays as it was; it is only a shortcut.
            }
        }
    });
}

std::shared_ptr<const TextureIndex> TextureIndexer::wait(std::chrono::milliseconds budget) {
    return _taken(_job.wait(budget));
}

std::shared_ptr<const TextureIndex> TextureIndexer::take() { return _taken(_job.take()); }

std::shared_ptr<const TextureIndex> TextureIndexer::_taken(std::optional<Pass> pass) {
    if (!pass) return nullptr;
    _last_read = pass->read;
    if (pass->collision) _collision = pass->collision;
    return pass->index;
}

}  // namespace kolvane
