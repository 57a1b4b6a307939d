#pragma once

#include <QElapsedTimer>
#include <QString>

namespace kv {

// Measures one operation on a monotonic clock, so a request that runs across midnight or a
// change of the wall clock still shows its true duration.
class ResponseTimer {
public:
    void start() { m_clock.start(); }

    // "Tempo de Resposta: hh:nn:ss:zzz" for the time elapsed since start() (none before it).
    QString text() const { return textFor(m_clock.isValid() ? m_clock.elapsed() : 0); }

    static QString idleText() { return QStringLiteral("Tempo de Resposta:"); }
    static QString textFor(qint64 ms);
    // hh:nn:ss:zzz; hours go past 23 rather than wrapping.
    static QString format(qint64 ms);

private:
    QElapsedTimer m_clock;
};

} // namespace kv
