// The gallery: the folder's models as a grid of cells in a window of its own, with a search
// field over the catalogue. It shows what the catalogue holds and asks for the thumbnails of the
// cells in view; picking a cell is handed to the main window, which loads the model.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QTimer;

namespace kolvane {

class Catalogue;
class GalleryModel;

// What a cell holds besides its caption (display role) and tool tip.
enum GalleryRole {
    ROLE_DETAIL = Qt::UserRole + 1,  // the dim line: the first wanted texture names
    ROLE_THUMB,                      // QPixmap, invalid until a thumbnail came
    ROLE_BROKEN,                     // true when the model failed to read or to draw
};

class GalleryWindow : public QWidget {
    Q_OBJECT
public:
    // The catalogue must outlive the window; the window follows its restarts and batches.
    explicit GalleryWindow(const Catalogue* catalogue, QWidget* parent = nullptr);
    ~GalleryWindow() override;

    const Catalogue* catalogue() const { return _catalogue; }

    // Shows the image in that model's cell; a path the folder does not hold is ignored.
    void set_thumbnail(const QString& model_path, const QImage& image);
    // Shows that model's cell as broken, with `error` in its tool tip.
    void set_thumbnail_failed(const QString& model_path, const QString& error);
    // Forgets every picture, so that the cells ask for them again (another background).
    void clear_thumbnails();
    // The colour of a cell whose thumbnail has not come yet: the viewport's background.
    void set_placeholder_colour(const QColor& colour);
    // Makes the model's cell current (when the filter shows it), without picking it.
    void set_current_model(int model_index);
    // Positions in the catalogue of the cells shown, in order.
    const std::vector<int>& shown_models() const;

    QLineEdit* filter_edit = nullptr;
    QLabel* count_label = nullptr;
    QListView* grid = nullptr;

signals:
    // Models that need a thumbnail, most urgent first: those read without error that have none
    // yet, the cells in view first, then the shown cells after them and those before them, as
    // many as the pictures kept can hold. Emitted when that list changes (opening, scrolling,
    // resizing, filtering, entries read, pictures come), never twice in a row with the same list.
    void thumbnails_wanted(const QStringList& model_paths);
    // A click or Return on a cell: the position of its model in the folder's model list.
    void model_picked(int model_index);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _apply_filter();
    void _update_count();
    void _schedule_wanted(int delay_ms);
    void _emit_wanted();

    const Catalogue* _catalogue;
    GalleryModel* _model = nullptr;
    QTimer* _wanted_timer = nullptr;
    QStringList _last_wanted;
    int _current_model = -1;
};

}  // namespace kolvane
