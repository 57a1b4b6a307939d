/*
 * Handles painting, mouse and drag and drop for a header whose section 0 is the row indicator, so
 * table column c is section c + 1; signals and drag payloads carry columns, the rest works in
 * sections. A left press on a filter button is signalled at once, one well inside a section is
 * kept in m_pressedSection, and others go to QHeaderView. A kept press ends as a sort request on
 * release or as a drag once the mouse has gone far enough. Only moving a column is carried out
 * here; filtering, sorting and ungrouping are requests to a listener.
 */
#include "present/GridHeaderView.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace kv {

const char* GridHeaderView::columnMimeType() { return "application/x-korvantide-grid-column"; }

const char* GridHeaderView::groupMimeType() { return "application/x-korvantide-grid-group"; }

const char* GridHeaderView::headerMimeType() { return "application/x-korvantide-grid-header"; }

// The object's address in decimal, which tells apart the headers alive in this process.
QByteArray GridHeaderView::mimeId() const { return QByteArray::number(quintptr(this)); }

GridHeaderView::GridHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setSortIndicatorShown(false);
    // Moves with no button held must arrive too, since mouseMoveEvent keeps the hovered section
    // from them.
    setMouseTracking(true);
}

void GridHeaderView::setFilteredSections(const QList<int>& sections)
{
    m_filtered = sections;
    viewport()->update();
}

QRect GridHeaderView::filterButtonRect(int logicalIndex) const
{
    if (logicalIndex <= 0 || isSectionHidden(logicalIndex))
        return {};
    const int x = sectionViewportPosition(logicalIndex);
    const int w = sectionSize(logicalIndex);
    // A section at x 100, 80 wide in a header 24 high, gets a 12 pixel button at 166, 6. Below 16
    // pixels of width the button shrinks, and at 4 or less the rectangle is empty and contains no
    // point.
    const int side = std::min(12, std::max(0, w - 4));
    return QRect(x + w - side - 2, (height() - side) / 2, side, side);
}

void GridHeaderView::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // The sort arrow is drawn here, left of the filter button (the style would put it under
    // the button, and calls an ascending sort an arrow pointing down); the text makes room.
    if (option->sortIndicator != QStyleOptionHeader::None) {
        // With the indicator cleared the style draws no arrow of its own; a section 100 wide then
        // leaves 100 - 20 - 10 = 70 pixels for the text.
        option->sortIndicator = QStyleOptionHeader::None;
        const int room = sectionSize(logicalIndex) - TextPadding - SortArrowRoom;
        option->text = option->fontMetrics.elidedText(option->text, Qt::ElideRight, std::max(0, room));
    }
}

QRect GridHeaderView::sortArrowRect(int logicalIndex) const
{
    const QRect button = filterButtonRect(logicalIndex);
    if (!button.isValid() || !isSortIndicatorShown() || sortIndicatorSection() != logicalIndex)
        return {};
    // For a button starting at 166 the arrow covers 157 to 163, which leaves two pixels between
    // them.
    return QRect(button.left() - SortArrowRoom + 1, (height() - 5) / 2, 7, 5);
}

void GridHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The style may leave a clip behind (a style sheet's does): the filter button is drawn
    // over the section with the painter as it came.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex <= 0)
        return;
    QRect button = filterButtonRect(logicalIndex);
    // Placed from the rectangle being painted, not from the section's place in the viewport. For a
    // rectangle from 100 to 179 and a 12 pixel button both give 166.
    button.moveLeft(rect.right() - button.width() - 1);
    if (button.width() < 6)
        return;
    painter->save();
    // Always there; lighter under the mouse, dark while its column is filtered.
    const bool active = m_filtered.contains(logicalIndex);
    const bool hovered = logicalIndex == m_hoverSection;
    painter->setPen(QColor(0xFF, 0xFF, 0xFF));
    painter->setBrush(active ? QColor(0x4B, 0x96, 0x86) : QColor(0x77, 0xBB, 0xAC).lighter(hovered ? 135 : 115));
    // The outline adds a pixel to the right and below, hence the smaller rectangle.
    painter->drawRect(button.adjusted(0, 0, -1, -1));
    // A small down-pointing triangle.
    const QPointF c = QRectF(button).center();
    const QPolygonF arrow { QPointF(c.x() - 3, c.y() - 1.5), QPointF(c.x() + 3, c.y() - 1.5),
        QPointF(c.x(), c.y() + 2) };
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0xFF, 0xFF, 0xFF));
    painter->drawPolygon(arrow);
    // The sort arrow: up while ascending, down while descending.
    QRect sort = sortArrowRect(logicalIndex);
    if (sort.isValid()) {
        // Follows the button as placed above, by the same offset that sortArrowRect uses.
        sort.moveLeft(button.left() - SortArrowRoom + 1);
        const QRectF r(sort);
        const QPolygonF up { r.bottomLeft(), r.bottomRight(), QPointF(r.center().x(), r.top()) };
        const QPolygonF down { r.topLeft(), r.topRight(), QPointF(r.center().x(), r.bottom()) };
        painter->setRenderHint(QPainter::Antialiasing);
        painter->drawPolygon(sortIndicatorOrder() == Qt::AscendingOrder ? up : down);
    }
    painter->restore();
}

// Tells whether a press belongs to QHeaderView, which resizes at section borders. The strip is 4
// pixels on each side: in a section from 100 to 180, 103 and 177 are edge, 104 and 176 are not. A
// point outside the sections counts as edge.
bool GridHeaderView::nearSectionEdge(const QPoint& pos) const
{
    const int s = logicalIndexAt(pos);
    if (s < 0)
        return true;
    const int left = sectionViewportPosition(s);
    const int right = left + sectionSize(s);
    return pos.x() - left < 4 || right - pos.x() < 4;
}

void GridHeaderView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const int s = logicalIndexAt(pos);
    m_pressedSection = -1;
    // Tested before the edge, because the two overlap: in a section from 100 to 180 the button
    // reaches 177, which is already edge.
    if (event->button() == Qt::LeftButton && s > 0 && filterButtonRect(s).contains(pos)) {
        emit filterButtonClicked(s - 1, mapToGlobal(QPoint(sectionViewportPosition(s), height())));
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && s > 0 && !nearSectionEdge(pos)) {
        // Handled here: a click sorts, a drag carries the column away.
        m_pressedSection = s;
        m_pressPos = pos;
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void GridHeaderView::mouseMoveEvent(QMouseEvent* event)
{
    const int hovered = logicalIndexAt(event->position().toPoint());
    if (hovered != m_hoverSection) {
        m_hoverSection = hovered;
        viewport()->update();
    }
    // The base class did not see a press kept here, so it gets only the moves that belong to no
    // such press.
    if (m_pressedSection <= 0) {
        QHeaderView::mouseMoveEvent(event);
        return;
    }
    if ((event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    const int section = m_pressedSection;
    // Forgotten before exec, which runs until the drop, so that no later release is taken for a
    // click.
    m_pressedSection = -1;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(columnMimeType()), QByteArray::number(section - 1));
    // The group box reads only the column; the header's id lets dropEvent refuse a column of
    // another grid.
    mime->setData(QString::fromLatin1(headerMimeType()), mimeId());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

void GridHeaderView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressedSection > 0) {
        const int section = m_pressedSection;
        m_pressedSection = -1;
        // Releasing over another section cancels the click.
        if (logicalIndexAt(event->position().toPoint()) == section)
            emit sortRequested(section - 1);
        event->accept();
        return;
    }
    QHeaderView::mouseReleaseEvent(event);
}

void GridHeaderView::leaveEvent(QEvent* event)
{
    m_hoverSection = -1;
    viewport()->update();
    QHeaderView::leaveEvent(event);
}

// Column numbers mean something only within their own grid, so the id must match as well as the
// format.
bool GridHeaderView::ownColumn(const QMimeData* mime) const
{
    return mime->hasFormat(QString::fromLatin1(columnMimeType()))
        && mime->data(QString::fromLatin1(headerMimeType())) == mimeId();
}

bool GridHeaderView::acceptsDrop(const QDropEvent* event) const
{
    // A group chip (to ungroup), or one of this header's own columns (to move it).
    const QMimeData* mime = event->mimeData();
    return mime->hasFormat(QString::fromLatin1(groupMimeType())) || ownColumn(mime);
}

void GridHeaderView::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptsDrop(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void GridHeaderView::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptsDrop(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void GridHeaderView::dropEvent(QDropEvent* event)
{
    if (!acceptsDrop(event)) {
        event->ignore();
        return;
    }
    if (ownColumn(event->mimeData())) {
        // The column takes the place of the section it is dropped on; the row indicator stays first.
        bool ok = false;
        // A failed parse gives 0, which the added 1 turns into a valid section, so ok has to be
        // checked as well.
        const int from = event->mimeData()->data(QString::fromLatin1(columnMimeType())).toInt(&ok) + 1;
        const int onto = logicalIndexAt(event->position().toPoint());
        if (!ok || from <= 0 || from >= count()) {
            event->ignore();
            return;
        }
        // With 6 sections, a drop on the row indicator goes to place 1 and a drop past the last
        // section to place 5. Both ends are visual places, as moveSection takes them, while the
        // payload and logicalIndexAt give logical ones.
        const int to = onto > 0 ? visualIndex(onto) : (onto == 0 ? 1 : count() - 1);
        event->acceptProposedAction();
        if (visualIndex(from) != to)
            moveSection(visualIndex(from), to);
        return;
    }
    const QByteArray data = event->mimeData()->data(QString::fromLatin1(groupMimeType()));
    bool ok = false;
    const int column = data.toInt(&ok);
    if (!ok) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // A chip's payload is a table column already, so no 1 is taken off.
    emit ungroupRequested(column);
}

} // namespace kv
