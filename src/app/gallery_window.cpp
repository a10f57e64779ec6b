#include "app/gallery_window.h"

#include <QAbstractListModel>
#include <QCache>
#include <QHBoxLayout>
#include <QHash>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/constants.h"
#include "core/listing.h"
#include "session/catalogue.h"
#include "session/paths.h"
#include "theme/theme.h"

namespace kolvane {

namespace {

// Cell geometry: a square picture with two lines of text under it.
constexpr int CELL_MARGIN = 4;
constexpr int CELL_PADDING = 8;
constexpr int THUMB_SIDE = THUMBNAIL_SIZE;  // thumbnails come at the size they are shown
constexpr int CELL_WIDTH = THUMB_SIDE + 2 * (CELL_MARGIN + CELL_PADDING);
constexpr int CELL_HEIGHT = 206;
constexpr int LINE_HEIGHT = 17;
// Pixmaps kept for cells, in KiB: a folder of ten thousand models would otherwise hold
// gigabytes of pictures. A cell whose pixmap was dropped asks for it again when it comes into view.
constexpr int THUMB_BUDGET_KIB = 192 * 1024;
constexpr int THUMB_COST_KIB = THUMB_SIDE * THUMB_SIDE * 4 / 1024;
// Cells asked for at once: well within what the budget keeps, so pictures made for cells out of
// view never push out the ones in view, which would then be asked for again without end.
constexpr int WANTED_LIMIT = THUMB_BUDGET_KIB / THUMB_COST_KIB * 3 / 4;
// How soon the cells to draw are asked for again after the view changed, and after a picture
// came. The thread already holds the cells still to draw, so arrivals only trim that list: asking
// at every arrival would spend the GUI thread on lists of a thousand names.
constexpr int VIEW_DELAY_MS = 30;
constexpr int ARRIVAL_DELAY_MS = 250;

QString utf8_text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The shown cells: positions in the catalogue, filtered, in the model list's order.
class GalleryModel : public QAbstractListModel {
public:
    explicit GalleryModel(const Catalogue* catalogue, QObject* parent)
        : QAbstractListModel(parent), _catalogue(catalogue), _thumbs(THUMB_BUDGET_KIB) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(shown.size());
    }

    const CatalogueEntry* entry_at(int row) const {
        if (row < 0 || std::size_t(row) >= shown.size()) return nullptr;
        const auto& entries = _catalogue->entries();
        const auto at = std::size_t(shown[std::size_t(row)]);
        return at < entries.size() ? &entries[at] : nullptr;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const CatalogueEntry* e = entry_at(index.row());
        if (e == nullptr) return {};
        switch (role) {
        case Qt::DisplayRole:
            return utf8_text(cell_caption(*e));
        case Qt::ToolTipRole:
            if (const auto failed = _failed.find(shown[std::size_t(index.row())]); failed != _failed.end())
                return utf8_text(e->file_name) + "\n" + failed.value();
            return utf8_text(cell_tool_tip(*e));
        case ROLE_DETAIL:
            return utf8_text(cell_detail(*e));
        case ROLE_BROKEN:
            return !e->error.empty() || _failed.contains(shown[std::size_t(index.row())]);
        case ROLE_THUMB:
            if (const QPixmap* p = _thumbs.object(shown[std::size_t(index.row())])) return *p;
            return {};
        default:
            return {};
        }
    }

    // Replaces the shown positions; a reset only when they differ, so the view keeps its place.
    // True when they differed.
    bool set_shown(std::vector<int> rows) {
        if (rows == shown) {
            if (!shown.empty()) emit dataChanged(index(0), index(int(shown.size()) - 1));
            return false;
        }
        beginResetModel();
        shown = std::move(rows);
        endResetModel();
        return true;
    }

    // Row of a catalogue position among the shown ones, or -1.
    int row_of(int model_index) const {
        const auto it = std::lower_bound(shown.begin(), shown.end(), model_index);
        return it != shown.end() && *it == model_index ? int(it - shown.begin()) : -1;
    }

    void set_thumb(int model_index, const QImage& image) {
        if (image.isNull()) return;
        auto* pixmap = new QPixmap(QPixmap::fromImage(
            image.scaled(THUMB_SIDE, THUMB_SIDE, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        const int cost = std::max(1, int(qint64(pixmap->width()) * pixmap->height() * 4 / 1024));
        _thumbs.insert(model_index, pixmap, cost);
        const int row = row_of(model_index);
        if (row >= 0) emit dataChanged(index(row), index(row), {ROLE_THUMB});
    }

    void set_failed(int model_index, const QString& error) {
        _failed.insert(model_index, error);
        const int row = row_of(model_index);
        if (row >= 0) emit dataChanged(index(row), index(row));
    }

    // A cell that has its picture or never gets one.
    bool settled(int model_index) const { return _thumbs.contains(model_index) || _failed.contains(model_index); }
    void clear_thumbs() {
        _thumbs.clear();
        _failed.clear();
        if (!shown.empty()) emit dataChanged(index(0), index(int(shown.size()) - 1));
    }

    std::vector<int> shown;

private:
    const Catalogue* _catalogue;
    QCache<int, QPixmap> _thumbs;
    QHash<int, QString> _failed;  // models that could not be drawn, with the reason
};

namespace {

class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QColor placeholder = QColor(14, 15, 18);

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {CELL_WIDTH, CELL_HEIGHT};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        const QRect cell = option.rect.adjusted(CELL_MARGIN, CELL_MARGIN, -CELL_MARGIN, -CELL_MARGIN);
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        const bool hover = (option.state & QStyle::State_MouseOver) != 0;
        painter->setPen(QPen(QColor(selected ? theme::ACCENT : theme::BORDER), selected ? 2 : 1));
        painter->setBrush(QColor(hover ? theme::FIELD_HOVER : theme::FIELD));
        painter->drawRoundedRect(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);

        const QRect thumb(cell.left() + CELL_PADDING, cell.top() + CELL_PADDING, THUMB_SIDE, THUMB_SIDE);
        painter->setRenderHint(QPainter::Antialiasing, false);
        if (index.data(ROLE_BROKEN).toBool()) {
            painter->fillRect(thumb, QColor(theme::BG));
            painter->setPen(QPen(QColor(theme::BORDER), 1));
            painter->drawLine(thumb.topLeft(), thumb.bottomRight());
            painter->drawLine(thumb.topRight(), thumb.bottomLeft());
            QFont bold = option.font;
            bold.setBold(true);
            painter->setFont(bold);
            painter->setPen(QColor(theme::ACCENT));
            QRect badge = painter->fontMetrics().boundingRect("broken").adjusted(-8, -4, 8, 4);
            badge.moveCenter(thumb.center());
            painter->fillRect(badge, QColor(theme::BG));
            painter->drawText(badge, Qt::AlignCenter, "broken");
        } else {
            painter->fillRect(thumb, placeholder);
            const QVariant thumb_value = index.data(ROLE_THUMB);
            if (thumb_value.isValid()) {
                const QPixmap pixmap = thumb_value.value<QPixmap>();
                const QPoint at(thumb.left() + (thumb.width() - pixmap.width()) / 2,
                                thumb.top() + (thumb.height() - pixmap.height()) / 2);
                painter->drawPixmap(at, pixmap);
            }
        }

        painter->setFont(option.font);
        const QFontMetrics metrics(option.font);
        const int text_width = THUMB_SIDE;
        QRect line(thumb.left(), thumb.bottom() + 1 + 6, text_width, LINE_HEIGHT);
        painter->setPen(QColor(theme::TEXT));
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text_width));
        line.translate(0, LINE_HEIGHT);
        painter->setPen(QColor(theme::TEXT_DIM));
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(ROLE_DETAIL).toString(), Qt::ElideRight, text_width));
        painter->restore();
    }
};

}  // namespace

GalleryWindow::GalleryWindow(const Catalogue* catalogue, QWidget* parent)
    : QWidget(parent, Qt::Window), _catalogue(catalogue) {
    setWindowTitle(QString("%1  -  Gallery").arg(kolvane::APP_NAME));
    setWindowIcon(theme::icon());
    resize(1040, 760);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    filter_edit = new QLineEdit(this);
    filter_edit->setPlaceholderText("Search file names, internal names, textures and dictionaries");
    filter_edit->setClearButtonEnabled(true);
    top->addWidget(filter_edit, 1);
    count_label = new QLabel(this);
    count_label->setStyleSheet(QString("color: %1;").arg(theme::TEXT_DIM));
    top->addWidget(count_label, 0);
    column->addLayout(top);

    _model = new GalleryModel(catalogue, this);
    grid = new QListView(this);
    grid->setViewMode(QListView::IconMode);
    grid->setMovement(QListView::Static);
    grid->setResizeMode(QListView::Adjust);
    grid->setUniformItemSizes(true);
    grid->setGridSize(QSize(CELL_WIDTH, CELL_HEIGHT));
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid->verticalScrollBar()->setSingleStep(CELL_HEIGHT / 4);
    grid->setMouseTracking(true);
    grid->setFrameShape(QFrame::NoFrame);
    grid->setItemDelegate(new CellDelegate(grid));
    grid->setModel(_model);
    column->addWidget(grid, 1);

    _wanted_timer = new QTimer(this);
    _wanted_timer->setSingleShot(true);
    connect(_wanted_timer, &QTimer::timeout, this, &GalleryWindow::_emit_wanted);

    connect(filter_edit, &QLineEdit::textChanged, this, &GalleryWindow::_apply_filter);
    const auto pick = [this](const QModelIndex& index) {
        if (index.isValid() && std::size_t(index.row()) < _model->shown.size())
            emit model_picked(_model->shown[std::size_t(index.row())]);
    };
    connect(grid, &QListView::clicked, this, pick);
    connect(grid, &QListView::activated, this, pick);
    connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _schedule_wanted(VIEW_DELAY_MS); });

    connect(catalogue, &Catalogue::restarted, this, [this] {
        _model->clear_thumbs();
        _last_wanted.clear();
        _current_model = -1;
        _apply_filter();
    });
    connect(catalogue, &Catalogue::entries_arrived, this, [this] {
        // Without a query the shown set cannot change; with one, a model just read may now match.
        _apply_filter();
    });
    _apply_filter();
}

GalleryWindow::~GalleryWindow() = default;

const std::vector<int>& GalleryWindow::shown_models() const { return _model->shown; }

void GalleryWindow::_apply_filter() {
    // Batches keep arriving while the user scrolls: only a changed set of cells moves the view.
    if (_model->set_shown(filter_catalogue(_catalogue->entries(), filter_edit->text().toStdString())))
        set_current_model(_current_model);
    _update_count();
    _schedule_wanted(VIEW_DELAY_MS);
}

void GalleryWindow::_update_count() {
    const auto shown = std::uint64_t(_model->shown.size());
    const auto total = std::uint64_t(_catalogue->entries().size());
    const std::string text = filter_edit->text().isEmpty()
                                 ? group_thousands(total) + " models"
                                 : group_thousands(shown) + " of " + group_thousands(total) + " models";
    count_label->setText(utf8_text(text));
}

void GalleryWindow::set_thumbnail(const QString& model_path, const QImage& image) {
    const CatalogueEntry* e = _catalogue->find(path_bytes(model_path));
    if (e == nullptr) return;
    _model->set_thumb(int(e - _catalogue->entries().data()), image);
    _schedule_wanted(ARRIVAL_DELAY_MS);
}

void GalleryWindow::set_thumbnail_failed(const QString& model_path, const QString& error) {
    const CatalogueEntry* e = _catalogue->find(path_bytes(model_path));
    if (e == nullptr) return;
    _model->set_failed(int(e - _catalogue->entries().data()), error);
    _schedule_wanted(ARRIVAL_DELAY_MS);
}

void GalleryWindow::clear_thumbnails() {
    _model->clear_thumbs();
    _last_wanted.clear();
    _schedule_wanted(VIEW_DELAY_MS);
}

void GalleryWindow::set_placeholder_colour(const QColor& colour) {
    static_cast<CellDelegate*>(grid->itemDelegate())->placeholder = colour;
    grid->viewport()->update();
}

void GalleryWindow::set_current_model(int model_index) {
    _current_model = model_index;
    const int row = _model->row_of(model_index);
    QItemSelectionModel* selection = grid->selectionModel();
    if (row < 0) {
        selection->clear();
        return;
    }
    const QModelIndex index = _model->index(row);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    grid->scrollTo(index);
}

void GalleryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _schedule_wanted(VIEW_DELAY_MS);
}

void GalleryWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _schedule_wanted(VIEW_DELAY_MS);
}

void GalleryWindow::_schedule_wanted(int delay_ms) {
    // Coalesced: a scroll or a stream of batches asks once for where the view came to rest.
    if (_wanted_timer->isActive() && _wanted_timer->remainingTime() <= delay_ms) return;
    _wanted_timer->start(delay_ms);
}

void GalleryWindow::_emit_wanted() {
    if (!isVisible()) return;
    const int rows = _model->rowCount();
    const QRect view = grid->viewport()->rect();
    // Cells lie in reading order, so the first in view is found by bisection.
    int low = 0, high = rows;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (grid->visualRect(_model->index(mid)).bottom() < view.top()) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    QStringList wanted;
    const auto want = [&](int row) {
        const CatalogueEntry* e = _model->entry_at(row);
        if (e != nullptr && e->ready && e->error.empty() && !_model->settled(_model->shown[std::size_t(row)]))
            wanted.push_back(path_text(e->path));
    };
    int first_after = low;
    for (; first_after < rows; ++first_after) {
        const QRect rect = grid->visualRect(_model->index(first_after));
        if (rect.top() > view.bottom()) break;
        if (rect.intersects(view)) want(first_after);
    }
    // Then the cells a scroll reaches next, so that they are ready when they come into view.
    const int end = std::min(rows, first_after + WANTED_LIMIT);
    for (int row = first_after; row < end && wanted.size() < WANTED_LIMIT; ++row) want(row);
    for (int row = low - 1; row >= 0 && wanted.size() < WANTED_LIMIT; --row) want(row);
    if (wanted == _last_wanted) return;
    _last_wanted = wanted;
    emit thumbnails_wanted(wanted);
}

}  // namespace kolvane
