// One application object for the whole session test executable: the session's workers hand
// their results over through its event loop. No display: nothing here draws. The user's cache
// folder (kept dictionary names, thumbnails) is one of the run's own, never the real one.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace {

class SessionEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(_cache.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(_cache.path()));
        _app = std::make_unique<QCoreApplication>(_argc, _argv);
    }
    void TearDown() override { _app.reset(); }

private:
    QTemporaryDir _cache;
    int _argc = 1;
    char _name[14] = "session_tests";
    char* _argv[2] = {_name, nullptr};
    std::unique_ptr<QCoreApplication> _app;
};

// gtest owns the environment; registering from a static initialiser runs before main.
[[maybe_unused]] ::testing::Environment* const session_environment =
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

}  // namespace
