#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace kv {

// The window's 16 x 16 pictures, drawn in code and cached, by their index in the icon list.
// Any other index gives a transparent picture. The icons draw their picture afresh at the size
// and device pixel ratio they are shown at: sharp on a high-density screen.
enum IconIndex {
    IconExpand = 0,
    IconCollapse = 1,
    IconClear = 2,
    IconFieldNode = 4,
    IconRefreshTree = 14,
    IconRootNode = 20,
    IconRecordNode = 22,
    IconEmptyArrayNode = 23,
    IconSearch = 33,
    IconSaveText = 34,
    IconPasswordMasked = 35,
    IconPasswordShown = 36,
};

// The picture at 16 x 16 logical pixels, drawn for a screen of that device pixel ratio.
QPixmap iconListPixmap(int index, qreal devicePixelRatio = 1.0);
QIcon iconListIcon(int index);

// The send buttons' 32 x 32 picture.
QPixmap sendButtonPixmap(qreal devicePixelRatio = 1.0);
QIcon sendButtonIcon();
// The application icon: the window's, and the installed one (PNG at several sizes and SVG) are
// all drawn from the same shapes, so the desktop entry and the window show the same picture.
QIcon applicationIcon();
QImage applicationIconImage(int size);
QByteArray applicationIconSvg();
// The sizes installed in the hicolor theme and put into the window's icon.
inline constexpr int kApplicationIconSizes[] = { 16, 24, 32, 48, 64, 128, 256 };

} // namespace kv
