/*
 * Lays out the window's top bar and turns clicks into signals: command buttons send `command`,
 * recent entries send `folder_picked`. Nothing is opened here; whoever listens does that and
 * reports the path back through show_folder. The recent list is read from the settings each time
 * its menu opens, while the button's visibility is set at construction and afterwards changed only
 * by show_recent and "Clear list".
 */
#include "app/top_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/settings.h"
#include "core/listing.h"
#include "session/paths.h"
#include "theme/theme.h"

namespace kolvane {

TopBar::TopBar(Settings& settings, QWidget* parent) : QToolBar(parent), _settings(settings) {
    setObjectName("top");
    setMovable(false);
    setFloatable(false);

    // The toolbar gets a single widget with its own layout, so that the folder label can be given
    // all the spare width.
    auto* holder = new QWidget(this);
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
    auto* wordmark = new QLabel(kolvane::APP_NAME, title_box);
    wordmark->setObjectName("wordmark");
    auto* vendor = new QLabel(QString(kolvane::APP_VENDOR).toUpper(), title_box);
    vendor->setObjectName("vendor");
    title_column->addWidget(wordmark);
    title_column->addWidget(vendor);
    row->addWidget(title_box);
    row->addSpacing(18);

    QPushButton* open = _command_button(Command::OpenFolder, holder);
    open->setObjectName("primary");
    row->addWidget(open);
    QPushButton* open_archive = _command_button(Command::OpenArchive, holder);
    open_archive->setObjectName("openArchive");
    row->addWidget(open_archive);

    _recent = new QToolButton(holder);
    _recent->setObjectName("recent");
    _recent->setText("Recent");
    _recent->setToolTip("Folders and archives opened last");
    _recent->setPopupMode(QToolButton::InstantPopup);
    _recent->setMenu(new QMenu(_recent));
    // Filled when it opens, so a folder that vanished meanwhile shows greyed out.
    connect(_recent->menu(), &QMenu::aboutToShow, this, &TopBar::_fill_recent_menu);
    _recent->setVisible(!_settings.recent_folders().isEmpty());
    row->addWidget(_recent);

    _folder = new QLabel("(no folder)", holder);
    _folder->setObjectName("path");
    _folder->setTextFormat(Qt::PlainText);
    // An explicit minimum also keeps a long path from widening the window.
    _folder->setMinimumWidth(240);
    row->addWidget(_folder, 1);

    row->addWidget(_command_button(Command::Settings, holder));
    row->addWidget(_command_button(Command::About, holder));
    addWidget(holder);
}

QPushButton* TopBar::_command_button(Command command, QWidget* parent) {
    const CommandRow& row = command_row(command);
    auto* button = new QPushButton(QString::fromStdString(std::string(row.label)), parent);
    button->setToolTip(QString::fromStdString(with_key(row.tip, command)));
    // The parameter hides the signal of the same name, so the signal has to be reached through
    // `this`.
    connect(button, &QPushButton::clicked, this, [this, command] { emit this->command(command); });
    return button;
}

void TopBar::show_folder(const QString& path) {
    // The whole path is kept because the label holds only the shortened text, from which refit
    // could not recover it. When refit calls, `path` is _folder_path itself, and the
    // self-assignment changes nothing.
    _folder_path = path;
    const QString text = path.isEmpty() ? QString("(no folder)") : path;
    // Leaves 20 pixels spare but never goes below 200, as the label may not have its final width
    // yet: a width of 500 gives 480, one of 100 gives 200.
    const int width = std::max(_folder->width() - 20, 200);
    _folder->setText(_folder->fontMetrics().elidedText(text, Qt::ElideLeft, width));
    _folder->setToolTip(text);
}

void TopBar::show_recent() { _recent->setVisible(true); }

QString TopBar::folder_text() const { return _folder->text(); }
QString TopBar::folder_tip() const { return _folder->toolTip(); }
// Asks whether the button itself was hidden; isVisible would also be false while the window is not
// on screen.
bool TopBar::recent_shown() const { return !_recent->isHidden(); }

void TopBar::_fill_recent_menu() {
    QMenu* menu = _recent->menu();
    // The menu owns its actions, so clearing it deletes those of the previous opening along with
    // their connections.
    menu->clear();
    for (const QString& entry : _settings.recent_folders()) {
        // Shortened in the middle: both the drive and the folder's own name say which it is.
        const QString label = menu->fontMetrics().elidedText(entry, Qt::ElideMiddle, 480);
        // An ampersand in a folder name is text, not a keyboard accelerator.
        QAction* action = menu->addAction(QString(label).replace('&', "&&"));
        action->setToolTip(entry);
        action->setEnabled(is_source(path_bytes(entry)));
        // The entry is captured by value, since the action outlives the loop, and sent whole
        // rather than as the shortened label.
        connect(action, &QAction::triggered, this, [this, entry] { emit folder_picked(entry); });
    }
    menu->addSeparator();
    connect(menu->addAction("Clear list"), &QAction::triggered, this, [this] {
        _settings.clear_recent_folders();
        // With nothing left to list the button goes too, until show_recent brings it back.
        _recent->hide();
    });
}

}  // namespace kolvane
