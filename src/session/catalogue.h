// The folder's model catalogue, read in the background: worker threads read every model of an
// immutable snapshot of the folder and hand their entries to the GUI thread in batches. Opening
// another folder cancels the running pass; its late batches carry an old generation and are
// dropped. Nothing here touches a widget.
#pragma once

#include <QList>
#include <QObject>
#include <QThreadPool>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/catalogue.h"

namespace kolvane {

class Catalogue : public QObject {
    Q_OBJECT
public:
    explicit Catalogue(QObject* parent = nullptr);
    ~Catalogue() override;
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    // Starts over for a folder: every model gets a pending entry at once, then workers read
    // them in order. The list is copied, so the caller may change its own; the index is
    // shared, as nothing changes an index once it is built. Without an index the entries stay
    // pending until `set_index` gives it.
    void start(const std::vector<std::string>& dffs, std::shared_ptr<const TextureIndex> index);
    // The index of the folder started last, when `start` had none; then its models are read.
    void set_index(std::shared_ptr<const TextureIndex> index);

    // One entry per model, in the model list's order; read-only for everyone but the catalogue.
    const std::vector<CatalogueEntry>& entries() const { return _entries; }
    // The entry of a model path, or nullptr when the folder has no such model.
    const CatalogueEntry* find(const std::string& path) const;
    int generation() const { return _generation; }
    int done_count() const { return _done; }
    bool running() const { return _done < int(_entries.size()); }

signals:
    // The entries were replaced by the pending entries of another folder.
    void restarted();
    // Entries at these positions are read now.
    void entries_arrived(const QList<int>& rows);
    void progress(int done, int total);
    // Every entry of the folder is read.
    void finished();

private:
    struct Job;
    struct Batch;
    void _cancel();
    void _run(std::shared_ptr<const TextureIndex> index);
    void _work(const std::shared_ptr<Job>& job);
    void _take(Batch& batch);

    QThreadPool _pool;
    std::shared_ptr<Job> _job;
    std::vector<CatalogueEntry> _entries;
    // The folder's lists, kept while its index is awaited.
    std::vector<std::string> _dffs;
    std::unordered_map<std::string, int> _row_of;
    int _generation = 0;
    int _done = 0;
};

}  // namespace kolvane
