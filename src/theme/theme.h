// The application's one look: the palette, the style sheet filled from it, the icon and the
// two marks looked up beside the executable, and how they are applied at start-up.
#pragma once

#include <QIcon>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QStringView>

#include "theme/constants.h"

class QApplication;

namespace theme {

// The palette. Each value is written as the style sheet uses it: "#" and six hex digits.
inline constexpr const char* BG = "#141519";
inline constexpr const char* PANEL = "#1B1D22";
inline constexpr const char* FIELD = "#22252B";
inline constexpr const char* FIELD_HOVER = "#2A2E36";
inline constexpr const char* BORDER = "#2E3239";
inline constexpr const char* TEXT = "#E6E8EB";
inline constexpr const char* TEXT_DIM = "#8A9099";
inline constexpr const char* ACCENT = "#FFA820";
inline constexpr const char* ACCENT_DEEP = "#C77F14";
inline constexpr const char* ACCENT_INK = "#1A1206";

// Palette name -> colour text, the form fill_template reads.
using Palette = QMap<QString, QString>;
Palette default_palette();

// The sheet with "@NAME" wherever a palette colour goes: one rule a line, in cascade order.
extern const char* const STYLESHEET_TEMPLATE;

// Replaces every "@NAME" (NAME: the longest run of A-Z and "_") by its palette value.
// A name the palette lacks is left as it stands, so a slip shows in the sheet.
QString fill_template(QStringView tmpl, const Palette& palette);

// STYLESHEET_TEMPLATE filled from the default palette; made once.
extern const QString STYLESHEET;
const QString& stylesheet();

// <directory of the executable>/assets/<name>; whether the file exists is not checked.
QString asset(const QString& name);

// The icon in the file at `path`, or an empty icon when there is no such file.
QIcon icon_from(const QString& path);
// The picture in the file at `path`, exactly `height` pixels high with its width in
// proportion, smoothly filtered; null when the file is missing or not a readable image.
QPixmap scaled_pixmap(const QString& path, int height);

// The same, applied to the files in the assets directory. Every asset is optional.
QIcon icon();
QPixmap _pixmap(const QString& name, int height);
QPixmap app_pixmap(int height);
QPixmap logo_pixmap(int height);

// Sets the Fusion widget style, the application and organisation names (which also name the
// settings store), the application icon and the style sheet, in that order. Call it once, right
// after the application object is made and before the first window: the look never changes
// while the program runs.
void apply_look(QApplication& app);

}  // namespace theme
