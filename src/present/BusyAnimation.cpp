#include "present/BusyAnimation.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kv {

BusyAnimation::BusyAnimation(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("RxGif"));
    setFixedSize(200, 66);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer.setInterval(FrameMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

void BusyAnimation::start()
{
    if (m_running)
        return;
    m_running = true;
    m_clock.start();
    m_lastFrameAt = 0;
    m_lastPaintAt = 0;
    m_longestStill = 0;
    m_shownFrame = -1;
    m_timer.start();
    update();
}

void BusyAnimation::stop()
{
    if (m_running)
        noteStill();
    m_running = false;
    m_timer.stop();
}

void BusyAnimation::noteStill()
{
    const qint64 now = m_clock.elapsed();
    m_longestStill = std::max(m_longestStill, now - m_lastPaintAt);
    m_lastPaintAt = now;
}

void BusyAnimation::advance() { m_frame = (m_frame + 1) % FrameCount; }

void BusyAnimation::tick()
{
    if (!m_running)
        return;
    const qint64 now = m_clock.elapsed();
    const qint64 steps = (now - m_lastFrameAt) / FrameMs;
    if (steps <= 0)
        return;
    for (qint64 i = 0; i < steps % FrameCount; ++i)
        advance();
    m_lastFrameAt += steps * FrameMs;
    if (isVisible())
        repaint();
}

void BusyAnimation::tickAhead()
{
    // A step that holds the thread for most of a frame comes next: draw the next frame now if
    // the current one has stood for half its time, so the wait after it stays within a frame.
    if (!m_running)
        return;
    const qint64 now = m_clock.elapsed();
    if (now - m_lastFrameAt < FrameMs / 2)
        return;
    advance();
    m_lastFrameAt = now;
    if (isVisible())
        repaint();
}

void BusyAnimation::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);

    // Ring of twelve strokes; the darkest one moves a step each frame, the rest fade behind it.
    const QPointF centre(33, 33);
    for (int i = 0; i < FrameCount; ++i) {
        const int age = (m_frame - i + FrameCount) % FrameCount;
        QColor colour(0x00, 0x00, 0xFF);
        colour.setAlpha(255 - age * 200 / FrameCount);
        QPen pen(colour, 4, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const double angle = i * 2 * M_PI / FrameCount - M_PI / 2;
        const QPointF dir(std::cos(angle), std::sin(angle));
        p.drawLine(centre + dir * 12, centre + dir * 24);
    }

    QFont font = p.font();
    font.setPixelSize(18);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x00, 0x00, 0xFF));
    p.drawText(QRect(66, 0, 134, 66), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Aguarde..."));
    ++m_framesPainted;
    // A paint of the frame already shown (an expose) does not move the picture.
    if (m_running && m_frame != m_shownFrame) {
        m_shownFrame = m_frame;
        noteStill();
    }
}

} // namespace kv
