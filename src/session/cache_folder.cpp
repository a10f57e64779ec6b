#include "session/cache_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include "core/kept_stores.h"
#include "session/paths.h"

namespace kolvane {

namespace {

// The absolute path with links resolved as far as it exists: a folder not made yet, or reached
// through a link, is still seen to lie inside another.
QString resolved_path(const QString& path) {
    QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QStringList missing;
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath()) break;
        missing.prepend(info.fileName());
        info = QFileInfo(parent);
    }
    QString resolved = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    for (const QString& name : missing) resolved += "/" + name;
    return QDir::cleanPath(resolved);
}

}  // namespace

QString user_cache_folder(const QString& name) {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/" + name;
}

bool cache_lies_in(const QString& cache, const QString& folder) {
    if (folder.isEmpty()) return false;
    const QString inner = resolved_path(cache);
    const QString outer = resolved_path(folder);
    if (inner == outer) return true;
    return inner.startsWith(outer.endsWith('/') ? outer : outer + '/');
}

QString names_store_file(const std::string& folder, const QString& stores) {
    if (folder.empty() || cache_lies_in(stores, path_text(folder))) return {};
    return path_text(kept_store_file(path_bytes(stores), folder, NAMES_SUFFIX));
}

}  // namespace kolvane
