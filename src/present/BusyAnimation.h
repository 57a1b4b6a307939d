#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace kv {

// The busy animation: a ring of short blue strokes whose shading turns, with "Aguarde..."
// to its right, 200 x 66, 12 frames of 100 ms. Its timer runs it in the event loop; while
// the window's thread waits for a request (no event loop), the waiting loop calls tick().
class BusyAnimation : public QWidget {
    Q_OBJECT
public:
    static constexpr int FrameCount = 12;
    static constexpr int FrameMs = 100;

    explicit BusyAnimation(QWidget* parent = nullptr);

    void start();
    void stop();
    bool isRunning() const { return m_running; }

    // Advances by the time elapsed since the last frame and repaints at once; for loops that
    // block the event loop.
    void tick();
    // Before a long step that cannot tick inside: the next frame, early rather than late.
    void tickAhead();

    int frame() const { return m_frame; }
    int framesPainted() const { return m_framesPainted; }
    // The longest time the picture stood still while running (from the start to the first
    // frame, between frames, from the last frame to the stop), in milliseconds; since start().
    qint64 longestStill() const { return m_longestStill; }

    QSize sizeHint() const override { return { 200, 66 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();
    void noteStill();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastFrameAt = 0;
    qint64 m_lastPaintAt = 0;
    qint64 m_longestStill = 0;
    int m_shownFrame = -1;
    int m_frame = 0;
    int m_framesPainted = 0;
    bool m_running = false;
};

} // namespace kv
