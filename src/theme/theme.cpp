// The style sheet template, its filling, and the asset lookup.
#include "theme/theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace theme {

// Names after "#" in the selectors match widgets' object names, so renaming a widget in code
// silently drops its rule. A few colours bypass the palette: the primary button's hover "#FFB840",
// and rgba(34, 37, 43, 220), which is FIELD ("#22252B", 0x22 = 34, 0x25 = 37, 0x2B = 43) made
// slightly see-through. A change to FIELD has to be repeated there by hand.
const char* const STYLESHEET_TEMPLATE = R"(QWidget { background: @BG; color: @TEXT; font-family: "Segoe UI", sans-serif; font-size: 12px; }
QToolBar#top { background: @PANEL; border: none; border-bottom: 1px solid @BORDER; padding: 6px 10px; spacing: 8px; }
QLabel#wordmark { color: @TEXT; font-size: 15px; font-weight: 600; letter-spacing: 0.4px; }
QLabel#vendor { color: @TEXT_DIM; font-size: 10px; letter-spacing: 0.8px; }
QLabel#path { color: @TEXT_DIM; background: @BG; border: 1px solid @BORDER; border-radius: 4px; padding: 5px 9px; }
QWidget#panel { background: @PANEL; border-right: 1px solid @BORDER; }
QLabel#section { color: @TEXT_DIM; font-size: 10px; font-weight: 600; letter-spacing: 1.2px; padding: 2px 0 4px 2px; }
QListWidget { background: @FIELD; border: 1px solid @BORDER; border-radius: 4px; padding: 3px; outline: none; }
QListWidget::item { padding: 4px 7px; border-radius: 3px; color: @TEXT; }
QListWidget::item:hover { background: @FIELD_HOVER; }
QListWidget::item:selected { background: @ACCENT; color: @ACCENT_INK; font-weight: 600; }
QPushButton { background: @FIELD; border: 1px solid @BORDER; border-radius: 4px; padding: 5px 10px; color: @TEXT; }
QPushButton:hover { background: @FIELD_HOVER; border-color: @ACCENT_DEEP; }
QPushButton:pressed { background: @ACCENT_DEEP; color: @ACCENT_INK; }
QPushButton#primary { background: @ACCENT; border: 1px solid @ACCENT; color: @ACCENT_INK; font-weight: 600; }
QPushButton#primary:hover { background: #FFB840; border-color: #FFB840; }
QPushButton#primary:pressed { background: @ACCENT_DEEP; }
QComboBox { background: @FIELD; border: 1px solid @BORDER; border-radius: 4px; padding: 4px 8px; }
QComboBox:hover { border-color: @ACCENT_DEEP; }
QComboBox::drop-down { border: none; width: 18px; }
QComboBox QAbstractItemView { background: @FIELD; border: 1px solid @BORDER; selection-background-color: @ACCENT; selection-color: @ACCENT_INK; outline: none; }
QComboBox#viewportCombo { background: rgba(34, 37, 43, 220); border: 1px solid @BORDER; border-radius: 4px; margin-top: 10px; padding: 5px 8px; }
QLabel#collisionLegend { background: rgba(34, 37, 43, 220); color: @TEXT; border: 1px solid @BORDER; border-radius: 4px; margin: 0 0 10px 10px; }
QLabel#rgbLabel { color: @TEXT_DIM; font-weight: 600; padding-left: 2px; }
QSpinBox { background: @FIELD; border: 1px solid @BORDER; border-radius: 4px; padding: 3px 5px; min-width: 48px; }
QSpinBox:hover { border-color: @ACCENT_DEEP; }
QLineEdit { background: @FIELD; border: 1px solid @BORDER; border-radius: 4px; padding: 5px 8px; }
QLineEdit:hover, QLineEdit:focus { border-color: @ACCENT_DEEP; }
QSlider::groove:horizontal { background: @BORDER; height: 5px; border-radius: 2px; }
QSlider::handle:horizontal { background: @ACCENT; border: 1px solid @ACCENT_DEEP; width: 12px; height: 12px; margin: -5px 0; border-radius: 6px; }
QPushButton#swatch { border: 1px solid @BORDER; border-radius: 4px; padding: 0; }
QCheckBox { color: @TEXT_DIM; spacing: 7px; }
QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid @BORDER; border-radius: 3px; background: @FIELD; }
QCheckBox::indicator:checked { background: @ACCENT; border-color: @ACCENT; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: @BORDER; border-radius: 5px; min-height: 24px; }
QScrollBar::handle:vertical:hover { background: @ACCENT_DEEP; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical, QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; height: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; }
QScrollBar::handle:horizontal { background: @BORDER; border-radius: 5px; min-width: 24px; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal, QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; width: 0; }
QStatusBar { background: @PANEL; border-top: 1px solid @BORDER; color: @TEXT_DIM; }
QStatusBar::item { border: none; }
QToolTip { background: @FIELD; color: @TEXT; border: 1px solid @ACCENT_DEEP; padding: 4px 6px; }
)";

// The keys are spelled as the template writes them after "@". A key holding anything but A-Z and
// "_" could not be matched, because fill_template stops reading a name at such a character.
Palette default_palette()
{
    return {
        {"BG", BG},         {"PANEL", PANEL},   {"FIELD", FIELD},         {"FIELD_HOVER", FIELD_HOVER},
        {"BORDER", BORDER}, {"TEXT", TEXT},     {"TEXT_DIM", TEXT_DIM},   {"ACCENT", ACCENT},
        {"ACCENT_DEEP", ACCENT_DEEP},           {"ACCENT_INK", ACCENT_INK},
    };
}

namespace {

// Digits and lower-case letters end a name: "@BG2" reads as "@BG" followed by a plain "2".
bool is_name_char(QChar c)
{
    return (c >= u'A' && c <= u'Z') || c == u'_';
}

}  // namespace

// One pass from left to right, copying plain text and looking up names between. With the default
// palette "a @BG;" copies "a ", finds "@" at 2 and the name's end at 5, appends "#141519" and goes
// on from ";". Inserted values are not scanned again, so an "@" inside a palette value stays as it
// is.
QString fill_template(QStringView tmpl, const Palette& palette)
{
    QString out;
    // A quarter of headroom is an estimate that saves reallocations; a longer result still grows
    // as needed.
    out.reserve(tmpl.size() + tmpl.size() / 4);
    qsizetype i = 0;
    while (i < tmpl.size()) {
        const qsizetype at = tmpl.indexOf(u'@', i);
        if (at < 0) {
            out += tmpl.mid(i);
            break;
        }
        out += tmpl.mid(i, at - i);
        // Longest name wins, so "@ACCENT_DEEP" is never read as "@ACCENT" plus "_DEEP".
        qsizetype end = at + 1;
        while (end < tmpl.size() && is_name_char(tmpl[end]))
            ++end;
        // A lone "@" gives an empty name; with no such key in the palette, the "@" itself is
        // copied through.
        const auto found = palette.constFind(tmpl.mid(at + 1, end - at - 1).toString());
        if (found != palette.cend())
            out += *found;
        else
            out += tmpl.mid(at, end - at);
        // `end` is at least at + 1, so each turn moves forward and the loop ends even on a bare
        // "@".
        i = end;
    }
    return out;
}

// Filled during static initialisation, before main. The template and the colours are compile-time
// constants, so they are ready by then, but a static in another source file must not read this
// one: the order between files is not fixed.
const QString STYLESHEET = fill_template(QString::fromUtf8(STYLESHEET_TEMPLATE), default_palette());

const QString& stylesheet()
{
    return STYLESHEET;
}

namespace {

// What missing_data looks for. icon(), app_pixmap() and logo_pixmap() spell the same names
// themselves, so a renamed file has to be changed in both places.
constexpr const char* ASSET_FILES[] = {"icon.ico", "app.png", "logo.png"};
constexpr const char* DEMO_FOLDER_NAME = "demo-cache";

}  // namespace

// cleanPath folds the ".." steps, so with "../share/kolvane" as the way, "/opt/k/bin" gives
// "/opt/k/share/kolvane". The fallback is not tested for existence.
QString data_dir_for(const QString& program_dir)
{
    const QString installed =
        QDir::cleanPath(program_dir + QStringLiteral("/") + QStringLiteral(KOLVANE_DATA_FROM_BIN));
    return QFileInfo(installed).isDir() ? installed : program_dir;
}

// Qt knows the executable's folder once the application object exists, so this and everything
// built on it must be called after that. The disk is looked at on every call.
QString data_dir()
{
    return data_dir_for(QCoreApplication::applicationDirPath());
}

QString asset(const QString& name)
{
    return data_dir() + QStringLiteral("/assets/") + name;
}

QString demo_folder()
{
    return data_dir() + QStringLiteral("/") + QString::fromLatin1(DEMO_FOLDER_NAME);
}

// Listed in the order of ASSET_FILES, the demo folder last. The kind counts too: a folder named
// "app.png" or a plain file named "demo-cache" is reported as missing.
QStringList missing_data(const QString& base)
{
    QStringList missing;
    for (const char* file : ASSET_FILES) {
        const QString name = QStringLiteral("assets/") + QString::fromLatin1(file);
        if (!QFileInfo(base + QStringLiteral("/") + name).isFile())
            missing << name;
    }
    const QString demo = QString::fromLatin1(DEMO_FOLDER_NAME);
    if (!QFileInfo(base + QStringLiteral("/") + demo).isDir())
        missing << demo;
    return missing;
}

QString missing_data_message()
{
    // Looked up once, so the folder named in the message is the one that was searched. Both values
    // go into a single arg() call, which fills the places together; with chained calls a "%2"
    // inside the folder's path would be taken for a place to fill.
    const QString base = data_dir();
    const QStringList missing = missing_data(base);
    if (missing.isEmpty())
        return {};
    return QStringLiteral("Not found in %1: %2")
        .arg(QDir::toNativeSeparators(base), missing.join(QStringLiteral(", ")));
}

QIcon icon_from(const QString& path)
{
    // A QIcon made from a path that names no file is still not null, so test first.
    if (!QFileInfo(path).isFile())
        return {};
    return QIcon(path);
}

// Every failure ends in a null pixmap, which callers have to expect. A QPixmap needs the GUI
// application to exist already.
QPixmap scaled_pixmap(const QString& path, int height)
{
    if (height <= 0)
        return {};
    // The reader keeps Qt's allocation limit, so a file claiming a huge size is refused
    // instead of decoded.
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull() || image.height() <= 0)
        return {};
    // Width in proportion, at least one pixel; a strip too long to be a mark is refused
    // rather than blown up to an image of gigabytes.
    const double width = double(image.width()) * height / image.height();
    // The limit is checked before scaling, while the width is still a double: 8192 x 1 at height
    // 24 would be 196608 wide and is refused, where 200 x 50 becomes 96 x 24.
    constexpr double max_width = 16384;
    if (width > max_width)
        return {};
    // A 1 x 100 picture at height 24 comes to 0.24, which rounds to 0 and would scale to a null
    // image; it is raised to 1.
    const int w = std::max(1, int(std::lround(width)));
    // The proportion is already in `w`. Asking Qt to keep it as well could shorten the height to
    // suit the rounded width, and the result must be exactly `height` high.
    return QPixmap::fromImage(
        image.scaled(w, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// An empty icon when the file is absent, so apply_look carries on without one.
QIcon icon()
{
    return icon_from(asset(QStringLiteral("icon.ico")));
}

QPixmap asset_pixmap(const QString& name, int height)
{
    return scaled_pixmap(asset(name), height);
}

QPixmap app_pixmap(int height)
{
    return asset_pixmap(QStringLiteral("app.png"), height);
}

QPixmap logo_pixmap(int height)
{
    return asset_pixmap(QStringLiteral("logo.png"), height);
}

// icon() finds its file through the executable's folder, which is why the application object has
// to exist first. The style sheet is set on the application, so it reaches every window, with
// Fusion drawing what the rules leave open.
void apply_look(QApplication& app)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    QCoreApplication::setApplicationName(QString::fromUtf8(kolvane::APP_NAME));
    QCoreApplication::setOrganizationName(QString::fromUtf8(kolvane::APP_VENDOR));
    app.setWindowIcon(icon());
    app.setStyleSheet(stylesheet());
}

}  // namespace theme
