/*
 * Swallows the user's input across the whole application while a nesting depth is above zero. The
 * first close() installs the object as a filter on qApp, and the last open() drains the event
 * queue before removing it. In between, eventFilter() tests each event against a series of
 * exceptions (window-level delivery, an active modal box, the passage widgets, Esc) and drops and
 * counts what is left.
 */
#include "window/InputGate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace kv {

namespace {

    // The filter holds back only the types named here; a type missing from the list passes a shut
    // gate.
    bool isUserInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }

    // Narrower than isUserInput(): a wheel turn or a touch on a passage widget is still dropped.
    bool isMouse(QEvent::Type type)
    {
        return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
            || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    }

    // The object counts as within itself, so a click on the passage widget and one on a child of
    // it both match.
    bool within(const QObject* object, const QWidget* ancestor)
    {
        for (const QObject* o = object; o; o = o->parent())
            if (o == ancestor)
                return true;
        return false;
    }

} // namespace

InputGate::InputGate(QObject* parent)
    : QObject(parent)
{
}

InputGate::~InputGate()
{
    if (m_depth > 0 && qApp)
        qApp->removeEventFilter(this);
}

void InputGate::close()
{
    if (m_depth++ == 0 && qApp)
        qApp->installEventFilter(this);
}

void InputGate::open()
{
    if (m_depth == 0)
        return;
    if (m_depth == 1) {
        // Input queued while the gate was shut arrives now, and is dropped like the rest.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // The depth falls only after the queue is drained. Lowered sooner, eventFilter() would see
    // zero and let the queued clicks through.
    if (--m_depth == 0 && qApp)
        qApp->removeEventFilter(this);
}

void InputGate::setPassage(QList<QWidget*> widgets, std::function<void()> onEscape)
{
    // The new passage replaces the previous one. Widgets are held as QPointer, so one deleted
    // meanwhile reads as null and is skipped by the filter.
    m_passages.clear();
    for (QWidget* widget : widgets)
        m_passages.append(widget);
    m_onEscape = std::move(onEscape);
}

void InputGate::clearPassage()
{
    m_passages.clear();
    m_onEscape = nullptr;
}

bool InputGate::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (m_depth == 0 || !isUserInput(type))
        return false;
    // A window hands its input on to one of its widgets, where it is judged.
    if (!watched->isWidgetType() && qobject_cast<QWindow*>(watched) && type != QEvent::Shortcut)
        return false;
    // A box the flow opened itself waits for the operator.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && within(watched, modal))
        return false;
    if (isMouse(type)) {
        for (const QPointer<QWidget>& passage : std::as_const(m_passages))
            if (passage && within(watched, passage))
                return false;
    }
    if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && m_onEscape) {
            if (type == QEvent::ShortcutOverride)
                key->accept(); // no shortcut takes it: it arrives as a key press
            else
                m_onEscape();
            // Esc ends here without counting as dropped; its key release matches no exception and
            // is counted below.
            return true;
        }
    }
    // Counts events, not gestures: a dropped press and its release add two.
    ++m_dropped;
    return true;
}

} // namespace kv
