#pragma once

#include <QFrame>
#include <QList>
#include <QPair>

class QHBoxLayout;
class QLabel;

namespace kv {

// The group-by box above a grid's headers: a hint while nothing is grouped, else one chip per
// grouping level. Column headers dropped here group; a chip's close button or a chip dragged
// back onto the headers ungroups.
class GridGroupBox : public QFrame {
    Q_OBJECT
public:
    explicit GridGroupBox(QWidget* parent = nullptr);

    static QString hintText();
    // Table columns and their headers, outermost level first.
    void setGroups(const QList<QPair<int, QString>>& groups);
    QStringList chipTexts() const;

signals:
    void groupRequested(int column);
    void ungroupRequested(int column);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHBoxLayout* m_layout;
    QLabel* m_hint;
    QList<QWidget*> m_chips;
    QPoint m_pressPos;
};

} // namespace kv
