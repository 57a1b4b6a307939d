/*
 * Turns a millisecond count into zero-padded clock text, taking a negative count as zero.
 */
#include "records/ResponseTimer.h"

namespace kv {

QString ResponseTimer::format(qint64 ms)
{
    if (ms < 0)
        ms = 0;
    const qint64 hours = ms / 3600000;
    // 3,725,042 ms is 62 whole minutes, and 62 % 60 leaves 2: the text is 01:02:05:042.
    const qint64 minutes = ms / 60000 % 60;
    const qint64 seconds = ms / 1000 % 60;
    const qint64 millis = ms % 1000;
    return QStringLiteral("%1:%2:%3:%4")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(millis, 3, 10, QLatin1Char('0'));
}

QString ResponseTimer::textFor(qint64 ms) { return idleText() + u' ' + format(ms); }

} // namespace kv
