#include "session/catalogue.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <new>
#include <utility>

namespace kolvane {

// What the workers read: fixed when the pass starts, shared by every worker of it.
struct Catalogue::Job {
    int generation = 0;
    std::vector<std::string> dffs;
    std::shared_ptr<const TextureIndex> index;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> cancelled{false};
};

struct Catalogue::Batch {
    int generation = 0;
    std::vector<std::pair<int, CatalogueEntry>> entries;
};

namespace {

// A batch goes to the GUI thread when it is this big or this old, whichever comes first: small
// enough for the status bar to move, few enough that the window does not spend its time on them.
constexpr std::size_t BATCH_ENTRIES = 64;
constexpr auto BATCH_AGE = std::chrono::milliseconds(100);

// An exception must not leave a pool thread, and one model must not stop the pass: a failure the
// reader does not catch (running out of memory while ranking) becomes that model's error.
CatalogueEntry read_entry(const std::string& path, const TextureIndex& index) {
    try {
        return catalogue_entry(path, index);
    } catch (const std::exception& e) {
        CatalogueEntry failed = pending_entry(path);
        failed.ready = true;
        const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
        failed.error = memory ? std::string(rw::kind_word(rw::KIND_MEMORY)) + ": out of memory" : e.what();
        failed.error_kind = memory ? rw::KIND_MEMORY : rw::KIND_FORMAT;
        return failed;
    }
}

}  // namespace

Catalogue::Catalogue(QObject* parent) : QObject(parent) {
    // One core stays with the window, so keys and repaints keep flowing while the pass runs.
    _pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
}

Catalogue::~Catalogue() {
    _cancel();
    _pool.waitForDone();
}

void Catalogue::_cancel() {
    if (_job) _job->cancelled = true;
    _job.reset();
}

const CatalogueEntry* Catalogue::find(const std::string& path) const {
    const auto it = _row_of.find(path);
    return it == _row_of.end() ? nullptr : &_entries[std::size_t(it->second)];
}

void Catalogue::start(const std::vector<std::string>& dffs, std::shared_ptr<const TextureIndex> index) {
    _cancel();
    ++_generation;
    _done = 0;
    _entries.clear();
    _row_of.clear();
    _entries.reserve(dffs.size());
    for (const std::string& path : dffs) {
        _row_of.emplace(path, int(_entries.size()));
        _entries.push_back(pending_entry(path));
    }
    _dffs = dffs;
    emit restarted();
    if (index) _run(std::move(index));
}

void Catalogue::set_index(std::shared_ptr<const TextureIndex> index) {
    if (_job || _dffs.empty() || !index) return;
    _run(std::move(index));
}

void Catalogue::_run(std::shared_ptr<const TextureIndex> index) {
    if (_dffs.empty()) return;
    auto job = std::make_shared<Job>();
    job->generation = _generation;
    job->dffs = std::move(_dffs);
    job->index = std::move(index);
    _dffs.clear();
    _job = job;
    const int workers = std::min<int>(_pool.maxThreadCount(), int(job->dffs.size()));
    for (int i = 0; i < workers; ++i) _pool.start([this, job] { _work(job); });
}

// Runs on a pool thread: touches only the job and its own batch, and posts the batch to the GUI
// thread. `this` outlives every worker, since the destructor waits for the pool.
void Catalogue::_work(const std::shared_ptr<Job>& job) {
    auto batch = std::make_shared<Batch>();
    batch->generation = job->generation;
    auto since = std::chrono::steady_clock::now();
    const auto post = [&] {
        if (batch->entries.empty()) return;
        QMetaObject::invokeMethod(this, [this, batch] { _take(*batch); }, Qt::QueuedConnection);
        batch = std::make_shared<Batch>();
        batch->generation = job->generation;
        since = std::chrono::steady_clock::now();
    };
    while (!job->cancelled) {
        const std::size_t i = job->next++;
        if (i >= job->dffs.size()) break;
        batch->entries.emplace_back(int(i), read_entry(job->dffs[i], *job->index));
        if (batch->entries.size() >= BATCH_ENTRIES || std::chrono::steady_clock::now() - since >= BATCH_AGE) post();
    }
    if (!job->cancelled) post();
}

void Catalogue::_take(Batch& batch) {
    if (batch.generation != _generation) return;
    QList<int> rows;
    rows.reserve(qsizetype(batch.entries.size()));
    for (auto& [row, entry] : batch.entries) {
        if (row < 0 || std::size_t(row) >= _entries.size() || _entries[std::size_t(row)].ready) continue;
        _entries[std::size_t(row)] = std::move(entry);
        rows.push_back(row);
    }
    _done += int(rows.size());
    emit entries_arrived(rows);
    emit progress(_done, int(_entries.size()));
    if (_done == int(_entries.size())) {
        _job.reset();
        emit finished();
    }
}

}  // namespace kolvane
