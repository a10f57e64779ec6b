// Where the program keeps what it can make again (thumbnails, dictionary names, pairing keys), and the one
// rule for it: nothing is ever written into the folder the user opened.
#pragma once

#include <QString>
#include <string>

namespace kolvane {

// `name` in the user's cache folder of the application.
QString user_cache_folder(const QString& name);

// Whether `cache` is the open `folder` or lies anywhere below it, links resolved; also true for a
// cache folder that is not made yet.
bool cache_lies_in(const QString& cache, const QString& folder);

// The file that keeps the dictionary names of `folder` (path bytes, as listed) between openings,
// in `stores` (by default the user's cache folder): one file per folder, named by a digest of
// its path. Empty when `stores` lies inside the folder.
QString names_store_file(const std::string& folder, const QString& stores = user_cache_folder("dictionary-names"));
// The same for what pairing reads of the folder's models and collision files, which kolvane-cli
// rank keeps too.
QString keys_store_file(const std::string& folder, const QString& stores = user_cache_folder("pairing-keys"));

}  // namespace kolvane
