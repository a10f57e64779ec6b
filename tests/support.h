// What the test folders share, so no file keeps its own copy: small fixtures built in code,
// in-process runs of a command line, and (where the test links Qt) a temporary folder to fill and
// the environment of a process that draws.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "fixtures/dff_writer.h"
#include "fixtures/rw_writer.h"
#include "fixtures/txd_writer.h"

#ifdef QT_CORE_LIB
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#endif

namespace testsupport {

// w x h RGBA pixels of one colour.
inline rwtest::Buf solid(int w, int h, rwtest::Rgba c) {
    rwtest::Buf b;
    for (int i = 0; i < w * h; ++i) b.insert(b.end(), c.begin(), c.end());
    return b;
}

// One geometry on one frame named `frame`, with a textured material per name, each used by a
// triangle.
inline rwtest::Buf model_using(const std::vector<std::string>& textures, const std::string& frame = "body") {
    rwtest::GeometryDesc g;
    g.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (std::size_t i = 0; i < textures.size(); ++i) {
        g.materials.push_back({{255, 255, 255, 255}, textures[i], ""});
        g.triangles.push_back({0, 1, 2, std::uint16_t(i)});
    }
    rwtest::ModelDesc m;
    m.frames = {frame};
    m.geometries = {g};
    m.atomics = {{0, 0}};
    return rwtest::build_dff(m);
}

// A command line run in-process through `run` (args, out, err), with what it printed.
struct Ran {
    int code;
    std::string out;
    std::string err;
};
template <class Run>
Ran run_captured(Run run, const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = run(args, out, err);
    return {code, out.str(), err.str()};
}

#ifdef QT_CORE_LIB
// A temporary folder the test fills; file paths are UTF-8, as the program holds them.
class TempFolder {
public:
    QString path() const { return _dir.path(); }
    std::string file(const std::string& name) const { return _dir.path().toStdString() + "/" + name; }
    void write(const std::string& name, const rwtest::Buf& bytes) const { rwtest::write_file(file(name), bytes); }

private:
    QTemporaryDir _dir;
};

// Mesa keeps allocations for the life of a process that drew with OpenGL, some reachable only
// from libraries it has unloaded, where no suppression can name them: a program that draws runs
// without leak detection, as the window tests do.
inline QProcessEnvironment drawing_environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", asan.isEmpty() ? "detect_leaks=0" : asan + ":detect_leaks=0");
    return env;
}
#endif

}  // namespace testsupport
