#pragma once

#include <QStyledItemDelegate>

namespace kv {

// Draws the tree's nodes by their style tag: markers gray, fields red, records black bold,
// root and array fields navy bold italic; the face stays the tree's own.
class TreeItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TreeItemDelegate(QObject* parent = nullptr);

    // Tahoma at 13 pixels, or the default sans face at that size where Tahoma is missing.
    static QFont treeFont();
    // The font and colour for a tag applied to the tree's font; false for tags left unchanged.
    static bool styleFor(int tag, QFont& font, QColor& colour);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace kv
