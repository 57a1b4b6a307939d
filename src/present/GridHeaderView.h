#pragma once

#include <QHeaderView>

class QMimeData;

namespace kv {

// The grids' column header: a filter button in each data column's section (always drawn,
// lighter under the mouse, dark while the column is filtered), a click on the
// rest of a section asks for sorting, and a section dragged away carries its column (dropped
// on the group-by box it groups, dropped on another section it moves there). A group chip
// dropped here asks for ungrouping.
class GridHeaderView : public QHeaderView {
    Q_OBJECT
public:
    static const char* columnMimeType();
    static const char* groupMimeType();
    // A dragged column also names the header it comes from, so that only its own header moves it.
    static const char* headerMimeType();
    QByteArray mimeId() const;

    explicit GridHeaderView(QWidget* parent = nullptr);

    // Sections whose filter button is drawn as active.
    void setFilteredSections(const QList<int>& sections);
    QRect filterButtonRect(int logicalIndex) const;
    // Where the sort arrow of the sorted section is drawn; empty for other sections.
    QRect sortArrowRect(int logicalIndex) const;

signals:
    // Table column (section - 1) and where to pop the list up, in global coordinates.
    void filterButtonClicked(int column, const QPoint& globalPos);
    void sortRequested(int column);
    void ungroupRequested(int column);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The section's text padding (left and right, as the grid's style sheet gives it) and the
    // room the sort arrow takes left of the filter button.
    static constexpr int TextPadding = 3 + 16 + 1;
    static constexpr int SortArrowRoom = 10;

    bool nearSectionEdge(const QPoint& pos) const;
    bool acceptsDrop(const QDropEvent* event) const;
    bool ownColumn(const QMimeData* mime) const;

    QList<int> m_filtered;
    int m_pressedSection = -1;
    int m_hoverSection = -1;
    QPoint m_pressPos;
};

} // namespace kv
