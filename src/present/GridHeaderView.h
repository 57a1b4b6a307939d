#pragma once

#include <QHeaderView>

class QMimeData;

namespace kv {

// The grids' column header: a filter button in each data column's section, a click on the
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

signals:
    // Table column (section - 1) and where to pop the list up, in global coordinates.
    void filterButtonClicked(int column, const QPoint& globalPos);
    void sortRequested(int column);
    void ungroupRequested(int column);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool nearSectionEdge(const QPoint& pos) const;
    bool acceptsDrop(const QDropEvent* event) const;
    bool ownColumn(const QMimeData* mime) const;

    QList<int> m_filtered;
    int m_pressedSection = -1;
    QPoint m_pressPos;
};

} // namespace kv
