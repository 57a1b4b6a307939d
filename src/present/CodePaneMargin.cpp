#include "present/CodePane.h"

#include <QPainter>

#include <algorithm>

// The pane's margin: the line numbers' width, and the marker and underline of the caret's line.

namespace kv {

void CodePane::updateNumberMarginWidth()
{
    // Wide enough for the last line's number (at least five digits), so that the numbers of
    // answers of a million lines and more are not cut off.
    int digits = 1;
    for (long n = std::max(1, lines()); n >= 10; n /= 10)
        ++digits;
    digits = std::max(digits, 5);
    if (digits == m_marginDigits)
        return;
    m_marginDigits = digits;
    setMarginWidth(0, QString(digits, u'9'));
}

void CodePane::updateCaretLineText(int line)
{
    // The indicator is cleared everywhere (a few runs, however large the text) and set again
    // on the caret's line as it stands now, so edits that move lines leave nothing behind.
    SendScintilla(SCI_SETINDICATORCURRENT, static_cast<unsigned long>(CaretLineTextIndicator));
    SendScintilla(SCI_INDICATORCLEARRANGE, 0UL, static_cast<long>(length()));
    const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    if (start >= 0 && end > start)
        SendScintilla(SCI_INDICATORFILLRANGE, static_cast<unsigned long>(start), end - start);
}

void CodePane::updateLineMarker()
{
    int line = 0;
    int index = 0;
    getCursorPosition(&line, &index);
    updateCaretLineText(line);
    if (line == m_markerLine)
        return;
    // The margin is repainted where the marker was and where it goes.
    for (const int l : { m_markerLine, line }) {
        const QRect r = markerRect(l);
        if (!r.isEmpty())
            viewport()->update(r);
    }
    m_markerLine = line;
}

QRect CodePane::markerRect(int line)
{
    if (line < 0 || line >= lines())
        return {};
    const long left = SendScintilla(SCI_GETMARGINWIDTHN, 0UL);
    const long width = SendScintilla(SCI_GETMARGINWIDTHN, 1UL);
    const long position = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long top = SendScintilla(SCI_POINTYFROMPOSITION, 0UL, position);
    const long height = SendScintilla(SCI_TEXTHEIGHT, static_cast<unsigned long>(line));
    if (width <= 0 || height <= 0 || top + height <= 0 || top >= viewport()->height())
        return {};
    return QRect(int(left), int(top), int(width), int(height));
}

void CodePane::paintLineMarker(const QRect& dirty)
{
    const QRect r = markerRect(m_markerLine);
    if (r.isEmpty() || !r.intersects(dirty))
        return;
    // A right-pointing triangle, centred in the margin's cell of the caret line.
    const int dim = std::min(r.width(), r.height()) - 1;
    const int cx = r.left() + r.width() / 2;
    const int cy = r.top() + r.height() / 2;
    const QPoint points[] = {
        { cx - dim / 4, cy - dim / 2 },
        { cx - dim / 4, cy + dim / 2 },
        { cx + dim / 2 - dim / 4, cy },
    };
    QPainter painter(viewport());
    painter.setClipRect(r);
    const QColor navy(0x00, 0x00, 0x80);
    painter.setPen(navy);
    painter.setBrush(navy);
    painter.drawPolygon(points, 3);
}

} // namespace kv
