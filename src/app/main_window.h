// The browser window: it wires a FolderSession (the open folder, its index and catalogue, the
// model on show read on a worker, the ranking that pairs them) to the side panel, the top bar,
// the 3D view, the status line and the gallery, and runs the commands of the command table. Its
// state is private: tests and the program drive it through its operations and commands, and read
// it through the session and read-only views.
#pragma once

#include <QColor>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "app/settings_dialog.h"
#include "app/viewport.h"
#include "core/background.h"
#include "core/commands.h"
#include "session/folder_session.h"

class QDialog;
class QDragEnterEvent;
class QDropEvent;
class QGridLayout;
class QResizeEvent;
class QSettings;

namespace kolvane {

class ExportController;
class GalleryLink;
class GalleryWindow;
struct LoadedModel;
class Opener;
class Settings;
class SidePanel;
class StatusLine;
class TexturesPanel;
class ThumbnailService;
class TopBar;
class ViewArea;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `store` is the settings store to use (it must outlive the window); without one the window
    // opens the per-user store of the application. A non-empty `folder` is opened at once.
    explicit MainWindow(const QString& folder = QString(), QSettings* store = nullptr, QWidget* parent = nullptr);
    // Readers go before what they read: the gallery and its pictures before the catalogue.
    ~MainWindow() override;

    // The settings: the folder opened last, the recent list, the background and body colours.
    Settings& settings() const { return *_settings; }
    // The open folder: its lists, index, catalogue, the model on show and the ranking.
    FolderSession& session() const { return *_session; }
    // What the viewport shows; changed here and handed over whole, never read back from the view.
    const ViewState& view_state() const { return _view_state; }
    const Rgb& background_rgb() const;

    // Read-only views of what the window shows.
    const Viewport* view() const { return _view; }
    // Benchmarks draw frames on demand.
    Viewport* view() { return _view; }
    const SidePanel& panel() const { return *_panel; }
    const TopBar& top_bar() const { return *_top_bar; }
    const TexturesPanel& textures_panel() const { return *_textures_panel; }
    QString info() const;
    QString status_message() const;
    // The names inside the model on show, in the box over the view; empty while it is hidden.
    QStringList model_names() const;
    // Made the first time it is opened; nullptr until then.
    const GalleryWindow* gallery() const;
    // The gallery's pictures, drawn on a thread of their own; made with the gallery.
    ThumbnailService* thumbnails() const;
    // A message in the status line until the next one.
    void show_message(const QString& text);

    // What a key of the command table, or the button that names it, does.
    void run_command(Command command);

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
    void load_model(int index);
    void step_model(int step);
    // A row of the ranked dictionaries applied to the model on show, or the one `step` rows away.
    void apply_texture(int row);
    void step_texture(int step);
    // The up-axis box's pick ("Auto", "Z", "Y" or "X") and the only-matching box, as a user sets them.
    void pick_up_axis(const QString& text);
    void set_only_matching(bool only);

    // Small controls.
    void toggle_wireframe();
    // Every part of a vehicle, damaged and low-detail ones included, or the game's choice.
    void toggle_all_parts();
    // Off, prelit (day) colours, night colours, off again.
    void cycle_vertex_colours();
    // Shows or hides the strip of the applied dictionary's textures below the view.
    void toggle_textures_panel();
    // Draws the applied collision over the model, with its legend, or stops.
    void toggle_collision();
    // Applies the collision candidate `step` places from the applied one.
    void step_collision(int step);
    void show_about();
    void open_gallery();

    // The two colours a vehicle's placeholder paint becomes; stored, and the model placed again.
    void set_body_colours(const rw::Rgba8& primary, const rw::Rgba8& secondary);
    // The view takes the colour at once, the gallery's pictures once it has settled.
    void set_background_rgb(double red, double green, double blue);
    void show_settings();
    // The Settings dialog, built and not yet run; show_settings runs it.
    std::unique_ptr<QDialog> make_settings_dialog();
    QGridLayout* build_background_controls(QWidget* parent = nullptr);
    void pick_background_colour(std::function<void()> after_pick = {});
    // Asks for colours through `picker` instead of the toolkit's modal colour dialog.
    void set_colour_picker(ColourPicker picker) { _colour_picker = std::move(picker); }

    // Exports, through the export controller.
    ExportController& exports() const { return *_exports; }
    void export_selected_pair();
    void export_gltf();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void _build_ui();
    void _build_shortcuts();
    void _connect_session();
    void _connect_settings();

    void _show_opened();
    void _show_loaded(std::shared_ptr<const LoadedModel> loaded);
    void _show_index_ready(bool late);
    void _show_pair(ModelPtr shown_model, TextureDictPtr texdict);
    void _show_folder_path();
    // The dictionary list filled from the session's ranking, and its first row applied.
    void _rank_textures();
    void _refresh_textures_panel();
    void _apply_dictionary_file(const std::string& path);
    void _update_info();
    // The session's applied collision into the view, the legend and the info line.
    void _show_collision();
    void _update_model_names();
    // Shows the model with `axis` up and frames it again; the camera angles stay.
    void _set_up_axis(UpAxis axis);
    // The up axis the shown model's extents and bones suggest; Z with nothing shown.
    UpAxis _guess_up_axis() const;

    Settings* _settings = nullptr;
    FolderSession* _session = nullptr;
    ViewState _view_state;
    Viewport* _view = nullptr;
    SidePanel* _panel = nullptr;
    TopBar* _top_bar = nullptr;
    StatusLine* _status = nullptr;
    TexturesPanel* _textures_panel = nullptr;
    ViewArea* _view_area = nullptr;
    Opener* _opener = nullptr;
    GalleryLink* _gallery = nullptr;
    ExportController* _exports = nullptr;
    ColourPicker _colour_picker;
    // What the textures panel shows now, so handing the view the same pair again costs nothing.
    TextureDictPtr _panel_texdict;
    ModelPtr _panel_model;
    // The line of the archives the open folder holds; empty for none and for an archive.
    QString _archives_message;
};

}  // namespace kolvane
