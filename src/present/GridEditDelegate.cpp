/*
 * Fills, commits and closes the grid's edit boxes on top of what QStyledItemDelegate does.
 * setEditorData() makes an over-long value read-only, setModelData() takes that read-only state as
 * the sign to write nothing, and eventFilter() chooses, when the focus leaves, between dropping
 * the edit and the base class's handling.
 */
#include "present/GridEditDelegate.h"

#include "records/ShownValue.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>

namespace kv {

GridEditDelegate::GridEditDelegate(QWidget* grid, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_grid(grid)
{
}

QString GridEditDelegate::cutEditorTip()
{
    return QStringLiteral("Valor longo, mostrado cortado e somente leitura; Ctrl+C na grade copia a linha com o "
                          "valor inteiro.");
}

void GridEditDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    const QString whole = index.data(Qt::EditRole).toString();
    if (!line || !isShownCut(whole)) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    // QLineEdit trims its text to the maximum length, so the limit is set before the text, with 64
    // characters to spare beyond shownCellChars.
    line->setMaxLength(int(shownCellChars) + 64);
    line->setText(shownCellText(whole));
    line->setReadOnly(true);
    line->setToolTip(cutEditorTip());
    line->setAccessibleDescription(cutEditorTip());
    // setText() leaves the cursor at the end; moving it back shows the value's beginning.
    line->setCursorPosition(0);
}

void GridEditDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // A cut value was only shown: the row keeps it whole.
    if (auto* line = qobject_cast<QLineEdit*>(editor); line && line->isReadOnly())
        return;
    QStyledItemDelegate::setModelData(editor, model, index);
}

bool GridEditDelegate::eventFilter(QObject* object, QEvent* event)
{
    // Closing without emitting commitData is what drops the edit. When no widget of the
    // application has the focus, as after switching to another program, the base class decides.
    if (event->type() == QEvent::FocusOut) {
        auto* editor = qobject_cast<QWidget*>(object);
        const QWidget* now = QApplication::focusWidget();
        const bool stillInGrid = now && (now == editor || m_grid->isAncestorOf(now) || editor->isAncestorOf(now));
        if (editor && !stillInGrid && now) {
            emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

} // namespace kv
