#include "session/thumbnail_cache.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSaveFile>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "digest/sha256.h"
#include "session/cache_folder.h"

namespace fs = std::filesystem;

namespace kolvane {

std::string content_digest(std::span<const std::uint8_t> bytes) { return sha256_hex(bytes.data(), bytes.size()); }

std::string ThumbnailKey::name() const {
    // Fields separated so that no two different keys can spell the same text.
    const std::string text = "kolvane-thumbnail " + std::to_string(THUMBNAIL_RENDERER_VERSION) + " " + model_digest +
                             " " + (dict_digest.empty() ? "-" : dict_digest) + " " + std::to_string(size) + " " +
                             std::to_string(background[0]) + "," + std::to_string(background[1]) + "," +
                             std::to_string(background[2]);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return content_digest(bytes);
}

ThumbnailCache::ThumbnailCache(QString folder, std::uint64_t limit) : _folder(std::move(folder)), _limit(limit) {}

QString ThumbnailCache::default_folder() {
    return user_cache_folder("thumbnails");
}

QString ThumbnailCache::path_of(const ThumbnailKey& key) const {
    return _folder + "/" + QString::fromStdString(key.name()) + ".png";
}

std::optional<QImage> ThumbnailCache::load(const ThumbnailKey& key) {
    const QString path = path_of(key);
    if (!QFile::exists(path)) return std::nullopt;
    QImageReader reader(path, "png");
    // A damaged or foreign file must not make the decoder allocate for a huge declared size.
    reader.setAllocationLimit(64);
    QImage image;
    if (!reader.read(&image) || image.width() != key.size || image.height() != key.size) {
        QFile::remove(path);
        return std::nullopt;
    }
    std::error_code ec;
    fs::last_write_time(fs::path(path.toStdString()), fs::file_time_type::clock::now(), ec);
    return image;
}

bool ThumbnailCache::store(const ThumbnailKey& key, const QImage& image) {
    if (image.isNull() || _folder.isEmpty() || !QDir().mkpath(_folder)) return false;
    QSaveFile file(path_of(key));
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!image.save(&file, "png")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void ThumbnailCache::trim() {
    struct Entry {
        fs::path path;
        fs::file_time_type used;
        std::uintmax_t size;
    };
    std::vector<Entry> entries;
    std::uintmax_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(_folder.toStdString()), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".png" || !it->is_regular_file(ec)) continue;
        const auto size = it->file_size(ec);
        const auto used = it->last_write_time(ec);
        if (ec) {
            ec.clear();
            continue;
        }
        entries.push_back({it->path(), used, size});
        total += size;
    }
    if (total <= _limit) return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& entry : entries) {
        if (total <= _limit) break;
        if (fs::remove(entry.path, ec)) total -= entry.size;
    }
}

}  // namespace kolvane
