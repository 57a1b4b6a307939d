#pragma once

#include <QColor>

class QWidget;

namespace kv {

// A ring drawn around a small button while it has the keyboard focus, after the button has
// painted itself, so that a button whose colours and picture are fixed keeps them and still
// shows where the focus is. Its colour stands out at 3:1 or more against the background the
// button stands on, whatever the system's palette.
namespace FocusRing {
    // Draws the ring on `widget` from now on (once per widget).
    void install(QWidget* widget);
    // The ring's colour on `background`: the palette's highlight where it stands out enough,
    // else black or white, whichever stands out more.
    QColor colourOn(const QColor& background, const QColor& highlight);
    // The contrast ratio of two colours, 1 to 21, as WCAG 2 defines it.
    double contrast(const QColor& a, const QColor& b);
    // The width of the ring in pixels.
    inline constexpr int Width = 2;
} // namespace FocusRing

} // namespace kv
