/*
 * Gives tree rows the font and text colour that their style tag calls for, and supplies a base
 * font for the tree. For a row being laid out or painted, initStyleOption() asks the model for the
 * tag and hands styleFor() a copy of the row's font. Only when styleFor() accepts the tag do font,
 * metrics and colour go into the option; otherwise the row keeps its defaults.
 */
#include "present/TreeItemDelegate.h"

#include "records/JsonTreeModel.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace kv {

TreeItemDelegate::TreeItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QFont TreeItemDelegate::treeFont()
{
    QFont font(QStringLiteral("Tahoma"));
    // QFont keeps the requested family even when it is not installed; QFontInfo reports the one
    // really matched.
    if (!QFontInfo(font).family().startsWith(u"Tahoma", Qt::CaseInsensitive))
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(13);
    return font;
}

bool TreeItemDelegate::styleFor(int tag, QFont& font, QColor& colour)
{
    switch (tag) {
    case JsonTreeModel::TagEmptyArray:
        colour = QColor(0x80, 0x80, 0x80);
        font.setBold(false);
        font.setItalic(false);
        // A point size replaces a pixel size the font carried, such as the one treeFont() sets.
        font.setPointSize(8);
        return true;
    case JsonTreeModel::TagField:
        colour = QColor(0xFF, 0, 0);
        font.setBold(false);
        font.setItalic(false);
        font.setPointSize(8);
        return true;
    case JsonTreeModel::TagRecord:
        colour = QColor(0, 0, 0);
        font.setBold(true);
        font.setItalic(false);
        font.setPointSize(8);
        return true;
    case JsonTreeModel::TagRoot:
        colour = QColor(0, 0, 0x80);
        font.setBold(true);
        font.setItalic(true);
        font.setPointSize(9);
        return true;
    default:
        return false;
    }
}

void TreeItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant tag = index.data(JsonTreeModel::StyleTagRole);
    if (!tag.isValid())
        return;
    QFont font = option->font;
    QColor colour;
    if (!styleFor(tag.toInt(), font, colour))
        return;
    option->font = font;
    // The option holds its metrics apart from its font; left alone, they would still measure the
    // old one.
    option->fontMetrics = QFontMetrics(font);
    option->palette.setColor(QPalette::Text, colour);
}

} // namespace kv
