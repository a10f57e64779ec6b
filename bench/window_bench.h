// What the window benchmarks share. The folder they open: 1,000 models under hashed names, skins and vehicles of
// 1,000 to 40,000 triangles in Bin Mesh strips, each with its dictionary among the folder's. Fifty
// distinct models are repeated, so a picture's content (and its cache entry) is shared by twenty
// files, while every file is still read and hashed on its own.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "fixtures/dff_writer.h"
#include "fixtures/rw_writer.h"
#include "fixtures/txd_writer.h"

namespace bench {

// The run's own user cache folder (thumbnails, kept dictionary names), set before the application
// object is made and kept for the whole run: the user's are neither used nor replaced.
struct OwnCacheFolder {
    QTemporaryDir dir;
    OwnCacheFolder() { qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path())); }
};

constexpr int FOLDER_MODELS = 1000;
constexpr int FOLDER_DISTINCT = 50;

// `dict_bytes`: the size each dictionary aims at; the catalogue needs only their names, the
// thumbnails decode them.
inline void write_cache_like_folder(const QString& dir, std::uint64_t dict_bytes) {
    const std::string base = dir.toStdString() + "/";
    std::vector<rwtest::Buf> models;
    for (int k = 0; k < FOLDER_DISTINCT; ++k) {
        // Triangle counts spread evenly on a log scale from 1,000 to 40,000.
        const double triangles = 1000.0 * std::pow(40.0, double(k) / (FOLDER_DISTINCT - 1));
        const auto rows = std::uint32_t(std::sqrt(triangles / 2.0 / 1.5));
        const auto cols = std::uint32_t(triangles / 2.0 / rows);
        const std::uint32_t materials = 1 + std::uint32_t(k % 8);
        const std::string prefix = "m" + std::to_string(k) + "_";
        models.push_back(
            rwtest::build_dff(rwtest::grid_model(cols, rows, materials, prefix, k % 5 == 0 ? "chassis" : "")));
        rwtest::DictPlan plan;
        plan.seed = std::uint32_t(k + 1);
        plan.textures = int(materials) + 2;
        plan.target_bytes = dict_bytes;
        plan.name_prefix = prefix;
        rwtest::write_file(base + "d" + std::to_string(k) + ".txd", rwtest::realistic_txd(plan));
    }
    for (int i = 0; i < FOLDER_MODELS; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%08x.dff", unsigned(i) * 2654435761u);
        rwtest::write_file(base + name, models[std::size_t(i % FOLDER_DISTINCT)]);
    }
}

// Sleeps until an event comes, at most `ms`, as the window's own event loop would, and handles
// what came. QCoreApplication::processEvents(flags, ms) drops WaitForMoreEvents and returns at
// once when nothing is pending: looping on it spins a core, which the GUI thread's processor
// time then counts and the window's worker threads go without.
inline void wait_for_events(int ms) {
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(ms);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The GUI thread's own processor time: on a loaded machine the wall-clock gap between ticks also
// holds the time the scheduler gave to other processes, this one only the window's own work.
inline double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The processor time of every thread of the process.
inline double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// From its making on, the longest the event loop goes without running a 5 ms timer (a stall
// the user would feel as a frozen window): by the wall clock, and in the GUI thread's own
// processor time. The wait for the first tick is kept apart: it holds whatever the window had
// queued when the meter started (the first frame of a model just loaded, say).
class GapMeter {
public:
    GapMeter() {
        _clock.start();
        _last_cpu = thread_cpu_ms();
        _ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_ticker, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            const double cpu = thread_cpu_ms();
            if (_ticks++ == 0) {
                _first_gap = double(now) / 1e6;
            } else {
                _gap = std::max(_gap, double(now - _last_tick) / 1e6);
                _cpu_gap = std::max(_cpu_gap, cpu - _last_cpu);
            }
            _last_tick = now;
            _last_cpu = cpu;
        });
        _ticker.start(5);
    }
    double elapsed_s() const { return double(_clock.nsecsElapsed()) / 1e9; }
    double first_gap_ms() const { return _first_gap; }
    double gap_ms() const { return _gap; }
    double cpu_gap_ms() const { return _cpu_gap; }

private:
    QElapsedTimer _clock;
    QTimer _ticker;
    qint64 _last_tick = 0;
    int _ticks = 0;
    double _first_gap = 0, _gap = 0, _last_cpu = 0, _cpu_gap = 0;
};

}  // namespace bench
