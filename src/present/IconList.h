#pragma once

#include <QIcon>
#include <QPixmap>

namespace kv {

// The window's 16 x 16 pictures, drawn in code and cached. Indexes in use: 0 expand,
// 1 collapse, 2 clear, 4 field node, 14 refresh tree, 20 root node, 22 record node,
// 23 empty array node, 33 search, 34 save text, 35 password masked, 36 password shown.
// Any other index gives a transparent picture.
QPixmap iconListPixmap(int index);
QIcon iconListIcon(int index);

// The send buttons' 32 x 32 picture.
QPixmap sendButtonPixmap();
// The 64 x 64 application icon.
QIcon applicationIcon();

} // namespace kv
