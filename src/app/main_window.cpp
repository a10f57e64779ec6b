#include "app/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "session/cache_folder.h"
#include "render/thumbnail_service.h"
#include "theme/theme.h"
#include "session/catalogue.h"
#include "session/model_loader.h"
#include "core/files.h"
#include "app/export_controller.h"
#include "app/gallery_window.h"
#include "core/listing.h"
#include "core/opening.h"
#include "core/shortcuts.h"
#include "rw/archive.h"
#include "app/textures_panel.h"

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

QString choose_start_folder(const QStringList& args, const QString& stored, const QString& default_folder) {
    const QString candidates[] = {args.size() > 1 ? args.at(1) : QString(), stored, default_folder};
    for (const QString& candidate : candidates) {
        if (!candidate.isEmpty() && is_source(path_bytes(candidate))) return candidate;
    }
    return QString();
}

QString choose_start_file(const QStringList& args) {
    if (args.size() < 2 || args.at(1).isEmpty()) return QString();
    const std::string path = path_bytes(args.at(1));
    if (!is_regular_file(path)) {
        const auto in_archive = rw::find_archive_entry(absolute_clean_path(path));
        if (!in_archive || in_archive->entry == nullptr) return QString();
    }
    return plan_open(path, false).kind == OpenKind::ignored ? QString() : args.at(1);
}

MainWindow::MainWindow(const QString& start_folder, QSettings* store, QWidget* parent) : QMainWindow(parent) {
    _settings = store != nullptr ? store : new QSettings(theme::VENDOR, theme::APP_NAME, this);
    setWindowTitle(theme::APP_NAME);
    setWindowIcon(theme::icon());
    resize(1320, 840);
    setAcceptDrops(true);
    _background_rgb = _load_background_rgb();
    _build_ui();
    _background_settle = new QTimer(this);
    _background_settle->setSingleShot(true);
    _background_settle->setInterval(BACKGROUND_SETTLE_MS);
    connect(_background_settle, &QTimer::timeout, this, &MainWindow::_redraw_thumbnails_in_background);
    if (!start_folder.isEmpty()) set_folder(start_folder);
}

MainWindow::~MainWindow() {
    // The thumbnail thread reports to the gallery, which reads the catalogue's entries: both go
    // while everything they know of is still whole. The rest goes with the window's children.
    delete _thumbnails;
    _thumbnails = nullptr;
    delete _gallery;
    _gallery = nullptr;
    // A read still running is dropped. The session goes with the children and its loader waits
    // for the read then: a list emptied on its way out may still ask it for a model.
    _session->model_loader()->cancel();
}

void MainWindow::_build_ui() {
    _view = new Viewport(this);
    // The viewport's own setter: nothing is written to the store at start-up.
    _view->set_background_rgb(_background_rgb[0], _background_rgb[1], _background_rgb[2]);

    QWidget* view_area = _build_view_area();
    addToolBar(Qt::TopToolBarArea, _build_toolbar());
    QWidget* panel = _build_panel();

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(panel, 0);
    row->addWidget(view_area, 1);
    setCentralWidget(central);

    _info = new QLabel(QString(), this);
    // Names from the folder's files, never markup: an <img> tag would make the label read
    // whatever local file it names.
    _info->setTextFormat(Qt::PlainText);
    _info->setStyleSheet("padding: 3px 8px;");
    _status = statusBar();
    _status->addPermanentWidget(_info, 1);
    connect(_status, &QStatusBar::messageChanged, this, &MainWindow::_fit_info_beside_message);
    _status->installEventFilter(this);

    // Made after the lists, so it goes after them: a list emptied on its way out may still ask
    // it for a model.
    _session = new FolderSession(this);
    PlaceOptions place = _session->place_options();
    place.body = _load_body_colours();
    _session->set_place_options(place);
    connect(_session, &FolderSession::opened, this, &MainWindow::_show_opened);
    connect(_session, &FolderSession::indexing, this, [this](int count) {
        _status->showMessage(QString("Indexing %1 texture dictionaries...").arg(count));
    });
    connect(_session, &FolderSession::index_progress, this, &MainWindow::_show_index_progress);
    connect(_session, &FolderSession::index_ready, this, &MainWindow::_show_index_ready);
    connect(_session, &FolderSession::catalogue_progress, this, &MainWindow::_show_catalogue_progress);
    connect(_session, &FolderSession::model_selected, this, [this](int index) {
        {
            const QSignalBlocker block(_model_list);
            _model_list->setCurrentRow(index);
        }
        if (_gallery != nullptr) _gallery->set_current_model(index);
    });
    connect(_session, &FolderSession::model_arrived, this, &MainWindow::_show_loaded);
    // Pictures still being drawn for the folder before are dropped.
    connect(_session->catalogue(), &Catalogue::restarted, this, [this] {
        if (_thumbnails != nullptr && _session->folder())
            _thumbnails->reset(path_text(*_session->folder()), quint64(_session->catalogue()->generation()));
    });
    _exports = new ExportController(this, *_session, _status);
    // One .glb at a time: the button waits for the one being written.
    connect(_exports, &ExportController::gltf_export_running, _gltf_button,
            [this](bool running) { _gltf_button->setEnabled(!running); });

    _build_shortcuts();
}

QWidget* MainWindow::_build_view_area() {
    auto* area = new QWidget(this);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 10, 0);
    grid->setSpacing(0);
    grid->addWidget(_view, 0, 0);
    _textures_panel = new TexturesPanel(area);
    _textures_panel->hide();
    _textures_panel->show_textures(nullptr, {});
    grid->addWidget(_textures_panel, 1, 0);
    // The view keeps every pixel the strip does not need.
    grid->setRowStretch(0, 1);
    connect(_textures_panel, &TexturesPanel::message, this,
            [this](const QString& text, int timeout) { _status->showMessage(text, timeout); });

    _model_name_combo = new QComboBox(area);
    _model_name_combo->setObjectName("viewportCombo");
    _model_name_combo->setMinimumWidth(220);
    _model_name_combo->setMaximumWidth(420);
    _model_name_combo->setToolTip("Internal DFF names");
    _model_name_combo->hide();
    // Same cell, made after the viewport, so it floats over the view's top right corner.
    grid->addWidget(_model_name_combo, 0, 0, Qt::AlignTop | Qt::AlignRight);
    connect(_model_name_combo, &QComboBox::currentTextChanged, this, &MainWindow::_on_model_name_selected);
    return area;
}

QToolBar* MainWindow::_build_toolbar() {
    auto* bar = new QToolBar(this);
    bar->setObjectName("top");
    bar->setMovable(false);
    bar->setFloatable(false);

    auto* holder = new QWidget(bar);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(8);

    auto* mark = new QLabel(holder);
    mark->setPixmap(theme::app_pixmap(30));
    mark->setContentsMargins(0, 0, 6, 0);
    row->addWidget(mark);

    auto* title_box = new QWidget(holder);
    auto* title_column = new QVBoxLayout(title_box);
    title_column->setContentsMargins(0, 0, 0, 0);
    title_column->setSpacing(0);
    auto* wordmark = new QLabel(theme::APP_NAME, title_box);
    wordmark->setObjectName("wordmark");
    auto* vendor = new QLabel(QString(theme::VENDOR).toUpper(), title_box);
    vendor->setObjectName("vendor");
    title_column->addWidget(wordmark);
    title_column->addWidget(vendor);
    row->addWidget(title_box);

    row->addSpacing(18);

    auto* open = new QPushButton("Open folder", holder);
    open->setObjectName("primary");
    open->setToolTip(QString::fromStdString(with_key("Choose a folder of DFF and TXD files", Command::OpenFolder)));
    connect(open, &QPushButton::clicked, this, &MainWindow::browse_folder);
    row->addWidget(open);

    auto* open_archive = new QPushButton(QString::fromUtf8("Open archive\u2026"), holder);
    open_archive->setObjectName("openArchive");
    open_archive->setToolTip(
        QString::fromStdString(with_key("Choose an IMG archive to browse without extracting it", Command::OpenArchive)));
    connect(open_archive, &QPushButton::clicked, this, &MainWindow::browse_archive);
    row->addWidget(open_archive);

    _recent_button = new QToolButton(holder);
    _recent_button->setObjectName("recent");
    _recent_button->setText("Recent");
    _recent_button->setToolTip("Folders and archives opened last");
    _recent_button->setPopupMode(QToolButton::InstantPopup);
    _recent_button->setMenu(new QMenu(_recent_button));
    // Filled when it opens, so a folder that vanished meanwhile shows greyed out.
    connect(_recent_button->menu(), &QMenu::aboutToShow, this, &MainWindow::_fill_recent_menu);
    _recent_button->setVisible(!recent_folders().isEmpty());
    row->addWidget(_recent_button);

    _folder_label = new QLabel("(no folder)", holder);
    _folder_label->setObjectName("path");
    _folder_label->setTextFormat(Qt::PlainText);
    // An explicit minimum also keeps a long path from widening the window.
    _folder_label->setMinimumWidth(240);
    row->addWidget(_folder_label, 1);

    auto* settings_button = new QPushButton("Settings", holder);
    connect(settings_button, &QPushButton::clicked, this, &MainWindow::show_settings);
    row->addWidget(settings_button);

    auto* about = new QPushButton("About", holder);
    connect(about, &QPushButton::clicked, this, &MainWindow::show_about);
    row->addWidget(about);

    bar->addWidget(holder);
    return bar;
}

QWidget* MainWindow::_build_panel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("panel");
    panel->setFixedWidth(330);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    column->addWidget(section("Models"), 0);
    _model_list = new QListWidget(panel);
    // Rows of one line each: the list need not measure every row of a folder of many thousands.
    _model_list->setUniformItemSizes(true);
    column->addWidget(_model_list, 1);
    connect(_model_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) load_model(row);
    });
    QHBoxLayout* model_nav = nav(Command::PrevModel, Command::NextModel);
    QPushButton* gallery_button = command_button("Gallery", Command::Gallery);
    gallery_button->setToolTip("Show the folder's models as a grid of pictures");
    model_nav->addWidget(gallery_button);
    column->addLayout(model_nav);
    column->addSpacing(12);

    _tex_header = section("Texture dictionaries");
    column->addWidget(_tex_header, 0);
    _tex_list = new QListWidget(panel);
    _tex_list->setUniformItemSizes(true);
    column->addWidget(_tex_list, 1);
    connect(_tex_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) apply_texture(row);
    });
    column->addLayout(nav(Command::PrevDict, Command::NextDict));
    column->addSpacing(12);

    column->addWidget(section("Export"), 0);
    auto* export_button = new QPushButton("Export selected pair", panel);
    export_button->setObjectName("primary");
    connect(export_button, &QPushButton::clicked, this, &MainWindow::export_selected_pair);
    _gltf_button = new QPushButton("Export as glTF", panel);
    connect(_gltf_button, &QPushButton::clicked, this, &MainWindow::export_gltf);
    auto* export_row = new QHBoxLayout();
    export_row->setSpacing(6);
    export_row->addWidget(export_button, 1);
    export_row->addWidget(_gltf_button, 1);
    column->addLayout(export_row);
    column->addSpacing(12);

    column->addWidget(section("View"), 0);
    auto* views = new QGridLayout();
    views->setSpacing(6);
    const std::pair<const char*, Command> view_buttons[] = {
        {"Front", Command::ViewFront}, {"Back", Command::ViewBack}, {"Left", Command::ViewLeft},
        {"Right", Command::ViewRight}, {"Top", Command::ViewTop},   {"Iso", Command::ViewIso},
    };
    int k = 0;
    for (const auto& [label, command] : view_buttons) {
        views->addWidget(command_button(label, command, " "), k / 3, k % 3);
        ++k;
    }
    _textures_button = new QPushButton("Textures", panel);
    _textures_button->setCheckable(true);
    _textures_button->setToolTip(
        QString::fromStdString(with_key("Show the textures of the applied dictionary", Command::TexturesPanel)));
    connect(_textures_button, &QPushButton::clicked, this, &MainWindow::toggle_textures_panel);
    views->addWidget(_textures_button, k / 3, 0, 1, 3);
    _all_parts_button = command_button("All parts", Command::AllParts, " ");
    _all_parts_button->setCheckable(true);
    _all_parts_button->setToolTip("Show a vehicle's damaged and low-detail parts too");
    views->addWidget(_all_parts_button, k / 3 + 1, 0, 1, 1);
    _vertex_colours_button = command_button("Colours: off", Command::VertexColours, " ");
    _vertex_colours_button->setToolTip("Vertex colours: off, prelit (day), night");
    views->addWidget(_vertex_colours_button, k / 3 + 1, 1, 1, 2);
    column->addLayout(views, 0);

    auto* up_row = new QHBoxLayout();
    up_row->setSpacing(6);
    up_row->addWidget(section("Up axis"));
    _up_combo = new QComboBox(panel);
    _up_combo->addItems({"Auto", "Z", "Y", "X"});
    up_row->addWidget(_up_combo, 1);
    connect(_up_combo, &QComboBox::currentTextChanged, this, &MainWindow::_on_up_axis_changed);
    column->addLayout(up_row, 0);

    _only_matching = new QCheckBox("Only dictionaries matching this model", panel);
    _only_matching->setChecked(true);
    connect(_only_matching, &QCheckBox::stateChanged, this, [this] { _rank_textures(); });
    column->addWidget(_only_matching, 0);
    return panel;
}

QLabel* MainWindow::section(const QString& text) {
    auto* label = new QLabel(text.toUpper(), this);
    label->setObjectName("section");
    return label;
}

QHBoxLayout* MainWindow::nav(Command prev_command, Command next_command) {
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addWidget(command_button("Prev", prev_command));
    row->addWidget(command_button("Next", next_command));
    return row;
}

QPushButton* MainWindow::command_button(const char* text, Command command, const char* gap) {
    auto* button = new QPushButton(QString::fromStdString(with_key(text, command, gap)), this);
    connect(button, &QPushButton::clicked, this, [this, command] { run_command(command); });
    return button;
}

void MainWindow::run_command(Command command) {
    switch (command) {
    case Command::PrevModel: step_model(-1); break;
    case Command::NextModel: step_model(+1); break;
    case Command::PrevDict: step_texture(-1); break;
    case Command::NextDict: step_texture(+1); break;
    case Command::FrameModel: _view->frame_model(); break;
    case Command::Wireframe: toggle_wireframe(); break;
    case Command::OpenFolder: browse_folder(); break;
    case Command::OpenArchive: browse_archive(); break;
    case Command::ViewFront: _view->set_view(ViewName::front); break;
    case Command::ViewBack: _view->set_view(ViewName::back); break;
    case Command::ViewLeft: _view->set_view(ViewName::left); break;
    case Command::ViewRight: _view->set_view(ViewName::right); break;
    case Command::ViewTop: _view->set_view(ViewName::top); break;
    case Command::ViewIso: _view->set_view(ViewName::iso); break;
    case Command::TexturesPanel: toggle_textures_panel(); break;
    case Command::Gallery: open_gallery(); break;
    case Command::AllParts: toggle_all_parts(); break;
    case Command::VertexColours: cycle_vertex_colours(); break;
    }
}

void MainWindow::_build_shortcuts() {
    for (const Shortcut& entry : SHORTCUTS) {
        // Window context: the key works whichever child has the focus, the lists and the view
        // included, and holding it repeats the action.
        const QString keys = QString::fromLatin1(entry.keys.data(), qsizetype(entry.keys.size()));
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(true);
        const Command command = entry.command;
        connect(shortcut, &QShortcut::activated, this, [this, command] { run_command(command); });
    }
}

QString MainWindow::_dialog_start() const {
    const std::optional<std::string>& folder = _session->folder();
    const QString open = folder ? path_text(*folder) : _settings->value("folder").toString();
    const std::string bytes = path_bytes(open);
    return !open.isEmpty() && source_kind(bytes) == SourceKind::archive ? path_text(parent_folder(bytes)) : open;
}

void MainWindow::browse_folder() {
    const QString picked =
        QFileDialog::getExistingDirectory(this, "Choose a folder of DFF and TXD files", _dialog_start());
    if (!picked.isEmpty()) set_folder(picked);
}

void MainWindow::browse_archive() {
    const QString picked =
        QFileDialog::getOpenFileName(this, "Choose an IMG archive", _dialog_start(), "IMG archives (*.img)");
    if (!picked.isEmpty()) set_folder(picked);
}

bool MainWindow::set_folder(const QString& path, const std::string& select_model) {
    const QString error = _session->open(path_bytes(path), select_model);
    if (error.isEmpty()) return true;
    QMessageBox::warning(this, theme::APP_NAME, error);
    return false;
}

// The widgets of a folder just opened, before its first model arrives.
void MainWindow::_show_opened() {
    const std::string& absolute = *_session->folder();
    const QString shown = path_text(absolute);
    // The line of the folder before says nothing of this one.
    if (!_archives_message.isEmpty() && _status->currentMessage() == _archives_message) _status->clearMessage();
    _archives_message = utf8_text(archives_line(_session->archives()));
    _tex_list->setEnabled(true);
    _settings->setValue("folder", shown);
    _remember_folder(shown);

    setWindowTitle(QString("%1  -  %2").arg(theme::APP_NAME, path_text(title_tail(absolute))));
    _show_folder_path();
    {
        const QSignalBlocker block(_model_list);
        _model_list->clear();
        for (const std::string& dff : _session->dffs()) _model_list->addItem(path_text(rw::file_name_of(dff)));
    }
    {
        const QSignalBlocker block(_tex_list);
        _tex_list->clear();
    }
    if (_session->dffs().empty()) {
        _show_pair(nullptr, nullptr);
        _view->update();
        _update_model_name_combo();
        _info->setText(QString());
        _tex_header->setText("Texture dictionaries");
        _status->showMessage(QString("No .dff files in %1").arg(shown));
    }
    // Said last (the first model says nothing in the bar): the archives are what the user may
    // have come for.
    if (!_archives_message.isEmpty()) _status->showMessage(_archives_message);
}

QStringList MainWindow::recent_folders() const { return _settings->value("recentFolders").toStringList(); }

void MainWindow::_remember_folder(const QString& shown) {
    std::vector<std::string> recent;
    for (const QString& entry : recent_folders()) recent.push_back(entry.toStdString());
    QStringList stored;
    for (const std::string& entry : push_recent(recent, shown.toStdString())) stored << QString::fromStdString(entry);
    _settings->setValue("recentFolders", stored);
    _recent_button->setVisible(true);
}

void MainWindow::_fill_recent_menu() {
    QMenu* menu = _recent_button->menu();
    menu->clear();
    for (const QString& entry : recent_folders()) {
        // Shortened in the middle: both the drive and the folder's own name say which it is.
        const QString label = menu->fontMetrics().elidedText(entry, Qt::ElideMiddle, 480);
        // An ampersand in a folder name is text, not a keyboard accelerator.
        QAction* action = menu->addAction(QString(label).replace('&', "&&"));
        action->setToolTip(entry);
        action->setEnabled(is_source(path_bytes(entry)));
        connect(action, &QAction::triggered, this, [this, entry] { set_folder(entry); });
    }
    menu->addSeparator();
    connect(menu->addAction("Clear list"), &QAction::triggered, this, [this] {
        _settings->remove("recentFolders");
        _recent_button->hide();
    });
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        _status->showMessage("Only folders, .img archives and .dff or .txd files can be dropped here", 4000);
        return;
    }
    event->acceptProposedAction();
    // Queued: a folder dialog or a message box must not run inside the drag source's own loop.
    const QString path = urls.first().toLocalFile();
    QMetaObject::invokeMethod(this, [this, path] { open_path(path); }, Qt::QueuedConnection);
}

void MainWindow::open_path(const QString& path) {
    const std::string bytes = path_bytes(path);
    const bool source = is_source(bytes);
    if (!source && !path_exists(bytes)) {
        const auto in_archive = rw::find_archive_entry(absolute_clean_path(bytes));
        if (!in_archive || in_archive->entry == nullptr) {
            _status->showMessage(QString("No such file or folder: %1").arg(path), 6000);
            return;
        }
    }
    const OpenPlan plan = plan_open(bytes, source);
    switch (plan.kind) {
    case OpenKind::ignored:
        _status->showMessage(QString("Not a folder, archive, model or dictionary: %1").arg(path), 6000);
        return;
    case OpenKind::folder: set_folder(path_text(plan.folder)); return;
    case OpenKind::model: {
        if (_session->folder() != plan.folder) {
            if (!set_folder(path_text(plan.folder), plan.file)) return;
        }
        const std::vector<std::string>& dffs = _session->dffs();
        const auto found = std::find(dffs.begin(), dffs.end(), plan.file);
        if (found == dffs.end()) {
            _status->showMessage(QString("Not a model of this folder: %1").arg(path), 6000);
            return;
        }
        const int index = int(found - dffs.begin());
        if (index != _session->dff_index() || !_session->model()) load_model(index);
        return;
    }
    case OpenKind::dictionary:
        if (_session->folder() != plan.folder && !set_folder(path_text(plan.folder))) return;
        _apply_dictionary_file(plan.file);
        return;
    }
}

void MainWindow::_apply_dictionary_file(const std::string& path) {
    const QString name = path_text(path_file_name(path));
    const DictionaryAnswer answer = _session->ask_dictionary(path);
    switch (answer.kind) {
    case DictionaryAsk::apply: apply_texture(answer.row); return;
    case DictionaryAsk::waits: return;
    case DictionaryAsk::not_in_folder:
        _status->showMessage(QString("Not a dictionary of this folder: %1").arg(name), 6000);
        return;
    case DictionaryAsk::no_model: _status->showMessage(QString("No model to apply %1 to").arg(name), 6000); return;
    case DictionaryAsk::not_ranked:
        _status->showMessage(
            QString("%1 holds none of this model's textures; untick \"Only dictionaries matching this model\" to apply it")
                .arg(name),
            6000);
        return;
    }
}

void MainWindow::_show_folder_path() {
    const std::optional<std::string>& folder = _session->folder();
    const QString text = folder ? path_text(*folder) : QString("(no folder)");
    const int width = std::max(_folder_label->width() - 20, 200);
    _folder_label->setText(_folder_label->fontMetrics().elidedText(text, Qt::ElideLeft, width));
    _folder_label->setToolTip(text);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (_folder_label != nullptr) _show_folder_path();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The bar has laid its widgets out for the new size by the time its resize reaches here.
    if (watched == _status && event->type() == QEvent::Resize) _fit_info_beside_message();
    return QMainWindow::eventFilter(watched, event);
}

// The status bar draws a temporary message only to the left of its first permanent widget, and
// the info line stretches over the whole bar, which would leave every message unseen. While a
// message is up the info line narrows from the left to make room for it, and widens again when
// the message goes.
void MainWindow::_fit_info_beside_message() {
    const QString message = _status->currentMessage();
    if (message.isEmpty()) {
        _info->setMaximumWidth(QWIDGETSIZE_MAX);
        return;
    }
    // The info line's right edge stays where the bar puts it; the bar starts its text 6 pixels in.
    const int right = _info->geometry().right();
    const int room = 6 + _status->fontMetrics().horizontalAdvance(message) + 24;
    _info->setMaximumWidth(std::max(0, right - room));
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
    {
        const QSignalBlocker block(_textures_button);
        _textures_button->setChecked(shown);
    }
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
    _textures_panel->show_textures(shown, _view_state.model ? kolvane::wanted_textures(*_view_state.model) : NameSet{});
}

void MainWindow::load_model(int index) { _session->load_model(index); }

void MainWindow::_show_loaded(std::shared_ptr<const LoadedModel> loaded) {
    const ModelPtr& model = _session->model();
    // Placed on the worker with the options of its start; changed since, it is placed again.
    if (loaded->placement && loaded->options == _session->place_options()) {
        _view_state.model = model;
        _view_state.placement = loaded->placement;
    }
    _tex_list->setEnabled(model->error.empty());
    if (!model->error.empty()) {
        // The dictionary list, its header and the ranking stay as the model before left them.
        _show_pair(nullptr, nullptr);
        _update_model_name_combo();
        _info->setText(utf8_text(failed_model_text(*model)));
        return;
    }
    _rank_textures();
    _show_pair(model, _view_state.texdict);
    // The guess goes straight into the state, without the second framing of _set_up_axis.
    if (_up_combo->currentText() == "Auto") {
        _view_state.up_axis = _guess_up_axis();
        _view->show_model(_view_state);
    }
    _update_model_name_combo();
    _view->frame_model();
    _view->set_view(ViewName::iso);
    _update_info();
    // A dictionary asked for while the model was read; one waiting for the index stays waiting.
    const std::string waiting = _session->take_waiting_dictionary();
    if (!waiting.empty()) _apply_dictionary_file(waiting);
}

void MainWindow::step_model(int step) { _session->step_model(step); }

void MainWindow::_update_info() {
    const ModelPtr& model = _session->model();
    if (!model) return;
    if (!model->error.empty()) {
        _info->setText(utf8_text(failed_model_text(*model)));
        return;
    }
    const std::string text = model_segment(*model, _view_state.up_axis) +
                             dictionary_segment(_view_state.texdict.get(), _session->wanted_textures());
    _info->setText(utf8_text(text));
}

void MainWindow::_show_index_progress(int done, int total) {
    _status->showMessage(QString("Indexing %1 of %2 texture dictionaries...").arg(done).arg(total));
}

void MainWindow::_show_index_ready(bool late) {
    const QString message = QString("Indexed %1 dictionaries").arg(_session->txds().size());
    if (!late) {
        _status->showMessage(message, 4000);
        return;
    }
    // The line of the folder's archives stays: it says more than the count.
    if (_archives_message.isEmpty() || _status->currentMessage() != _archives_message) _status->showMessage(message, 4000);
    _rank_textures();
    const std::string waiting = _session->take_waiting_dictionary();
    if (!waiting.empty()) _apply_dictionary_file(waiting);
}

void MainWindow::_rank_textures() {
    const ModelPtr& model = _session->model();
    if (!model || _session->model_failed()) return;
    const std::size_t wanted = _session->wanted_textures().size();
    if (_session->index_pending()) {
        // The list fills when the index arrives; until then the model is drawn untextured.
        _tex_header->setText(utf8_text(rank_header(wanted)));
        _show_pair(model, nullptr);
        return;
    }
    const std::vector<RankedDict> ranked = _session->rank(_only_matching->isChecked());
    {
        // Signals blocked: only a user's pick should apply a dictionary.
        const QSignalBlocker block(_tex_list);
        _tex_list->clear();
        for (const RankedDict& entry : ranked) _tex_list->addItem(utf8_text(rank_label(entry, wanted)));
    }
    _tex_header->setText(utf8_text(rank_header(wanted)));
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
        dict = std::make_shared<const rw::TextureDict>(_session->txd_order()[std::size_t(row)]);
    }
    {
        const QSignalBlocker block(_tex_list);
        _tex_list->setCurrentRow(row);
    }
    _show_pair(_session->model(), std::move(dict));
    _update_info();
}

void MainWindow::step_texture(int step) {
    const int row = _session->dictionary_step(step);
    if (row >= 0) apply_texture(row);
}

void MainWindow::_on_up_axis_changed(const QString& text) {
    _set_up_axis(parse_up_axis(text.toStdString()).value_or(_guess_up_axis()));
    _view->update();
    if (_session->model() && !_session->model_failed()) _update_info();
}

void MainWindow::_set_up_axis(UpAxis axis) {
    _view_state.up_axis = axis;
    _view->show_model(_view_state);
    _view->frame_model();
}

UpAxis MainWindow::_guess_up_axis() const {
    if (!_view_state.model || !_view_state.placement) return UpAxis::z;
    return kolvane::guess_up_axis(*_view_state.model, *_view_state.placement);
}

void MainWindow::toggle_wireframe() {
    _view_state.wireframe = !_view_state.wireframe;
    _view->show_model(_view_state);
    _view->update();
}

void MainWindow::toggle_all_parts() {
    PlaceOptions place = _session->place_options();
    place.all_parts = !place.all_parts;
    _session->set_place_options(place);
    {
        const QSignalBlocker block(_all_parts_button);
        _all_parts_button->setChecked(place.all_parts);
    }
    // Placed again; the camera stays where the user put it.
    _view_state.placement.reset();
    _show_pair(_view_state.model, _view_state.texdict);
    _status->showMessage(place.all_parts ? "Showing every part" : "Showing the parts the game shows", 3000);
}

void MainWindow::cycle_vertex_colours() {
    _view_state.vertex_colours = next_vertex_colours(_view_state.vertex_colours);
    const QString name = vertex_colours_name(_view_state.vertex_colours);
    _vertex_colours_button->setText(QString::fromStdString(with_key("Colours: " + name.toStdString(),
                                                                   Command::VertexColours, " ")));
    _view->show_model(_view_state);
    _status->showMessage("Vertex colours: " + name, 3000);
}

void MainWindow::set_body_colours(const rw::Rgba8& primary, const rw::Rgba8& secondary) {
    PlaceOptions place = _session->place_options();
    place.body = {primary, secondary};
    _session->set_place_options(place);
    const auto text = [](const rw::Rgba8& c) { return QString::fromStdString(format_background({c[0], c[1], c[2]})); };
    _settings->setValue("bodyPrimary", text(primary));
    _settings->setValue("bodySecondary", text(secondary));
    _view_state.placement.reset();
    _show_pair(_view_state.model, _view_state.texdict);
}

void MainWindow::_update_model_name_combo() {
    const QSignalBlocker block(_model_name_combo);
    _model_name_combo->clear();
    if (_session->model() && !_session->model_failed()) {
        for (const std::string& name : _session->model()->display_names()) _model_name_combo->addItem(QString::fromLatin1(name));
    }
    _model_name_combo->setVisible(_model_name_combo->count() > 0);
}

void MainWindow::_on_model_name_selected(const QString& text) {
    if (!text.isEmpty()) _status->showMessage(QString("DFF name: %1").arg(text), 3000);
}

void MainWindow::open_gallery() {
    if (_gallery == nullptr) {
        const Catalogue* catalogue = _session->catalogue();
        _gallery = new GalleryWindow(catalogue, this);
        _gallery->set_placeholder_colour(QColor(_background_rgb[0], _background_rgb[1], _background_rgb[2]));
        // Exactly what picking the row does: a row already current loads nothing.
        connect(_gallery, &GalleryWindow::model_picked, this, [this](int index) { _model_list->setCurrentRow(index); });
        if (_session->model()) _gallery->set_current_model(_session->dff_index());

        ThumbnailOptions options;
        options.background = _background_rgb;
        _thumbnails = new ThumbnailService(options, this);
        if (_session->folder()) _thumbnails->reset(path_text(*_session->folder()), quint64(catalogue->generation()));
        connect(_gallery, &GalleryWindow::thumbnails_wanted, this, &MainWindow::_request_thumbnails);
        connect(_thumbnails, &ThumbnailService::thumbnail_ready, _gallery,
                [this, catalogue](const QString& path, const QImage& image, const QString& error, quint64 generation) {
                    // A picture of another folder's model must not land in a cell of this one.
                    if (generation != quint64(catalogue->generation())) return;
                    if (image.isNull())
                        _gallery->set_thumbnail_failed(path, error);
                    else
                        _gallery->set_thumbnail(path, image);
                });
    }
    _gallery->show();
    _gallery->raise();
    _gallery->activateWindow();
}

void MainWindow::_request_thumbnails(const QStringList& model_paths) {
    const Catalogue* catalogue = _session->catalogue();
    std::vector<ThumbnailJob> jobs;
    jobs.reserve(std::size_t(model_paths.size()));
    for (const QString& path : model_paths) {
        const CatalogueEntry* entry = catalogue->find(path_bytes(path));
        if (entry == nullptr) continue;
        jobs.push_back({path, entry->dictionary.empty() ? QString() : path_text(entry->dictionary)});
    }
    _thumbnails->request(jobs, quint64(catalogue->generation()));
}

// Progress shows only while nothing else speaks in the status bar, and the last count is taken
// away when the pass ends, so the catalogue finishes silently.
void MainWindow::_show_catalogue_progress(int done, int total) {
    const QString current = _status->currentMessage();
    const bool ours = !current.isEmpty() && current == _catalogue_message;
    if (done >= total) {
        if (ours) _status->clearMessage();
        _catalogue_message.clear();
        return;
    }
    if (!current.isEmpty() && !ours) return;
    _catalogue_message = QString("Cataloguing %1 of %2 models")
                             .arg(utf8_text(group_thousands(std::uint64_t(done))),
                                  utf8_text(group_thousands(std::uint64_t(total))));
    _status->showMessage(_catalogue_message);
}

void MainWindow::export_selected_pair() { _exports->export_selected_pair(); }

void MainWindow::export_gltf() { _exports->export_gltf(_view_state); }

void MainWindow::show_about() {
    QMessageBox box(this);
    box.setWindowTitle(QString("About %1").arg(theme::APP_NAME));
    box.setIconPixmap(theme::logo_pixmap(64));
    box.setTextFormat(Qt::RichText);
    box.setText(QString("<b>%1</b> %2<br><span style='color:%3'>%4</span>")
                    .arg(theme::APP_NAME, theme::VERSION, theme::TEXT_DIM, theme::VENDOR));
    box.setInformativeText(
        "A viewer for RenderWare DFF models and TXD texture dictionaries.<br><br>Cache files use hashed names, so "
        "every dictionary is indexed on load and ranked by how many of the model's textures it actually contains.");
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

}  // namespace kolvane
