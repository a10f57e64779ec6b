// The About box: name, version, maker, what the program is for, and the keyboard table made from
// the command table.
#pragma once

#include <QString>

class QWidget;

namespace kolvane {

// The keyboard table's rows as HTML: each command with a key, its key and its tip.
QString keyboard_table_html();

void show_about_box(QWidget* parent);

}  // namespace kolvane
