// The bar across the top of the window: the mark and name, the open commands, the recent folders
// and archives, the open folder's path, Settings and About. It tells of commands and picks
// through signals; the recent list is the settings'.
#pragma once

#include <QString>
#include <QToolBar>
#include <map>

#include "core/commands.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace kolvane {

class Settings;

class TopBar : public QToolBar {
    Q_OBJECT
public:
    TopBar(Settings& settings, QWidget* parent = nullptr);

    // The open folder's path, shortened at the left to fit, whole in the tool tip; "(no folder)"
    // for an empty one.
    void show_folder(const QString& path);
    // Shortens the path again for the label's width now.
    void refit() { show_folder(_folder_path); }
    // Shows the recent button once there is something to list.
    void show_recent();

    QString folder_text() const;
    QString folder_tip() const;
    bool recent_shown() const;

signals:
    void command(Command command);
    void folder_picked(const QString& path);

private:
    QPushButton* _command_button(Command command, QWidget* parent);
    void _fill_recent_menu();

    Settings& _settings;
    QLabel* _folder = nullptr;
    QString _folder_path;
    // Beside "Open archive": the menu of recent folders and archives; hidden while there are none.
    QToolButton* _recent = nullptr;
};

}  // namespace kolvane
