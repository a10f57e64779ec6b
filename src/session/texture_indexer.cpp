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

void TextureIndexer::start(const std::vector<std::string>& txds, const QString& store_file) {
    const std::int64_t now_s = _clock();  // when the pass was asked for
    _job.start([this, txds, store_file, now_s](LatestJob<Pass>::Ticket& job) {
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
        job.finish(std::move(pass));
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
    return pass->index;
}

}  // namespace kolvane
