#pragma once

#include "records/JsonTreeModel.h"

namespace kv {

// The tree model as the tree view shows it: every node carries its picture from the icon list.
class JsonTreeIconModel : public JsonTreeModel {
    Q_OBJECT
public:
    using JsonTreeModel::JsonTreeModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

} // namespace kv
