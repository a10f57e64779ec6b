#include "app/main_window.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMessageBox>
#include <QMimeData>
#include <QResizeEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "app/export_controller.h"
#include "app/about_box.h"
#include "app/gallery_link.h"
#include "app/opener.h"
#include "app/settings.h"
#include "app/side_panel.h"
#include "app/status_line.h"
#include "app/textures_panel.h"
#include "app/top_bar.h"
#include "app/view_area.h"
#include "core/collision_view.h"
#include "core/listing.h"
#include "core/texture_tiles.h"
#include "core/opening.h"
#include "session/model_loader.h"
#include "session/paths.h"
#include "theme/theme.h"

namespace kolvane {

namespace {

// Restores the cursor on every way out of a parse, a thrown allocation failure included.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Texts built by the core helpers are UTF-8 (file names as the file system gives them, names
// from inside files already converted from Latin-1).
QString utf8_text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

MainWindow::MainWindow(const QString& start_folder, QSettings* store, QWidget* parent) : QMainWindow(parent) {
    _settings = new Settings(store, this);
    setWindowTitle(kolvane::APP_NAME);
    setWindowIcon(theme::icon());
    resize(1320, 840);
    setAcceptDrops(true);
    _build_ui();
    if (!start_folder.isEmpty()) set_folder(start_folder);
}

MainWindow::~MainWindow() {
    // The gallery and its pictures go first: they read the catalogue's entries. The rest goes
    // with the window's children.
    delete _gallery;
    _gallery = nullptr;
    // A read still running is dropped. The session goes with the children and its loader waits
    // for the read then: a list emptied on its way out may still ask it for a model.
    _session->model_loader()->cancel();
}

void MainWindow::_build_ui() {
    _view = new Viewport(this);
    const Rgb& background = background_rgb();
    // The viewport's own setter: nothing is written to the store at start-up.
    _view->set_background_rgb(background[0], background[1], background[2]);

    _top_bar = new TopBar(*_settings, this);
    addToolBar(Qt::TopToolBarArea, _top_bar);
    connect(_top_bar, &TopBar::command, this, &MainWindow::run_command);
    connect(_top_bar, &TopBar::folder_picked, this, [this](const QString& path) { set_folder(path); });

    _panel = new SidePanel(this);
    connect(_panel, &SidePanel::command, this, &MainWindow::run_command);
    connect(_panel, &SidePanel::model_picked, this, &MainWindow::load_model);
    connect(_panel, &SidePanel::dictionary_picked, this, &MainWindow::apply_texture);
    connect(_panel, &SidePanel::up_axis_changed, this, [this] {
        _set_up_axis(_panel->up_axis_choice().value_or(_guess_up_axis()));
        if (_session->model() && !_session->model_failed()) _update_info();
    });
    connect(_panel, &SidePanel::only_matching_changed, this, &MainWindow::_rank_textures);

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_panel, 0);
    _textures_panel = new TexturesPanel(this);
    _textures_panel->hide();
    _textures_panel->show_textures(nullptr, {});
    connect(_textures_panel, &TexturesPanel::message, this,
            [this](const QString& text, int timeout) { _status->show_message(text, timeout); });
    _view_area = new ViewArea(_view, _textures_panel, this);
    connect(_view_area, &ViewArea::name_picked, this,
            [this](const QString& name) { _status->show_message(QString("DFF name: %1").arg(name), 3000); });
    row->addWidget(_view_area, 1);
    setCentralWidget(central);

    _status = new StatusLine(statusBar());
    // Made after the lists, so it goes after them: a list emptied on its way out may still ask
    // it for a model.
    _session = new FolderSession(this);
    PlaceOptions place = _session->place_options();
    place.body = _settings->appearance().body;
    place.borrow_textures = _settings->appearance().borrow_textures;
    place.stand_ins = _settings->appearance().stand_ins;
    _session->set_place_options(place);
    _view_state.shine = _settings->appearance().shine;
    _connect_session();
    _connect_settings();
    _opener = new Opener(this, *_session, *_settings, *_status);
    connect(_opener, &Opener::apply_row, this, &MainWindow::apply_texture);
    _gallery = new GalleryLink(this, *_session, *_settings);
    // Exactly what picking the row does: a row already current loads nothing.
    connect(_gallery, &GalleryLink::model_picked, this, [this](int index) {
        if (index == _panel->model_row()) return;
        _panel->select_model(index);
        load_model(index);
    });
    _exports = new ExportController(this, *_session, _status->bar());
    // One .glb at a time: the button waits for the one being written.
    connect(_exports, &ExportController::gltf_export_running, this,
            [this](bool running) { _panel->set_command_enabled(Command::ExportGltf, !running); });
    _build_shortcuts();
}

void MainWindow::_build_shortcuts() {
    for (const CommandRow& row : COMMANDS) {
        if (row.keys.empty()) continue;
        // Window context: the key works whichever child has the focus, the lists and the view
        // included, and holding it repeats the action.
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(row.keys.data(), qsizetype(row.keys.size()))), this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, [this, command = row.id] { run_command(command); });
    }
}

void MainWindow::run_command(Command command) {
    using Handler = void (*)(MainWindow&);
    // What each command does, in the order of the command table: a new command is a row there
    // and a handler here.
    static constexpr std::pair<Command, Handler> handlers[] = {
        {Command::PrevModel, [](MainWindow& w) { w.step_model(-1); }},
        {Command::NextModel, [](MainWindow& w) { w.step_model(+1); }},
        {Command::PrevDict, [](MainWindow& w) { w.step_texture(-1); }},
        {Command::NextDict, [](MainWindow& w) { w.step_texture(+1); }},
        {Command::FrameModel, [](MainWindow& w) { w._view->frame_model(); }},
        {Command::Wireframe, [](MainWindow& w) { w.toggle_wireframe(); }},
        {Command::OpenFolder, [](MainWindow& w) { w.browse_folder(); }},
        {Command::OpenArchive, [](MainWindow& w) { w.browse_archive(); }},
        {Command::ViewFront, [](MainWindow& w) { w._view->set_view(ViewName::front); }},
        {Command::ViewBack, [](MainWindow& w) { w._view->set_view(ViewName::back); }},
        {Command::ViewLeft, [](MainWindow& w) { w._view->set_view(ViewName::left); }},
        {Command::ViewRight, [](MainWindow& w) { w._view->set_view(ViewName::right); }},
        {Command::ViewTop, [](MainWindow& w) { w._view->set_view(ViewName::top); }},
        {Command::ViewIso, [](MainWindow& w) { w._view->set_view(ViewName::iso); }},
        {Command::TexturesPanel, [](MainWindow& w) { w.toggle_textures_panel(); }},
        {Command::Gallery, [](MainWindow& w) { w.open_gallery(); }},
        {Command::AllParts, [](MainWindow& w) { w.toggle_all_parts(); }},
        {Command::VertexColours, [](MainWindow& w) { w.cycle_vertex_colours(); }},
        {Command::Collision, [](MainWindow& w) { w.toggle_collision(); }},
        {Command::NextCollision, [](MainWindow& w) { w.step_collision(+1); }},
        {Command::ExportPair, [](MainWindow& w) { w.export_selected_pair(); }},
        {Command::ExportGltf, [](MainWindow& w) { w.export_gltf(); }},
        {Command::Settings, [](MainWindow& w) { w.show_settings(); }},
        {Command::About, [](MainWindow& w) { w.show_about(); }},
    };
    static_assert(std::size(handlers) == COMMAND_COUNT, "every command has a handler");
    static_assert([] {
        for (std::size_t i = 0; i < std::size(handlers); ++i)
            if (handlers[i].first != Command(i)) return false;
        return true;
    }(), "handlers in the order of Command");
    handlers[std::size_t(command)].second(*this);
}

void MainWindow::_connect_session() {
    connect(_session, &FolderSession::opened, this, &MainWindow::_show_opened);
    connect(_session, &FolderSession::indexing, this, [this](int count) {
        _status->show_message(QString("Indexing %1 texture dictionaries...").arg(count));
    });
    connect(_session, &FolderSession::index_progress, this, [this](int done, int total) {
        _status->show_message(QString("Indexing %1 of %2 texture dictionaries...").arg(done).arg(total));
    });
    connect(_session, &FolderSession::index_ready, this, &MainWindow::_show_index_ready);
    connect(_session, &FolderSession::catalogue_progress, _status, &StatusLine::show_catalogue_progress);
    connect(_session, &FolderSession::model_selected, this, [this](int index) {
        _panel->select_model(index);
        if (_gallery != nullptr) _gallery->set_current_model(index);
    });
    connect(_session, &FolderSession::model_arrived, this, &MainWindow::_show_loaded);
    connect(_session, &FolderSession::collision_changed, this, &MainWindow::_show_collision);
}

void MainWindow::_connect_settings() {
    connect(_settings, &Settings::background_changed, this, [this](const Rgb& rgb) {
        _view->set_background_rgb(rgb[0], rgb[1], rgb[2]);
    });
    connect(_settings, &Settings::body_changed, this, [this](const BodyColours& body) {
        PlaceOptions place = _session->place_options();
        place.body = body;
        _session->set_place_options(place);
        _view_state.placement.reset();
        _show_pair(_view_state.model, _view_state.texdict);
    });
    connect(_settings, &Settings::drawing_changed, this, [this] {
        const Appearance& look = _settings->appearance();
        if (look.shine != _view_state.shine) {
            _view_state.shine = look.shine;
            _view->show_model(_view_state);
        }
        PlaceOptions place = _session->place_options();
        if (place.borrow_textures == look.borrow_textures && place.stand_ins == look.stand_ins) return;
        place.borrow_textures = look.borrow_textures;
        place.stand_ins = look.stand_ins;
        _session->set_place_options(place);
        // Read again on the worker: the chain may read other dictionaries.
        if (_session->model()) _session->load_model(_session->dff_index());
    });
}

const Rgb& MainWindow::background_rgb() const { return _settings->appearance().background; }
const GalleryWindow* MainWindow::gallery() const { return _gallery->gallery(); }
ThumbnailService* MainWindow::thumbnails() const { return _gallery->thumbnails(); }
QString MainWindow::info() const { return _status->info(); }
QString MainWindow::status_message() const { return _status->message(); }

QStringList MainWindow::model_names() const { return _view_area->names(); }

// The widgets of a folder just opened, before its first model arrives.
void MainWindow::_show_opened() {
    const std::string& absolute = *_session->folder();
    const QString shown = path_text(absolute);
    // The line of the folder before says nothing of this one.
    if (!_archives_message.isEmpty() && _status->message() == _archives_message) _status->clear_message();
    _archives_message = utf8_text(archives_line(_session->archives()));
    _panel->set_dictionaries_enabled(true);
    _settings->set_last_folder(shown);
    _settings->remember_folder(shown);
    _top_bar->show_recent();

    setWindowTitle(QString("%1  -  %2").arg(kolvane::APP_NAME, path_text(title_tail(absolute))));
    _show_folder_path();
    QStringList models;
    for (const std::string& dff : _session->dffs()) models << path_text(rw::file_name_of(dff));
    _panel->show_models(models);
    _panel->show_dictionaries({});
    if (_session->dffs().empty()) {
        _show_pair(nullptr, nullptr);
        _view->update();
        _update_model_names();
        _status->set_info(QString());
        _panel->set_dictionary_header("Texture dictionaries");
        _status->show_message(QString("No .dff files in %1").arg(shown));
    }
    // Said last (the first model says nothing in the bar): the archives are what the user may
    // have come for.
    if (!_archives_message.isEmpty()) _status->show_message(_archives_message);
}

void MainWindow::browse_folder() { _opener->browse_folder(); }
void MainWindow::browse_archive() { _opener->browse_archive(); }
bool MainWindow::set_folder(const QString& path, const std::string& select_model) {
    return _opener->set_folder(path, select_model);
}
void MainWindow::open_path(const QString& path) { _opener->open_path(path); }

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        _status->show_message("Only folders, .img archives and .dff or .txd files can be dropped here", 4000);
        return;
    }
    event->acceptProposedAction();
    // Queued: a folder dialog or a message box must not run inside the drag source's own loop.
    const QString path = urls.first().toLocalFile();
    QMetaObject::invokeMethod(this, [this, path] { open_path(path); }, Qt::QueuedConnection);
}

void MainWindow::_show_folder_path() {
    const std::optional<std::string>& folder = _session->folder();
    _top_bar->show_folder(folder ? path_text(*folder) : QString());
}

void MainWindow::show_message(const QString& text) { _status->show_message(text); }

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (_top_bar != nullptr) _top_bar->refit();
}

// While the current model is one that failed to read, the dictionary actions (picking a row,
// W and S, the Prev and Next buttons, the only-matching box) do nothing: the view draws nothing
// for such a model, the info line keeps its error, and the list keeps showing the ranking and
// the applied row of the model before, which is what an export takes. The list is disabled
// meanwhile: a click selects its row after the row change has been turned down, so a list left
// open would highlight a row that is not the applied one.
void MainWindow::_show_pair(ModelPtr shown_model, TextureDictPtr texdict) {
    // Placed once per model: the view, its framing and the guess all take this one.
    if (shown_model != _view_state.model || !_view_state.placement)
        _view_state.placement = shown_model ? std::make_shared<const Placement>(
                                                 place_model(*shown_model, _session->place_options()))
                                           : nullptr;
    _view_state.model = std::move(shown_model);
    _view_state.texdict = std::move(texdict);
    _view->show_model(_view_state);
    _refresh_textures_panel();
}

void MainWindow::toggle_textures_panel() {
    const bool shown = _textures_panel->isHidden();
    _panel->set_checked(Command::TexturesPanel, shown);
    _textures_panel->setVisible(shown);
    if (!shown) {
        // A hidden panel lets go of the dictionary and its thumbnails.
        _panel_texdict.reset();
        _panel_model.reset();
        _textures_panel->show_textures(nullptr, {});
        return;
    }
    _refresh_textures_panel();
}

// Only a panel on show keeps up with the view: a hidden one costs nothing while stepping.
void MainWindow::_refresh_textures_panel() {
    if (_textures_panel->isHidden()) return;
    const TextureDictPtr& shown = _view_state.texdict;
    if (shown == _panel_texdict && _view_state.model == _panel_model) return;
    _panel_texdict = shown;
    _panel_model = _view_state.model;
    _textures_panel->show_textures(shown, _view_state.model ? kolvane::wanted_textures(*_view_state.model) : NameSet{},
                                   _session->chain().borrowed);
}

void MainWindow::load_model(int index) { _session->load_model(index); }

void MainWindow::step_model(int step) { _session->step_model(step); }

void MainWindow::_show_loaded(std::shared_ptr<const LoadedModel> loaded) {
    const ModelPtr& model = _session->model();
    // Placed on the worker with the options of its start; changed since, it is placed again.
    if (loaded->placement && loaded->options == _session->place_options()) {
        _view_state.model = model;
        _view_state.placement = loaded->placement;
    }
    _panel->set_dictionaries_enabled(model->error.empty());
    _view_state.collision.reset();
    _view_area->show_legend({});
    if (!model->error.empty()) {
        // The dictionary list, its header and the ranking stay as the model before left them.
        _show_pair(nullptr, nullptr);
        _update_model_names();
        _status->set_info(utf8_text(failed_model_text(*model)));
        return;
    }
    _rank_textures();
    _show_pair(model, _view_state.texdict);
    // The guess goes straight into the state, without the second framing of _set_up_axis.
    if (!_panel->up_axis_choice()) {
        _view_state.up_axis = _guess_up_axis();
        _view->show_model(_view_state);
    }
    _update_model_names();
    _view->frame_model();
    _view->set_view(ViewName::iso);
    _show_collision();
    // A dictionary asked for while the model was read; one waiting for the index stays waiting.
    const std::string waiting = _session->take_waiting_dictionary();
    if (!waiting.empty()) _opener->apply_dictionary_file(waiting);
}

void MainWindow::_update_info() {
    const ModelPtr& model = _session->model();
    if (!model) return;
    if (!model->error.empty()) {
        _status->set_info(utf8_text(failed_model_text(*model)));
        return;
    }
    const std::shared_ptr<const AppliedCollision>& collision = _session->collision();
    _status->set_info(utf8_text(model_segment(*model, _view_state.up_axis) +
                                drawn_segment(_view_state.texdict.get(), _session->wanted_textures(),
                                              _session->chain().borrowed) +
                                (collision ? collision_segment(*collision) : std::string())));
}

void MainWindow::_show_collision() {
    const std::shared_ptr<const AppliedCollision>& collision = _session->collision();
    _view_state.collision = collision ? collision->overlay : nullptr;
    _view->show_model(_view_state);
    _view_area->show_legend(_view_state.show_collision && _view_state.collision ? overlay_legend(*_view_state.collision)
                                                                                : std::vector<LegendRow>{});
    _update_info();
}

void MainWindow::toggle_collision() {
    _view_state.show_collision = !_view_state.show_collision;
    _panel->set_checked(Command::Collision, _view_state.show_collision);
    _show_collision();
    if (_view_state.show_collision && !_view_state.collision)
        _status->show_message("No collision for this model", 3000);
}

void MainWindow::step_collision(int step) {
    // Until the model and the folder's collision index are in, nothing is known to step to, and
    // saying the model has no other would be wrong.
    if (_session->model_pending() || _session->index_pending()) return;
    if (!_session->step_collision(step)) _status->show_message("No other collision for this model", 3000);
}

void MainWindow::_show_index_ready(bool late) {
    const QString message = QString("Indexed %1 dictionaries").arg(_session->txds().size());
    if (!late) {
        _status->show_message(message, 4000);
        return;
    }
    // The line of the folder's archives stays: it says more than the count.
    if (_archives_message.isEmpty() || _status->message() != _archives_message) _status->show_message(message, 4000);
    _rank_textures();
    const std::string waiting = _session->take_waiting_dictionary();
    if (!waiting.empty()) _opener->apply_dictionary_file(waiting);
}

void MainWindow::_rank_textures() {
    const ModelPtr& model = _session->model();
    if (!model || _session->model_failed()) return;
    const std::size_t wanted = _session->wanted_textures().size();
    _panel->set_dictionary_header(utf8_text(rank_header(wanted)));
    if (_session->index_pending()) {
        // The list fills when the index arrives; until then the model is drawn untextured.
        _show_pair(model, nullptr);
        return;
    }
    const std::vector<RankedDict> ranked = _session->rank(_panel->only_matching());
    QStringList rows;
    for (const RankedDict& entry : ranked) rows << utf8_text(rank_label(entry, wanted));
    _panel->show_dictionaries(rows);
    if (!ranked.empty()) {
        apply_texture(0);
    } else {
        _show_pair(model, nullptr);
    }
}

void MainWindow::apply_texture(int row) {
    if (!_session->select_dictionary(row)) return;
    TextureDictPtr dict = _session->arrived_dictionary(row);
    if (!dict) {
        const WaitCursor wait;
        dict = _session->dictionary(row);
    }
    _panel->select_dictionary(row);
    _show_pair(_session->model(), std::move(dict));
    _update_info();
}

void MainWindow::step_texture(int step) {
    const int row = _session->dictionary_step(step);
    if (row >= 0) apply_texture(row);
}

void MainWindow::pick_up_axis(const QString& text) { _panel->pick_up_axis(text); }

void MainWindow::set_only_matching(bool only) { _panel->set_only_matching(only); }

void MainWindow::_set_up_axis(UpAxis axis) {
    _view_state.up_axis = axis;
    _view->show_model(_view_state);
    _view->frame_model();
}

UpAxis MainWindow::_guess_up_axis() const {
    if (!_view_state.model || !_view_state.placement) return UpAxis::z;
    return guess_up_axis(*_view_state.model, *_view_state.placement);
}

void MainWindow::toggle_wireframe() {
    _view_state.wireframe = !_view_state.wireframe;
    _view->show_model(_view_state);
}

void MainWindow::toggle_all_parts() {
    PlaceOptions place = _session->place_options();
    place.all_parts = !place.all_parts;
    _session->set_place_options(place);
    _panel->set_checked(Command::AllParts, place.all_parts);
    // Placed again; the camera stays where the user put it.
    _view_state.placement.reset();
    _show_pair(_view_state.model, _view_state.texdict);
    _status->show_message(place.all_parts ? "Showing every part" : "Showing the parts the game shows", 3000);
}

void MainWindow::cycle_vertex_colours() {
    _view_state.vertex_colours = next_vertex_colours(_view_state.vertex_colours);
    const QString name = vertex_colours_name(_view_state.vertex_colours);
    _panel->set_command_text(Command::VertexColours, "Colours: " + name.toStdString());
    _view->show_model(_view_state);
    _status->show_message("Vertex colours: " + name, 3000);
}

void MainWindow::_update_model_names() {
    _view_area->show_names(_session->model() && !_session->model_failed() ? _session->model()->display_names()
                                                                          : std::vector<std::string>{});
}

void MainWindow::set_body_colours(const rw::Rgba8& primary, const rw::Rgba8& secondary) {
    _settings->set_body({primary, secondary});
}

void MainWindow::set_background_rgb(double red, double green, double blue) { _settings->set_background(red, green, blue); }

std::unique_ptr<QDialog> MainWindow::make_settings_dialog() {
    return std::make_unique<SettingsDialog>(*_settings, _colour_picker, this);
}

void MainWindow::show_settings() { make_settings_dialog()->exec(); }
QGridLayout* MainWindow::build_background_controls(QWidget* parent) {
    return kolvane::build_background_controls(*_settings, _colour_picker, this, parent);
}

void MainWindow::pick_background_colour(std::function<void()> after_pick) {
    kolvane::pick_background_colour(*_settings, _colour_picker, this, after_pick);
}

void MainWindow::open_gallery() { _gallery->open(); }
void MainWindow::export_selected_pair() { _exports->export_selected_pair(); }
void MainWindow::export_gltf() { _exports->export_gltf(_view_state); }
void MainWindow::show_about() { show_about_box(this); }

}  // namespace kolvane
