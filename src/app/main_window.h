// The browser window: widgets over a FolderSession, which holds the open folder (its models and
// dictionaries, the index, the model on show read on a worker, the ranking that pairs them), with
// the 3D view and the small controls around it; the exports go through an ExportController. Its
// state is private: tests and the program read it through the getters.
#pragma once

#include <QColor>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/folder_session.h"
#include "session/paths.h"
#include "core/background.h"
#include "core/ranking.h"
#include "core/shortcuts.h"
#include "app/viewport.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QResizeEvent;
class QSettings;
class QStatusBar;
class QToolButton;
class QDragEnterEvent;
class QDropEvent;
class QTimer;
class QToolBar;

namespace kolvane {

class ExportController;
class GalleryWindow;
struct LoadedModel;
class TexturesPanel;
class ThumbnailService;

// The folder or archive opened at start-up: the first command-line argument after the program
// name, then the stored one, then the built-in folder; the first that is not empty and is an
// existing directory or archive (an .img or .dir file) wins. Empty when none qualifies.
QString choose_start_folder(const QStringList& args, const QString& stored, const QString& default_folder);
// The first argument when it names an existing model or dictionary file, or such an entry of an
// archive (ARCHIVE.img/NAME.dff), which the window then opens as a drop of it; empty otherwise.
QString choose_start_file(const QStringList& args);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `settings` is the store to use (it must outlive the window); without one the window opens
    // the per-user store of the application. A non-empty `folder` is opened at once.
    explicit MainWindow(const QString& folder = QString(), QSettings* settings = nullptr,
                        QWidget* parent = nullptr);
    // Readers go before what they read: the gallery and its pictures before the catalogue.
    ~MainWindow() override;

    // The store the window keeps its settings in.
    QSettings* settings() const { return _settings; }
    // The open folder: its lists, index, catalogue, the model on show and the ranking.
    FolderSession& session() const { return *_session; }
    // What the viewport shows; changed here and handed over whole, never read back from the view.
    const ViewState& view_state() const { return _view_state; }
    const Rgb& background_rgb() const { return _background_rgb; }

    // The widgets, for reading and clicking; the window alone changes what they hold.
    Viewport* view() const { return _view; }
    QComboBox* model_name_combo() const { return _model_name_combo; }
    QLabel* folder_label() const { return _folder_label; }
    QListWidget* model_list() const { return _model_list; }
    QListWidget* tex_list() const { return _tex_list; }
    QLabel* tex_header() const { return _tex_header; }
    QComboBox* up_combo() const { return _up_combo; }
    QCheckBox* only_matching() const { return _only_matching; }
    QLabel* info() const { return _info; }
    QStatusBar* status() const { return _status; }
    TexturesPanel* textures_panel() const { return _textures_panel; }
    QPushButton* textures_button() const { return _textures_button; }
    QPushButton* all_parts_button() const { return _all_parts_button; }
    QPushButton* vertex_colours_button() const { return _vertex_colours_button; }
    QToolButton* recent_button() const { return _recent_button; }
    // Made the first time it is opened; nullptr until then.
    GalleryWindow* gallery() const { return _gallery; }
    // The gallery's pictures, drawn on a thread of their own; made with the gallery.
    ThumbnailService* thumbnails() const { return _thumbnails; }

    // Folder browsing and model loading.
    void browse_folder();
    // "Open archive": a file dialog showing IMG archives (*.img); the one picked opens.
    void browse_archive();
    // Opens a folder or an IMG archive, whose entries are then listed, read and ranked as a
    // folder's files. `select_model`: the path of the model to show first instead of the first.
    bool set_folder(const QString& path, const std::string& select_model = {});
    // What a dropped path, or one named on the command line, stands for: a folder or an archive
    // opens; a model opens its folder (unless open) and is shown; a dictionary opens its folder
    // (unless open) and is applied. Anything else is ignored with a status message.
    void open_path(const QString& path);
    // Folders and archives opened last, newest first, as stored.
    QStringList recent_folders() const;
    void load_model(int index);
    void step_model(int step);
    // A row of the ranked dictionaries applied to the model on show, or the one `step` rows away.
    void apply_texture(int row);
    void step_texture(int step);

    // Small controls.
    void toggle_wireframe();
    // Every part of a vehicle, damaged and low-detail ones included, or the game's choice.
    void toggle_all_parts();
    // Off, prelit (day) colours, night colours, off again.
    void cycle_vertex_colours();
    // The two colours a vehicle's placeholder paint becomes; stored, and the model placed again.
    void set_body_colours(const rw::Rgba8& primary, const rw::Rgba8& secondary);
    void show_about();
    // Shows or hides the strip of the applied dictionary's textures below the view.
    void toggle_textures_panel();
    // What a key of the shortcut table, or the button that names it, does.
    void run_command(Command command);

    // Gallery.
    void open_gallery();

    // Viewport background and vehicle body colours. The view takes the colour at once; the gallery's pictures are drawn again in it only once
    // the colour has settled (BACKGROUND_SETTLE_MS without a change), so dragging a slider
    // across its range draws them once, not at every step.
    void set_background_rgb(double red, double green, double blue);
    static constexpr int BACKGROUND_SETTLE_MS = 300;
    void show_settings();
    QGridLayout* build_background_controls(QWidget* parent = nullptr);
    void pick_background_colour(std::function<void()> after_pick = {});
    // The Settings dialog, built and not yet run; show_settings runs it.
    std::unique_ptr<QDialog> make_settings_dialog();
    // Asks for colours through `picker` (initial colour, parent, title), whose invalid answer
    // means cancelled, instead of the toolkit's modal colour dialog. Tests answer through it.
    void set_colour_picker(std::function<QColor(const QColor&, QWidget*, const QString&)> picker);

    // Exports, through the export controller.
    ExportController& exports() const { return *_exports; }
    void export_selected_pair();
    void export_gltf();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSettings* _settings = nullptr;
    FolderSession* _session = nullptr;
    Rgb _background_rgb{0, 0, 0};
    ViewState _view_state;

    Viewport* _view = nullptr;
    QComboBox* _model_name_combo = nullptr;
    QLabel* _folder_label = nullptr;
    QListWidget* _model_list = nullptr;
    QListWidget* _tex_list = nullptr;
    QLabel* _tex_header = nullptr;
    QComboBox* _up_combo = nullptr;
    QCheckBox* _only_matching = nullptr;
    QLabel* _info = nullptr;
    QStatusBar* _status = nullptr;
    TexturesPanel* _textures_panel = nullptr;
    QPushButton* _textures_button = nullptr;
    QPushButton* _all_parts_button = nullptr;
    QPushButton* _vertex_colours_button = nullptr;
    // Beside "Open folder": the menu of recent folders and archives; hidden while there are none.
    QToolButton* _recent_button = nullptr;
    GalleryWindow* _gallery = nullptr;
    ThumbnailService* _thumbnails = nullptr;
    // Asks for a colour (initial colour, parent, title); empty: the toolkit's modal dialog.
    std::function<QColor(const QColor&, QWidget*, const QString&)> _colour_picker;

    // The dictionary list filled from the session's ranking, and its first row applied.
    void _rank_textures();
    void _on_up_axis_changed(const QString& text);
    // Shows the model with `axis` up and frames it again; the camera angles stay.
    void _set_up_axis(UpAxis axis);
    // The up axis the shown model's extents suggest; "Z" with nothing shown.
    UpAxis _guess_up_axis() const;
    void _update_model_name_combo();
    void _on_model_name_selected(const QString& text);
    Rgb _load_background_rgb() const;
    BodyColours _load_body_colours() const;
    QGridLayout* _build_body_controls(QWidget* parent);
    // What the textures panel shows now, so handing the view the same pair again costs nothing.
    TextureDictPtr _panel_texdict;
    ModelPtr _panel_model;
    ExportController* _exports = nullptr;
    QPushButton* _gltf_button = nullptr;

    void _show_pair(ModelPtr shown_model, TextureDictPtr texdict);
    void _refresh_textures_panel();
    void _apply_dictionary_file(const std::string& path);
    void _remember_folder(const QString& shown);
    void _fill_recent_menu();
    void _show_loaded(std::shared_ptr<const LoadedModel> loaded);
    void _show_opened();
    void _show_index_ready(bool late);
    void _show_index_progress(int done, int total);
    void _show_folder_path();
    // Where the folder and archive dialogs start: the open folder, or the one holding the open
    // archive; else the stored one.
    QString _dialog_start() const;
    // The line of the archives the open folder holds; empty for none and for an archive.
    QString _archives_message;
    // Restarted by every background change; when it fires the thumbnails take the colour.
    QTimer* _background_settle = nullptr;
    void _redraw_thumbnails_in_background();
    void _update_info();
    void _fit_info_beside_message();
    void _show_catalogue_progress(int done, int total);
    void _request_thumbnails(const QStringList& model_paths);
    QString _catalogue_message;

    void _build_ui();
    QWidget* _build_view_area();
    QToolBar* _build_toolbar();
    QWidget* _build_panel();
    void _build_shortcuts();
    QLabel* section(const QString& text);
    QHBoxLayout* nav(Command prev_command, Command next_command);
    // A push button labelled with `text` and the command's key, running the command.
    QPushButton* command_button(const char* text, Command command, const char* gap = "  ");
};

}  // namespace kolvane
