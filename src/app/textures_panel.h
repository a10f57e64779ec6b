// The strip below the view that shows the applied dictionary's textures as tiles: decoded
// pixels over a checkerboard, name, size, pixel format, where each came from (the dictionary, the
// one that lent it, or a stand-in) and whether the model on screen uses each; broken and missing
// textures after them. Thumbnails are scaled on a worker thread.
#pragma once

#include <QIcon>
#include <QImage>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/texture_tiles.h"
#include "app/viewport.h"

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace kolvane {

// Thumbnails are squares of this many pixels.
inline constexpr int TILE_THUMB = 96;

class TexturesPanel : public QWidget {
    Q_OBJECT
public:
    explicit TexturesPanel(QWidget* parent = nullptr);
    ~TexturesPanel() override;

    QLabel* header = nullptr;
    QListWidget* list = nullptr;

    // Fills the tiles for this dictionary (or none), drawn with what its chain lent
    // (`borrowed`), and the names the model on screen wants, and starts making their thumbnails.
    void show_textures(TextureDictPtr texdict, const NameSet& wanted, const std::vector<Borrowed>& borrowed = {});
    const std::vector<TextureTile>& tiles() const { return _tiles; }
    // True while thumbnails of the current tiles are still being made.
    bool making_thumbnails() const { return _pending_thumbnails > 0; }

    // Writes the texture of a tile as PNG; false for a tile without pixels or a failed write.
    bool save_tile(int row, const std::string& path);
    // Asks where to save the tile's texture, then saves it; a status message tells the outcome.
    void save_tile_as(int row);

signals:
    void message(const QString& text, int timeout);

private:
    using Thumbnails = std::vector<std::pair<int, QImage>>;
    void _start_thumbnails();
    void _take_thumbnails(unsigned generation, const Thumbnails& batch);
    void _show_menu(const QPoint& at);

    TextureDictPtr _texdict;
    std::vector<TextureTile> _tiles;
    std::shared_ptr<std::atomic<unsigned>> _generation = std::make_shared<std::atomic<unsigned>>(0);
    int _pending_thumbnails = 0;
    QString _save_folder;
    // Declared last: destroyed first, so no job outlives what it reports to.
    QThreadPool _pool;
};

// One thumbnail: the image scaled to fit a square of `side` pixels, centred over a checkerboard
// so transparency shows. Safe on any thread.
QImage tile_thumbnail(const QImage& image, int side);

}  // namespace kolvane
