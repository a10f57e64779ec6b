// The right-hand side of the window: the 3D view, the strip of the applied dictionary's textures
// below it, the box of the names inside the model on show floating over its top right corner and
// the collision's legend over its bottom left one.
#pragma once

#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

#include "core/collision_view.h"

class QComboBox;
class QLabel;

namespace kolvane {

class TexturesPanel;
class Viewport;

class ViewArea : public QWidget {
    Q_OBJECT
public:
    // Lays out `view` and `textures`, which become its children.
    ViewArea(Viewport* view, TexturesPanel* textures, QWidget* parent = nullptr);

    // The names inside a model (Latin-1, as the file holds them); the box hides while empty.
    void show_names(const std::vector<std::string>& names);
    // Empty while the box is hidden.
    QStringList names() const;
    // The collision overlay's materials, over the view's bottom left corner; hidden while empty.
    void show_legend(const std::vector<LegendRow>& rows);

signals:
    void name_picked(const QString& name);

private:
    QComboBox* _names = nullptr;
    QLabel* _legend = nullptr;
};

}  // namespace kolvane
