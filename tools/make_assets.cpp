// Draws the shipped pictures: the application mark (app.png and, at several sizes,
// icon.ico) and the vendor mark (logo.png). Run on demand; the output is committed.
// The desktop's icon theme gets the application mark at its usual sizes and as SVG, drawn at
// build time into a hicolor tree:
//
//   make_assets <output folder>
//   make_assets --hicolor <output folder> <icon name>
//
// Both marks fill their square to the edges: the window scales them by height as they are,
// so a transparent margin would show as a gap beside them.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The interface palette, so the marks and the window share their amber.
const QColor ACCENT(0xFF, 0xA8, 0x20);
const QColor ACCENT_LIGHT(0xFF, 0xC4, 0x5C);
const QColor ACCENT_DEEP(0xC7, 0x7F, 0x14);
const QColor ACCENT_INK(0x1A, 0x12, 0x06);
const QColor FIELD(0x22, 0x25, 0x2B);
const QColor BG(0x14, 0x15, 0x19);
const QColor BORDER(0x2E, 0x32, 0x39);

constexpr double CORNER = 0.2;  // corner radius, as a share of the side

// The block of the application mark: its half height, as a share of the side. At the smallest
// icon size it takes more of the tile so its faces stay legible.
double block_radius(int size)
{
    return size <= 16 ? 0.40 : 0.34;
}
constexpr double CUT_WIDTH = 0.035;  // the cuts between the block's faces

QImage blank(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Everything is drawn on a unit square, so every size comes from the same shapes
// instead of from scaling a large bitmap down.
void begin_unit(QPainter& p, int size)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size, size);
}

// Application mark: an amber isometric block, lit from the top left, on a dark tile.
QImage app_mark(int size)
{
    QImage image = blank(size);
    QPainter p(&image);
    begin_unit(p, size);

    QLinearGradient tile(0, 0, 0, 1);
    tile.setColorAt(0, FIELD);
    tile.setColorAt(1, BG);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(0, 0, 1, 1), CORNER, CORNER);
    if (size >= 32) {
        const double w = 1.5 / size;
        p.setPen(QPen(BORDER, w));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(w / 2, w / 2, 1 - w, 1 - w), CORNER - w / 2, CORNER - w / 2);
    }

    const QPointF c(0.5, 0.5);
    const double r = block_radius(size);
    const double dx = r * std::sqrt(3.0) / 2;
    const QPointF top(c.x(), c.y() - r), bottom(c.x(), c.y() + r);
    const QPointF upper_left(c.x() - dx, c.y() - r / 2), upper_right(c.x() + dx, c.y() - r / 2);
    const QPointF lower_left(c.x() - dx, c.y() + r / 2), lower_right(c.x() + dx, c.y() + r / 2);

    p.setPen(Qt::NoPen);
    p.setBrush(ACCENT_LIGHT);
    p.drawPolygon(QPolygonF({top, upper_right, c, upper_left}));
    p.setBrush(ACCENT);
    p.drawPolygon(QPolygonF({upper_left, c, bottom, lower_left}));
    p.setBrush(ACCENT_DEEP);
    p.drawPolygon(QPolygonF({c, upper_right, lower_right, bottom}));

    // Cuts along the three inner edges in the tile colour make the faces read as facets.
    p.setPen(QPen(BG, CUT_WIDTH, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawLine(c, upper_left);
    p.drawLine(c, upper_right);
    p.drawLine(c, bottom);
    return image;
}

// Vendor mark: a cut gem in two tones of ink on an amber tile.
QImage logo_mark(int size)
{
    QImage image = blank(size);
    QPainter p(&image);
    begin_unit(p, size);

    p.setPen(Qt::NoPen);
    p.setBrush(ACCENT);
    p.drawRoundedRect(QRectF(0, 0, 1, 1), CORNER, CORNER);

    const double table_y = 0.25, girdle_y = 0.41, tip_y = 0.80;
    const QPointF table_left(0.34, table_y), table_right(0.66, table_y);
    const QPointF girdle_left(0.16, girdle_y), girdle_right(0.84, girdle_y);
    const QPointF inner_left(0.40, girdle_y), inner_right(0.60, girdle_y);
    const QPointF tip(0.5, tip_y);

    const QColor ink_light(0x4A, 0x33, 0x0E);
    const struct {
        QPolygonF facet;
        QColor colour;
    } facets[] = {
        {QPolygonF({girdle_left, table_left, inner_left}), ink_light},
        {QPolygonF({table_left, table_right, inner_right, inner_left}), ACCENT_INK},
        {QPolygonF({table_right, girdle_right, inner_right}), ink_light},
        {QPolygonF({girdle_left, inner_left, tip}), ACCENT_INK},
        {QPolygonF({inner_left, inner_right, tip}), ink_light},
        {QPolygonF({inner_right, girdle_right, tip}), ACCENT_INK},
    };
    // Each facet is outlined in the tile's amber, which leaves a thin cut between neighbours.
    p.setPen(QPen(ACCENT, 0.022, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const auto& f : facets) {
        p.setBrush(f.colour);
        p.drawPolygon(f.facet);
    }
    return image;
}

QByteArray png_bytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return {};
    return bytes;
}

void put_u8(QByteArray& out, unsigned v)
{
    out.append(char(v & 0xFF));
}

void put_u16(QByteArray& out, unsigned v)
{
    put_u8(out, v);
    put_u8(out, v >> 8);
}

void put_u32(QByteArray& out, quint32 v)
{
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

// Qt's own ICO writer stores one image a file, so the container is written here: the
// directory, one 16-byte entry an image, then the images as PNG streams, which Windows
// (since Vista) and Qt's reader both accept at every size.
QByteArray ico_bytes(const std::vector<QImage>& images)
{
    std::vector<QByteArray> pngs;
    for (const QImage& image : images)
        pngs.push_back(png_bytes(image));

    QByteArray out;
    put_u16(out, 0);  // reserved
    put_u16(out, 1);  // 1: icon
    put_u16(out, unsigned(images.size()));
    quint32 offset = quint32(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        // A side of 256 is written as 0.
        put_u8(out, images[i].width() >= 256 ? 0 : unsigned(images[i].width()));
        put_u8(out, images[i].height() >= 256 ? 0 : unsigned(images[i].height()));
        put_u8(out, 0);   // no colour table
        put_u8(out, 0);   // reserved
        put_u16(out, 1);  // planes
        put_u16(out, 32);  // bits per pixel
        put_u32(out, quint32(pngs[i].size()));
        put_u32(out, offset);
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray& png : pngs)
        out.append(png);
    return out;
}

bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make_assets: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s: %lld bytes\n", qPrintable(path), static_cast<long long>(bytes.size()));
    return true;
}

// The application mark as SVG: the same shapes as app_mark at a large size, on a 256 unit square.
QByteArray app_mark_svg()
{
    constexpr double side = 256;
    const double r = block_radius(int(side)) * side;
    const double dx = r * std::sqrt(3.0) / 2;
    const double c = side / 2;
    const double border = 1.5;
    const auto hex = [](const QColor& colour) { return colour.name().toUpper(); };
    const auto point = [](double x, double y) { return QString::asprintf("%.3f,%.3f", x, y); };
    const QString top = point(c, c - r), bottom = point(c, c + r), centre = point(c, c);
    const QString upper_left = point(c - dx, c - r / 2), upper_right = point(c + dx, c - r / 2);
    const QString lower_left = point(c - dx, c + r / 2), lower_right = point(c + dx, c + r / 2);

    QString svg;
    svg += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                          "viewBox=\"0 0 256 256\">\n");
    svg += QStringLiteral("  <defs><linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
                          "<stop offset=\"0\" stop-color=\"%1\"/><stop offset=\"1\" stop-color=\"%2\"/>"
                          "</linearGradient></defs>\n")
               .arg(hex(FIELD), hex(BG));
    svg += QStringLiteral("  <rect width=\"256\" height=\"256\" rx=\"%1\" fill=\"url(#tile)\"/>\n")
               .arg(CORNER * side);
    svg += QStringLiteral("  <rect x=\"%1\" y=\"%1\" width=\"%2\" height=\"%2\" rx=\"%3\" fill=\"none\" "
                          "stroke=\"%4\" stroke-width=\"%5\"/>\n")
               .arg(border / 2)
               .arg(side - border)
               .arg(CORNER * side - border / 2)
               .arg(hex(BORDER))
               .arg(border);
    const auto face = [&](const QColor& colour, const QStringList& points) {
        svg += QStringLiteral("  <polygon fill=\"%1\" points=\"%2\"/>\n").arg(hex(colour), points.join(u' '));
    };
    face(ACCENT_LIGHT, {top, upper_right, centre, upper_left});
    face(ACCENT, {upper_left, centre, bottom, lower_left});
    face(ACCENT_DEEP, {centre, upper_right, lower_right, bottom});
    svg += QStringLiteral("  <path fill=\"none\" stroke=\"%1\" stroke-width=\"%2\" stroke-linecap=\"butt\" "
                          "d=\"M%3 L%4 M%3 L%5 M%3 L%6\"/>\n")
               .arg(hex(BG))
               .arg(CUT_WIDTH * side)
               .arg(centre, upper_left, upper_right, bottom);
    svg += QStringLiteral("</svg>\n");
    return svg.toUtf8();
}

// <folder>/<n>x<n>/apps/<name>.png for the sizes desktops ask for, and scalable/apps/<name>.svg.
int write_hicolor(const QDir& out, const QString& name)
{
    bool ok = true;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        ok = out.mkpath(folder) && ok;
        ok = write_file(out.filePath(folder + "/" + name + ".png"), png_bytes(app_mark(size))) && ok;
    }
    ok = out.mkpath(QStringLiteral("scalable/apps")) && ok;
    ok = write_file(out.filePath("scalable/apps/" + name + ".svg"), app_mark_svg()) && ok;
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--hicolor") {
        const QDir out(QString::fromLocal8Bit(argv[2]));
        if (!out.mkpath(QStringLiteral("."))) {
            std::fprintf(stderr, "make_assets: cannot create %s\n", argv[2]);
            return 1;
        }
        return write_hicolor(out, QString::fromLocal8Bit(argv[3]));
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_assets <output folder>\n"
                             "       make_assets --hicolor <output folder> <icon name>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "make_assets: cannot create %s\n", argv[1]);
        return 1;
    }

    std::vector<QImage> icon_sizes;
    for (int size : {16, 32, 48, 256})
        icon_sizes.push_back(app_mark(size));

    bool ok = write_file(out.filePath(QStringLiteral("app.png")), png_bytes(app_mark(256)));
    ok = write_file(out.filePath(QStringLiteral("logo.png")), png_bytes(logo_mark(256))) && ok;
    ok = write_file(out.filePath(QStringLiteral("icon.ico")), ico_bytes(icon_sizes)) && ok;
    return ok ? 0 : 1;
}
