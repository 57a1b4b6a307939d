#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace kv {

// Holds the operator's input back while the window runs a flow or a reset: input that
// arrives meanwhile is dropped, not replayed afterwards (three clicks on a send button during
// a slow answer would otherwise send three requests, and a click aimed at one tab would land
// on another once the captions changed). Paint and timer events go through, and so does input
// to the one control that may act while a request runs (the cancel button) and to a modal box
// the flow itself has opened. Esc calls the escape action.
class InputGate : public QObject {
    Q_OBJECT
public:
    explicit InputGate(QObject* parent = nullptr);
    ~InputGate() override;

    // Nested: the gate is shut from the first close() to the matching last open(). The last
    // open() first drops whatever input is still queued.
    void close();
    void open();
    bool isClosed() const { return m_depth > 0; }

    // While shut, mouse input to `widgets` (the cancel buttons) passes and Esc runs `onEscape`.
    void setPassage(QList<QWidget*> widgets, std::function<void()> onEscape);
    void clearPassage();

    int droppedCount() const { return m_dropped; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_depth = 0;
    QList<QPointer<QWidget>> m_passages;
    std::function<void()> m_onEscape;
    int m_dropped = 0;
};

} // namespace kv
