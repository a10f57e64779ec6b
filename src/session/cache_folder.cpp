/*
 * Turns an opened folder's path into the path of its store file, with one shared helper making the
 * checks for both kinds of store.
 */
#include "session/cache_folder.h"

#include <QStandardPaths>

#include "core/kept_stores.h"
#include "session/paths.h"

namespace kolvane {

// Only joins the text; the folder is not created here.
QString user_cache_folder(const QString& name) {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/" + name;
}

bool cache_lies_in(const QString& cache, const QString& folder) {
    return store_lies_in(path_bytes(cache), path_bytes(folder));
}

namespace {

// An empty `folder` gives an empty result before any path is compared; `stores` equal to or below
// `folder` gives the same.
QString store_file(const std::string& folder, const QString& stores, const char* suffix) {
    if (folder.empty() || cache_lies_in(stores, path_text(folder))) return {};
    return path_text(kept_store_file(path_bytes(stores), folder, suffix));
}

}  // namespace

QString names_store_file(const std::string& folder, const QString& stores) {
    return store_file(folder, stores, NAMES_SUFFIX);
}

QString keys_store_file(const std::string& folder, const QString& stores) {
    return store_file(folder, stores, KEYS_SUFFIX);
}

}  // namespace kolvane
