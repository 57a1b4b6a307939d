/*
 * Draws the toolbar and tree pictures, the send button's plane and the application icon from
 * shapes in code. Numbered pictures and the plane go through drawnPixmap(), which paints at the
 * requested pixel size and keeps the result in QPixmapCache, so the pixmap functions and the icon
 * engine share the same entries. The application icon takes another path: one list of shapes feeds
 * both the raster image and the SVG, which keeps the two alike. Functions that return a QPixmap or
 * QIcon need a running GUI application.
 */
#include "present/IconList.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>

#include <vector>

namespace kv {

namespace {
    const QColor kBlue(0x1E, 0x5A, 0xC8);
    const QColor kDark(0x30, 0x30, 0x30);

    // The half-unit offsets centre the 1-wide outline on a pixel: at 16 x 16 the left edge at 1.5
    // covers 1 to 2, so it stays crisp under antialiasing.
    void drawBox(QPainter& p, const QColor& fill)
    {
        p.setPen(QPen(kDark, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    }

    // Both lids are quadratic curves whose control points lie outside the eye. The upper one, with
    // its control at y = 1, peaks at y = 4.5 and the lower one reaches 11.5, which leaves room for
    // the pupil from 5.4 to 10.6.
    void drawEye(QPainter& p, bool crossed)
    {
        QPainterPath eye;
        eye.moveTo(1, 8);
        eye.quadTo(8, 1, 15, 8);
        eye.quadTo(8, 15, 1, 8);
        p.setPen(QPen(kDark, 1.2));
        p.setBrush(Qt::white);
        p.drawPath(eye);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawEllipse(QPointF(8, 8), 2.6, 2.6);
        // Drawn last so that the stroke lies over the pupil.
        if (crossed) {
            p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 1.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
        }
    }

    // One picture of the list, drawn on a 16 x 16 grid (the painter scales it to any size).
    void paintListPicture(QPainter& p, int index)
    {
        // Each case sets the pen and brush it needs, since the painter arrives with its defaults.
        // An index without a case paints nothing, so the caller ends up with a transparent
        // picture, not an error.
        switch (index) {
        case 0: // expand
        case 1: // collapse
            drawBox(p, Qt::white);
            p.setPen(QPen(kBlue, 2));
            p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
            // The horizontal bar is common to both boxes; the vertical one turns the minus into a
            // plus.
            if (index == 0)
                p.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
            break;
        case 2: // clear: a red cross
            p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 2.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
            p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
            break;
        case 4: // field: a small green leaf dot
            p.setPen(QPen(QColor(0x20, 0x70, 0x20), 1));
            p.setBrush(QColor(0x50, 0xB0, 0x50));
            p.drawEllipse(QPointF(8, 8), 4, 4);
            break;
        case 14: { // refresh: a circular arrow
            p.setPen(QPen(QColor(0x20, 0x90, 0x30), 2, Qt::SolidLine, Qt::RoundCap));
            // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock. The
            // arc runs from 60 to 330 degrees, leaving a quarter open at the right; its start,
            // near (10.5, 3.7), is where the arrow head sits.
            p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 270 * 16);
            QPainterPath head;
            head.moveTo(10.5, 1.5);
            head.lineTo(14.5, 4.5);
            head.lineTo(9.5, 6.5);
            head.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x20, 0x90, 0x30));
            p.drawPath(head);
            break;
        }
        case 20: // root: a stack of records
            p.setPen(QPen(kDark, 1));
            p.setBrush(QColor(0xF0, 0xC0, 0x40));
            // Runs from back to front: the sheet at (5.5, 7.5) comes first and the one at (1.5,
            // 1.5) last, so each overlaps the one behind it.
            for (int i = 2; i >= 0; --i)
                p.drawRect(QRectF(1.5 + i * 2, 1.5 + i * 3, 9, 7));
            break;
        case 22: // record: a sheet with lines
            p.setPen(QPen(kDark, 1));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(3.5, 1.5, 9, 13));
            p.setPen(QPen(kBlue, 1));
            for (int y = 5; y <= 11; y += 3)
                p.drawLine(QPointF(5.5, y + 0.5), QPointF(10.5, y + 0.5));
            break;
        case 23: { // empty array: grey brackets
            p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.6));
            QFont f = p.font();
            // The size is in grid units, because the painter's scale applies to text too: at 32 x
            // 32 the brackets come out 24 pixels high.
            f.setPixelSize(12);
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("[ ]"));
            break;
        }
        case 33: // search: a magnifier
            p.setPen(QPen(kDark, 2));
            p.setBrush(QColor(0xD8, 0xEC, 0xFF));
            p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
            p.setPen(QPen(QColor(0x80, 0x50, 0x20), 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(10, 10), QPointF(14, 14));
            break;
        case 34: // save: a floppy disk
            p.setPen(QPen(kDark, 1));
            p.setBrush(kBlue);
            p.drawRect(QRectF(1.5, 1.5, 13, 13));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4.5, 1.5, 7, 5));
            p.setBrush(QColor(0xC0, 0xC0, 0xC0));
            p.drawRect(QRectF(3.5, 9.5, 9, 5));
            break;
        case 35:
            drawEye(p, true);
            break;
        case 36:
            drawEye(p, false);
            break;
        default:
            break;
        }
    }

    // The send buttons' paper plane, on a 32 x 32 grid.
    void paintSendPicture(QPainter& p)
    {
        QPainterPath plane;
        plane.moveTo(2, 15);
        plane.lineTo(30, 3);
        plane.lineTo(22, 29);
        plane.lineTo(15, 19);
        plane.closeSubpath();
        p.setPen(QPen(QColor(0x10, 0x40, 0x90), 1.5));
        p.setBrush(QColor(0x40, 0x90, 0xE0));
        p.drawPath(plane);
        // The fold from the notch to the nose, in the pen still set for the outline.
        p.drawLine(QPointF(15, 19), QPointF(30, 3));
    }

    // Shares the parameter and the cache keys of the list indexes, so it must differ from every
    // case of paintListPicture(). It also selects the 32-unit grid.
    constexpr int SendPicture = -1;

    // A picture drawn afresh at the size asked for, in device pixels; cached by picture, size
    // and mode. QPixmapCache rather than statics: pixmaps must not outlive the application object.
    QPixmap drawnPixmap(int picture, QSize size, QIcon::Mode mode = QIcon::Normal)
    {
        // An empty size is raised to one pixel a side, as a QImage without pixels can't be painted
        // on. This comes before the key is built, so 0 x 0 and 1 x 1 share an entry.
        size = size.expandedTo(QSize(1, 1));
        // Whatever changes the pixels has to be part of the key. Picture 33 at 24 x 24 in normal
        // mode gives "kv-icon-33-24x24-0".
        const QString key = QStringLiteral("kv-icon-%1-%2x%3-%4")
                                .arg(picture)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(mode));
        QPixmap pm;
        // The cache may drop entries when it is full; the picture is then simply painted again.
        if (QPixmapCache::find(key, &pm))
            return pm;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal grid = picture == SendPicture ? 32.0 : 16.0;
        // The axes scale separately, so a size that isn't square stretches the picture: 24 x 16 on
        // the 16-unit grid gives 1.5 across and 1 down.
        p.scale(size.width() / grid, size.height() / grid);
        if (picture == SendPicture)
            paintSendPicture(p);
        else
            paintListPicture(p, picture);
        p.end();
        pm = QPixmap::fromImage(image);
        // The current style derives the greyed look from the finished picture. The Active and
        // Selected modes get the same pixels as Normal, under keys of their own.
        if (mode == QIcon::Disabled && qApp) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            pm = QApplication::style()->generatedIconPixmap(QIcon::Disabled, pm, &option);
        }
        QPixmapCache::insert(key, pm);
        return pm;
    }

    // An icon that draws its picture at whatever size and device pixel ratio it is shown at,
    // so it is as sharp on a screen at 1.5 or 2 as at 1.
    class DrawnIconEngine : public QIconEngine {
    public:
        explicit DrawnIconEngine(int picture)
            : m_picture(picture)
        {
        }

        void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
        {
            // The rect is in logical units, so the device's ratio gives the pixels needed: 16 x 16
            // at 1.5 asks for a 24 x 24 pixmap, which then fills the rect without being resampled.
            // The on/off state makes no difference.
            const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
            QPixmap pm = drawnPixmap(m_picture, (QSizeF(rect.size()) * dpr).toSize(), mode);
            pm.setDevicePixelRatio(dpr);
            painter->drawPixmap(rect, pm);
        }

        QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
        {
            // The size is used as pixels as it stands, and no device pixel ratio is set on the
            // result.
            return drawnPixmap(m_picture, size, mode);
        }

        QIconEngine* clone() const override { return new DrawnIconEngine(m_picture); }
        QString key() const override { return QStringLiteral("kv-drawn"); }

        QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
        {
            // The grid size is just the nominal one; the engine can draw at others too.
            const int grid = m_picture == SendPicture ? 32 : 16;
            return { QSize(grid, grid) };
        }

    private:
        int m_picture;
    };
} // namespace

QPixmap iconListPixmap(int index, qreal devicePixelRatio)
{
    QPixmap pm = drawnPixmap(index, (QSizeF(16, 16) * devicePixelRatio).toSize());
    // Set on this copy after the cache lookup. QPixmap detaches when changed, so the cached entry
    // keeps its own ratio. At 1.5 the result has 24 x 24 pixels and is laid out as 16 x 16.
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

// The QIcon takes ownership of the engine. Nothing is painted until the icon is shown or asked for
// a pixmap.
QIcon iconListIcon(int index) { return QIcon(new DrawnIconEngine(index)); }

QPixmap sendButtonPixmap(qreal devicePixelRatio)
{
    QPixmap pm = drawnPixmap(SendPicture, (QSizeF(32, 32) * devicePixelRatio).toSize());
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

QIcon sendButtonIcon() { return QIcon(new DrawnIconEngine(SendPicture)); }

namespace {
    // The application icon on a 64 x 64 grid: a navy tile with a pair of white braces around
    // three grid rows in the grids' header colour. Paths only, no text, so every size and the
    // SVG come out the same whatever fonts the machine has.
    struct IconShape {
        QPainterPath path;
        QColor fill; // invalid: none
        QColor stroke; // invalid: none
        qreal strokeWidth = 0;
    };

    // The order is the painting order: the tile has to come first or it would cover the rest. Both
    // the image and the SVG follow this list, so a change here reaches both.
    std::vector<IconShape> applicationIconShapes()
    {
        std::vector<IconShape> shapes;
        QPainterPath tile;
        tile.addRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
        shapes.push_back({ tile, QColor(0x00, 0x00, 0x80), QColor(), 0 });

        // The two braces: the right one is the left one mirrored about the tile's middle.
        const auto brace = [](bool mirrored) {
            // Mirrors about x = 32: the brace's tip at 9 becomes 55 and its ends at 21 become 43.
            const auto x = [mirrored](qreal v) { return mirrored ? 64 - v : v; };
            QPainterPath path;
            path.moveTo(x(21), 12);
            path.cubicTo(x(14), 12, x(15), 18, x(15), 24);
            path.cubicTo(x(15), 29, x(13), 32, x(9), 32);
            path.cubicTo(x(13), 32, x(15), 35, x(15), 40);
            path.cubicTo(x(15), 46, x(14), 52, x(21), 52);
            return path;
        };
        shapes.push_back({ brace(false), QColor(), QColor(0xFF, 0xFF, 0xFF), 4.5 });
        shapes.push_back({ brace(true), QColor(), QColor(0xFF, 0xFF, 0xFF), 4.5 });

        for (int i = 0; i < 3; ++i) {
            QPainterPath row;
            // The bars start at y = 21, 29.5 and 38 and end at 43, which centres them on the
            // tile's middle at 32. The first one is white.
            row.addRoundedRect(QRectF(24, 21 + i * 8.5, 16, 5), 1.5, 1.5);
            shapes.push_back({ row, i == 0 ? QColor(0xFF, 0xFF, 0xFF) : QColor(0x77, 0xBB, 0xAC), QColor(), 0 });
        }
        return shapes;
    }

    // Six significant digits without trailing zeros, and a decimal point whatever the locale, as
    // SVG requires: 29.5 stays "29.5".
    QString svgNumber(qreal v) { return QString::number(v, 'g', 6); }

    // Writes absolute M, L and C commands. QPainterPath has no element for closing a subpath, so
    // no Z is written; the filled shapes already end where they start and have no stroke that
    // would show a join.
    QString svgPathData(const QPainterPath& path)
    {
        QString d;
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            switch (e.type) {
            case QPainterPath::MoveToElement:
                d += QStringLiteral("M%1 %2").arg(svgNumber(e.x), svgNumber(e.y));
                break;
            case QPainterPath::LineToElement:
                d += QStringLiteral("L%1 %2").arg(svgNumber(e.x), svgNumber(e.y));
                break;
            case QPainterPath::CurveToElement: {
                // Qt stores a cubic curve as three elements: this one holds the first control
                // point, and the next two hold the second control point and the end. They are
                // consumed here, hence the jump of two.
                const QPainterPath::Element c2 = path.elementAt(i + 1);
                const QPainterPath::Element to = path.elementAt(i + 2);
                d += QStringLiteral("C%1 %2 %3 %4 %5 %6")
                         .arg(svgNumber(e.x), svgNumber(e.y), svgNumber(c2.x), svgNumber(c2.y), svgNumber(to.x),
                             svgNumber(to.y));
                i += 2;
                break;
            }
            case QPainterPath::CurveToDataElement:
                break;
            }
        }
        return d;
    }
} // namespace

QImage applicationIconImage(int size)
{
    // The size must be positive, since an image of zero pixels can't be painted on. The 64-unit
    // grid is scaled to it, so 48 gives a factor of 0.75.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    for (const IconShape& shape : applicationIconShapes()) {
        p.setBrush(shape.fill.isValid() ? QBrush(shape.fill) : QBrush(Qt::NoBrush));
        p.setPen(shape.stroke.isValid()
                ? QPen(shape.stroke, shape.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
                : QPen(Qt::NoPen));
        p.drawPath(shape.path);
    }
    p.end();
    return image;
}

QByteArray applicationIconSvg()
{
    QString svg = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n");
    for (const IconShape& shape : applicationIconShapes()) {
        svg += QStringLiteral("  <path d=\"%1\"").arg(svgPathData(shape.path));
        // "none" has to be written out, because SVG fills a path with black by default and the
        // braces would become solid. A missing stroke needs no attribute, as none is its default.
        svg += QStringLiteral(" fill=\"%1\"").arg(shape.fill.isValid() ? shape.fill.name() : QStringLiteral("none"));
        if (shape.stroke.isValid())
            svg += QStringLiteral(
                " stroke=\"%1\" stroke-width=\"%2\" stroke-linecap=\"round\" stroke-linejoin=\"round\"")
                       .arg(shape.stroke.name(), svgNumber(shape.strokeWidth));
        svg += QStringLiteral("/>\n");
    }
    svg += QStringLiteral("</svg>\n");
    return svg.toUtf8();
}

QIcon applicationIcon()
{
    QIcon icon;
    // Each size is painted from the shapes instead of being scaled from a larger one, so edges
    // stay sharp. Nothing is cached here: every call paints them all again.
    for (const int size : kApplicationIconSizes)
        icon.addPixmap(QPixmap::fromImage(applicationIconImage(size)));
    return icon;
}

} // namespace kv
