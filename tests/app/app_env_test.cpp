// One QApplication for the whole GUI test executable, made before the first test and torn down
// after the last. The surface format is the one the program sets at start-up, and it must be
// the default before the application object exists for every GL context to get it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "app/main_window.h"
#include "app/viewport.h"

namespace {

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The user's cache folder (thumbnails) is one of the run's own, never the real one.
        ASSERT_TRUE(_cache.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(_cache.path()));
        kolvane::use_default_surface_format();
        // Windows wait for the whole index, so that what a test sees after opening a folder does
        // not depend on the machine's load; the tests of a late index ask for one themselves.
        kolvane::FolderSession::default_index_wait = std::chrono::hours(1);
        // Likewise every step shows its model before it returns; the tests of a late model ask
        // for one themselves.
        kolvane::FolderSession::default_model_wait = std::chrono::hours(1);
        _app = std::make_unique<QApplication>(_argc, _argv);
    }
    void TearDown() override { _app.reset(); }

private:
    QTemporaryDir _cache;
    int _argc = 1;
    char _name[18] = "app_gui_tests";
    char* _argv[2] = {_name, nullptr};
    std::unique_ptr<QApplication> _app;
};

// gtest owns the environment; registering from a static initialiser runs before main.
[[maybe_unused]] ::testing::Environment* const app_environment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
