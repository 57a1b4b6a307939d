/*
 * Turns drops, clicks and chip drags into signals or drag payloads and leaves the grouping itself
 * to whoever listens; the chips shown change only through setGroups. A column header dropped here
 * is read back as a decimal column number and sent out with groupRequested. A chip's close button
 * sends ungroupRequested, while a dragged chip carries its column under GridHeaderView's group
 * type, and the header that takes it emits its own signal.
 */
#include "present/GridGroupBox.h"

#include "present/FocusRing.h"
#include "present/GridHeaderView.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>

namespace kv {

GridGroupBox::GridGroupBox(QWidget* parent)
    : QFrame(parent)
    , m_layout(new QHBoxLayout(this))
    , m_hint(new QLabel(hintText(), this))
{
    setObjectName(QStringLiteral("gridGroupBox"));
    setAcceptDrops(true);
    setMinimumHeight(28);
    m_layout->setContentsMargins(6, 3, 6, 3);
    m_layout->setSpacing(6);
    m_hint->setObjectName(QStringLiteral("gridGroupHint"));
    m_layout->addWidget(m_hint);
    // The stretch stays last and keeps the hint and the chips packed to the left.
    m_layout->addStretch(1);
}

QString GridGroupBox::hintText()
{
    return QStringLiteral("Arraste um cabeçalho de coluna aqui para agrupar por essa coluna");
}

void GridGroupBox::setGroups(const QList<QPair<int, QString>>& groups)
{
    // Deleting a chip takes its label and button with it and drops it from the layout, so the
    // positions below start over.
    qDeleteAll(m_chips);
    m_chips.clear();
    m_hint->setVisible(groups.isEmpty());
    // Position 0 belongs to the hint, which stays in the layout while hidden; two chips go to 1
    // and 2, ahead of the stretch.
    int at = 1;
    for (const auto& [column, header] : groups) {
        auto* chip = new QFrame(this);
        chip->setObjectName(QStringLiteral("gridGroupChip"));
        chip->setProperty("column", column);
        chip->setFrameShape(QFrame::Box);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(4, 1, 2, 1);
        row->setSpacing(2);
        auto* label = new QLabel(header, chip);
        // The event filter sees the label and not the chip, so the label carries the column too.
        label->setProperty("column", column);
        label->installEventFilter(this);
        label->setCursor(Qt::OpenHandCursor);
        auto* close = new QToolButton(chip);
        close->setText(QStringLiteral("×"));
        close->setAutoRaise(true);
        close->setToolTip(QStringLiteral("Desagrupar"));
        close->setAccessibleName(QStringLiteral("Desagrupar ") + header);
        FocusRing::install(close);
        // The column is copied into the lambda, as the loop's reference is gone by the time of a
        // click.
        connect(close, &QToolButton::clicked, this,
            [this, ungroupColumn = column] { emit ungroupRequested(ungroupColumn); });
        row->addWidget(label);
        row->addWidget(close);
        m_layout->insertWidget(at++, chip);
        m_chips << chip;
    }
}

QStringList GridGroupBox::chipTexts() const
{
    QStringList out;
    for (QWidget* chip : m_chips)
        if (auto* label = chip->findChild<QLabel*>())
            out << label->text();
    return out;
}

void GridGroupBox::dragEnterEvent(QDragEnterEvent* event)
{
    // Only the format is checked while dragging; the number is parsed at the drop.
    if (event->mimeData()->hasFormat(QString::fromLatin1(GridHeaderView::columnMimeType())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void GridGroupBox::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(GridHeaderView::columnMimeType())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void GridGroupBox::dropEvent(QDropEvent* event)
{
    // Text that is not a number fails here, so column 0 is not mistaken for a failed parse.
    bool ok = false;
    const int column = event->mimeData()->data(QString::fromLatin1(GridHeaderView::columnMimeType())).toInt(&ok);
    if (!ok) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit groupRequested(column);
}

bool GridGroupBox::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    if (!label)
        return QFrame::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        // Kept in the label's coordinates, the same as those of the moves compared with it.
        m_pressPos = static_cast<QMouseEvent*>(event)->position().toPoint();
        return true;
    }
    if (event->type() == QEvent::MouseMove && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        // The distance adds both axes: 3 pixels across and 4 down count as 7.
        if ((pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return true;
        const int column = label->property("column").toInt();
        auto* mime = new QMimeData;
        mime->setData(QString::fromLatin1(GridHeaderView::groupMimeType()), QByteArray::number(column));
        auto* drag = new QDrag(this);
        // The drag owns the mime data from here on.
        drag->setMimeData(mime);
        // The chip may be deleted by the drop (ungroup rebuilds the chips): start from the box.
        drag->exec(Qt::MoveAction);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace kv
