/*
 * Stacks the 3D view above the texture strip and floats two overlays in the view's own grid cell,
 * a box of names and a colour legend. Both overlays start hidden and are refilled whole by their
 * show methods, which show them only when there is something to list. A name picked in the box
 * leaves as a signal, while refilling the box sends none.
 */
#include "app/view_area.h"

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QGridLayout>
#include <QSignalBlocker>

#include "app/textures_panel.h"
#include "app/viewport.h"

namespace kolvane {

ViewArea::ViewArea(Viewport* view, TexturesPanel* textures, QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 10, 0);
    grid->setSpacing(0);
    grid->addWidget(view, 0, 0);
    grid->addWidget(textures, 1, 0);
    // The view keeps every pixel the strip does not need.
    grid->setRowStretch(0, 1);

    _names = new QComboBox(this);
    _names->setObjectName("viewportCombo");
    _names->setMinimumWidth(220);
    _names->setMaximumWidth(420);
    _names->setToolTip("Internal DFF names");
    _names->hide();
    // Same cell, made after the viewport, so it floats over the view's top right corner.
    grid->addWidget(_names, 0, 0, Qt::AlignTop | Qt::AlignRight);
    connect(_names, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (!text.isEmpty()) emit name_picked(text);
    });

    _legend = new QLabel(this);
    _legend->setObjectName("collisionLegend");
    _legend->setTextFormat(Qt::RichText);
    _legend->setMargin(6);
    _legend->hide();
    grid->addWidget(_legend, 0, 0, Qt::AlignBottom | Qt::AlignLeft);
}

void ViewArea::show_legend(const std::vector<LegendRow>& rows) {
    QString html;
    for (const LegendRow& row : rows) {
        const QString text = QString::fromStdString(row.text);
        const QColor colour = QColor::fromRgbF(row.colour[0], row.colour[1], row.colour[2]);
        if (!html.isEmpty()) html += "<br>";
        // The text is escaped because the label renders rich text, so a "<" in a material's text
        // must not start a tag. Both arguments go in with one call, so a "%1" inside the text is
        // not replaced in turn.
        html += QString("<span style=\"color:%1\">&#9632;</span> %2").arg(colour.name(), text.toHtmlEscaped());
    }
    _legend->setText(html);
    _legend->setVisible(!rows.empty());
}

void ViewArea::show_names(const std::vector<std::string>& names) {
    // Clearing the box and adding its first item both change the current text. Without the blocker
    // a refill would send name_picked as if the user had chosen that first name.
    const QSignalBlocker block(_names);
    _names->clear();
    for (const std::string& name : names) _names->addItem(QString::fromLatin1(name));
    _names->setVisible(_names->count() > 0);
}

QStringList ViewArea::names() const {
    QStringList out;
    // Asks for the box's own hidden flag, not for visibility on screen, so the names are also
    // returned before the window is shown.
    if (_names->isHidden()) return out;
    for (int i = 0; i < _names->count(); ++i) out << _names->itemText(i);
    return out;
}

}  // namespace kolvane
