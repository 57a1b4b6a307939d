/*
 * Turns the icon number the base model gives under IconRole into a picture for Qt::DecorationRole;
 * other roles pass through.
 */
#include "present/JsonTreeIconModel.h"

#include "present/IconList.h"

#include <QIcon>

namespace kv {

QVariant JsonTreeIconModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DecorationRole)
        return JsonTreeModel::data(index, role);
    const QVariant icon = JsonTreeModel::data(index, IconRole);
    return icon.isValid() ? QVariant(iconListIcon(icon.toInt())) : QVariant();
}

} // namespace kv
