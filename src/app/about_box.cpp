/*
 * Builds the modal About dialog as rich text: name, version and maker on top, then a description
 * that ends with the keyboard table. The table is generated from COMMANDS, so a key added there
 * shows up here without an edit.
 */
#include "app/about_box.h"

#include <QMessageBox>
#include <string>

#include "core/commands.h"
#include "theme/theme.h"

namespace kolvane {

// Keys and tips are escaped because the box renders the result as HTML, where a < or & in them
// would otherwise be read as markup.
QString keyboard_table_html() {
    QString rows;
    for (const CommandRow& row : COMMANDS)
        if (!row.keys.empty())
            rows += QString("<tr><td><b>%1</b>&nbsp;&nbsp;</td><td>%2</td></tr>")
                        .arg(QString::fromStdString(std::string(row.keys)).toHtmlEscaped(),
                             QString::fromStdString(std::string(row.tip)).toHtmlEscaped());
    return "<table>" + rows + "</table>";
}

void show_about_box(QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowTitle(QString("About %1").arg(kolvane::APP_NAME));
    box.setIconPixmap(theme::logo_pixmap(64));
    box.setTextFormat(Qt::RichText);
    box.setText(QString("<b>%1</b> %2<br><span style='color:%3'>%4</span>")
                    .arg(kolvane::APP_NAME, kolvane::APP_VERSION, theme::TEXT_DIM, kolvane::APP_VENDOR));
    box.setInformativeText(
        "A viewer for RenderWare DFF models and TXD texture dictionaries.<br><br>Cache files use hashed names, so "
        "every dictionary is indexed on load and ranked by how many of the model's textures it actually contains."
        "<br><br>" + keyboard_table_html());
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

}  // namespace kolvane
