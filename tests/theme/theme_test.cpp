// The look: the filled style sheet, the template filling, picture scaling and the assets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "theme/theme.h"

namespace {

// The tests need a QApplication; gtest_main owns main(), so it comes from an environment.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // An offscreen platform lets the widget tests run without a display; a value already set
        // in the environment wins.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to the argument count and the pointer to the argument
        // list, so both are members that outlive it, not locals.
        _app = std::make_unique<QApplication>(_argc, _argv.data());
    }
    void TearDown() override { _app.reset(); }

private:
    int _argc = 1;
    char _name[16] = "theme_gui_tests";
    std::array<char*, 2> _argv{_name, nullptr};
    std::unique_ptr<QApplication> _app;
};

// Registration happens while globals are initialised, before main runs the tests. GoogleTest owns
// the object from then on, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const qt_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

struct Rule {
    QString selector;
    QString declarations;
};

// One rule a line: "selector { declarations }".
std::vector<Rule> split_rules(const QString& sheet)
{
    std::vector<Rule> rules;
    for (const QString& line : sheet.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype open = line.indexOf(QStringLiteral(" { "));
        const bool closed = line.endsWith(QStringLiteral(" }"));
        if (open < 0 || !closed) {
            ADD_FAILURE() << "not a rule: " << line.toStdString();
            continue;
        }
        // The 5 is the three characters of " { " plus the two of " }": for "A { b }", open is 1
        // and mid(4, 1) gives "b".
        rules.push_back({line.left(open), line.mid(open + 3, line.size() - open - 5)});
    }
    return rules;
}

// The sheet applied is the template's rules in order with the default palette filled in (how a
// value reaches each rule is the next test's); the checks here are what a copy of the sheet
// would not catch: a name left unfilled, an object name the widgets set that no rule styles.
TEST(Stylesheet, HoldsTheRulesInOrderWithThePaletteFilledIn)
{
    const QString& sheet = theme::stylesheet();
    EXPECT_EQ(sheet, theme::fill_template(QString::fromUtf8(theme::STYLESHEET_TEMPLATE), theme::default_palette()));
    EXPECT_FALSE(sheet.contains('@')) << "a palette name left unfilled";
    const auto rules = split_rules(sheet);
    const auto template_rules = split_rules(QString::fromUtf8(theme::STYLESHEET_TEMPLATE));
    // The loop indexes both lists by the same i, so a difference in length has to stop the test
    // here.
    ASSERT_EQ(rules.size(), template_rules.size());
    for (std::size_t i = 0; i < rules.size(); ++i) EXPECT_EQ(rules[i].selector, template_rules[i].selector);

    // The object names the widgets give themselves, each styled.
    for (const char* name : {"top", "wordmark", "vendor", "path", "panel", "section", "primary", "viewportCombo",
                             "rgbLabel", "swatch"}) {
        SCOPED_TRACE(name);
        const QString id = QStringLiteral("#") + QString::fromLatin1(name);
        // A substring is enough, so an id inside a longer selector, with a state or a child,
        // counts as styled.
        EXPECT_TRUE(std::any_of(rules.begin(), rules.end(), [&](const Rule& r) { return r.selector.contains(id); }));
    }
    // The base rule and the accent, as they come out.
    EXPECT_EQ(rules.front().selector.toStdString(), "QWidget");
    EXPECT_EQ(rules.front().declarations.toStdString(),
              "background: #141519; color: #E6E8EB; font-family: \"Segoe UI\", sans-serif; font-size: 12px;");
    EXPECT_TRUE(sheet.contains(QStringLiteral("QListWidget::item:selected { background: #FFA820; color: #1A1206;")));
    // Compares addresses: the function has to hand out the one shared sheet, not a copy of it.
    EXPECT_EQ(&theme::stylesheet(), &theme::STYLESHEET);
}

TEST(Stylesheet, EachPaletteValueFollowsItsNameIntoEveryRuleAndNowhereElse)
{
    const auto template_rules = split_rules(QString::fromUtf8(theme::STYLESHEET_TEMPLATE));
    const auto default_rules = split_rules(theme::stylesheet());
    ASSERT_EQ(template_rules.size(), default_rules.size());
    const theme::Palette palette = theme::default_palette();
    ASSERT_EQ(palette.size(), 10);

    for (auto it = palette.cbegin(); it != palette.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        theme::Palette changed = palette;
        changed[it.key()] = QStringLiteral("#010203");
        const auto rules =
            split_rules(theme::fill_template(QString::fromUtf8(theme::STYLESHEET_TEMPLATE), changed));
        ASSERT_EQ(rules.size(), default_rules.size());

        // The lookahead keeps a short name from matching the start of a longer one: @A must not
        // count as used where the template says @A_B.
        const QRegularExpression names_it(QStringLiteral("@%1(?![A-Z_])").arg(it.key()));
        int following = 0;
        for (std::size_t i = 0; i < rules.size(); ++i) {
            SCOPED_TRACE("rule " + std::to_string(i + 1));
            QString want = default_rules[i].declarations;
            if (template_rules[i].declarations.contains(names_it)) {
                ++following;
                // The expected text is made by replacing the old value, not the name, so it holds
                // only while no other colour in the same rule has that value.
                want.replace(it.value(), QStringLiteral("#010203"));
                EXPECT_NE(rules[i].declarations, default_rules[i].declarations);
            }
            // Rules that do not name the colour are compared as well, against their default text,
            // which is the "nowhere else" half of the check.
            EXPECT_EQ(rules[i].declarations.toStdString(), want.toStdString());
        }
        EXPECT_GT(following, 0) << "a palette colour no rule uses";
        // The text checked in these two rules stays the same whichever colour is changed, so it
        // must not come from the palette. The rules are found by position: one added before them
        // moves both indices.
        EXPECT_EQ(rules[15].declarations.toStdString(), "background: #FFB840; border-color: #FFB840;");
        EXPECT_TRUE(rules[21].declarations.startsWith(QStringLiteral("background: rgba(34, 37, 43, 220);")));
    }
}

TEST(Stylesheet, FillTemplateReadsTheLongestNameAndLeavesUnknownOnesAlone)
{
    const theme::Palette palette{{"A", "#aaaaaa"}, {"A_B", "#ababab"}};
    // The cases pin that a name is the whole run of capitals and underscores after the @. So A_C
    // is left as it stands rather than read as A followed by _C, while a second @ ends the first
    // name.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"x: @A;", "x: #aaaaaa;"},
        {"x: @A_B;", "x: #ababab;"},
        {"x: @A_C;", "x: @A_C;"},
        {"x: @A@A_B", "x: #aaaaaa#ababab"},
        {"@", "@"},
        {"@a", "@a"},
        {"@A", "#aaaaaa"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(theme::fill_template(QString::fromUtf8(c.in), palette).toStdString(), c.out);
    }
    EXPECT_FALSE(theme::stylesheet().contains(u'@'));
}

// grab renders the widget without showing it. The point is in the widget's own coordinates, which
// match image pixels at a device pixel ratio of 1.
QRgb pixel_at(QWidget& widget, QPoint at)
{
    return widget.grab().toImage().pixel(at);
}

TEST(Look, AppliesFusionTheIconAndASheetQtAccepts)
{
    // A Qt message handler is a plain function pointer, so the lambda cannot capture; static
    // storage lets it reach the list. Clearing it matters when the test is repeated in one
    // process.
    static QStringList warnings;
    warnings.clear();
    // Installed before apply_look so that what Qt says about the sheet, both when it is set and
    // during the drawing below, is collected.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg)
                warnings << text;
        });
    theme::apply_look(*qApp);

    // The names that also name the settings store, set between the style and the icon.
    EXPECT_EQ(QCoreApplication::applicationName(), "Kolvane");
    EXPECT_EQ(QCoreApplication::organizationName(), "Thessary Studios");
    EXPECT_EQ(qApp->styleSheet(), theme::stylesheet());
    // While a sheet is set, style() is the sheet's proxy; without it the base style shows.
    qApp->setStyleSheet(QString());
    EXPECT_EQ(QApplication::style()->name().toLower().toStdString(), "fusion");
    qApp->setStyleSheet(theme::stylesheet());
    EXPECT_FALSE(QApplication::windowIcon().isNull());

    // Drawn through Qt's sheet engine: the object names pick the accent.
    QPushButton primary(QStringLiteral("Open folder"));
    primary.setObjectName(QStringLiteral("primary"));
    primary.resize(120, 30);
    EXPECT_EQ(QColor(pixel_at(primary, {6, 15})), QColor(theme::ACCENT));  // left of the text

    QListWidget list;
    list.resize(200, 100);
    list.addItem(QStringLiteral("a1b2c3d4.txd"));
    list.setCurrentRow(0);
    const QRect item = list.visualItemRect(list.item(0));
    // visualItemRect answers in viewport coordinates while the picture is of the whole list, frame
    // included, hence the mapping. The point lies near the row's right end, away from the text.
    const QPoint in_item = list.viewport()->mapTo(&list, QPoint(item.right() - 4, item.center().y()));
    EXPECT_EQ(QColor(pixel_at(list, in_item)), QColor(theme::ACCENT));
    // Height 100 gives y = 94, below the single row, where only the list's own background shows.
    EXPECT_EQ(QColor(pixel_at(list, {4, list.height() - 6})), QColor(theme::FIELD));

    // The checks above are EXPECTs, so this line is reached even when one fails; an ASSERT among
    // them could return with the handler still installed.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// GoogleTest makes a new fixture for each test, so each starts with an empty folder that is
// removed with it.
class Pictures : public ::testing::Test {
protected:
    QString write_image(const QString& name, int width, int height)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(QColor(theme::ACCENT));
        const QString path = _dir.filePath(name);
        // The format is given by name, so the file is a PNG whatever its extension. EXPECT is used
        // because a fatal ASSERT needs a function that returns void.
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    QString write_bytes(const QString& name, const QByteArray& bytes)
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir _dir;
};

TEST_F(Pictures, AnySizeIsScaledToTheHeightWithItsWidthInProportion)
{
    // The width is width * to / height, rounded, and at least 1: 3 x 7 to 30 gives 12.86, so 13;
    // 640 x 480 to 64 gives 85.33, so 85; 1 x 500 to 30 gives 0.06, which is raised to 1.
    const struct {
        int width, height, to, want_width;
    } cases[] = {
        {256, 256, 30, 30}, {256, 256, 64, 64}, {100, 50, 30, 60},  {50, 100, 30, 15},
        {3, 7, 30, 13},     {1, 1, 64, 64},     {1000, 10, 30, 3000}, {1, 500, 30, 1},
        {640, 480, 64, 85},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                     std::to_string(c.to));
        const QPixmap pixmap = theme::scaled_pixmap(write_image("mark.png", c.width, c.height), c.to);
        EXPECT_EQ(pixmap.height(), c.to);
        EXPECT_EQ(pixmap.width(), c.want_width);
    }
}

TEST_F(Pictures, ScalingIsSmooth)
{
    QImage halves(2, 1, QImage::Format_RGB32);
    halves.setPixel(0, 0, qRgb(0, 0, 0));
    halves.setPixel(1, 0, qRgb(255, 255, 255));
    const QString path = _dir.filePath("halves.png");
    ASSERT_TRUE(halves.save(path, "PNG"));

    const QImage scaled = theme::scaled_pixmap(path, 8).toImage();
    ASSERT_EQ(scaled.width(), 16);
    // Scaling 2 x 1 to height 8 gives 16 x 8, with the seam between columns 7 and 8.
    // Nearest-neighbour scaling would leave column 8 pure white; a blend of the two halves lands
    // between the bounds.
    const int middle = qGray(scaled.pixel(8, 4));
    EXPECT_GT(middle, 20);
    EXPECT_LT(middle, 235);
}

// A PNG whose header claims width x height; its pixels are never there.
QByteArray png_header_only(quint32 width, quint32 height)
{
    auto u32 = [](QByteArray& out, quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((v >> shift) & 0xFF));
    };
    QByteArray chunk("IHDR");
    u32(chunk, width);
    u32(chunk, height);
    // The explicit length is needed because the data contains zero bytes, where a plain C string
    // would end.
    chunk.append("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, no interlace
    // CRC-32 starts from all ones and is inverted when written. It covers the chunk's type and
    // data but not its length, which is why chunk is kept apart from png until the end.
    quint32 crc = 0xFFFFFFFF;
    for (char ch : chunk) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // 13 counts the IHDR data alone: 4 + 4 bytes of size and 5 of format, without the 4-byte type.
    u32(png, 13);
    png.append(chunk);
    u32(png, ~crc);
    return png;
}

TEST_F(Pictures, MissingOrUnreadableGivesANullPixmapAndAnEmptyIcon)
{
    // The 100000 x 100000 header asks for 40 GB at 4 bytes a pixel from a file of 33 bytes. The
    // strip is a valid picture, but at height 30 it would be 600000 wide, whereas the 3000 of the
    // scaling test is accepted.
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"no such file", _dir.filePath("missing.png")},
        {"a directory", _dir.path()},
        {"empty file", write_bytes("empty.png", {})},
        {"not an image", write_bytes("text.png", "not a picture at all")},
        {"header of a 100000 x 100000 picture", write_bytes("huge.png", png_header_only(100000, 100000))},
        {"header only", write_bytes("cut.png", png_header_only(16, 16))},
        {"a strip too long to be a mark", write_image("strip.png", 20000, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(theme::scaled_pixmap(c.path, 30).isNull());
    }
    EXPECT_TRUE(theme::icon_from(_dir.filePath("icon.ico")).isNull());
    EXPECT_TRUE(theme::icon_from(_dir.path()).isNull());
    EXPECT_TRUE(theme::asset_pixmap(QStringLiteral("no-such-mark.png"), 30).isNull());
    // The file is good here; the height of 0 alone has to give the null pixmap.
    EXPECT_TRUE(theme::scaled_pixmap(write_image("ok.png", 4, 4), 0).isNull());
}

TEST(Assets, TheDataFolderLiesWhereTheInstallLayoutPutsIt)
{
    // The build tree is laid out as an installed tree: data in share/kolvane beside bin.
    EXPECT_EQ(QDir(theme::data_dir()).canonicalPath().toStdString(),
              QDir(QStringLiteral(KOLVANE_BUILD_DATA_DIR)).canonicalPath().toStdString());
    EXPECT_EQ(theme::asset(QStringLiteral("logo.png")), theme::data_dir() + "/assets/logo.png");
    EXPECT_EQ(theme::demo_folder(), theme::data_dir() + "/demo-cache");

    // Anywhere the tree is moved to: an installed layout, a portable folder, and a file lying
    // where the data folder should be.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString installed_bin = root.filePath(QStringLiteral("prefix/bin"));
    // cleanPath folds any .. in the relative path, so the expected string can be compared as it
    // is.
    const QString installed_data =
        QDir::cleanPath(installed_bin + "/" + QStringLiteral(KOLVANE_DATA_FROM_BIN));
    ASSERT_TRUE(QDir().mkpath(installed_bin));
    ASSERT_TRUE(QDir().mkpath(installed_data));
    EXPECT_EQ(theme::data_dir_for(installed_bin), installed_data);

    const QString portable = root.filePath(QStringLiteral("portable"));
    ASSERT_TRUE(QDir().mkpath(portable));
    EXPECT_EQ(theme::data_dir_for(portable), portable);

    const QString odd_bin = root.filePath(QStringLiteral("odd/bin"));
    const QString odd_data = QDir::cleanPath(odd_bin + "/" + QStringLiteral(KOLVANE_DATA_FROM_BIN));
    ASSERT_TRUE(QDir().mkpath(odd_bin));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(odd_data).path()));
    QFile file(odd_data);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(theme::data_dir_for(odd_bin), odd_bin);
}

TEST(Assets, MissingDataIsNamedAndThePresentIsNot)
{
    // The build tree holds everything, so a normal start says nothing.
    EXPECT_TRUE(theme::missing_data(theme::data_dir()).isEmpty());
    EXPECT_EQ(theme::missing_data_message(), QString());

    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    EXPECT_EQ(theme::missing_data(base.path()),
              QStringList({"assets/icon.ico", "assets/app.png", "assets/logo.png", "demo-cache"}));

    // A folder named like a picture is not the picture; a file named like the cache is not it.
    ASSERT_TRUE(QDir(base.path()).mkpath(QStringLiteral("assets/app.png")));
    QFile logo(base.filePath(QStringLiteral("assets/logo.png")));
    // open does not create folders; assets exists because mkpath above made it on the way to
    // app.png.
    ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
    logo.close();
    QFile demo(base.filePath(QStringLiteral("demo-cache")));
    ASSERT_TRUE(demo.open(QIODevice::WriteOnly));
    demo.close();
    // Only logo.png leaves the list. It is an empty file, so being there as a file is what counts,
    // not its content.
    EXPECT_EQ(theme::missing_data(base.path()),
              QStringList({"assets/icon.ico", "assets/app.png", "demo-cache"}));
}

TEST(Assets, TheIconHoldsEverySize)
{
    const QIcon icon = theme::icon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int side : {16, 32, 48, 256})
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    // The loop would not notice an extra size; the count does.
    EXPECT_EQ(QImageReader(theme::asset(QStringLiteral("icon.ico"))).imageCount(), 4);
}

TEST(Assets, TheMarksTouchAllFourEdgesAndTheLogoIsAmber)
{
    for (const char* name : {"app.png", "logo.png"}) {
        SCOPED_TRACE(name);
        const QImage image = QImage(theme::asset(QString::fromLatin1(name)))
                                 .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        // Any alpha above 0 counts, so a faint antialiased pixel is enough to touch the edge.
        auto opaque_in_row = [&](int y) {
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    return true;
            return false;
        };
        auto opaque_in_column = [&](int x) {
            for (int y = 0; y < image.height(); ++y)
                if (qAlpha(image.pixel(x, y)) > 0)
                    return true;
            return false;
        };
        EXPECT_TRUE(opaque_in_row(0));
        EXPECT_TRUE(opaque_in_row(image.height() - 1));
        EXPECT_TRUE(opaque_in_column(0));
        EXPECT_TRUE(opaque_in_column(image.width() - 1));
        EXPECT_EQ(theme::asset_pixmap(QString::fromLatin1(name), 30).height(), 30);
    }
    EXPECT_EQ(theme::app_pixmap(30).size(), QSize(30, 30));
    EXPECT_EQ(theme::logo_pixmap(64).size(), QSize(64, 64));

    const QImage logo = QImage(theme::asset(QStringLiteral("logo.png"))).convertToFormat(QImage::Format_ARGB32);
    // Transparent pixels are counted too, so the accent has to outnumber the background as well as
    // the other colours.
    std::map<QRgb, int> counts;
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x)
            ++counts[logo.pixel(x, y)];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(QColor(most->first), QColor(theme::ACCENT));
}

TEST(Assets, TheDesktopIconsAreTheApplicationMarkAtEverySize)
{
    const QDir hicolor(QStringLiteral(KOLVANE_HICOLOR_DIR));
    const QString name = QStringLiteral(KOLVANE_APP_ID) + ".png";
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(side);
        const QImage image(hicolor.filePath(QStringLiteral("%1x%1/apps/").arg(side) + name));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(side, side));
    }
    // Drawn from the same shapes as the shipped mark, not a picture of their own; antialiasing
    // may round an edge pixel one level apart.
    const QImage largest = QImage(hicolor.filePath(QStringLiteral("256x256/apps/") + name))
                               .convertToFormat(QImage::Format_ARGB32);
    const QImage shipped =
        QImage(theme::asset(QStringLiteral("app.png"))).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(largest.size(), shipped.size());
    // Keeps the largest difference in any channel of any pixel, so one pixel that is off cannot be
    // averaged away.
    int worst = 0;
    for (int y = 0; y < shipped.height(); ++y)
        for (int x = 0; x < shipped.width(); ++x) {
            const QRgb a = largest.pixel(x, y), b = shipped.pixel(x, y);
            for (int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b), qAlpha(a) - qAlpha(b)})
                worst = std::max(worst, std::abs(d));
        }
    EXPECT_LE(worst, 2);

    QFile svg(hicolor.filePath(QStringLiteral("scalable/apps/") + KOLVANE_APP_ID + ".svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    EXPECT_TRUE(text.contains("viewBox=\"0 0 256 256\""));
    EXPECT_EQ(text.count("<polygon"), 3);
}

}  // namespace
