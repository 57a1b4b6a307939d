/*
 * Draws a focus ring over a widget's own painting by means of an event filter. install() attaches
 * a RingPainter to the widget; when a focused widget is painted, the filter lets it paint first,
 * asks colourOn() for a colour that stands out from the parent's background, and strokes a
 * rectangle just inside the edges.
 */
#include "present/FocusRing.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <cmath>

namespace kv {

namespace {

    double luminance(const QColor& c)
    {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    }

    QColor backgroundOf(const QWidget* w)
    {
        // An auto-raised button shows what it stands on.
        const QWidget* under = w->parentWidget() ? w->parentWidget() : w;
        return under->palette().color(under->backgroundRole());
    }

    class RingPainter : public QObject {
    public:
        using QObject::QObject;

        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() != QEvent::Paint || m_painting || !watched->isWidgetType())
                return false;
            auto* w = static_cast<QWidget*>(watched);
            if (!w->hasFocus())
                return false;
            // The button paints itself first, then the ring goes on top.
            m_painting = true;
            // Sending the event again passes through this filter a second time; m_painting makes
            // that inner call step aside so the widget really paints. Returning true below stops
            // the original delivery, which would paint over the ring.
            QCoreApplication::sendEvent(w, event);
            m_painting = false;
            QPainter p(w);
            const QColor colour = FocusRing::colourOn(backgroundOf(w), w->palette().color(QPalette::Highlight));
            p.setPen(QPen(colour, FocusRing::Width));
            p.setBrush(Qt::NoBrush);
            // A pen is centred on its line, so the rectangle is drawn in by half the width: a 24
            // by 24 widget gets one from 1 to 23, and no part of the stroke is clipped.
            const qreal half = FocusRing::Width / 2.0;
            p.drawRect(QRectF(w->rect()).adjusted(half, half, -half, -half));
            return true;
        }

    private:
        bool m_painting = false;
    };

} // namespace

double FocusRing::contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor FocusRing::colourOn(const QColor& background, const QColor& highlight)
{
    if (highlight.isValid() && contrast(highlight, background) >= 3.0)
        return highlight;
    const QColor black(0, 0, 0);
    const QColor white(0xFF, 0xFF, 0xFF);
    // The better of the two reaches at least about 4.58 on any background, so 3:1 holds here too.
    // Grey #808080 gives about 5.3 for black and 3.9 for white, so black is taken.
    return contrast(black, background) >= contrast(white, background) ? black : white;
}

void FocusRing::install(QWidget* widget)
{
    // Marked by a property: the painter has no meta-object of its own for findChild to tell it by.
    static const char* const marked = "kvFocusRing";
    if (!widget || widget->property(marked).toBool())
        return;
    widget->setProperty(marked, true);
    // The painter is the widget's child and is deleted with it.
    widget->installEventFilter(new RingPainter(widget));
}

} // namespace kv
