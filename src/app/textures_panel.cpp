/*
 * Shows textures as a one-row strip of tiles and swaps their placeholder icons for thumbnails as a
 * worker thread delivers them. show_textures builds the tiles, the header and the rows, then
 * starts a job over the decoded textures; the job posts batches back to the GUI thread, which sets
 * the icons. A generation counter shared with the job ties each batch to the tiles it was made
 * for, so late results are refused. Row i of the list stands for entry i of _tiles; thumbnails,
 * saving and the context menu rely on that.
 */
#include "app/textures_panel.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QVBoxLayout>
#include <QtGlobal>

#include "gltf/png.h"
#include "image/texture_image.h"
#include "rw/text.h"
#include "session/paths.h"
#include "core/export_names.h"

namespace kolvane {

namespace {

constexpr int CHECKER = 8;                // checkerboard square, pixels
constexpr int THUMBNAIL_BATCH = 16;       // thumbnails handed to the GUI thread at once

// Lays down the light colour, then paints dark squares on alternate cells. Odd rows start one cell
// in: at y = 8 the first dark square is at x = 8, at y = 16 it is back at x = 0.
void paint_checkerboard(QPainter& painter, int side) {
    painter.fillRect(0, 0, side, side, QColor(0x9a, 0x9e, 0xa6));
    for (int y = 0; y < side; y += CHECKER) {
        for (int x = (y / CHECKER % 2) * CHECKER; x < side; x += 2 * CHECKER)
            painter.fillRect(x, y, CHECKER, CHECKER, QColor(0x6c, 0x70, 0x78));
    }
}

QIcon placeholder_icon() {
    QImage image(TILE_THUMB, TILE_THUMB, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    paint_checkerboard(painter, TILE_THUMB);
    return QIcon(QPixmap::fromImage(image));
}

// A cracked checkerboard for a texture that could not be decoded, an empty dashed square for one
// that is not there at all.
QIcon mark_icon(TileKind kind) {
    QImage image(TILE_THUMB, TILE_THUMB, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels and neither branch below covers them all with opaque
    // paint, so they are cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(6, 6, TILE_THUMB - 12, TILE_THUMB - 12);
    if (kind == TileKind::broken) {
        painter.setOpacity(0.45);
        paint_checkerboard(painter, TILE_THUMB);
        // Back to full strength, so that only the checkerboard is faded and the cross stands out.
        painter.setOpacity(1.0);
        painter.setPen(QPen(QColor(0xe0, 0x55, 0x4f), 5));
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomLeft());
    } else {
        painter.setPen(QPen(QColor(0x8a, 0x90, 0x99), 2, Qt::DashLine));
        painter.drawRect(box);
        QFont font = painter.font();
        font.setPixelSize(TILE_THUMB / 3);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, "?");
    }
    return QIcon(QPixmap::fromImage(image));
}

// Only a decoded texture gets a source line, and a missing one never gets the line about use. The
// name is read as Latin-1, where each byte is one character, so no byte sequence is invalid.
QString tile_text(const TextureTile& tile, const std::string& own) {
    QString text = QString::fromLatin1(tile.name.data(), qsizetype(tile.name.size()));
    text += '\n' + QString::fromStdString(tile_detail(tile));
    if (tile.kind == TileKind::texture) text += '\n' + QString::fromStdString(tile_source(tile, own));
    if (tile.used && tile.kind != TileKind::missing) text += "\nused by model";
    return text;
}

}  // namespace

QImage tile_thumbnail(const QImage& image, int side) {
    QImage thumb(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&thumb);
    paint_checkerboard(painter, side);
    // A null image leaves the bare checkerboard.
    if (!image.isNull()) {
        // Small textures grow to fill the tile with their texels kept sharp; large ones shrink smoothly.
        const bool grows = image.width() < side && image.height() < side;
        // An image with either dimension at or over `side` counts as large. With a side of 96, a
        // 32x32 image triples to 96x96, while a 200x100 one becomes 96x48 and is drawn at (0, 24).
        const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatio,
                                           grows ? Qt::FastTransformation : Qt::SmoothTransformation);
        painter.drawImage((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
    }
    return thumb;
}

TexturesPanel::TexturesPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("texturesPanel");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 0, 6);
    column->setSpacing(4);
    header = new QLabel(this);
    header->setObjectName("path");
    // Dictionary names come from files: never markup.
    header->setTextFormat(Qt::PlainText);
    column->addWidget(header);

    list = new QListWidget(this);
    list->setViewMode(QListView::IconMode);
    list->setFlow(QListView::LeftToRight);
    // Without wrapping the tiles stay in one row that scrolls sideways; the fixed height below is
    // 22 pixels more than one grid cell.
    list->setWrapping(false);
    list->setMovement(QListView::Static);
    list->setIconSize(QSize(TILE_THUMB, TILE_THUMB));
    list->setGridSize(QSize(TILE_THUMB + 60, TILE_THUMB + 82));
    list->setUniformItemSizes(true);
    list->setWordWrap(true);
    list->setTextElideMode(Qt::ElideMiddle);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setFixedHeight(TILE_THUMB + 104);
    column->addWidget(list);
    connect(list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { save_tile_as(list->row(item)); });
    connect(list, &QListWidget::customContextMenuRequested, this, &TexturesPanel::_show_menu);

    // One thread, so jobs run one after another: a new dictionary's job waits until the superseded
    // one has noticed the new generation and returned.
    _pool.setMaxThreadCount(1);
    _save_folder = QDir::homePath();
}

TexturesPanel::~TexturesPanel() {
    ++*_generation;  // the running job stops at its next thumbnail
    // The job posts its results to `this`, so the panel must not go before the job has ended.
    // Batches still queued then are dropped by Qt together with their receiver.
    _pool.waitForDone();
}

void TexturesPanel::show_textures(TextureDictPtr texdict, const NameSet& wanted, const std::vector<Borrowed>& borrowed) {
    _texdict = std::move(texdict);
    // The tiles hold indexes into _texdict->textures, so the dictionary and its tiles are always
    // replaced together.
    _tiles = texture_tiles(_texdict.get(), wanted, borrowed);
    const std::string own = _texdict ? rw::latin1_to_utf8(_texdict->name) : std::string();

    int textures = 0, broken = 0, missing = 0;
    for (const TextureTile& tile : _tiles) {
        textures += tile.kind == TileKind::texture;
        broken += tile.kind == TileKind::broken;
        missing += tile.kind == TileKind::missing;
    }
    QString summary;
    if (!_texdict) {
        summary = "No dictionary applied";
    } else {
        summary = QString::fromStdString(rw::latin1_to_utf8(_texdict->name)) + ":  ";
        // A dictionary's error takes the place of its texture count.
        if (!_texdict->error.empty())
            summary += QString::fromStdString(_texdict->error);
        else
            summary += QString("%1 textures").arg(textures);
    }
    // These counts are added with or without a dictionary, so the header can read "No dictionary
    // applied, 3 missing".
    if (broken > 0) summary += QString(", %1 broken").arg(broken);
    if (missing > 0) summary += QString(", %1 missing").arg(missing);
    header->setText(summary);

    // Built on the first call and shared by later ones; pixmaps need the running GUI application,
    // so they cannot be made as globals.
    static const QIcon placeholder = placeholder_icon();
    static const QIcon broken_icon = mark_icon(TileKind::broken);
    static const QIcon missing_icon = mark_icon(TileKind::missing);
    // Holds back repainting while the rows are replaced one by one.
    list->setUpdatesEnabled(false);
    list->clear();
    for (std::size_t i = 0; i < _tiles.size(); ++i) {
        const TextureTile& tile = _tiles[i];
        const QIcon& icon = tile.kind == TileKind::texture  ? placeholder
                            : tile.kind == TileKind::broken ? broken_icon
                                                            : missing_icon;
        const QString text = tile_text(tile, own);
        auto* item = new QListWidgetItem(icon, text);
        // Tool tips are read as markup when they look like it; a name such as <img src=...> must not be.
        item->setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
        if (tile.kind != TileKind::texture) item->setForeground(QColor(0x8a, 0x90, 0x99));
        list->addItem(item);
    }
    list->setUpdatesEnabled(true);
    _start_thumbnails();
}

void TexturesPanel::_start_thumbnails() {
    // Raised even when there is nothing to make, so that an earlier job stops and its queued
    // batches are refused.
    const unsigned generation = ++*_generation;
    std::vector<std::pair<int, std::size_t>> jobs;  // row, texture index
    for (std::size_t i = 0; i < _tiles.size(); ++i) {
        if (_tiles[i].kind == TileKind::texture) jobs.emplace_back(int(i), _tiles[i].texture);
    }
    // Set afresh rather than added to: what a superseded job still owed no longer counts.
    _pending_thumbnails = int(jobs.size());
    if (jobs.empty()) return;
    // The job holds the dictionary and reads only its immutable images; it hands plain images
    // back in batches and stops as soon as another dictionary is shown.
    _pool.start([this, generation, jobs = std::move(jobs), texdict = _texdict, current = _generation] {
        Thumbnails batch;
        for (const auto& [row, index] : jobs) {
            // Returning here also drops the batch gathered so far, which belongs to tiles no
            // longer shown.
            if (current->load() != generation) return;
            batch.emplace_back(row, tile_thumbnail(texture_image(texdict->textures[index]), TILE_THUMB));
            // Rows are distinct and ascending, so the second test holds only for the last job and
            // sends off the remainder: 40 textures go out as 16, 16 and 8.
            if (int(batch.size()) == THUMBNAIL_BATCH || row == jobs.back().first) {
                // Queued, because list items and pixmaps may be touched only on the GUI thread;
                // the worker handles nothing but QImages.
                QMetaObject::invokeMethod(
                    this, [this, generation, done = std::move(batch)] { _take_thumbnails(generation, done); },
                    Qt::QueuedConnection);
                batch.clear();
            }
        }
    });
}

void TexturesPanel::_take_thumbnails(unsigned generation, const Thumbnails& batch) {
    // A batch may have been queued before another dictionary was shown. Its rows would now name
    // other tiles, and the pending count already belongs to the new job, so both are left alone.
    if (generation != _generation->load()) return;
    for (const auto& [row, image] : batch) {
        if (QListWidgetItem* item = list->item(row)) item->setIcon(QIcon(QPixmap::fromImage(image)));
    }
    _pending_thumbnails -= int(batch.size());
}

// Checks the row and the tile's kind itself, so it can be called with any row. The writer's reason
// for a failure is not passed on.
bool TexturesPanel::save_tile(int row, const std::string& path) {
    if (row < 0 || std::size_t(row) >= _tiles.size() || !_texdict) return false;
    const TextureTile& tile = _tiles[std::size_t(row)];
    if (tile.kind != TileKind::texture) return false;
    std::string reason;
    return write_png_file(_texdict->textures[tile.texture], path, reason);
}

void TexturesPanel::save_tile_as(int row) {
    if (row < 0 || std::size_t(row) >= _tiles.size()) return;
    const TextureTile& tile = _tiles[std::size_t(row)];
    if (tile.kind != TileKind::texture) {
        emit message(tile.kind == TileKind::missing ? "Missing textures cannot be saved"
                                                    : "This texture could not be decoded; nothing to save",
                     4000);
        return;
    }
    const QString suggested =
        QDir(_save_folder).filePath(QString::fromStdString(texture_file_stem(tile.name)) + ".png");
    const QString picked = QFileDialog::getSaveFileName(this, "Save texture as PNG", suggested, "PNG images (*.png)");
    if (picked.isEmpty()) return;
    // Remembered before the write, so the next dialog opens in this folder even if the write
    // fails. It starts as the home folder and lasts as long as the panel.
    _save_folder = QFileInfo(picked).absolutePath();
    if (save_tile(row, path_bytes(picked)))
        emit message(QString("Saved %1").arg(picked), 4000);
    else
        emit message(QString("Could not write %1").arg(picked), 6000);
}

// The position is in the viewport's coordinates, which is what itemAt expects and why the viewport
// maps it to the screen.
void TexturesPanel::_show_menu(const QPoint& at) {
    QListWidgetItem* item = list->itemAt(at);
    if (item == nullptr) return;
    const int row = list->row(item);
    QMenu menu(this);
    QAction* save = menu.addAction("Save as PNG...");
    save->setEnabled(_tiles[std::size_t(row)].kind == TileKind::texture);
    // exec returns null when the menu is dismissed, which matches no action.
    if (menu.exec(list->viewport()->mapToGlobal(at)) == save) save_tile_as(row);
}

}  // namespace kolvane
