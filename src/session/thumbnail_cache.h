// Rendered thumbnails kept on disk between runs, keyed by what they were drawn from: the bytes of
// the model and of its dictionary, the renderer's version, the size and the background. A stale
// entry is never found again, so nothing needs invalidating; old ones age out past a size limit.
#pragma once

#include "core/name_store.h"

#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kolvane {

// Bump whenever the drawing changes (shading, framing, view): every old entry then misses.
inline constexpr int THUMBNAIL_RENDERER_VERSION = 3;
inline constexpr std::uint64_t THUMBNAIL_CACHE_LIMIT = std::uint64_t(256) << 20;

// SHA-256 of a file's bytes as lower-case hex.
std::string content_digest(std::span<const std::uint8_t> bytes);

struct ThumbnailKey {
    std::string model_digest;
    std::string dict_digest;  // empty: drawn without a dictionary
    int size = 0;
    std::array<int, 3> background{0, 0, 0};
    // Drawn with the stand-ins and with shine: a picture drawn with a switch off is never shown
    // with it on. The chain is in `dict_digest`, which names what was borrowed.
    bool stand_ins = true;
    bool shine = true;
    // The entry's file stem: a digest of every field and the renderer's version.
    std::string name() const;
};

class ThumbnailCache {
public:
    // `folder` is made on the first store; the default is "thumbnails" in the user's cache folder.
    explicit ThumbnailCache(QString folder = default_folder(), std::uint64_t limit = THUMBNAIL_CACHE_LIMIT);
    static QString default_folder();

    const QString& folder() const { return _folder; }
    // The stored picture, or nothing. A damaged entry (its checksum, its size or its picture wrong)
    // is deleted, so it is rendered and stored again; anything but a regular file under the
    // entry's name is neither read nor touched. A hit is marked as used for the size limit.
    std::optional<QImage> load(const ThumbnailKey& key);
    // Written beside its final name and renamed into place: a reader never sees half a file.
    // Refused while something other than a regular file holds the name.
    bool store(const ThumbnailKey& key, const QImage& image);
    // Deletes the least recently used entries (regular files only) until the folder holds at
    // most the limit.
    void trim();
    QString path_of(const ThumbnailKey& key) const;

    // The content digest of the file at `file` as it was when `stamp` was taken, kept beside the
    // pictures: a gallery opened again finds its pictures without reading and hashing every
    // model. Nothing for a stamp not seen, or a damaged record (deleted, as entries are).
    std::optional<std::string> load_digest(const std::string& file, const FileStamp& stamp);
    // Kept only for a stamp that has settled (stamp_settled): a file changed in the same second
    // might change again without its stamp showing it.
    bool store_digest(const std::string& file, const FileStamp& stamp, const std::string& digest);

private:
    QString _folder;
    std::uint64_t _limit;
};

}  // namespace kolvane
