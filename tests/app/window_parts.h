// The window's parts as a user reaches them, found by the object names the style sheet knows:
// tests click and type into these, and read what the window shows through its read-only views.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

#include "app/main_window.h"
#include "app/side_panel.h"
#include "app/textures_panel.h"
#include "app/viewport.h"

namespace kolvane::test {

inline QListWidget* model_list(const MainWindow& w) { return w.findChild<QListWidget*>("models"); }
inline QListWidget* tex_list(const MainWindow& w) { return w.findChild<QListWidget*>("dictionaries"); }
inline QLabel* tex_header(const MainWindow& w) { return w.findChild<QLabel*>("dictionaryHeader"); }
inline QComboBox* up_combo(const MainWindow& w) { return w.findChild<QComboBox*>("upAxis"); }
inline QCheckBox* only_matching(const MainWindow& w) { return w.findChild<QCheckBox*>("onlyMatching"); }
inline QComboBox* model_name_combo(const MainWindow& w) { return w.findChild<QComboBox*>("viewportCombo"); }
inline QLabel* folder_label(const MainWindow& w) { return w.findChild<QLabel*>("path"); }
inline QToolButton* recent_button(const MainWindow& w) { return w.findChild<QToolButton*>("recent"); }
inline QLabel* info_label(const MainWindow& w) { return w.findChild<QLabel*>("info"); }
inline QLabel* collision_legend(const MainWindow& w) { return w.findChild<QLabel*>("collisionLegend"); }
inline QStatusBar* status(const MainWindow& w) { return w.findChild<QStatusBar*>(); }
inline TexturesPanel* textures_panel(const MainWindow& w) { return w.findChild<TexturesPanel*>(); }
inline Viewport* viewport(const MainWindow& w) { return w.findChild<Viewport*>(); }
// The panel's button that runs `command`.
inline QPushButton* command_button(const MainWindow& w, Command command) {
    return const_cast<QPushButton*>(w.panel().button(command));
}

}  // namespace kolvane::test
