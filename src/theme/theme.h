// The application's one look: the palette, the style sheet filled from it, the icon and the
// two marks looked up beside the executable, and how they are applied at start-up.
#pragma once

#include <QIcon>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "core/constants.h"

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

// The folder of the program's data (assets, demo cache) for an executable in `program_dir`:
// <program_dir>/<the install layout's way from bin to share/kolvane> when that is a folder, as
// in an installed tree and the build tree; otherwise `program_dir` itself, as in a portable
// copy that keeps everything in one folder.
QString data_dir_for(const QString& program_dir);
// data_dir_for the running executable's folder.
QString data_dir();

// <data_dir()>/assets/<name>; whether the file exists is not checked.
QString asset(const QString& name);

// The demo cache, a folder of the data; whether it exists is not checked.
QString demo_folder();

// What the program looks for in the data folder `base` and does not find, as paths relative to
// it ("assets/app.png", "demo-cache"); empty when everything is there.
QStringList missing_data(const QString& base);
// The status-bar line naming what missing_data(data_dir()) lists; empty when nothing is missing.
QString missing_data_message();

// The icon in the file at `path`, or an empty icon when there is no such file.
QIcon icon_from(const QString& path);
// The picture in the file at `path`, exactly `height` pixels high with its width in
// proportion, smoothly filtered; null when the file is missing or not a readable image.
QPixmap scaled_pixmap(const QString& path, int height);

// The same, applied to the files in the assets directory. Every asset is optional.
QIcon icon();
QPixmap asset_pixmap(const QString& name, int height);
QPixmap app_pixmap(int height);
QPixmap logo_pixmap(int height);

// Sets the Fusion widget style, the application and organisation names (which also name the
// settings store), the application icon and the style sheet, in that order. Call it once, right
// after the application object is made and before the first window: the look never changes
// while the program runs.
void apply_look(QApplication& app);

}  // namespace theme
