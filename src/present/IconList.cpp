#include "present/IconList.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

namespace kv {

namespace {
    const QColor kBlue(0x1E, 0x5A, 0xC8);
    const QColor kDark(0x30, 0x30, 0x30);

    void drawBox(QPainter& p, const QColor& fill)
    {
        p.setPen(QPen(kDark, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    }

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
        if (crossed) {
            p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 1.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
        }
    }

    QPixmap draw(int index)
    {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        switch (index) {
        case 0: // expand
        case 1: // collapse
            drawBox(p, Qt::white);
            p.setPen(QPen(kBlue, 2));
            p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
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
        p.end();
        return pm;
    }
} // namespace

// QPixmapCache rather than statics: pixmaps must not outlive the application object.
QPixmap iconListPixmap(int index)
{
    const QString key = QStringLiteral("kv-icon-%1").arg(index);
    QPixmap pm;
    if (!QPixmapCache::find(key, &pm)) {
        pm = draw(index);
        QPixmapCache::insert(key, pm);
    }
    return pm;
}

QIcon iconListIcon(int index) { return QIcon(iconListPixmap(index)); }

QPixmap sendButtonPixmap()
{
    const QString key = QStringLiteral("kv-send");
    QPixmap pm;
    if (!QPixmapCache::find(key, &pm)) {
        pm = QPixmap(32, 32);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath plane; // a paper plane
        plane.moveTo(2, 15);
        plane.lineTo(30, 3);
        plane.lineTo(22, 29);
        plane.lineTo(15, 19);
        plane.closeSubpath();
        p.setPen(QPen(QColor(0x10, 0x40, 0x90), 1.5));
        p.setBrush(QColor(0x40, 0x90, 0xE0));
        p.drawPath(plane);
        p.drawLine(QPointF(15, 19), QPointF(30, 3));
        p.end();
        QPixmapCache::insert(key, pm);
    }
    return pm;
}

QIcon applicationIcon()
{
    const QString key = QStringLiteral("kv-app");
    QPixmap pm;
    if (!QPixmapCache::find(key, &pm)) {
        pm = QPixmap(64, 64);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x00, 0x00, 0x80));
        p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
        QFont f = p.font();
        f.setPixelSize(30);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("{ }"));
        p.end();
        QPixmapCache::insert(key, pm);
    }
    return QIcon(pm);
}

} // namespace kv
